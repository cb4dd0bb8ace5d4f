#include "http_connection.h"

#include "access_token.h"
#include "json_rpc.h"
#include "server_log.h"

#include <QJsonDocument>
#include <QJsonObject>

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
    HttpConnection(ServerShared &shared, tcp::socket &&socket, const std::string &client)
        : m_shared(shared)
        , m_tls(shared.tls)
        , m_stream(makeStream(*this, std::move(socket)))
        , m_stopTimer(shared.io)
        , m_client(client)
    {
    }

    ~HttpConnection() override { leave(); }

    void start()
    {
        m_shared.open.insert(this);
        ++m_shared.perClient[m_client];
        m_counted = true;
        // The first request's headers, the TLS handshake included, are due
        // from the moment the client connected.
        m_requestStart = Clock::now();
        lowest().expires_at(m_requestStart + m_shared.settings.headerDeadline);
        if constexpr (kTls) {
            m_phase = Phase::Handshake;
            m_stream.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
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
        if (m_phase == Phase::Closed)
            return;
        if (m_phase != Phase::Calling && m_phase != Phase::Writing)
            return close();
        // The answer goes out with "Connection: close" if it comes in time.
        m_stopTimer.expires_after(kStopGrace);
        m_stopTimer.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->close();
        });
    }

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Handshake, Idle, Reading, Calling, Writing, Lingering, Closed };
    enum class After { NextRequest, Close, Linger };

    static Stream makeStream(HttpConnection &self, tcp::socket &&socket)
    {
        if constexpr (kTls)
            return Stream(std::move(socket), *self.m_tls);
        else
            return Stream(std::move(socket));
    }

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }

    // Idle keep-alive: the wait for a later request's first bytes has its
    // own bound, so that request's deadlines start only when it does. A new
    // connection's first request stays under the deadline set at start().
    void waitForRequest()
    {
        if (m_shared.stopping)
            return close();
        m_phase = Phase::Idle;
        m_parser.emplace();
        m_parser->body_limit(m_shared.settings.maxBody);
        m_parser->header_limit(kHeaderLimit);
        if (m_buffer.size() > 0)
            return readHeader();
        if (!m_firstRequest)
            lowest().expires_after(m_shared.settings.idleTimeout);
        m_stream.async_read_some(m_buffer.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec)
                return self->close();
            self->m_buffer.commit(n);
            self->readHeader();
        });
    }

    // Deadlines, not time-outs between bytes: a client that trickles bytes
    // is dropped when it runs out, however steadily it sends.
    void readHeader()
    {
        m_phase = Phase::Reading;
        if (!m_firstRequest)
            m_requestStart = Clock::now();
        m_firstRequest = false;
        lowest().expires_at(m_requestStart + m_shared.settings.headerDeadline);
        http::async_read_header(m_stream, m_buffer, *m_parser, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->failedRead(ec);
            self->onHeader();
        });
    }

    void onHeader()
    {
        const auto &request = m_parser->get();
        m_version = request.version();
        if (const std::optional<Refusal> refusal = check(request))
            return refuse(*refusal);
        lowest().expires_at(m_requestStart + std::max(m_shared.settings.requestDeadline, m_shared.settings.headerDeadline));
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            m_interim.emplace(http::status::continue_, request.version());
            http::async_write(m_stream, *m_interim, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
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
        const QByteArray &token = m_shared.settings.token;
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
        http::async_read(m_stream, m_buffer, *m_parser, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->failedRead(ec);
            self->call();
        });
    }

    void failedRead(const beast::error_code &ec)
    {
        if (ec == http::error::body_limit)
            return refuse({http::status::payload_too_large, kInvalidRequest,
                           QStringLiteral("Requisição grande demais: o limite é de %1 bytes.").arg(m_shared.settings.maxBody)});
        if (isHttpError(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message)
            return refuse({http::status::bad_request, kInvalidRequest, malformed(ec)});
        // Out of time, hung up, reset: nobody to answer.
        close();
    }

    // The call runs on a worker; its answer comes back to this thread. The
    // work guard keeps the I/O thread serving until it has.
    void call()
    {
        const auto &request = m_parser->get();
        m_keepAlive = request.keep_alive();
        m_version = request.version();
        // A repeated call names itself with this header (rpc_service.h);
        // every copy of it goes on, so that two are refused, not one guessed.
        QList<QByteArray> idempotencyKeys;
        for (auto [field, end] = request.equal_range("Idempotency-Key"); field != end; ++field)
            idempotencyKeys << QByteArray(field->value().data(), static_cast<qsizetype>(field->value().size()));
        std::string body = m_parser->release().body();
        m_phase = Phase::Calling;
        lowest().expires_never();
        ++m_shared.callsUnderWay;
        asio::post(m_shared.pool, [self = this->shared_from_this(), body = std::move(body),
                                  idempotencyKeys = std::move(idempotencyKeys),
                                  work = asio::make_work_guard(m_shared.io)]() mutable {
            QByteArray answer;
            QString failure;
            try {
                answer = self->m_shared.service.answer(QByteArray::fromStdString(body), idempotencyKeys);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failure = QStringLiteral("erro desconhecido");
            }
            asio::post(self->m_shared.io, [self, answer = std::move(answer), failure = std::move(failure)] {
                --self->m_shared.callsUnderWay;
                self->answer(answer, failure);
            });
        });
    }

    void answer(const QByteArray &answer, const QString &failure)
    {
        if (m_phase == Phase::Closed)
            return;
        if (!failure.isEmpty())
            return refuse({http::status::internal_server_error, kInternalError,
                           QStringLiteral("Erro interno do servidor: %1").arg(failure)});
        logIfRefused(answer);
        // A notification is done and gets no body.
        http::response<http::string_body> response{answer.isEmpty() ? http::status::no_content : http::status::ok, m_version};
        if (!answer.isEmpty()) {
            response.set(http::field::content_type, "application/json");
            response.body() = answer.toStdString();
        }
        send(std::move(response), m_keepAlive && !m_shared.stopping ? After::NextRequest : After::Close);
    }

    // A call the service answered with a JSON-RPC error (arguments it
    // would not record, an unknown method) is a refused call too.
    void logIfRefused(const QByteArray &answer) const
    {
        if (answer.isEmpty())
            return;
        const QJsonObject error = QJsonDocument::fromJson(answer).object().value(QLatin1String("error")).toObject();
        if (!error.isEmpty())
            logLine(LogPriority::Warning, QStringLiteral("chamada de %1 recusada com %2: %3")
                                              .arg(QString::fromStdString(m_client))
                                              .arg(error.value(QLatin1String("code")).toInt())
                                              .arg(error.value(QLatin1String("message")).toString()));
    }

    void refuse(const Refusal &refusal)
    {
        logLine(LogPriority::Warning, QStringLiteral("chamada de %1 recusada com %2: %3")
                                          .arg(QString::fromStdString(m_client))
                                          .arg(static_cast<int>(refusal.status))
                                          .arg(refusal.message));
        http::response<http::string_body> response{refusal.status, m_version};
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
        m_phase = Phase::Writing;
        response.keep_alive(after == After::NextRequest);
        response.prepare_payload();
        m_response = std::move(response);
        lowest().expires_after(kWriteBound);
        http::async_write(m_stream, *m_response, [self = this->shared_from_this(), after](beast::error_code ec, std::size_t) {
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
        if (m_shared.stopping)
            return close();
        m_phase = Phase::Lingering;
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
            self->m_drained += n;
            if (ec || self->m_drained > kDrainLimit)
                return self->close();
            self->drain();
        });
    }

    void close()
    {
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Closed;
        m_stopTimer.cancel();
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
        leave();
    }

    // Gives up this connection's places in the server's counts, once.
    void leave()
    {
        if (!m_counted)
            return;
        m_counted = false;
        m_shared.open.erase(this);
        if (const auto it = m_shared.perClient.find(m_client); it != m_shared.perClient.end() && --it->second == 0)
            m_shared.perClient.erase(it);
    }

    ServerShared &m_shared;
    const std::shared_ptr<asio::ssl::context> m_tls; // before m_stream, which uses it
    Stream m_stream;
    asio::steady_timer m_stopTimer;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::empty_body>> m_interim;
    std::optional<http::response<http::string_body>> m_response;
    std::string m_client;
    bool m_counted = false;
    Clock::time_point m_requestStart;
    bool m_firstRequest = true;
    Phase m_phase = Phase::Idle;
    bool m_keepAlive = false;
    unsigned m_version = 11;
    std::size_t m_drained = 0;
};

} // namespace

void startConnection(ServerShared &shared, tcp::socket socket, const std::string &client)
{
    if (shared.tls)
        std::make_shared<HttpConnection<TlsStream>>(shared, std::move(socket), client)->start();
    else
        std::make_shared<HttpConnection<PlainStream>>(shared, std::move(socket), client)->start();
}

} // namespace ped::appserver
