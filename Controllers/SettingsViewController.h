#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace sys {
struct Error;
}

// Preference keys of the global settings; each value is the key itself.
inline constexpr const char* SettingsKeyDarkMode = "darkMode";
inline constexpr const char* SettingsKeyFontSize = "fontSize";
inline constexpr const char* SettingsKeyUseTransit = "useTransit";
inline constexpr const char* SettingsKeyTransitURL = "transitURL";
inline constexpr const char* SettingsKeyProvider = "provider";
inline constexpr const char* SettingsKeyBaseURL = "baseURL";
inline constexpr const char* SettingsKeyAPIKey = "apiKey";
inline constexpr const char* SettingsKeyModel = "model";
inline constexpr const char* SettingsKeyModelList = "modelList";
inline constexpr const char* SettingsKeyTemperature = "temperature";
inline constexpr const char* SettingsKeySystemPrompt = "systemPrompt";
inline constexpr const char* SettingsKeyWebSearchEnabled = "webSearchEnabled";
inline constexpr const char* SettingsKeyTavilyAPIKey = "tavilyAPIKey";
inline constexpr const char* SettingsKeyTavilyMaxResults = "tavilyMaxResults";
inline constexpr const char* SettingsKeyImageMaxDim = "imageMaxDim";
inline constexpr const char* SettingsKeyStreamingOutput = "streamingOutput";
inline constexpr const char* SettingsKeyStreamingInterval = "streamingInterval";
inline constexpr const char* SettingsKeyUseTransitModels = "useTransitModels";
inline constexpr const char* SettingsKeyTransitModelsLastSearch = "transitModelsLastSearch";
inline constexpr const char* SettingsKeyImageGenModel = "imageGenModel";
inline constexpr const char* SettingsKeyImageGenFeatureEnabled = "imageGenFeatureEnabled";
inline constexpr const char* SettingsKeyEnableTimeTool = "enableTimeTool";
inline constexpr const char* SettingsKeyEnableDeviceInfoTool = "enableDeviceInfoTool";
inline constexpr const char* SettingsKeyEnableVisionTool = "settings.enableVisionTool";
inline constexpr const char* SettingsKeyShowSuggestions = "showSuggestions";
inline constexpr const char* SettingsKeyModelAutonomousWebSearch = "modelAutonomousWebSearch";
inline constexpr const char* SettingsKeyModelAutonomousURLReading = "modelAutonomousURLReading";
inline constexpr const char* SettingsKeyProviderList = "providerList";
inline constexpr const char* SettingsKeyModelSupportsImages = "modelSupportsImages";
inline constexpr const char* SettingsKeyModelSupportsThinking = "modelSupportsThinking";

// Provider identifiers (also template ids), the custom template and the request formats.
inline constexpr const char* ProviderIDZhipu = "zhipu";
inline constexpr const char* ProviderIDDeepSeek = "deepseek";
inline constexpr const char* ProviderIDKimi = "kimi";
inline constexpr const char* ProviderIDOpenAI = "openai";
inline constexpr const char* ProviderIDAnthropic = "anthropic";
inline constexpr const char* ProviderIDOllama = "ollama";
inline constexpr const char* ProviderTemplateCustom = "custom";
inline constexpr const char* ProviderFormatOpenAI = "openai";
inline constexpr const char* ProviderFormatAnthropic = "anthropic";
inline constexpr const char* ProviderFormatOllama = "ollama";

// The relay used while the user has set none. This project runs no relay: the reserved name fails fast.
inline constexpr const char* SettingsBuiltInTransitURL = "https://relay.velmora.invalid";

class SettingsViewController final {
public:
    // ---- Class-level settings store and provider templates (Services/SettingsStore.cpp) ---------------
    // Main thread. No state: every call reads the preference store, the credential store or the tables.

    // The thirteen-key settings dictionary with every default and range applied. "apiKey" and
    // "tavilyAPIKey" come from the credential store; a copy still found in the preference store is moved
    // there on this read (credential written first, plain copy removed after).
    static QVariantMap loadSettings();
    // Writes each entry by its kind (string, boolean, floating point, other numbers); other kinds are
    // skipped. The two credential settings go to the credential store, never the preference store.
    // False (with error) when a credential write failed; the other entries are written regardless.
    static bool saveSettings(const QVariantMap& settings, sys::Error* error = nullptr);
    // Stores "apiKey" or "tavilyAPIKey" in the credential store (an empty or null value removes it) and
    // drops any plain copy from the preference store. False for any other key or a refused write; a
    // refused write changes nothing.
    static bool setCredentialSetting(const QString& key, const QString& value, sys::Error* error = nullptr);
    static bool isCredentialSetting(const QString& key);

    static QStringList availableProviderIDs();
    static QStringList availableTemplateIDs();
    // A null identifier stands for an absent one.
    static QString displayNameForProvider(const QString& identifier);
    static QString displayNameForTemplate(const QString& identifier);
    static QString defaultModelForProvider(const QString& identifier);
    static QString defaultBaseURLForProvider(const QString& identifier);
    static QString defaultBaseURLForTemplate(const QString& identifier);
    static QString formatForTemplate(const QString& identifier);
    static QStringList templatesForFormat(const QString& format);
    static QString templateForBaseURL(const QString& url);
    static bool providerUsesAnthropicFormat(const QString& identifier);
    static QStringList _defaultModelListForProvider(const QString& identifier);
    static QStringList commonModelsForProvider(const QString& identifier, const QString& kind);
    static bool providerSupportsImageGen(const QString& identifier);
    // ---- End of the class-level store ------------------------------------------------------------------
};
