#include "rpc_http_server.h"

#include "client_key.h"
#include "http_connection.h"
#include "server_log.h"

#include "common/os_error_text.h"

#include <QFileInfo>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <openssl/ssl.h>

#include <stdexcept>

namespace ped::appserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct RpcHttpServer::State : ServerShared {
    using ServerShared::ServerShared;

    tcp::acceptor acceptor{io};
    asio::steady_timer pause{io};
    // A flood is refused thousands of times a second: the journal hears of
    // it at most once a minute, with the count.
    std::chrono::steady_clock::time_point nextRefusalNote{};
    long long refusedSinceNote = 0;

    void noteRefusal(const std::string &client, std::size_t clientOpen)
    {
        ++refusedSinceNote;
        const auto now = std::chrono::steady_clock::now();
        if (now < nextRefusalNote)
            return;
        logLine(LogPriority::Warning,
                QStringLiteral("%1 conexão(ões) recusada(s) por excesso desde o último aviso; a última de %2, que tinha %3 "
                               "abertas (limites: %4 por endereço, %5 no total)")
                    .arg(refusedSinceNote)
                    .arg(QString::fromStdString(client))
                    .arg(clientOpen)
                    .arg(settings.maxConnectionsPerAddress)
                    .arg(settings.maxConnections));
        refusedSinceNote = 0;
        nextRefusalNote = now + std::chrono::minutes(1);
    }

    void accept()
    {
        acceptor.async_accept([this](error_code ec, tcp::socket socket) {
            if (stopping || !acceptor.is_open())
                return;
            if (ec) {
                // Out of descriptors, or a connection that went before it
                // was taken: try again shortly rather than stop serving.
                pause.expires_after(std::chrono::milliseconds(50));
                pause.async_wait([this](error_code waited) {
                    if (!waited && !stopping)
                        accept();
                });
                return;
            }
            const tcp::endpoint peer = socket.remote_endpoint(ec);
            const std::string client = ec ? std::string() : clientKey(peer.address());
            const auto held = perClient.find(client);
            const std::size_t clientOpen = held == perClient.end() ? 0 : held->second;
            if (ec || open.size() >= settings.maxConnections || clientOpen >= settings.maxConnectionsPerAddress) {
                if (!ec)
                    noteRefusal(client, clientOpen);
                // A reset, not a close: a client that reopens what it is
                // refused at once leaves no closing connections behind here.
                socket.set_option(asio::socket_base::linger(true, 0), ec);
                socket.close(ec);
            } else {
                // Answers are written in pieces (headers, then body): without
                // this, Nagle's algorithm meets the client's delayed ACK.
                socket.set_option(tcp::no_delay(true), ec);
                startConnection(*this, std::move(socket), client);
            }
            accept();
        });
    }

    void beginStop()
    {
        if (stopping)
            return;
        stopping = true;
        error_code ignored;
        acceptor.close(ignored);
        pause.cancel();
        const auto all = open; // closing takes a connection out of the set
        for (Connection *connection : all)
            connection->stopNow();
    }
};

namespace {

// Where the settings came from, for what to do about a refusal.
QString settingsFile(const HttpSettings &settings)
{
    return settings.configFile.isEmpty() ? QStringLiteral("host.ini") : settings.configFile;
}

// `key`: "tls_key" or "tls_cert". OpenSSL's own words ("unsupported
// (DECODER routines)", "no start line") tell an operator nothing: what the
// file should hold is said instead.
[[noreturn]] void tlsFailure(const HttpSettings &settings, const char *key, const QString &file, const error_code &ec)
{
    const bool isKey = QLatin1String(key) == QLatin1String("tls_key");
    const QFileInfo info(file);
    QString why;
    if (!info.isFile())
        why = QStringLiteral("arquivo não encontrado");
    else if (!info.isReadable())
        why = QStringLiteral("sem permissão de leitura para o usuário que roda o servidor");
    else if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        why = QString::fromStdString(osErrorText(std::error_code(ec.value(), std::system_category())));
    else
        why = isKey ? QStringLiteral("o arquivo não contém uma chave privada PEM sem senha (-----BEGIN PRIVATE KEY-----)")
                    : QStringLiteral("o arquivo não contém um certificado PEM (-----BEGIN CERTIFICATE-----)");
    throw std::runtime_error(QStringLiteral("Não foi possível usar %1 %2: %3; corrija [server] %4 em %5.")
                                 .arg(isKey ? QStringLiteral("a chave TLS") : QStringLiteral("o certificado TLS"), file, why,
                                      QLatin1String(key), settingsFile(settings))
                                 .toStdString());
}

// The server's TLS context for these files; null for plain HTTP.
std::shared_ptr<asio::ssl::context> tlsContext(const HttpSettings &settings)
{
    if (settings.tlsCert.isEmpty())
        return nullptr;
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    auto &tls = *context;
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                    | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
                    | asio::ssl::context::single_dh_use);
    // The key first: a certificate that does not match it then shows in the
    // check below, not as a library message about the key.
    error_code ec;
    tls.use_private_key_file(settings.tlsKey.toStdString(), asio::ssl::context::pem, ec);
    if (ec)
        tlsFailure(settings, "tls_key", settings.tlsKey, ec);
    tls.use_certificate_chain_file(settings.tlsCert.toStdString(), ec);
    if (ec)
        tlsFailure(settings, "tls_cert", settings.tlsCert, ec);
    if (SSL_CTX_check_private_key(tls.native_handle()) != 1)
        throw std::runtime_error(QStringLiteral("A chave TLS %1 não é a do certificado %2: corrija [server] tls_key ou "
                                                "tls_cert em %3.")
                                     .arg(settings.tlsKey, settings.tlsCert, settingsFile(settings))
                                     .toStdString());
    return context;
}

} // namespace

