#pragma once

#include "App/iOS6Theme.h"

#include <QByteArray>
#include <QtGlobal>

namespace test {

// Pins the platform's OS version (so the glossy or the flat look) for its lifetime, then puts back what was
// there before.
class OSVersion final {
public:
    explicit OSVersion(const char* version)
        : m_old(qgetenv("VELMORA_SYSTEM_VERSION"))
    {
        qputenv("VELMORA_SYSTEM_VERSION", version);
        iOS6Theme::resetOSVersionCacheForTesting();
    }
    ~OSVersion()
    {
        if (m_old.isNull())
            qunsetenv("VELMORA_SYSTEM_VERSION");
        else
            qputenv("VELMORA_SYSTEM_VERSION", m_old);
        iOS6Theme::resetOSVersionCacheForTesting();
    }
    OSVersion(const OSVersion&) = delete;
    OSVersion& operator=(const OSVersion&) = delete;

private:
    QByteArray m_old;
};

}
