#pragma once

#include "sys/Keychain.h"
#include "sys/Paths.h"
#include "sys/UserDefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

namespace settingsTest {

// The "id" of each entry of a provider's or model entry's "models" list.
inline QStringList modelIDs(const QVariantMap& entry)
{
    QStringList ids;
    for (const QVariant& m : entry.value("models").toList())
        ids.append(m.toMap().value("id").toString());
    return ids;
}

inline sys::UserDefaults& defaults()
{
    return sys::UserDefaults::standard();
}

// Stores a value as JSON text under the key, as an older version or a hand edit would have left it.
inline void storeJSON(const char* key, const QByteArray& json)
{
    defaults().setString(QString::fromLatin1(key), QString::fromUtf8(json));
}

inline QVariant parseJSON(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).toVariant();
}

// Writes the store out and reads Preferences.plist back as bytes: what a user's backup would hold.
inline QByteArray preferencesFileBytes()
{
    EXPECT_TRUE(defaults().synchronize());
    QFile file(sys::Paths::preferencesFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void expectNoSecretInPreferences(const QStringList& secrets)
{
    QByteArray bytes = preferencesFileBytes();
    for (const QString& secret : secrets)
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << "found " << secret.toStdString() << " in Preferences.plist";
}

// Makes every credential write fail for the lifetime of the object.
class FailingCredentialStore final {
public:
    FailingCredentialStore() { sys::Keychain::setWritesFailForTesting(true); }
    ~FailingCredentialStore() { sys::Keychain::setWritesFailForTesting(false); }
};

}
