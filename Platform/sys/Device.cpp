/*
 * Answers machine facts from Qt's system information, uname and an environment variable, and falls
 * back to fixed strings when a source gives nothing.
 */
#include "sys/Device.h"

#include <QSysInfo>
#include <QVersionNumber>
#include <sys/utsname.h>

namespace sys {

QString Device::name()
{
    QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("localhost") : host;
}

QString Device::machine()
{
    struct utsname info {};
    // A failed call and an empty machine field both give the fallback.
    if (uname(&info) != 0 || info.machine[0] == '\0')
        return QStringLiteral("unknown");
    return QString::fromUtf8(info.machine);
}

QString Device::model()
{
    return QStringLiteral("Desktop");
}

QString Device::systemName()
{
    return QSysInfo::kernelType().isEmpty() ? QStringLiteral("Linux") : QSysInfo::productType();
}

QString Device::systemVersion()
{
    QString v = qEnvironmentVariable("VELMORA_SYSTEM_VERSION");
    return v.isEmpty() ? QStringLiteral("6.1") : v;
}

bool Device::systemVersionAtLeast(int major, int minor)
{
    // Compares whole version numbers: the default 6.1 against 7.0 gives false, and 7.2 gives true.
    QVersionNumber have = QVersionNumber::fromString(systemVersion());
    return QVersionNumber::compare(have, QVersionNumber(major, minor)) >= 0;
}

}
