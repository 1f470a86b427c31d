/*
 * Declares the add-provider form as a single controller that feeds its own table and answers its
 * text fields, alerts and action sheets. The Section enum fixes the order of the seven table
 * sections. Fields, alerts and sheets share one delegate method per kind, so each carries one of
 * the tag constants and the callbacks branch on it. The chosen kind, format and template, and the
 * list of pending models, are plain members that the table reads on each reload. The text fields
 * and the table are held through QPointer, so a destroyed widget reads back as null instead of
 * dangling.
 */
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
#include <QVariantList>

namespace ui {
class SegmentedControl;
}

// The add-provider form: model kind, request format and template, BaseURL and key, the pending models
// (typed in or picked from the provider's own list), a connection test and the save, which appends one
// provider to the registry and makes its first model the default of its kind. Nothing is stored before
// the save; the format, template and BaseURL are kept in step by the rules below.
class ModelAddViewController final : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::TextFieldDelegate,
                                     public ui::AlertViewDelegate,
                                     public ui::ActionSheetDelegate {
    Q_OBJECT
public:
    // The two text fields share textFieldShouldReturn and textFieldDidEndEditing, so these tags
    // tell the BaseURL field from the key field.
    static constexpr int BaseURLFieldTag = 100;
    static constexpr int APIKeyFieldTag = 101;
    // The alert tags separate the search alert from the manual-add alert inside the single
    // AlertView callback and alertViewCancel.
    static constexpr int SearchAlertTag = 500;
    static constexpr int ManualAddAlertTag = 600;
    // The sheet tags separate the template sheet from the quick-pick sheet inside the ActionSheet
    // overload of clickedButtonAtIndex.
    static constexpr int TemplateSheetTag = 460;
    static constexpr int QuickPickSheetTag = 461;
    // The enumerators run from 0 to 6 and serve as section indices, so their count must stay equal
    // to the 7 returned by numberOfSectionsInTableView.
    enum Section { KindSection, FormatSection, TemplateSection, ConnectionSection, TestSection, ModelsSection, SaveSection };

    ModelAddViewController();
    ~ModelAddViewController() override;

    ui::TableView* formTable() const { return m_formTable; }
    QString format() const { return _format; }
    QString templateID() const { return _template; }
    QString modelKind() const { return _modelKind; }
    // The returned reference is to the live list of unsaved models, so it changes whenever a model
    // is appended or removed.
    const QVariantList& pendingModels() const { return _models; }
    // Both search accessors read m_search, so they reflect the most recent model-list probe.
    const QStringList& searchResults() const { return m_search.results; }
    bool searchInProgress() const { return m_search.inProgress; }

    ui::TextField* _makeBaseURLField();
    ui::TextField* _makeAPIKeyField();
    void _applyFormat(const QString& format);
    void _applyTemplate(const QString& templateID);
    void _kindSegChanged(ui::SegmentedControl* control);
    void _formatSegChanged(ui::SegmentedControl* control);
    // Only the exact string "image" counts as image mode; any other kind, including an empty one,
    // is treated as not image.
    bool _isImageMode() const { return _modelKind == QLatin1String("image"); }
    void _presentTemplateSheet();
    void _presentQuickPickSheet();
    void _testConnection();
    void _searchModels();
    void _saveTapped();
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
    // Returning true makes the table route swipe actions to commitEditingStyle below.
    bool answersCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath& path) override;

    // Fields, alerts and sheets.
    bool textFieldShouldReturn(ui::TextField* field) override;
    void textFieldDidEndEditing(ui::TextField* field) override;
    void clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex) override;
    // Returning true makes the alert report a dismissal without a button through alertViewCancel.
    bool answersAlertViewCancel() const override { return true; }
    void alertViewCancel(ui::AlertView* alert) override;
    // This overload handles the action sheets; the AlertView overload above handles the alerts,
    // and each sheet is identified by its tag.
    void clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::optional<QString> headerTitle(int section) const;
    std::optional<QString> footerTitle(int section) const;
    // The rows that show only an action's text (test, search, add, save); nothing for the others.
    std::optional<GroupedTableScreen::TextRow> actionRow(int section, int row) const;
    void applyBackgrounds();
    void reloadTable();
    bool appendPendingModel(const QString& modelID);
    void endEditing();
    std::optional<ModelProbe::Connection> gatherConnection();

    // QPointer becomes null if the table is destroyed first, so code that uses it has to check it.
    QPointer<ui::TableView> m_formTable;
    QString _format;
    QString _template;
    QVariantList _models;
    QString _modelKind;
    // Each field pointer nulls itself if its cell and field are torn down during a reload.
    QPointer<ui::TextField> _baseURLField;
    QPointer<ui::TextField> _apiKeyField;
    // Holds the results and the in-progress flag that searchResults() and searchInProgress()
    // expose.
    ModelProbe::Search m_search;
};
