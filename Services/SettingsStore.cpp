// The class side of SettingsViewController: the settings dictionary and the provider template tables.
#include "Controllers/SettingsViewController.h"

#include "Services/ClassLevelStore.h"
#include "sys/Error.h"
#include "sys/Keychain.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"

#include <algorithm>
#include <array>
#include <limits>

using namespace ClassLevelStore;

namespace {

// One built-in provider. Every field is a string literal, so the pointers that providerRow returns
// stay valid for the whole run.
struct ProviderRow {
    const char* identifier;
    const char* displayName;
    const char* defaultModel;
    const char* baseURL;
};

// The six built-in providers, in the order the screens list them.
constexpr std::array<ProviderRow, 6> kProviders { {
    { "zhipu", "智谱", "glm-4-flash", "https://open.bigmodel.cn/api/paas/v4" },
    { "deepseek", "DeepSeek", "deepseek-chat", "https://api.deepseek.com" },
    { "kimi", "Kimi", "moonshot-v1-8k", "https://api.moonshot.cn/v1" },
    { "openai", "OpenAI", "gpt-4o-mini", "https://api.openai.com" },
    { "anthropic", "Anthropic", "claude-3-5-haiku-20241022", "https://api.anthropic.com" },
    { "ollama", "Ollama", "llama3.2", "http://localhost:11434" },
} };

// An exact-match linear search. The custom template and any unknown id give nullptr, which callers
// turn into their own fallbacks.
const ProviderRow* providerRow(const QString& identifier)
{
    for (const ProviderRow& row : kProviders) {
        if (identifier == QLatin1String(row.identifier))
            return &row;
    }
    return nullptr;
}

QStringList strings(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Strips slashes from both ends only; for example "//a/b//" becomes "a/b", while inner slashes
// stay.
QString trimmedOfSlashes(QString text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char('/'))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char('/'))
        --end;
    return text.mid(start, end - start);
}

// A credential setting: the credential store's value; else a copy left in the preference store by an
// older version, which moves into the credential store now (credential first, then the plain copy goes).
QString readCredentialSetting(const QString& key)
{
    // Three cases. The credential store has a value: any plain copy is dropped. Neither store has
    // one: "". Only a plain copy exists: it is moved into the credential store.
    auto& defaults = sys::UserDefaults::standard();
    QString stored = sys::Keychain::string(key);
    bool plainCopy = defaults.contains(key);
    // An item that exists but is empty still counts as stored here, since only a null string means
    // the item is missing.
    if (!stored.isNull()) {
        if (plainCopy) {
            defaults.removeObject(key);
            defaults.synchronize();
        }
        return stored;
    }
    if (!plainCopy)
        return QStringLiteral("");
    QString legacy = preferenceString(key);
    if (legacy.isNull())
        return QStringLiteral(""); // not a text: no secret to move, and it reads as absent
    sys::Error error;
    // setCredentialSetting drops the plain copy only after the credential write succeeds. On
    // failure the legacy value is still returned, and the plain copy remains, so the next read
    // tries the move again.
    if (!SettingsViewController::setCredentialSetting(key, legacy, &error))
        logWarning(QStringLiteral("Settings could not move \"%1\" into the credential store: %2").arg(key, error.localizedDescription));
    return legacy;
}

}

