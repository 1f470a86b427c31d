/*
 * Runs the form that adds or edits one character, as a table with name, prompt and save sections
 * of one row each. The name field and prompt view are created on first use, then moved between
 * table cells and a hidden parking view. This lets a reload after a theme change keep typed text,
 * and stops a reused cell from destroying them. Saving trims both inputs and rejects an empty name
 * with an alert. Otherwise it replaces or appends the entry in the stored character list, writes
 * the list back and pops the form. Header and footer heights and views all come from iOS6Theme's
 * grouped section helpers, fed by the same title methods.
 */
#include "Controllers/CharacterAddViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/GroupedTableScreen.h"
#include "Services/Logger.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"

#include <QVariantMap>

namespace {

const QString CharacterFormCellIdentifier = QStringLiteral("CharAddFormCell");

// Enum values are the table's section indexes, and CharacterFormSectionCount must stay last
// because it is the section count.
enum CharacterFormSection { NameSection, CharacterPromptSection, SaveSection, CharacterFormSectionCount };

}

CharacterAddViewController::CharacterAddViewController(const QVariant& character)
{
    // m_editingCharacter is set only from a map, so isEditingCharacter, which tests validity, is
    // true exactly when a map was passed.
    if (character.typeId() == QMetaType::QVariantMap)
        m_editingCharacter = character;
    setTitle(isEditingCharacter() ? sys::localized("编辑角色") : sys::localized("添加角色"));
}

CharacterAddViewController::~CharacterAddViewController()
{
    // Removes this observer and clears the callback pointers on whichever views still exist; each
    // QPointer is null for a view that is already gone.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_formTable) {
        m_formTable->setDataSource(nullptr);
        m_formTable->setDelegate(nullptr);
    }
    if (m_nameField)
        m_nameField->setDelegate(nullptr);
    if (m_promptView)
        m_promptView->setDelegate(nullptr);
}

QVariantList CharacterAddViewController::listWithCharacter(QVariantList list, const QString& name, const QString& prompt, bool* replaced)
{
    // A null prompt is stored as an empty string, so every entry written here has a string prompt.
    const QVariantMap entry { { QStringLiteral("name"), name }, { QStringLiteral("prompt"), prompt.isNull() ? QStringLiteral("") : prompt } };
    bool found = false;
    for (QVariant& existing : list) {
        // Names are compared exactly, case included. For a list [A, B], the name B replaces the
        // second entry and sets replaced to true, while C is appended at index 2.
        if (existing.toMap().value(QStringLiteral("name")).toString() == name) {
            existing = entry;
            found = true;
            break;
        }
    }
    if (!found)
        list.append(entry);
    if (replaced)
        *replaced = found;
    return list;
}

void CharacterAddViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    // A zero-sized hidden view on the root holds the kept inputs between cell uses; it exists
    // before the table first asks for cells.
    auto parking = std::make_unique<ui::View>(QRectF(0, 0, 0, 0));
    parking->hide();
    m_parking = root->addSubview(std::move(parking));
    // Installs the grouped table in the root view and passes this controller twice for its table
    // callbacks.
    m_formTable = GroupedTableScreen::install(root, this, this);
    // Cells from this factory do not highlight. buildSaveRow switches its cell to blue selection,
    // and cellForRowAtIndexPath resets every reused cell to none.
    m_formTable->registerCellClass(CharacterFormCellIdentifier, [] {
        auto cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, CharacterFormCellIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    });
    // On each theme change the inputs are restyled and the form reloads; the destructor removes
    // this observer.
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void CharacterAddViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Backgrounds are reapplied each time the form appears, not only when it loads.
    _applyBackgrounds();
}

void CharacterAddViewController::_applyBackgrounds()
{
    GroupedTableScreen::applyBackgrounds(view(), m_formTable);
}

void CharacterAddViewController::_themeChanged()
{
    _applyBackgrounds();
    if (m_nameField) {
        m_nameField->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
        m_nameField->setTextColor(iOS6Theme::inputFieldTextColor());
    }
    if (m_promptView) {
        m_promptView->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
        m_promptView->setTextColor(iOS6Theme::inputFieldTextColor());
        // The new border colour is stored in the member as well as set on the view.
        m_promptBorderUIColor = iOS6Theme::inputFieldBorderColor();
        m_promptView->setBorderColor(m_promptBorderUIColor);
    }
    // The reload rebuilds the cells so the labels and save row take the new colours and fonts.
    reloadForm();
}

void CharacterAddViewController::reloadForm()
{
    if (!m_formTable)
        return;
    // Before the cells are rebuilt, the kept inputs move onto m_parking. If the parking view is
    // gone, an input stays in its cell.
    for (ui::View* kept : { static_cast<ui::View*>(m_nameField.data()), static_cast<ui::View*>(m_promptView.data()) }) {
        if (kept && m_parking)
            m_parking->addSubview(std::unique_ptr<ui::View>(kept));
    }
    m_formTable->reloadData();
}

// ---- Table ---------------------------------------------------------------------------------------------

