#pragma once

#include "Controllers/GroupedTableScreen.h"
#include "Controllers/ModelProbe.h"
#include "sys/Dispatch.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>

namespace ui {
class Button;
class SegmentedControl;
class Switch;
}

// Edits one saved provider in place: format, template, BaseURL and key, its models, the provider's own
// search and page-reading tools, and the removal of the whole provider. There is no save button: every
// change goes back to the registry at once. Keys reach only the credential store (the registry keeps them
// out of the preference file). Once the provider is removed the editor writes nothing more, so a late end
// of editing cannot bring it back.
class ProviderEditViewController final : public ui::ViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate,
                                         public ui::TextFieldDelegate,
                                         public ui::AlertViewDelegate,
                                         public ui::ActionSheetDelegate {
    Q_OBJECT
public:
    static constexpr int BaseURLFieldTag = 100;
    static constexpr int APIKeyFieldTag = 101;
    static constexpr int SearchAlertTag = 500;
    static constexpr int ManualAddAlertTag = 600;
    static constexpr int DeleteProviderAlertTag = 610;
    static constexpr int DeleteModelAlertTag = 620;
    static constexpr int TemplateSheetTag = 480;
    static constexpr int QuickPickSheetTag = 481;
    static constexpr int WebSearchSwitchTag = 700;
    static constexpr int URLReadSwitchTag = 701;
    static constexpr int SearchURLFieldTag = 710;
    static constexpr int SearchKeyFieldTag = 711;
    static constexpr int FetchURLFieldTag = 720;
    static constexpr int FetchKeyFieldTag = 721;
    enum Section { FormatSection, TemplateSection, ConnectionSection, TestSection, ModelsSection, ToolsSection, DeleteSection };
    // The six fields the screen keeps for its life, one per slot.
    enum FieldSlot { BaseURLSlot, APIKeySlot, SearchURLSlot, SearchKeySlot, FetchURLSlot, FetchKeySlot, FieldSlotCount };

    explicit ProviderEditViewController(const QVariantMap& providerEntry);
    ~ProviderEditViewController() override;

    ui::TableView* tableView() const { return m_tableView; }
    const QVariantMap& entry() const { return m_entry; }
    bool deleteArmed() const { return m_deleteArmed; }
    bool providerRemoved() const { return m_providerRemoved; }
    const QStringList& searchResults() const { return m_search.results; }
    bool searchInProgress() const { return m_search.inProgress; }
    // The field of a slot; null until its row was first built.
    ui::TextField* field(FieldSlot slot) const { return m_fields[slot]; }
    QString pendingDeleteModelID() const { return m_pendingDeleteModelID; }
    void setPendingDeleteModelID(const QString& modelID) { m_pendingDeleteModelID = modelID; }
    void setPendingDeleteProviderID(const QString& providerID) { m_pendingDeleteProviderID = providerID; }

    // Writes the whole working entry back to the registry (nothing once the provider was removed).
    void persist();
    void _persistAndReload();
    QString _currentFormat() const;
    QString _currentTemplate() const;
    void _formatSegChanged(ui::SegmentedControl* control);
    void _applyFormat(const QString& format);
    void _applyTemplate(const QString& templateID);
    void _presentTemplateSheet();
    ui::TextField* _makeField(FieldSlot slot, const QString& seed, bool secure, ui::KeyboardType keyboardType);
    void _starTapped(ui::Button* button);
    void _autonomousToggle(ui::Switch* control);
    void _testConnection();
    void _searchModels();
    void _presentQuickPickSheet();
    void _themeChanged();

    // Table.
    int numberOfSectionsInTableView(ui::TableView*) override { return 7; }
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

    // Fields, alerts and sheets.
    bool textFieldShouldReturn(ui::TextField* field) override;
    void textFieldDidEndEditing(ui::TextField* field) override;
    void clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex) override;
    bool answersAlertViewCancel() const override { return true; }
    void alertViewCancel(ui::AlertView* alert) override;
    void clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    QVariantList models() const;
    void storeModels(const QVariantList& models);
    bool hasModel(const QString& modelID) const;
    bool appendChatModel(const QString& modelID);
    void applyBackgrounds();
    void reloadTable();
    void endEditing();
    void deleteRowTapped();
    void buildConnectionRow(ui::TableViewCell* cell, int row);
    // The rows that show only an action's text (test, add, search, delete); nothing for the others.
    std::optional<GroupedTableScreen::TextRow> actionRow(int section, int row) const;
    void buildModelRow(ui::TableViewCell* cell, int row);
    void buildToolRow(ui::TableViewCell* cell, int row);
    void modelRowTapped(int row);
    void deleteMarkedModel();
    std::optional<ModelProbe::Connection> gatherConnection();

    QVariantMap m_entry;
    QPointer<ui::TableView> m_tableView;
    std::array<QPointer<ui::TextField>, FieldSlotCount> m_fields;
    bool m_deleteArmed { false };
    bool m_providerRemoved { false };
    QString m_pendingDeleteModelID;
    QString m_pendingDeleteProviderID;
    ModelProbe::Search m_search;
};