// Every key is always present in the result, each falling back to a fixed default when the stored
// value is absent or unusable.
QVariantMap SettingsViewController::loadSettings()
{
    auto& defaults = sys::UserDefaults::standard();
    QVariantMap settings;

    settings.insert(QStringLiteral("darkMode"), defaults.boolValue(QString::fromLatin1(SettingsKeyDarkMode)));

    // An absent size gives 0, while a stored value outside 0...4 gives 1; for example, a stored 7
    // reads as 1.
    qint64 fontSize = 0;
    if (defaults.contains(QString::fromLatin1(SettingsKeyFontSize))) {
        fontSize = defaults.integer(QString::fromLatin1(SettingsKeyFontSize));
        if (fontSize < 0 || fontSize > 4)
            fontSize = 1;
    }
    settings.insert(QStringLiteral("fontSize"), fontSize);

    settings.insert(QStringLiteral("useTransit"), defaults.boolValue(QString::fromLatin1(SettingsKeyUseTransit)));

    QString transitURL = preferenceString(QString::fromLatin1(SettingsKeyTransitURL));
    settings.insert(QStringLiteral("transitURL"), transitURL.isNull() ? QString::fromLatin1(SettingsBuiltInTransitURL) : transitURL);

    QString provider = preferenceString(QString::fromLatin1(SettingsKeyProvider));
    settings.insert(QStringLiteral("provider"), provider.isNull() ? QString::fromLatin1(ProviderIDOpenAI) : provider);

    QString baseURL = preferenceString(QString::fromLatin1(SettingsKeyBaseURL));
    // The base URL falls back to the ProviderIDOpenAI row even when another provider is stored,
    // while the model fallback below follows the stored provider.
    settings.insert(QStringLiteral("baseURL"), baseURL.isNull() ? defaultBaseURLForProvider(QString::fromLatin1(ProviderIDOpenAI)) : baseURL);

    settings.insert(QStringLiteral("apiKey"), readCredentialSetting(QString::fromLatin1(SettingsKeyAPIKey)));

    QString model = preferenceString(QString::fromLatin1(SettingsKeyModel));
    // A stored provider found in the table gives that row's defaultModel; an unknown one gets
    // defaultModelForProvider's fixed fallback.
    if (model.isNull())
        model = defaultModelForProvider(provider.isNull() ? QString::fromLatin1(ProviderIDOpenAI) : provider);
    settings.insert(QStringLiteral("model"), model);

    float temperature = 0.7f;
    if (defaults.contains(QString::fromLatin1(SettingsKeyTemperature)))
        // Clamped into the single-precision range first: converting a double beyond it is undefined.
        temperature = float(std::clamp(defaults.real(QString::fromLatin1(SettingsKeyTemperature)),
            double(-std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max())));
    settings.insert(QStringLiteral("temperature"), temperature);

    QString systemPrompt = preferenceString(QString::fromLatin1(SettingsKeySystemPrompt));
    settings.insert(QStringLiteral("systemPrompt"), systemPrompt.isNull() ? sys::localized(QStringLiteral("You are a helpful assistant.")) : systemPrompt);

    settings.insert(QStringLiteral("webSearchEnabled"), defaults.boolValue(QString::fromLatin1(SettingsKeyWebSearchEnabled)));

    settings.insert(QStringLiteral("tavilyAPIKey"), readCredentialSetting(QString::fromLatin1(SettingsKeyTavilyAPIKey)));

    // Any value outside 1...8 reads as 4; for example, 0 or 12 both give 4.
    qint64 maxResults = defaults.integer(QString::fromLatin1(SettingsKeyTavilyMaxResults));
    settings.insert(QStringLiteral("tavilyMaxResults"), maxResults >= 1 && maxResults <= 8 ? maxResults : qint64(4));

    return settings;
}

bool SettingsViewController::isCredentialSetting(const QString& key)
{
    return key == QLatin1String(SettingsKeyAPIKey) || key == QLatin1String(SettingsKeyTavilyAPIKey);
}

// Any key other than the two credential settings fails with the credential-store domain's
// write-failed code. An empty value removes the item instead of storing "". The plain preference
// copy goes only after the credential write succeeded.
bool SettingsViewController::setCredentialSetting(const QString& key, const QString& value, sys::Error* error)
{
    if (!isCredentialSetting(key)) {
        if (error)
            *error = sys::Error(QString::fromLatin1(sys::KeychainErrorDomain), sys::KeychainErrorWriteFailed, QStringLiteral("\"%1\" is not a credential setting.").arg(key));
        return false;
    }
    bool stored = value.isEmpty() ? sys::Keychain::remove(key, error) : sys::Keychain::setString(key, value, error);
    if (!stored)
        return false;
    auto& defaults = sys::UserDefaults::standard();
    if (defaults.contains(key)) {
        defaults.removeObject(key);
        defaults.synchronize();
    }
    return true;
}

