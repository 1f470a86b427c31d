/*
 * Builds the application's file locations from environment variables on every call, creating the
 * home and documents folders when they are missing. Nothing is cached, so a changed environment
 * takes effect on the next call. Also provides helpers that move a damaged file aside under a free
 * name and that vet a single file-name component.
 */
#include "sys/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        // mkpath(".") creates every missing parent as well. The owner-only permissions are set
        // only on a newly made folder, so an existing folder keeps its mode.
        dir.mkpath(QStringLiteral("."));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // cleanPath tidies the environment value, for example "/tmp//x/" becomes "/tmp/x".
    return QDir::cleanPath(path);
}

QString Paths::documents()
{
    QString path = home() + QStringLiteral("/Documents");
    // mkpath also succeeds when the folder already exists, so an empty result means only that it
    // could not be created.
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

QString Paths::setAside(const QString& path)
{
    const QString base = path + QStringLiteral(".corrupt");
    // A thousand kept copies is already far past any real history of damage.
    for (int n = 1; n <= 1000; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
        // A dangling symbolic link does not count as existing, so it is tested separately and its
        // name is skipped.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // rename() never replaces an existing file, so a copy kept earlier is never lost.
        return QFile::rename(path, target) ? target : QString();
    }
    return {};
}

QString Paths::setAsideAndDescribe(const QString& path, const QString& why)
{
    const QString name = QFileInfo(path).fileName();
    const QString aside = setAside(path);
    if (aside.isEmpty())
        return QStringLiteral("%1 is damaged (%2) and could not be moved aside").arg(name, why);
    return QStringLiteral("%1 is damaged (%2); kept aside as %3").arg(name, why, QFileInfo(aside).fileName());
}

bool Paths::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')))
        return false;
    // Control characters pass the file system but break the log, listings and the names shown to the user.
    for (QChar c : name) {
        // Rejects C0 controls, DEL and the C1 range U+0080 to U+009F. Other non-ASCII characters
        // pass.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            return false;
    }
    // The limit counts UTF-8 bytes, not characters: 100 copies of the two-byte "é" make exactly
    // 200 bytes and pass.
    return name.toUtf8().size() <= 200;
}

}
