#pragma once

#include "ui/Color.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/ViewController.h"

#include <QPointer>
#include <QVariant>
#include <QVariantList>

// The form for one character: a name and its role prompt. Saving stores the whole character list, finding
// the character by the name in the field (not the one it was opened with), and pops the form.
class CharacterAddViewController final : public ui::ViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate,
                                         public ui::TextFieldDelegate,
                                         public ui::TextViewDelegate {
    Q_OBJECT
public:
    // A character that is not a map means adding.
    explicit CharacterAddViewController(const QVariant& character = QVariant());
    ~CharacterAddViewController() override;

    bool isEditingCharacter() const { return m_editingCharacter.isValid(); }
    ui::TableView* formTable() const { return m_formTable; }
    ui::TextField* nameField() const { return m_nameField; }
    ui::TextView* promptView() const { return m_promptView; }

    // The list with {name, prompt} in place of its first entry of that name, or appended when none has it.
    static QVariantList listWithCharacter(QVariantList list, const QString& name, const QString& prompt, bool* replaced = nullptr);

    void _saveTapped();
    void _promptDone();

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
    bool textFieldShouldReturn(ui::TextField* field) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void _applyBackgrounds();
    void _themeChanged();
    void reloadForm();
    void buildNameRow(ui::View* content);
    void buildPromptRow(ui::View* content);
    void buildSaveRow(ui::TableViewCell* cell);

    QPointer<ui::TableView> m_formTable;
    // Made once and kept: a reload (a theme change) never loses what was typed. Between two uses they
    // wait, hidden, on m_parking, so a cell that goes does not take them along.
    QPointer<ui::TextField> m_nameField;
    QPointer<ui::TextView> m_promptView;
    QPointer<ui::View> m_parking;
    ui::Color m_promptBorderUIColor;
    QVariant m_editingCharacter;
};
