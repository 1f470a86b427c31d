#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace test {

bool waitUntil(const std::function<bool()>& predicate, double timeoutSeconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.nsecsElapsed() / 1e9 > timeoutSeconds)
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
    return true;
}

void drainMainQueue(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.nsecsElapsed() / 1e9 < seconds);
}

QString home()
{
    return qEnvironmentVariable("VELMORA_HOME");
}

}
