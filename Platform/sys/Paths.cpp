#include "sys/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace sys {

QString Paths::home()
{
    QString path = qEnvironmentVariable("VELMORA_HOME");
    if (path.isEmpty()) {
        QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        if (xdg.isEmpty())
            xdg = QDir::homePath() + QStringLiteral("/.local/share");
        path = xdg + QStringLiteral("/velmora");
    }
    QDir dir(path);
    if (!dir.exists()) {
        dir.mkpath(QStringLiteral("."));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return QDir::cleanPath(path);
}

QString Paths::documents()
{
    QString path = home() + QStringLiteral("/Documents");
    if (!QDir().mkpath(path))
        return {};
    return path;
}

QStringList Paths::documentDirectories()
{
    QString docs = documents();
    return docs.isEmpty() ? QStringList {} : QStringList { docs };
}

QString Paths::temporary()
{
    QString tmp = QDir::tempPath();
    if (!tmp.endsWith(QLatin1Char('/')))
        tmp += QLatin1Char('/');
    return tmp;
}

QString Paths::preferencesFile()
{
    return home() + QStringLiteral("/Preferences.plist");
}

QString Paths::credentialsFile()
{
    return home() + QStringLiteral("/Credentials.plist");
}

QString Paths::resources()
{
    QString env = qEnvironmentVariable("VELMORA_RESOURCES");
    if (!env.isEmpty())
        return env;
    QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return appDir + QStringLiteral("/resources");
}

bool Paths::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    return name.toUtf8().size() <= 200;
}

}
