#pragma once
// Drives the lookup button's modal list from a test. The list runs its own
// event loop, so the test's keys and clicks reach it from a timer that
// looks for the list while that loop runs. It acts once the list is the
// active window, as a user's keys reach it: a list shown while the window
// system still hands the activation back from the list before it (the
// previous test's, on a busy machine) would have no focus widget yet.
//
// The driver lives on the test's stack, beside whatever its action touches:
//
//     lookup_test::ListDriver driver([&](LookupDialog *list) { ... });
//     button->click();
//     QVERIFY(driver.acted());
//
// Destroyed, it stops looking, so an action never runs after the test that
// set it up has ended (a list that never showed leaves nothing queued).
#include "host/lookup_button.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace lookup_test {

class ListDriver {
public:
    // Runs `act` once on the modal list when it shows; looks `attempts`
    // times, 10 ms apart, while an event loop runs.
    explicit ListDriver(std::function<void(ped::host::LookupDialog *)> act, int attempts = 200)
        : m_act(std::move(act))
        , m_attemptsLeft(attempts)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { look(); });
        m_timer.start();
    }
    ListDriver(const ListDriver &) = delete;
    ListDriver &operator=(const ListDriver &) = delete;

    // Whether the list showed and the action ran on it.
    bool acted() const { return m_acted; }

private:
    void look()
    {
        auto *list = qobject_cast<ped::host::LookupDialog *>(QApplication::activeModalWidget());
        if (!list || !list->isActiveWindow()) {
            if (--m_attemptsLeft <= 0)
                m_timer.stop();
            return;
        }
        m_timer.stop();
        m_acted = true;
        QPointer<ped::host::LookupDialog> shown = list;
        m_act(list);
        // A list that the action left open is closed, so that the test
        // fails on its checks instead of waiting forever. Tied to the
        // timer, this goes with the driver too.
        QTimer::singleShot(0, &m_timer, [shown] {
            if (shown && shown->isVisible())
                shown->reject();
        });
    }

    std::function<void(ped::host::LookupDialog *)> m_act;
    int m_attemptsLeft;
    bool m_acted = false;
    QTimer m_timer;
};

} // namespace lookup_test