int CharacterAddViewController::numberOfSectionsInTableView(ui::TableView*)
{
    return CharacterFormSectionCount;
}

int CharacterAddViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // Each of the three sections has one row, and an out-of-range section has none.
    return section >= 0 && section < CharacterFormSectionCount ? 1 : 0;
}

std::optional<QString> CharacterAddViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    switch (section) {
    case NameSection: return sys::localized("角色");
    case CharacterPromptSection: return sys::localized("提示词 (system prompt)");
    // The save section has an empty title, which the theme helpers turn into an 8-point header
    // height.
    default: return QStringLiteral("");
    }
}

std::optional<QString> CharacterAddViewController::titleForFooterInSection(ui::TableView*, int section)
{
    return section == CharacterPromptSection ? sys::localized("激活的角色会以 system prompt 形式注入每次对话。") : QStringLiteral("");
}

std::optional<double> CharacterAddViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    // The prompt row is 200 tall and holds the 188-point text view at y 6, leaving 6 below; the
    // other rows are 44.
    return path.section == CharacterPromptSection ? 200.0 : 44.0;
}

std::optional<double> CharacterAddViewController::heightForHeaderInSection(ui::TableView* tableView, int section)
{
    // titleForHeaderInSection returns a string for every section, so the optional always holds a
    // value.
    return iOS6Theme::groupedSectionHeaderHeightForTitle(*titleForHeaderInSection(tableView, section));
}

std::optional<double> CharacterAddViewController::heightForFooterInSection(ui::TableView* tableView, int section)
{
    // Footer text is measured at the table's current width, so a narrower table gets taller
    // footers.
    return iOS6Theme::groupedSectionFooterHeightForTitle(*titleForFooterInSection(tableView, section), tableView->bounds().width());
}

std::unique_ptr<ui::View> CharacterAddViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionHeaderViewWithTitle(*titleForHeaderInSection(tableView, section), tableView->bounds().width());
}

std::unique_ptr<ui::View> CharacterAddViewController::viewForFooterInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionFooterViewWithTitle(*titleForFooterInSection(tableView, section), tableView->bounds().width());
}

std::unique_ptr<ui::TableViewCell> CharacterAddViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // A reused cell can still hold the name field or prompt view from another row. Those go back
    // to m_parking, every other added view is hidden and deleted later, and the built-in text
    // label is kept.
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(CharacterFormCellIdentifier);
    ui::View* content = cell->contentView();
    ui::Label* title = cell->textLabel();
    for (ui::View* subview : content->subviews()) {
        if (subview == title)
            continue;
        if (subview == m_nameField || subview == m_promptView) {
            m_parking->addSubview(std::unique_ptr<ui::View>(subview));
            continue;
        }
        subview->hide();
        subview->removeFromSuperview();
        subview->deleteLater();
    }
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    content->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    title->setBackgroundColor(ui::Color::clear());
    title->setOpaque(false);
    // The text label is blanked because only the save row uses it, so a reused save cell shows no
    // title in an input row.
    title->setText(QStringLiteral(""));
    title->setTextAlignment(ui::TextAlignment::Left);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    switch (path.section) {
    case NameSection: buildNameRow(content); break;
    case CharacterPromptSection: buildPromptRow(content); break;
    case SaveSection: buildSaveRow(cell.get()); break;
    default: break;
    }
    return cell;
}

void CharacterAddViewController::buildNameRow(ui::View* content)
{
    auto label = std::make_unique<ui::Label>(QRectF(12, 0, 70, 44));
    label->setText(sys::localized("角色名"));
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
    label->setTextColor(iOS6Theme::textColor());
    label->setAutoresizingMask(ui::FlexibleRightMargin);
    content->addSubview(std::move(label));
    // Created only the first time; later builds add the same field again, so its text and delegate
    // carry over between reloads.
    if (!m_nameField) {
        // Sits to the right of the 70-point label at x 86. Its width is the content width minus
        // 90, so a 300-point content view gives 210 points, ending 4 from the edge.
        auto field = std::make_unique<ui::TextField>(QRectF(86, 7, content->bounds().width() - 12 - 70 - 8, 30));
        field->setAutoresizingMask(ui::FlexibleWidth);
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        field->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(14)));
        field->setPlaceholder(sys::localized("如「翻译官」"));
        field->setAutocorrectionType(ui::TextAutocorrectionType::No);
        field->setReturnKeyType(ui::ReturnKeyType::Next);
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        field->setDelegate(this);
        field->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
        field->setTextColor(iOS6Theme::inputFieldTextColor());
        field->setKeyboardAppearance(iOS6Theme::isDarkMode() ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Default);
        if (isEditingCharacter())
            field->setText(m_editingCharacter.toMap().value(QStringLiteral("name")).toString());
        m_nameField = content->addSubview(std::move(field));
        return;
    }
    // The existing field moves into this cell's content view and keeps its earlier setup.
    content->addSubview(std::unique_ptr<ui::TextField>(m_nameField.data()));
}

