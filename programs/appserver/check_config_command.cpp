#include "server_commands.h"

#include <cstdio>

namespace ped::appserver {

// The unit's reload runs this before it sends SIGHUP: a configuration the
// server would refuse fails the reload with the reason in the journal, and
// the running server is left alone.
int runCheckConfig(const CheckConfigOptions &options)
{
    ServeOptions serve;
    serve.config = options.config;
    const ServerConfiguration checked = checkConfiguration(serve);
    const HttpSettings &settings = checked.settings;
    std::printf("ped06300-server: configuração aceita: %s (%s:%d, %s, %s)\n", qPrintable(checked.config.hostFile()),
                qPrintable(settings.host), settings.port, settings.tlsCert.isEmpty() ? "HTTP" : "HTTPS",
                settings.token.isEmpty() ? "sem token" : "com token");
    return 0;
}

} // namespace ped::appserver