// Why the server cannot listen, with what to do.
QString bindFailure(const HttpSettings &settings, bool unknownHost, const error_code &ec)
{
    // Where the address or the port is set, to change it there.
    const auto where = [&](const char *key) {
        return settings.addressGiven ? QStringLiteral("com --%1").arg(QLatin1String(key))
                                     : QStringLiteral("em [server] %1 de %2").arg(QLatin1String(key), settingsFile(settings));
    };
    namespace netdb = boost::asio::error;
    namespace errc = boost::system::errc;
    if (unknownHost || ec == netdb::host_not_found || ec == netdb::host_not_found_try_again || ec == netdb::no_data)
        return QStringLiteral("O endereço %1 não foi encontrado: dê um nome ou endereço desta máquina %2.")
            .arg(settings.host, where("host"));
    if (ec == errc::address_in_use)
        return QStringLiteral("A porta %1 de %2 já está em uso por outro programa (talvez outro ped06300-server): pare-o "
                              "ou escolha outra porta %3.")
            .arg(settings.port).arg(settings.host, where("port"));
    if (ec == errc::permission_denied)
        return QStringLiteral("A porta %1 de %2 é reservada ao administrador: escolha uma porta a partir de 1024 %3.")
            .arg(settings.port).arg(settings.host, where("port"));
    if (ec == errc::address_not_available)
        return QStringLiteral("O endereço %1 não é desta máquina: escolha um endereço dela %2.").arg(settings.host, where("host"));
    const QString why = ec.category() == boost::system::system_category()
        ? QString::fromStdString(osErrorText(std::error_code(ec.value(), std::system_category())))
        : QString::fromStdString(ec.message());
    return QStringLiteral("Não foi possível escutar em %1:%2: %3; verifique o endereço %4 e a porta %5.")
        .arg(settings.host)
        .arg(settings.port)
        .arg(why, where("host"), where("port"));
}

void checkTlsFiles(const HttpSettings &settings) { tlsContext(settings); }

RpcHttpServer::RpcHttpServer(RpcService &service, const HttpSettings &settings)
    : d(std::make_unique<State>(service, settings))
{
    d->tls = tlsContext(settings);
}

RpcHttpServer::~RpcHttpServer() = default;

int RpcHttpServer::bind()
{
    const HttpSettings &settings = d->settings;
    error_code ec;
    tcp::resolver resolver(d->io);
    const auto found = resolver.resolve(settings.host.toStdString(), std::to_string(settings.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    tcp::endpoint endpoint;
    if (!ec && !found.empty()) {
        endpoint = found.begin()->endpoint();
        d->acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            d->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            d->acceptor.bind(endpoint, ec);
        if (!ec)
            d->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec || found.empty()) {
        error_code ignored;
        d->acceptor.close(ignored);
        throw std::runtime_error(bindFailure(settings, found.empty() && !ec, ec).toStdString());
    }
    return d->acceptor.local_endpoint().port();
}

void RpcHttpServer::run()
{
    d->accept();
    d->io.run();
    d->pool.join();
}

void RpcHttpServer::stop()
{
    asio::post(d->io, [state = d.get()] { state->beginStop(); });
}

void RpcHttpServer::reload(const HttpSettings &next, std::function<void()> applied)
{
    auto tls = tlsContext(next);
    asio::post(d->io, [state = d.get(), tls = std::move(tls), next, applied = std::move(applied)]() mutable {
        state->tls = std::move(tls);
        state->settings.token = next.token;
        state->settings.tlsCert = next.tlsCert;
        state->settings.tlsKey = next.tlsKey;
        if (applied)
            applied();
    });
}

int RpcHttpServer::callsUnderWay() const { return d->callsUnderWay; }

bool RpcHttpServer::usesTls() const { return d->tls != nullptr; }

} // namespace ped::appserver
