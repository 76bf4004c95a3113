#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace pm {

// Runs the event loop until `done` holds or `ms` milliseconds have passed;
// false when the time ran out.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}   // namespace pm
