/*
 * Gathers every non-empty credential from the settings and from the saved providers, and replaces
 * each one found in a text with a marker, longest first. redactConfigured reads both stores on
 * every call, so each call also runs savedProviders' key moves, or its migration when no registry
 * exists.
 */
#include "Services/SecretRedaction.h"

#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"

#include <QVariantMap>
#include <algorithm>

namespace SecretRedaction {

namespace {
constexpr qsizetype MinimumSecretLength = 4;
}

QStringList configuredSecrets()
{
    QStringList secrets;
    auto add = [&](const QVariant& value) {
        const QString text = value.toString();
        if (!text.isEmpty() && !secrets.contains(text))
            secrets.append(text);
    };
    const QVariantMap settings = SettingsViewController::loadSettings();
    add(settings.value(QString::fromLatin1(SettingsKeyAPIKey)));
    add(settings.value(QString::fromLatin1(SettingsKeyTavilyAPIKey)));
    for (const QVariant& element : ModelManagementViewController::savedProviders()) {
        const QVariantMap provider = element.toMap();
        add(provider.value(QStringLiteral("apiKey")));
        add(provider.value(QStringLiteral("autonomousSearchKey")));
        add(provider.value(QStringLiteral("autonomousFetchKey")));
    }
    return secrets;
}

QString redact(const QString& text, const QStringList& secrets)
{
    if (text.isEmpty())
        return text;
    QStringList ordered = secrets;
    // Longest first: given "abcd" and "abcdef", replacing "abcd" first would leave "ef" showing
    // beside the marker.
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString result = text;
    for (const QString& secret : ordered) {
        if (secret.size() >= MinimumSecretLength)
            result.replace(secret, QString::fromUtf8(RedactedMarker));
    }
    return result;
}

QString redactConfigured(const QString& text)
{
    return redact(text, configuredSecrets());
}

}
