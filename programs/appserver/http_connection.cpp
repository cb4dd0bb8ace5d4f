#include "http_connection.h"

#include "access_token.h"
#include "json_rpc.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ped::appserver {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr std::size_t kHeaderLimit = 8 * 1024;
// After a refusal the client may still be sending the body we did not
// want. Reading and dropping a little of it lets our answer reach the client
// before the connection closes (closing with unread data resets it, and the
// reset can overtake the answer); past these bounds we close all the same.
constexpr std::size_t kDrainLimit = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);
// An answer is small; a client that does not take it in this time is gone.
constexpr auto kWriteBound = std::chrono::seconds(5);
// How long a stopping server lets a call under way finish and its answer go.
constexpr auto kStopGrace = std::chrono::milliseconds(1500);

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

struct Refusal {
    http::status status;
    int code;
    QString message;
    bool allowPost = false; // 405: say which method is
    bool bearer = false;    // 401: say which scheme is
};

bool isHttpError(const beast::error_code &ec)
{
    return ec.category() == make_error_code(http::error::bad_field).category();
}

QString malformed(const beast::error_code &ec)
{
    QString why;
    switch (static_cast<http::error>(ec.value())) {
    case http::error::bad_field:
    case http::error::bad_value:
    case http::error::bad_obs_fold:
        why = QStringLiteral("linha de cabeçalho malformada");
        break;
    case http::error::bad_content_length:
        why = QStringLiteral("Content-Length inválido");
        break;
    case http::error::multiple_content_length:
        why = QStringLiteral("mais de um Content-Length");
        break;
    case http::error::bad_transfer_encoding:
        why = QStringLiteral("Transfer-Encoding inválido");
        break;
    case http::error::header_limit:
        why = QStringLiteral("cabeçalhos com mais de %1 bytes").arg(kHeaderLimit);
        break;
    case http::error::bad_chunk:
    case http::error::bad_chunk_extension:
        why = QStringLiteral("bloco (chunk) malformado");
        break;
    default:
        why = QStringLiteral("linha de requisição malformada");
        break;
    }
    return QStringLiteral("Requisição HTTP inválida: %1.").arg(why);
}

// One client connection: waits for a request, reads it within its
// deadline, refuses what it must, hands a call to the worker pool and
// writes the answer, then waits for the next request (keep-alive) or
// closes. Lives as long as an operation of its own is pending.
template <class Stream>
class HttpConnection final : public Connection, public std::enable_shared_from_this<HttpConnection<Stream>> {
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

public:
    HttpConnection(ServerShared &shared, tcp::socket &&socket)
        : shared_(shared)
        , stream_(makeStream(shared, std::move(socket)))
        , stopTimer_(shared.io)
    {
    }

    ~HttpConnection() override { shared_.open.erase(this); }

    void start()
    {
        shared_.open.insert(this);
        if constexpr (kTls) {
            phase_ = Phase::Handshake;
            lowest().expires_after(shared_.settings.requestDeadline);
            stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec)
                    return self->close();
                self->waitForRequest();
            });
        } else {
            waitForRequest();
        }
    }

    void stopNow() override
    {
        if (phase_ == Phase::Closed)
            return;
        if (phase_ != Phase::Calling && phase_ != Phase::Writing)
            return close();
        // The answer goes out with "Connection: close" if it comes in time.
        stopTimer_.expires_after(kStopGrace);
        stopTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->close();
        });
    }

