/*
 * Scopes the OS version that the theme sees. ScopedSystemVersion overrides VELMORA_SYSTEM_VERSION
 * and clears iOS6Theme's cached version on construction and again on destruction, so theme reads
 * before, during and after the scope each see the matching value. hexOf forwards to the theme's
 * color formatter.
 */
#pragma once

#include "support/TestUtil.h"
#include "App/iOS6Theme.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <ostream>

namespace test {

// Pins the platform's OS version for one scope and makes the theme read it afresh.
class ScopedSystemVersion final {
public:
    explicit ScopedSystemVersion(const char* version)
        : m_had(qEnvironmentVariableIsSet("VELMORA_SYSTEM_VERSION"))
        , m_old(qgetenv("VELMORA_SYSTEM_VERSION"))
    {
        qputenv("VELMORA_SYSTEM_VERSION", version);
        iOS6Theme::resetOSVersionCacheForTesting();
    }
    ~ScopedSystemVersion()
    {
        // m_had records whether the variable existed at all, so a variable that was absent is
        // removed again rather than left set to the saved bytes.
        if (m_had)
            qputenv("VELMORA_SYSTEM_VERSION", m_old);
        else
            qunsetenv("VELMORA_SYSTEM_VERSION");
        iOS6Theme::resetOSVersionCacheForTesting();
    }
    ScopedSystemVersion(const ScopedSystemVersion&) = delete;
    ScopedSystemVersion& operator=(const ScopedSystemVersion&) = delete;

private:
    bool m_had { false };
    QByteArray m_old;
};

inline QString hexOf(const ui::Color& color)
{
    return iOS6Theme::hexFromColor(color);
}

}
