#pragma once
// What the desktop's connection to the application server decides before
// and after an exchange, about the token and TLS:
//
//  - the token is a password: it never travels in clear beyond this
//    machine. To a server elsewhere it goes over HTTPS only, which takes a
//    certificate to trust ([server] tls_ca); on loopback plain HTTP stays
//    allowed, since nothing leaves the machine;
//  - a server that speaks HTTPS, asked in plain HTTP, closes the connection
//    without a word; the connection then finds out whether the port speaks
//    TLS, so the clerk reads what to configure instead of "closed".
#include <QString>

namespace ped::host {

// True for an address of this machine's loopback ("localhost", 127.0.0.0/8,
// ::1). A name that would only resolve to it counts as beyond: the decision
// is taken on the text alone, before any lookup.
bool isLoopbackHost(const QString &host);

// Why a call to `host` must not go out, or empty when it may: a token
// without a certificate to trust (plain HTTP) to a host beyond loopback.
QString tokenInClearRefusal(const QString &host, const QString &token, const QString &tlsCaFile);

// The reason given when a plain-HTTP exchange met a port that speaks TLS.
QString speaksHttpsReason();

// Whether `host`:`port` answers a TLS handshake (the server's certificate is
// not checked: only the protocol matters here). Waits at most `timeoutMs`.
bool speaksTls(const QString &host, int port, int timeoutMs);

} // namespace ped::host