private:
    enum class Phase { Handshake, Idle, Reading, Calling, Writing, Lingering, Closed };
    enum class After { NextRequest, Close, Linger };

    static Stream makeStream(ServerShared &shared, tcp::socket &&socket)
    {
        if constexpr (kTls)
            return Stream(std::move(socket), *shared.tls);
        else
            return Stream(std::move(socket));
    }

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(stream_); }

    // Idle keep-alive: the wait for a request's first bytes has its own
    // bound, so the request deadline starts only when the request does.
    void waitForRequest()
    {
        if (shared_.stopping)
            return close();
        phase_ = Phase::Idle;
        parser_.emplace();
        parser_->body_limit(shared_.settings.maxBody);
        parser_->header_limit(kHeaderLimit);
        if (buffer_.size() > 0)
            return readHeader();
        lowest().expires_after(shared_.settings.idleTimeout);
        stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec)
                return self->close();
            self->buffer_.commit(n);
            self->readHeader();
        });
    }

    // One deadline for the headers and the body together: a client that
    // trickles bytes is dropped when it runs out, however steadily it sends.
    void readHeader()
    {
        phase_ = Phase::Reading;
        lowest().expires_after(shared_.settings.requestDeadline);
        http::async_read_header(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->failedRead(ec);
            self->onHeader();
        });
    }

    void onHeader()
    {
        const auto &request = parser_->get();
        version_ = request.version();
        if (const std::optional<Refusal> refusal = check(request))
            return refuse(*refusal);
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            interim_.emplace(http::status::continue_, request.version());
            http::async_write(stream_, *interim_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    // What can be refused from the headers alone, before any body is read.
    std::optional<Refusal> check(const http::request<http::string_body> &request) const
    {
        const QByteArray &token = shared_.settings.token;
        if (!token.isEmpty()
            && !tokenMatches(std::string_view(token.constData(), static_cast<std::size_t>(token.size())),
                             view(request[http::field::authorization]))) {
            return Refusal{http::status::unauthorized, kInvalidRequest,
                           QStringLiteral("Token de acesso ausente ou errado: este servidor só aceita chamadas com o "
                                          "token de [server] token em host.ini."),
                           false, true};
        }
        // The parser takes repeated equal lengths as one; a request that
        // says its length twice is not one to guess about.
        int lengths = 0;
        for (const auto &field : request) {
            if (field.name() != http::field::content_length)
                continue;
            ++lengths;
            const std::string_view value = view(field.value());
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return Refusal{http::status::bad_request, kInvalidRequest,
                               QStringLiteral("Requisição HTTP inválida: Content-Length inválido.")};
        }
        if (lengths > 1)
            return Refusal{http::status::bad_request, kInvalidRequest,
                           QStringLiteral("Requisição HTTP inválida: mais de um Content-Length.")};
        if (request.method() != http::verb::post)
            return Refusal{http::status::method_not_allowed, kInvalidRequest,
                           QStringLiteral("Método HTTP %1 não aceito: as chamadas vão por POST /rpc.")
                               .arg(QString::fromUtf8(request.method_string().data(),
                                                      static_cast<qsizetype>(request.method_string().size()))),
                           true};
        if (request.target() != "/rpc")
            return Refusal{http::status::not_found, kInvalidRequest,
                           QStringLiteral("Caminho desconhecido: %1 (as chamadas vão por POST /rpc).")
                               .arg(QString::fromUtf8(request.target().data(),
                                                      static_cast<qsizetype>(request.target().size())))};
        return std::nullopt;
    }

    void readBody()
    {
        http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->failedRead(ec);
            self->call();
        });
    }

    void failedRead(const beast::error_code &ec)
    {
        if (ec == http::error::body_limit)
            return refuse({http::status::payload_too_large, kInvalidRequest,
                           QStringLiteral("Requisição grande demais: o limite é de %1 bytes.").arg(shared_.settings.maxBody)});
        if (isHttpError(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message)
            return refuse({http::status::bad_request, kInvalidRequest, malformed(ec)});
        // Out of time, hung up, reset: nobody to answer.
        close();
    }

    // The call runs on a worker; its answer comes back to this thread. The
    // work guard keeps the I/O thread serving until it has.
    void call()
    {
        const auto &request = parser_->get();
        keepAlive_ = request.keep_alive();
        version_ = request.version();
        // A repeated call names itself with this header (rpc_service.h).
        std::string idempotencyKey(request["Idempotency-Key"]);
        std::string body = parser_->release().body();
        phase_ = Phase::Calling;
        lowest().expires_never();
        ++shared_.callsUnderWay;
        asio::post(shared_.pool, [self = this->shared_from_this(), body = std::move(body),
                                  idempotencyKey = std::move(idempotencyKey),
                                  work = asio::make_work_guard(shared_.io)]() mutable {
            QByteArray answer;
            QString failure;
            try {
                answer = self->shared_.service.answer(QByteArray::fromStdString(body),
                                                      QByteArray::fromStdString(idempotencyKey));
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failure = QStringLiteral("erro desconhecido");
            }
            asio::post(self->shared_.io, [self, answer = std::move(answer), failure = std::move(failure)] {
                --self->shared_.callsUnderWay;
                self->answer(answer, failure);
            });
        });
    }

    void answer(const QByteArray &answer, const QString &failure)
    {
        if (phase_ == Phase::Closed)
            return;
        if (!failure.isEmpty())
            return refuse({http::status::internal_server_error, kInternalError,
                           QStringLiteral("Erro interno do servidor: %1").arg(failure)});
        // A notification is done and gets no body.
        http::response<http::string_body> response{answer.isEmpty() ? http::status::no_content : http::status::ok, version_};
        if (!answer.isEmpty()) {
            response.set(http::field::content_type, "application/json");
            response.body() = answer.toStdString();
        }
        send(std::move(response), keepAlive_ && !shared_.stopping ? After::NextRequest : After::Close);
    }

    void refuse(const Refusal &refusal)
    {
        http::response<http::string_body> response{refusal.status, version_};
        response.set(http::field::content_type, "application/json");
        if (refusal.allowPost)
            response.set(http::field::allow, "POST");
        if (refusal.bearer)
            response.set(http::field::www_authenticate, "Bearer");
        response.body() = errorAnswer(RpcError{refusal.code, refusal.message, QJsonValue::Null}).toStdString();
        // Whatever else the client sends after a refusal is not read.
        send(std::move(response), After::Linger);
    }

    void send(http::response<http::string_body> &&response, After after)
    {
        phase_ = Phase::Writing;
        response.keep_alive(after == After::NextRequest);
        response.prepare_payload();
        response_ = std::move(response);
        lowest().expires_after(kWriteBound);
        http::async_write(stream_, *response_, [self = this->shared_from_this(), after](beast::error_code ec, std::size_t) {
            if (ec)
                return self->close();
            switch (after) {
            case After::NextRequest:
                return self->waitForRequest();
            case After::Close:
                return self->close();
            case After::Linger:
                return self->lingerThenClose();
            }
        });
    }

    void lingerThenClose()
    {
        if (shared_.stopping)
            return close();
        phase_ = Phase::Lingering;
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        lowest().expires_after(kDrainTime);
        drain();
    }

    void drain()
    {
        // Read straight off the socket, under TLS too: the bytes are dropped.
        static std::array<char, 16 * 1024> sink; // the I/O thread's alone
        lowest().async_read_some(asio::buffer(sink), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kDrainLimit)
                return self->close();
            self->drain();
        });
    }

    void close()
    {
        if (phase_ == Phase::Closed)
            return;
        phase_ = Phase::Closed;
        stopTimer_.cancel();
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
        shared_.open.erase(this);
    }

    ServerShared &shared_;
    Stream stream_;
    asio::steady_timer stopTimer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::empty_body>> interim_;
    std::optional<http::response<http::string_body>> response_;
    Phase phase_ = Phase::Idle;
    bool keepAlive_ = false;
    unsigned version_ = 11;
    std::size_t drained_ = 0;
};

} // namespace

void startConnection(ServerShared &shared, tcp::socket socket)
{
    if (shared.tls)
        std::make_shared<HttpConnection<TlsStream>>(shared, std::move(socket))->start();
    else
        std::make_shared<HttpConnection<PlainStream>>(shared, std::move(socket))->start();
}

} // namespace ped::appserver
