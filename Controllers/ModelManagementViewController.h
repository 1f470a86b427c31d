#pragma once

#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

#include "sys/Dispatch.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace sys {
struct Error;
}
namespace ui {
class Button;
class GestureRecognizer;
class Switch;
}

// Records (maps with string keys, JSON values; unknown keys are carried along):
//  ProviderEntry: "id", "format", "template", "displayName", "baseURL", "apiKey", "collapsed", "models",
//    "autonomousWebSearch", "autonomousURLRead", "autonomousSearchURL", "autonomousSearchKey",
//    "autonomousFetchURL", "autonomousFetchKey". "apiKey", "autonomousSearchKey" and "autonomousFetchKey"
//    live in the credential store; the stored list text never holds them.
//  ProviderModelItem: "id", "starred", "kind" ("chat" or "image"), optional "displayName".
//  ModelEntry: the flat view of one model with its provider's "provider" (template), "baseURL",
//    "apiKey", "providerUUID", "kind", "displayName", "starred" and "source".
//  ResolvedConnection: "format", "template", "baseURL", "apiKey", "model", and for chat the six
//    provider-side tool values.
//  StarredModelItem: "id", "displayName", "providerDisplayName", "active".
//
// The screen: the default chat and image models, every saved provider as a foldable section of its models
// (tap to make default, star, swipe to delete), the add row and two capability switches. It keeps no data
// of its own besides a cache of the provider list for drawing, rebuilt whenever the stored list may change.
class ModelManagementViewController final : public ui::ViewController,
                                            public ui::TableViewDataSource,
                                            public ui::TableViewDelegate,
                                            public ui::AlertViewDelegate,
                                            public ui::ActionSheetDelegate {
    Q_OBJECT
public:
    static constexpr int TransitProgressAlertTag = 500;
    static constexpr int TransitResultAlertTag = 501;
    static constexpr int DeleteAlertTag = 700;
    static constexpr int HeaderTagBase = 2000;
    static constexpr int EditButtonTagBase = 1000;
    static constexpr int StarTagBase = 5000;
    static constexpr int ImageCapabilityTag = 100;
    static constexpr int ThinkingCapabilityTag = 101;

    ModelManagementViewController();
    ~ModelManagementViewController() override;

    ui::TableView* tableView() const { return m_tableView; }
    const QVariantList& providerEntries() const { return _providerEntries; }
    QStringList availableModels;

    void setPendingDeleteModel(const QString& modelID);
    void setPendingDeleteProviderID(const QString& providerID);
    QString pendingDeleteModel() const { return _pendingDeleteModel; }
    QString pendingDeleteProviderID() const { return _pendingDeleteProviderID; }

    void _rebuildProviderCache();
    int _providerIndexForSection(int section) const;
    int _sectionForAdd() const { return int(_providerEntries.size()) + 1; }
    int _sectionForCaps() const { return int(_providerEntries.size()) + 2; }
    QString _titleForHeaderInProviderSection(int providerIndex) const;
    bool _hasAnyImageEntry() const;
    void _themeChanged();
    void _headerTapped(ui::GestureRecognizer* recognizer);
    void _editProviderTapped(ui::Button* button);
    void _starTapped(ui::Button* button);
    void _capToggleChanged(ui::Switch* control);
    void _testConnection();
    void _searchAvailableModels();
    void _presentModelSheet();
    void searchTransitBundledModels();
    bool transitSearchInProgress() const { return _transitSearchInProgress; }
    void _transitSearchFinished(const std::optional<QJsonObject>& reply, const sys::Error& error);
    static constexpr int ModelSheetTag = 400;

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
    std::optional<bool> canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override;
    bool answersCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath& path) override;

    // Alerts.
    void clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex) override;
    void clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QString sectionTitle(int section) const;
    QString footerTitle(int section) const;
    void applyBackgrounds();
    void reloadTable();
    void buildDefaultRow(ui::TableViewCell* cell, int row);
    void buildModelRow(ui::TableViewCell* cell, int providerIndex, int row);
    void buildCapabilityRow(ui::TableViewCell* cell, int row);

    QString _pendingDeleteModel;
    QString _pendingDeleteProviderID;
    bool _transitSearchInProgress { false };
    bool _transitSearchCancelled { false };
    QVariantList _providerEntries;
    QPointer<ui::TableView> m_tableView;
    // The provider whose connection the last search listed; a pick is filed under it.
    QString m_searchedProviderID;
    sys::DispatchAfterHandle m_sheetTimer;

public:
    // ---- Class-level provider registry (Services/ProviderRegistry.cpp, Services/ModelRegistry.cpp,
    //      Services/ConnectionRegistry.cpp) --------------------------------------------------------------
    // Main thread. No state besides the preference and credential stores: every call reads the list
    // afresh. Operations that save return false (with error) only when the save failed; a failed save
    // changes nothing, neither the stored list text nor any credential item.

    // The stored providers with their keys filled in from the credential store; migrates the older flat
    // list when no readable list is stored. Keys still found inside the stored text move into the
    // credential store on this read.
    static QVariantList savedProviders();
    // Normalises every entry and stores the list: keys into the credential store (items of providers
    // no longer listed are removed), the rest as compact JSON text, then synchronises.
    static bool saveProviders(const QVariantList& providers, sys::Error* error = nullptr);
    static QString newProviderUUID();
    // The providers built from the older flat model list, stored; nothing when there is nothing to migrate.
    static std::optional<QVariantList> _migrateLegacyFlatEntries();

    // An empty map when the id is empty or no provider holds the model.
    static QVariantMap providerEntryContainingModel(const QString& modelID);
    static bool toggleCollapsedForProviderID(const QString& providerID, sys::Error* error = nullptr);
    static bool toggleStarredForModel(const QString& modelID, const QString& providerID, sys::Error* error = nullptr);
    static void setActiveModel(const QString& modelID);
    static bool addModel(const QString& modelID, const QString& kind, const QString& providerID, sys::Error* error = nullptr);
    // Adds a chat model under the provider of the global connection settings.
    static bool addModel(const QString& modelID, sys::Error* error = nullptr);
    static bool removeModel(const QString& modelID, const QString& providerID, sys::Error* error = nullptr);
    static bool removeModel(const QString& modelID, sys::Error* error = nullptr);
    static bool replaceProviderWithID(const QString& providerID, const QVariantMap& entry, sys::Error* error = nullptr);
    static bool removeProviderWithID(const QString& providerID, sys::Error* error = nullptr);
    // Never empty: seeds a provider from the global provider setting when no provider holds a model.
    static QVariantList savedModelEntries();
    static QStringList savedModelList();
    static bool saveModelEntries(const QVariantList& entries, sys::Error* error = nullptr);
    static bool saveModelList(const QVariantList& modelIDs, sys::Error* error = nullptr);
    static bool addModelEntry(const QVariant& entry, sys::Error* error = nullptr);
    static bool modelIsImageKind(const QVariant& item);
    static bool entryIsImageKind(const QVariant& entry);
    static bool addTransitModels(const QVariantList& modelIDs, sys::Error* error = nullptr);
    static bool removeAllTransitModels(sys::Error* error = nullptr);
    static QString sourceForModel(const QString& modelID);

    static QVariantMap resolvedConnectionForChat();
    // May store the image model it picks as the default.
    static QVariantMap resolvedConnectionForImageGen();
    static QVariantList starredChatModels();
    static QVariantList starredImageModels();
    static QVariantList _starredModelsOfKind(const QString& kind);
    // ---- End of the class-level store ------------------------------------------------------------------
};