bool SettingsViewController::saveSettings(const QVariantMap& settings, sys::Error* error)
{
    auto& defaults = sys::UserDefaults::standard();
    bool credentialsStored = true;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QVariant& value = it.value();
        if (isCredentialSetting(it.key())) {
            // error is handed on only until the first failure, so it keeps the first credential
            // error while later keys are still tried. A credential value that is not text is
            // ignored.
            if (isString(value) && !setCredentialSetting(it.key(), value.toString(), credentialsStored ? error : nullptr))
                credentialsStored = false;
            continue;
        }
        // Only text, bool, floating and integer values are written; maps, lists and other types
        // are skipped without notice.
        switch (value.typeId()) {
        case QMetaType::QString:
            defaults.setString(it.key(), value.toString());
            break;
        case QMetaType::Bool:
            defaults.setBool(it.key(), value.toBool());
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            defaults.setReal(it.key(), value.toDouble());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // Integer variants are stored as they are, keeping their own integer type.
            defaults.setObject(it.key(), value);
            break;
        default:
            break;
        }
    }
    // One synchronize covers all the preference writes; the return value reports only the
    // credential writes.
    defaults.synchronize();
    return credentialsStored;
}

QStringList SettingsViewController::availableProviderIDs()
{
    QStringList ids;
    for (const ProviderRow& row : kProviders)
        ids.append(QString::fromLatin1(row.identifier));
    return ids;
}

QStringList SettingsViewController::availableTemplateIDs()
{
    // The six table ids come in table order, with the custom template always last.
    return availableProviderIDs() << QString::fromLatin1(ProviderTemplateCustom);
}

QString SettingsViewController::displayNameForProvider(const QString& identifier)
{
    // A null id, the custom template, a known row and any other id each get their own result; an
    // unknown id is returned unchanged.
    if (identifier.isNull())
        return QStringLiteral("Custom");
    if (identifier == QLatin1String(ProviderTemplateCustom))
        return QStringLiteral("自定义");
    if (const ProviderRow* row = providerRow(identifier))
        return QString::fromUtf8(row->displayName);
    return identifier;
}

QString SettingsViewController::displayNameForTemplate(const QString& identifier)
{
    // The custom template's name passes through localisation here, unlike in
    // displayNameForProvider.
    if (identifier == QLatin1String(ProviderTemplateCustom))
        return sys::localized(QStringLiteral("自定义"));
    return displayNameForProvider(identifier);
}

QString SettingsViewController::defaultModelForProvider(const QString& identifier)
{
    if (const ProviderRow* row = providerRow(identifier))
        return QString::fromLatin1(row->defaultModel);
    return QStringLiteral("gpt-4o-mini");
}

// Unknown ids, the custom template among them, fall back to the ProviderIDOpenAI row.
QString SettingsViewController::defaultBaseURLForProvider(const QString& identifier)
{
    const ProviderRow* row = providerRow(identifier);
    if (!row)
        row = providerRow(QString::fromLatin1(ProviderIDOpenAI));
    return QString::fromLatin1(row->baseURL);
}

QString SettingsViewController::defaultBaseURLForTemplate(const QString& identifier)
{
    // Custom has no default URL, which lets templateForBaseURL skip it.
    if (identifier == QLatin1String(ProviderTemplateCustom))
        return QStringLiteral("");
    return defaultBaseURLForProvider(identifier);
}

// Only two ids map to a format of their own; every other id, the custom template included, gets
// ProviderFormatOpenAI.
QString SettingsViewController::formatForTemplate(const QString& identifier)
{
    if (identifier == QLatin1String(ProviderIDAnthropic))
        return QString::fromLatin1(ProviderFormatAnthropic);
    if (identifier == QLatin1String(ProviderIDOllama))
        return QString::fromLatin1(ProviderFormatOllama);
    return QString::fromLatin1(ProviderFormatOpenAI);
}

QStringList SettingsViewController::templatesForFormat(const QString& format)
{
    QStringList templates;
    for (const QString& identifier : availableTemplateIDs()) {
        // A null format matches nothing, so the result is empty; otherwise the order follows
        // availableTemplateIDs.
        if (!format.isNull() && formatForTemplate(identifier) == format)
            templates.append(identifier);
    }
    return templates;
}

