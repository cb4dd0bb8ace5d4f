#include "rpc_http_server.h"

#include <httplib.h>

#include <stdexcept>

namespace ped::appserver {

namespace {

const char *kJson = "application/json";

void refuse(httplib::Response &res, int status, int code, const QString &message)
{
    res.status = status;
    res.set_content(errorAnswer(RpcError{code, message, QJsonValue::Null}).toStdString(), kJson);
}

} // namespace

RpcHttpServer::RpcHttpServer(RpcService &service, const HttpSettings &settings)
    : service_(service)
    , settings_(settings)
    , http_(std::make_unique<httplib::Server>())
{
    httplib::Server &http = *http_;
    const int threads = settings_.threads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    http.set_payload_max_length(settings_.maxBody);
    // A client may reuse its connection for many calls; a benchmark or a busy
    // screen should not pay a new connection every five calls.
    http.set_keep_alive_max_count(1000);
    http.set_keep_alive_timeout(2);
    // Answers are small and written in pieces (headers, then body): without
    // this, Nagle's algorithm meets the client's delayed ACK and every call
    // waits some 40 ms for nothing.
    http.set_tcp_nodelay(true);

    http.Post("/rpc", [this](const httplib::Request &req, httplib::Response &res) {
        const QByteArray body = QByteArray::fromRawData(req.body.data(), static_cast<qsizetype>(req.body.size()));
        const QByteArray answer = service_.answer(body);
        if (answer.isEmpty()) {
            res.status = 204; // a notification: done, nothing to say
            return;
        }
        res.set_content(answer.toStdString(), kJson);
    });

    const auto notPost = [](const httplib::Request &req, httplib::Response &res) {
        res.set_header("Allow", "POST");
        refuse(res, 405, kInvalidRequest,
               QStringLiteral("Método HTTP %1 não aceito: as chamadas vão por POST /rpc.").arg(QString::fromStdString(req.method)));
    };
    http.Get(".*", notPost);
    http.Put(".*", notPost);
    http.Patch(".*", notPost);
    http.Delete(".*", notPost);
    http.Options(".*", notPost);

    // Statuses that the library sets on its own (unknown path, body over the
    // limit, unreadable request) get the same JSON-RPC form as ours.
    http.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request &req, httplib::Response &res) {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        QString message;
        switch (res.status) {
        case 404:
            message = QStringLiteral("Caminho desconhecido: %1 (as chamadas vão por POST /rpc).").arg(QString::fromStdString(req.path));
            break;
        case 413:
            message = QStringLiteral("Requisição grande demais: o limite é de %1 bytes.").arg(settings_.maxBody);
            break;
        default:
            message = QStringLiteral("Requisição HTTP inválida (status %1).").arg(res.status);
            break;
        }
        refuse(res, res.status, kInvalidRequest, message);
        return httplib::Server::HandlerResponse::Handled;
    }));

    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        QString what = QStringLiteral("erro desconhecido");
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        refuse(res, 500, kInternalError, QStringLiteral("Erro interno do servidor: %1").arg(what));
    });
}

RpcHttpServer::~RpcHttpServer() = default;

int RpcHttpServer::bind()
{
    const std::string host = settings_.host.toStdString();
    int port = settings_.port;
    if (port == 0) {
        port = http_->bind_to_any_port(host);
        if (port < 0)
            port = 0;
    } else if (!http_->bind_to_port(host, port)) {
        port = 0;
    }
    if (port <= 0)
        throw std::runtime_error(QStringLiteral("Não foi possível escutar em %1:%2 (endereço inválido ou porta em uso).")
                                     .arg(settings_.host).arg(settings_.port).toStdString());
    return port;
}

void RpcHttpServer::run() { http_->listen_after_bind(); }

void RpcHttpServer::stop() { http_->stop(); }

bool RpcHttpServer::isRunning() const { return http_->is_running(); }

} // namespace ped::appserver
