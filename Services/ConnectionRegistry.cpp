// The class side of ModelManagementViewController, part three: which endpoint, key and model the next
// chat or image request uses, and the starred model lists of the quick switch.
#include "Controllers/ModelManagementViewController.h"

#include "Controllers/SettingsViewController.h"
#include "Services/ClassLevelStore.h"
#include "sys/UserDefaults.h"

using namespace ClassLevelStore;

namespace {

// The provider's value when it is a non-empty string, else the fallback.
QString nonEmptyOr(const QVariantMap& provider, const QString& key, const QString& fallback)
{
    QVariant value = provider.value(key);
    // An empty string or a value of another kind falls back.
    return isNonEmptyString(value) ? value.toString() : fallback;
}

QString stringOr(const QVariantMap& provider, const QString& key, const QString& fallback)
{
    QVariant value = provider.value(key);
    // Unlike nonEmptyOr, an empty string is kept; only a missing or non-string value falls back.
    return isString(value) ? value.toString() : fallback;
}

}

QVariantMap ModelManagementViewController::resolvedConnectionForChat()
{
    const QVariantMap settings = SettingsViewController::loadSettings();
    const QString model = settings.value(QStringLiteral("model")).toString();
    // No model means an empty provider map, so every field below takes its fallback.
    const QVariantMap provider = model.isEmpty() ? QVariantMap() : providerEntryContainingModel(model);

    // When a setting is empty, the template falls back to ProviderIDOpenAI and the base URL to
    // that provider's default.
    QString settingsTemplate = settings.value(QStringLiteral("provider")).toString();
    if (settingsTemplate.isEmpty())
        settingsTemplate = QString::fromLatin1(ProviderIDOpenAI);
    QString settingsBaseURL = settings.value(QStringLiteral("baseURL")).toString();
    if (settingsBaseURL.isEmpty())
        settingsBaseURL = SettingsViewController::defaultBaseURLForProvider(QString::fromLatin1(ProviderIDOpenAI));
    // A null key or model is turned into "" below, so every string field of the result is
    // non-null.
    const QString settingsKey = settings.value(QStringLiteral("apiKey")).toString();

    // A provider's non-empty value wins; an empty one means the global setting.
    return QVariantMap {
        { QStringLiteral("format"), nonEmptyOr(provider, QStringLiteral("format"), QString::fromLatin1(ProviderFormatOpenAI)) },
        { QStringLiteral("template"), nonEmptyOr(provider, QStringLiteral("template"), settingsTemplate) },
        { QStringLiteral("baseURL"), nonEmptyOr(provider, QStringLiteral("baseURL"), settingsBaseURL) },
        { QStringLiteral("apiKey"), nonEmptyOr(provider, QStringLiteral("apiKey"), settingsKey.isNull() ? QStringLiteral("") : settingsKey) },
        { QStringLiteral("model"), model.isNull() ? QStringLiteral("") : model },
        { QStringLiteral("autonomousWebSearch"), truthOf(provider.value(QStringLiteral("autonomousWebSearch"))) },
        { QStringLiteral("autonomousURLRead"), truthOf(provider.value(QStringLiteral("autonomousURLRead"))) },
        { QStringLiteral("autonomousSearchURL"), stringOr(provider, QStringLiteral("autonomousSearchURL"), QStringLiteral("")) },
        { QStringLiteral("autonomousSearchKey"), stringOr(provider, QStringLiteral("autonomousSearchKey"), QStringLiteral("")) },
        { QStringLiteral("autonomousFetchURL"), stringOr(provider, QStringLiteral("autonomousFetchURL"), QStringLiteral("")) },
        { QStringLiteral("autonomousFetchKey"), stringOr(provider, QStringLiteral("autonomousFetchKey"), QStringLiteral("")) },
    };
}