// URLs are compared with slashes trimmed at both ends, so "X/" matches a default of "X", but
// "X/v1" does not. Empty text and any URL with no match give the custom template.
QString SettingsViewController::templateForBaseURL(const QString& url)
{
    const QString custom = QString::fromLatin1(ProviderTemplateCustom);
    if (url.isEmpty())
        return custom;
    QString trimmed = trimmedOfSlashes(url);
    for (const QString& identifier : availableTemplateIDs()) {
        if (identifier == custom)
            continue;
        QString candidate = trimmedOfSlashes(defaultBaseURLForTemplate(identifier));
        if (!candidate.isEmpty() && candidate == trimmed)
            return identifier;
    }
    return custom;
}

bool SettingsViewController::providerUsesAnthropicFormat(const QString& identifier)
{
    return identifier == QLatin1String(ProviderIDAnthropic);
}

// Each known id has a fixed list, and any other id gets a one-element list.
QStringList SettingsViewController::_defaultModelListForProvider(const QString& identifier)
{
    if (identifier == QLatin1String(ProviderIDZhipu))
        return strings({ "glm-4-plus", "glm-4-air", "glm-4-flash", "glm-4-long" });
    if (identifier == QLatin1String(ProviderIDDeepSeek))
        return strings({ "deepseek-chat", "deepseek-reasoner" });
    if (identifier == QLatin1String(ProviderIDKimi))
        return strings({ "moonshot-v1-8k", "moonshot-v1-32k" });
    if (identifier == QLatin1String(ProviderIDOpenAI))
        return strings({ "gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-3.5-turbo" });
    if (identifier == QLatin1String(ProviderIDAnthropic))
        return strings({ "claude-3-5-haiku-20241022", "claude-3-5-sonnet-20241022" });
    if (identifier == QLatin1String(ProviderIDOllama))
        return strings({ "llama3.2", "qwen2.5", "phi3", "gemma2" });
    return strings({ "gpt-4o-mini" });
}

// For kind "image", only two ids have lists. Unknown ids get an empty list here, unlike
// _defaultModelListForProvider.
QStringList SettingsViewController::commonModelsForProvider(const QString& identifier, const QString& kind)
{
    if (kind == QLatin1String("image")) {
        if (identifier == QLatin1String(ProviderIDZhipu))
            return strings({ "cogview-3plus", "cogview-4-250304", "cogview-3-flash" });
        if (identifier == QLatin1String(ProviderIDOpenAI))
            return strings({ "gpt-image-1", "dall-e-3", "dall-e-2" });
        return {};
    }
    if (identifier == QLatin1String(ProviderIDZhipu))
        return strings({ "glm-4-plus", "glm-4-air", "glm-4-flash", "glm-4-long", "glm-4-flashx", "glm-4v" });
    if (identifier == QLatin1String(ProviderIDDeepSeek))
        return strings({ "deepseek-chat", "deepseek-reasoner" });
    if (identifier == QLatin1String(ProviderIDKimi))
        return strings({ "moonshot-v1-8k", "moonshot-v1-32k", "moonshot-v1-128k", "kimi-latest" });
    if (identifier == QLatin1String(ProviderIDOpenAI))
        return strings({ "gpt-4o", "gpt-4o-mini", "gpt-4.1", "gpt-4.1-mini", "o4-mini", "gpt-3.5-turbo" });
    if (identifier == QLatin1String(ProviderIDAnthropic))
        return strings({ "claude-sonnet-4-20250514", "claude-3-5-haiku-20241022", "claude-3-5-sonnet-20241022", "claude-3-haiku-20240307" });
    if (identifier == QLatin1String(ProviderIDOllama))
        return strings({ "llama3.2", "qwen2.5", "phi3", "gemma2" });
    return {};
}

bool SettingsViewController::providerSupportsImageGen(const QString& identifier)
{
    // The custom template counts as able to generate images, along with two built-in ids.
    return identifier == QLatin1String(ProviderIDZhipu) || identifier == QLatin1String(ProviderIDOpenAI)
        || identifier == QLatin1String(ProviderTemplateCustom);
}
