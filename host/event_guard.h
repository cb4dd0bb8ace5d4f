#pragma once
// The host's handling of failed events. Every handler of a screen is
// entered through `guarded`, so no exception ever crosses Qt's event loop:
//
//   OperationAborted already shown  nothing more (MensErro showed it)
//   OperationAborted not shown      its text as an error
//   any other exception             its text as an error, once
//
// After a failure the busy indicator is hidden and the busy cursor
// restored, so a handler that failed half-way leaves the screen usable.
//
// This is the one place where failures stop.
#include <QObject>

#include <functional>
#include <type_traits>
#include <utility>

namespace ped::host {

// Runs `handler`; returns true when it finished without a failure.
bool guarded(const std::function<void()> &handler) noexcept;

// connect() whose slot runs through `guarded`. The handler may take the
// signal's arguments or none at all.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectGuarded(const Sender *sender, Signal signal, const QObject *context,
                                       Handler handler)
{
    return QObject::connect(sender, signal, context, [handler = std::move(handler)](auto &&...args) {
        guarded([&] {
            if constexpr (std::is_invocable_v<const Handler &, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        });
    });
}

} // namespace ped::host