QVariantMap ModelManagementViewController::resolvedConnectionForImageGen()
{
    auto& defaults = sys::UserDefaults::standard();
    const QString imageKey = QString::fromLatin1(SettingsKeyImageGenModel);
    QVariant stored = defaults.object(imageKey);
    // A stored value of any other kind reads as no model.
    QString model = isString(stored) ? stored.toString() : QString();
    QVariantMap provider = model.isEmpty() ? QVariantMap() : providerEntryContainingModel(model);

    // Entered when no model is stored or when the stored one is found under no provider. The scan
    // takes providers in saved order and picks the first image-kind model of the first provider
    // that has one.
    if (provider.isEmpty()) {
        model.clear();
        for (const QVariant& element : savedProviders()) {
            QVariantMap candidate = element.toMap();
            QVariant models = candidate.value(QStringLiteral("models"));
            if (!isList(models))
                continue;
            for (const QVariant& item : models.toList()) {
                if (modelIsImageKind(item)) {
                    provider = candidate;
                    // A non-string id leaves the model empty while this provider stays chosen;
                    // nothing is then stored, and the result below carries an empty model.
                    model = stringOf(item.toMap().value(QStringLiteral("id")));
                    break;
                }
            }
            if (!provider.isEmpty())
                break;
        }
        if (!model.isEmpty()) {
            // Storing the model found lets the next call resolve it directly, with no scan.
            defaults.setString(imageKey, model);
            defaults.synchronize();
        }
    }

    if (provider.isEmpty()) {
        // No provider offers an image model: fixed defaults with empty strings, which callers can
        // test for through the empty model.
        return QVariantMap {
            { QStringLiteral("format"), QString::fromLatin1(ProviderFormatOpenAI) },
            { QStringLiteral("template"), QString::fromLatin1(ProviderIDZhipu) },
            { QStringLiteral("baseURL"), QStringLiteral("") },
            { QStringLiteral("apiKey"), QStringLiteral("") },
            { QStringLiteral("model"), QStringLiteral("") },
        };
    }
    // Nothing comes from the global settings: an empty base URL means the template's image endpoint.
    return QVariantMap {
        { QStringLiteral("format"), nonEmptyOr(provider, QStringLiteral("format"), QString::fromLatin1(ProviderFormatOpenAI)) },
        { QStringLiteral("template"), nonEmptyOr(provider, QStringLiteral("template"), QString::fromLatin1(ProviderIDZhipu)) },
        { QStringLiteral("baseURL"), stringOr(provider, QStringLiteral("baseURL"), QStringLiteral("")) },
        { QStringLiteral("apiKey"), stringOr(provider, QStringLiteral("apiKey"), QStringLiteral("")) },
        { QStringLiteral("model"), model.isNull() ? QStringLiteral("") : model },
    };
}

QVariantList ModelManagementViewController::starredChatModels()
{
    // Each row holds an id, a display name, the provider's display name and whether it is the
    // active model for its kind.
    return _starredModelsOfKind(QStringLiteral("chat"));
}

QVariantList ModelManagementViewController::starredImageModels()
{
    return _starredModelsOfKind(QStringLiteral("image"));
}

QVariantList ModelManagementViewController::_starredModelsOfKind(const QString& kind)
{
    const bool images = kind == QLatin1String("image");
    // The active model is read from the setting that matches the kind, so chat rows compare with
    // the chat model and image rows with the image model.
    QVariant active = sys::UserDefaults::standard().object(QString::fromLatin1(images ? SettingsKeyImageGenModel : SettingsKeyModel));
    QVariantList rows;
    for (const QVariant& element : savedProviders()) {
        QVariantMap provider = element.toMap();
        // The provider's name is its display name, else its template's display name, else "?".
        QString providerName = stringOf(provider.value(QStringLiteral("displayName")));
        if (providerName.isEmpty()) {
            QVariant templateID = provider.value(QStringLiteral("template"));
            if (isNonEmptyString(templateID))
                providerName = SettingsViewController::displayNameForTemplate(templateID.toString());
        }
        if (providerName.isEmpty())
            providerName = QStringLiteral("?");
        QVariant models = provider.value(QStringLiteral("models"));
        // A provider whose models value is not a list adds no rows.
        if (!isList(models))
            continue;
        for (const QVariant& item : models.toList()) {
            QVariantMap model = item.toMap();
            QVariant id = model.value(QStringLiteral("id"));
            // A model is listed only if starred (read through truthOf), of the asked-for kind and
            // with a non-empty string id.
            if (!truthOf(model.value(QStringLiteral("starred"))) || modelIsImageKind(item) != images || !isNonEmptyString(id))
                continue;
            QString displayName = stringOf(model.value(QStringLiteral("displayName")));
            // E.g. {id "m1", starred true} with no display name gives a row named "m1". The same
            // id under two providers gives two rows, and both are marked active when it matches.
            rows.append(QVariantMap {
                { QStringLiteral("id"), id.toString() },
                { QStringLiteral("displayName"), displayName.isEmpty() ? id.toString() : displayName },
                { QStringLiteral("providerDisplayName"), providerName },
                { QStringLiteral("active"), isString(active) && active.toString() == id.toString() },
            });
        }
    }
    return rows;
}
