#pragma once
// Drives the lookup button's modal list from a test: the list runs its own
// event loop, so the test's keys and clicks reach it as queued calls.
#include "host/lookup_button.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace lookup_test {

// Runs `act` on the modal list once it is up. The list's own event loop
// delivers the queued call; a call that finds no list yet queues itself
// again, a bounded number of times.
inline void whenListShows(std::function<void(ped::host::LookupDialog *)> act, int attempts = 200)
{
    QTimer::singleShot(0, qApp, [act = std::move(act), attempts] {
        if (auto *dialog = qobject_cast<ped::host::LookupDialog *>(QApplication::activeModalWidget())) {
            QPointer<ped::host::LookupDialog> shown = dialog;
            act(dialog);
            // A list that the keys left open is closed, so that the test
            // fails on its checks instead of waiting forever.
            QTimer::singleShot(0, qApp, [shown] {
                if (shown && shown->isVisible())
                    shown->reject();
            });
            return;
        }
        if (attempts > 0)
            whenListShows(act, attempts - 1);
    });
}

} // namespace lookup_test
