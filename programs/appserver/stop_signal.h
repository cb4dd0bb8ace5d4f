#pragma once
// SIGTERM and SIGINT as a readable pipe: the signal handler only writes one
// byte (all a handler may safely do); a normal thread waits for it and
// stops the server there.
namespace ped::appserver {

// Installs the handlers. Also ignores SIGPIPE: a client that hangs up
// mid-answer must not kill the server.
void installStopSignals();

// Blocks until a stop signal arrives or wakeStopWaiter() is called.
void waitForStopSignal();

// Makes waitForStopSignal() return without a signal (the server ended by itself).
void wakeStopWaiter();

} // namespace ped::appserver