void CharacterAddViewController::buildPromptRow(ui::View* content)
{
    if (!m_promptView) {
        auto promptView = std::make_unique<ui::TextView>();
        promptView->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(14)));
        promptView->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
        promptView->setTextColor(iOS6Theme::inputFieldTextColor());
        promptView->setDelegate(this);
        promptView->setCornerRadius(8);
        promptView->setBorderWidth(1);
        m_promptBorderUIColor = iOS6Theme::inputFieldBorderColor();
        promptView->setBorderColor(m_promptBorderUIColor);
        // The inset is applied only when the view answers setTextContainerInset, through
        // iOS6Theme::applyTextContainerInset.
        iOS6Theme::applyTextContainerInset(ui::EdgeInsets { 8, 8, 8, 8 }, promptView.get());
        promptView->setKeyboardAppearance(iOS6Theme::isDarkMode() ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Default);
        // The Done bar above the keyboard.
        auto bar = std::make_unique<ui::View>(QRectF(0, 0, 320, 44));
        bar->setBackgroundColor(iOS6Theme::isDarkMode() ? ui::Color::black() : iOS6Theme::controlBackgroundColor());
        // The Done button is 70 wide and sits 6 from the right of the 320-point bar, keeping that
        // margin as the bar widens.
        auto done = std::make_unique<ui::Button>(ui::ButtonType::System, QRectF(320 - 70 - 6, 7, 70, 30));
        done->setTitle(sys::localized("完成"));
        done->setAutoresizingMask(ui::FlexibleLeftMargin);
        done->addAction(ui::ControlEvent::TouchUpInside, [this] { _promptDone(); });
        bar->addSubview(std::move(done));
        promptView->setInputAccessoryView(std::move(bar));
        // In edit mode the prompt view starts with the stored prompt of the character being
        // edited.
        if (isEditingCharacter())
            promptView->setText(m_editingCharacter.toMap().value(QStringLiteral("prompt")).toString());
        m_promptView = content->addSubview(std::move(promptView));
    } else {
        content->addSubview(std::unique_ptr<ui::TextView>(m_promptView.data()));
    }
    // The frame is set on both paths because the content width can differ between uses: 12 in from
    // each side and 188 tall inside the 200-point row.
    m_promptView->setFrame(QRectF(12, 6, content->bounds().width() - 24, 188));
    m_promptView->setAutoresizingMask(ui::FlexibleWidth);
}

void CharacterAddViewController::buildSaveRow(ui::TableViewCell* cell)
{
    ui::Label* title = cell->textLabel();
    title->setText(sys::localized("保存"));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFont(ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(17)));
    title->setTextColor(iOS6Theme::tintColor());
    // Only the save row shows blue selection, and cellForRowAtIndexPath resets it for reused
    // cells.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
}

void CharacterAddViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // The row is deselected before the save runs, so the highlight clears even when the name is
    // rejected.
    tableView->deselectRowAtIndexPath(path, true);
    if (path.section == SaveSection)
        _saveTapped();
}

// ---- Focus and saving ----------------------------------------------------------------------------------

bool CharacterAddViewController::textFieldShouldReturn(ui::TextField* field)
{
    // Return in the name field moves focus to the prompt view, matching the field's Next return
    // key; any other field just resigns.
    if (field == m_nameField && m_promptView)
        m_promptView->becomeFirstResponder();
    else
        field->resignFirstResponder();
    return true;
}

void CharacterAddViewController::_promptDone()
{
    if (m_promptView)
        m_promptView->resignFirstResponder();
}

void CharacterAddViewController::_saveTapped()
{
    // Focus is dropped from both inputs before their text is read and the form is popped.
    if (m_nameField)
        m_nameField->resignFirstResponder();
    if (m_promptView)
        m_promptView->resignFirstResponder();
    // Both values are trimmed, and a missing name field gives an empty name, which the check below
    // rejects.
    const QString name = m_nameField ? m_nameField->text().trimmed() : QString();
    const QString prompt = m_promptView ? m_promptView->text().trimmed() : QStringLiteral("");
    if (name.isEmpty()) {
        ui::AlertView::show(std::make_unique<ui::AlertView>(sys::localized("缺少角色名"), sys::localized("请填写角色名（如「翻译官」）。"), nullptr, sys::localized("好")));
        return;
    }
    bool replaced = false;
    // The stored list is read fresh and keyed by the trimmed name now in the field, so renaming an
    // edited character adds a new entry and keeps the old one.
    const QVariantList list = listWithCharacter(CharacterManagementViewController::loadCharacters(), name, prompt, &replaced);
    CharacterManagementViewController::saveCharacters(list);
    // Only the prompt's length is logged, not its text.
    Logger::sharedLogger().info(QStringLiteral("CharAdd saved '%1' (promptLen=%2) — %3")
                                    .arg(name)
                                    .arg(prompt.size())
                                    .arg(replaced ? QStringLiteral("replaced") : QStringLiteral("new")));
    // The form pops itself only when it sits in a navigation controller.
    if (ui::NavigationController* navigation = navigationController())
        navigation->popViewController(true);
}
