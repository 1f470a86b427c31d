#pragma once

#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

class ModelManagementViewController;

namespace sys {
struct Error;
}
namespace ui {
class Button;
class Label;
class SegmentedControl;
class Slider;
class Stepper;
class Switch;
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

// The settings screen: one grouped table of eight sections (theme, global connection, models, search and
// tools, system prompt, advanced, about, reset). Every control stores its value the moment it changes; the
// screen keeps no copy of the settings and rebuilds each row from the store on every reload.
class SettingsViewController final : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::TextFieldDelegate,
                                     public ui::AlertViewDelegate,
                                     public ui::ActionSheetDelegate {
    Q_OBJECT
public:
    static constexpr int ResetAlertTag = 100;
    static constexpr int ProviderSheetTag = 450;
    static constexpr int AccentSheetTag = 460;
    static constexpr int ValueLabelTag = 999;
    static constexpr int SliderTag = 998;

    SettingsViewController();
    ~SettingsViewController() override;

    ui::TableView* tableView() const { return m_tableView; }
    // The text fields now built, by preference key.
    const QHash<QString, QPointer<ui::TextField>>& fields() const { return m_fields; }
    bool useTransit() const { return m_useTransit; }
    QString provider() const { return m_provider; }

    void resetToDefaults();
    void _exportConversations();
    void _importConversations();
    void _accentColorPick();
    void _presentProviderSheet();
    void _applyGlobalProvider(const QString& providerID);
    void _useServerModelToggle(ui::Switch* control);
    void _useTransitModelsToggle(ui::Switch* control);
    void _kickoffTransitBundledModelSearch();
    // Kept for callers of the screen's interface; a model-list change needs nothing here, and no row has a
    // logical key.
    void _modelListChanged(const QVariantMap&) { }
    QString _keyForLogical(int, int) const { return QString(""); }

    // Table.
    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    std::optional<QString> titleForFooterInSection(ui::TableView*, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::View> viewForFooterInSection(ui::TableView*, int section) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override;

    // Text fields, alerts and sheets.
    void textFieldDidEndEditing(ui::TextField* field) override;
    bool textFieldShouldReturn(ui::TextField* field) override;
    void clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex) override;
    void clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    static int _logicalSectionForDisplayed(int section) { return section; }
    static int _displayedSectionForLogical(int section) { return section; }
    QString headerTitle(int logical) const;
    QString footerTitle(int logical) const;

    void _applyTheme();
    void _themeChanged();
    void reloadTable();

    ui::TableViewCell* _themeCellForRow(int row, ui::TableViewCell* cell);
    ui::TableViewCell* _directCellForRow(int row, ui::TableViewCell* cell, const QVariantMap& settings);
    ui::TableViewCell* _modelCellForRow(int row, ui::TableViewCell* cell, const QVariantMap& settings);
    ui::TableViewCell* _webSearchCellForRow(int row, ui::TableViewCell* cell, const QVariantMap& settings);
    ui::TableViewCell* _promptCell(ui::TableViewCell* cell, const QVariantMap& settings);
    ui::TableViewCell* _advancedCellForRow(int row, ui::TableViewCell* cell, const QVariantMap& settings);
    ui::TableViewCell* _aboutCellForRow(int row, ui::TableViewCell* cell);
    ui::TableViewCell* _resetCell(ui::TableViewCell* cell);

    std::unique_ptr<ui::Label> _labelWithText(const QString& text) const;
    std::unique_ptr<ui::TextField> _textFieldWithFrame(const QRectF& frame, const QString& key, const QString& placeholder,
        bool secure, ui::KeyboardType keyboardType);
    std::unique_ptr<ui::SegmentedControl> _themedSegmentedControlWithItems(const QStringList& items) const;
    void _registerField(ui::TextField* field, const QString& key);
    ui::Label* addSwitch(ui::TableViewCell* cell, const QString& label, bool on, void (SettingsViewController::*handler)(ui::Switch*));

    void _persistField(ui::TextField* field);
    void _darkModeToggle(ui::Switch* control);
    void _fontSizeChanged(ui::SegmentedControl* control);
    void _imageCompressionChanged(ui::SegmentedControl* control);
    void _showSuggestionsToggle(ui::Switch* control);
    void _imageGenFeatureToggle(ui::Switch* control);
    void _webSearchToggle(ui::Switch* control);
    void _enableTimeToolToggle(ui::Switch* control);
    void _enableDeviceInfoToolToggle(ui::Switch* control);
    void _showToolCallsToggle(ui::Switch* control);
    void _enableVisionToolToggle(ui::Switch* control);
    void _streamingOutputToggle(ui::Switch* control);
    void _tavilyMaxChanged(ui::Stepper* control);
    void _streamingIntervalChanged(ui::Slider* control);

    QPointer<ui::TableView> m_tableView;
    QHash<QString, QPointer<ui::TextField>> m_fields;
    bool m_useTransit { false };
    QString m_provider;
    QStringList m_availableModels;
    // Model screens made only to import the relay's models; each lives until its import has answered.
    std::vector<std::unique_ptr<ModelManagementViewController>> m_relayImports;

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
