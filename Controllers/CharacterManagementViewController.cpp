// The character screen. The class-level store it edits lives in Services/CharacterStore.cpp.
#include "Controllers/CharacterManagementViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/CharacterAddViewController.h"
#include "Controllers/GroupedTableScreen.h"
#include "Services/Logger.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"

#include <QLineEdit>
#include <QVariantMap>

namespace {

const QString CharacterListCellIdentifier = QStringLiteral("CharMgmtCell");

// Enum values are the screen's section indexes in display order, and CharacterListSectionCount
// must stay last because it is the section count.
enum CharacterListSection { AddSection, ListSection, ActiveSection, IdentitySection, MyInfoSection, CharacterListSectionCount };

QString nameOf(const QVariant& entry)
{
    // An entry that is not a map, or has no name, gives an empty string.
    return entry.toMap().value(QStringLiteral("name")).toString();
}

}

CharacterManagementViewController::CharacterManagementViewController()
{
    setTitle(sys::localized("角色管理"));
    // The list is loaded here and again on every viewWillAppear, so entries saved elsewhere show
    // up.
    m_characters = loadCharacters();
}

CharacterManagementViewController::~CharacterManagementViewController()
{
    // Removes this observer and detaches the table from this controller if the table still exists.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

QString CharacterManagementViewController::promptPreview(const QString& prompt)
{
    // Prompts of up to 60 UTF-16 units are shown whole. Longer ones keep 59 units plus an
    // ellipsis, so a 100-unit prompt shows 59 units and "…".
    if (prompt.size() <= 60)
        return prompt;
    qsizetype cut = 59;
    // If the last kept unit is a high surrogate, the cut moves back to 58 so a character is not
    // split in half.
    if (prompt.at(cut - 1).isHighSurrogate())
        --cut;
    return QStringLiteral("%1…").arg(prompt.left(cut));
}

void CharacterManagementViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    m_tableView = GroupedTableScreen::install(view(), this, this);
    m_tableView->registerCellClass(CharacterListCellIdentifier, [] {
        // Subtitle style provides the detail label that shows the prompt preview.
        return std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, CharacterListCellIdentifier);
    });
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void CharacterManagementViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // A character saved in the form shows up here, after the form has been popped.
    m_characters = loadCharacters();
    _applyBackgrounds();
    reloadTable();
}

void CharacterManagementViewController::viewWillDisappear(bool animated)
{
    // A field leaving the screen stops editing, so what was typed into it is stored.
    view()->resignFirstResponderWithin();
    ui::ViewController::viewWillDisappear(animated);
}

void CharacterManagementViewController::_applyBackgrounds()
{
    GroupedTableScreen::applyBackgrounds(view(), m_tableView);
}

void CharacterManagementViewController::_themeChanged()
{
    _applyBackgrounds();
    // The reload rebuilds every cell with the new theme's colours.
    reloadTable();
}

void CharacterManagementViewController::reloadTable()
{
    if (m_tableView)
        m_tableView->reloadData();
}

// ---- Table ---------------------------------------------------------------------------------------------

int CharacterManagementViewController::numberOfSectionsInTableView(ui::TableView*)
{
    return CharacterListSectionCount;
}

int CharacterManagementViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // The list section has one row per stored character. The info section always has three rows:
    // the switch, then name and bio, which show dimmed hints while the switch is off.
    switch (section) {
    case AddSection:
    case ActiveSection:
    case IdentitySection:
        return 1;
    case ListSection:
        return int(m_characters.size());
    case MyInfoSection:
        return 3;
    default:
        return 0;
    }
}

std::optional<QString> CharacterManagementViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    switch (section) {
    case AddSection: return sys::localized("添加");
    case ListSection: return sys::localized("已保存角色");
    case ActiveSection: return sys::localized("当前激活");
    case IdentitySection: return sys::localized("用户身份");
    case MyInfoSection: return sys::localized("让角色知道我的信息");
    default: return QStringLiteral("");
    }
}

std::optional<QString> CharacterManagementViewController::titleForFooterInSection(ui::TableView*, int section)
{
    switch (section) {
    case AddSection: return sys::localized("打开完整表单：角色名 + 多行提示词。");
    case ListSection: return sys::localized("点角色 = 设为激活（注入到 system prompt）；蓝色箭头 = 编辑；右滑可删除。");
    case ActiveSection: return sys::localized("激活的角色会以 system prompt 形式注入每次对话。空字符串 = 不注入任何角色。");
    case IdentitySection: return sys::localized("把设备名作为「User identity: <name>」注入到 system prompt 第一行。");
    case MyInfoSection:
        return sys::localized("开启后，你填的名字和简介会注入到 system prompt，让 AI 角色了解你。AI 角色自己的名字也会被告知。");
    default: return QStringLiteral("");
    }
}

std::optional<double> CharacterManagementViewController::heightForHeaderInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionHeaderHeightForTitle(*titleForHeaderInSection(tableView, section));
}

std::optional<double> CharacterManagementViewController::heightForFooterInSection(ui::TableView* tableView, int section)
{
    // Footer text is measured at the table's current width, and the long list-section hint wraps
    // over several lines.
    return iOS6Theme::groupedSectionFooterHeightForTitle(*titleForFooterInSection(tableView, section), tableView->bounds().width());
}

std::unique_ptr<ui::View> CharacterManagementViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionHeaderViewWithTitle(*titleForHeaderInSection(tableView, section), tableView->bounds().width());
}

std::unique_ptr<ui::View> CharacterManagementViewController::viewForFooterInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionFooterViewWithTitle(*titleForFooterInSection(tableView, section), tableView->bounds().width());
}

std::unique_ptr<ui::TableViewCell> CharacterManagementViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // Switches, fields and labels added by earlier calls are rebuilt on every call, so everything
    // in a reused cell except the two built-in labels is removed first.
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(CharacterListCellIdentifier);
    ui::View* content = cell->contentView();
    ui::Label* title = cell->textLabel();
    ui::Label* detail = cell->detailTextLabel();
    for (ui::View* subview : content->subviews()) {
        if (subview == title || subview == detail)
            continue;
        // A field that is still being edited resigns before it is removed, so its text is stored
        // through textFieldDidEndEditing.
        if (auto* field = qobject_cast<ui::TextField*>(subview); field && field->isEditing())
            field->resignFirstResponder();
        // Later: the switch that asked for this reload may still be inside its own event handler.
        subview->hide();
        subview->removeFromSuperview();
        subview->deleteLater();
    }
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    content->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    // Both built-in labels are reset on every reuse to empty, single-line text on a clear
    // background.
    for (ui::Label* label : { title, detail }) {
        label->setBackgroundColor(ui::Color::clear());
        label->setOpaque(false);
        label->setText(QStringLiteral(""));
        label->setNumberOfLines(1);
    }
    title->setTextColor(iOS6Theme::textColor());
    title->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(16)));
    // Alpha is restored here because the dimmed hint rows lower it to 0.5.
    title->setAlpha(1.0);
    detail->setTextColor(iOS6Theme::secondaryTextColor());
    detail->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(12)));
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);

    switch (path.section) {
    case AddSection:
        title->setText(sys::localized("+ 添加角色"));
        title->setTextColor(iOS6Theme::tintColor());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        break;
    case ListSection: {
        // An out-of-range row is left as a blank cell and does not read past the list.
        if (path.row < 0 || path.row >= m_characters.size())
            break;
        const QVariantMap entry = m_characters.at(path.row).toMap();
        const QString name = entry.value(QStringLiteral("name")).toString();
        // Matched by name, so each entry that shares the active name is marked in the tint colour
        // with a suffix.
        if (name == activeCharacterName()) {
            title->setText(QStringLiteral("%1 · %2").arg(name, sys::localized("使用中")));
            title->setTextColor(iOS6Theme::tintColor());
        } else {
            title->setText(name);
        }
        detail->setText(promptPreview(entry.value(QStringLiteral("prompt")).toString()));
        // The detail disclosure accessory opens the edit form through
        // accessoryButtonTappedForRowWithIndexPath, while a tap on the row itself toggles
        // activation.
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        break;
    }
    case ActiveSection: {
        const QString active = activeCharacterName();
        // An empty active name shows a placeholder instead.
        title->setText(active.isEmpty() ? sys::localized("（无激活角色）") : active);
        break;
    }
    case IdentitySection:
        // Passing a member-function pointer lets one helper build both switch rows, each calling
        // its own toggle handler.
        addSwitchRow(cell.get(), sys::localized("注入用户身份"), injectUserIdentity(), &CharacterManagementViewController::_identityToggle);
        break;
    case MyInfoSection:
        if (path.row == 0) {
            addSwitchRow(cell.get(), sys::localized("让角色知道我的信息"), myInfoEnabled(), &CharacterManagementViewController::_myInfoToggle);
        } else if (path.row <= 2 && myInfoEnabled()) {
            addFieldRow(cell.get(), path.row);
        } else if (path.row <= 2) {
            title->setText(path.row == 1 ? QStringLiteral("（名字 — 开启后可填）") : QStringLiteral("（简介 — 开启后可填）"));
            title->setTextColor(iOS6Theme::secondaryTextColor());
            title->setAlpha(0.5);
        }
        break;
    default:
        break;
    }
    return cell;
}

void CharacterManagementViewController::addSwitchRow(ui::TableViewCell* cell, const QString& text, bool on,
    void (CharacterManagementViewController::*target)(ui::Switch*))
{
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    auto label = std::make_unique<ui::Label>(QRectF(12, 0, 200, 44));
    label->setText(text);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(16)));
    label->setTextColor(iOS6Theme::textColor());
    label->setAutoresizingMask(ui::FlexibleRightMargin);
    content->addSubview(std::move(label));
    // The switch sits 12 points from the right edge at x = width − 91, so a 320-point content view
    // puts it at 229.
    auto control = std::make_unique<ui::Switch>(QRectF(width - 79 - 12, 8, 79, 27));
    control->setAutoresizingMask(ui::FlexibleLeftMargin);
    // Set without animation because the cell is still being built.
    control->setOn(on, false);
    ui::Switch* raw = control.get();
    // The action captures the raw switch pointer and the handler, so the handler receives the
    // switch whose value changed.
    control->addAction(ui::ControlEvent::ValueChanged, [this, raw, target] { (this->*target)(raw); });
    content->addSubview(std::move(control));
}

void CharacterManagementViewController::addFieldRow(ui::TableViewCell* cell, int row)
{
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    auto label = std::make_unique<ui::Label>(QRectF(12, 0, 60, 44));
    label->setText(row == 1 ? QStringLiteral("名字") : QStringLiteral("简介"));
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
    label->setTextColor(iOS6Theme::textColor());
    content->addSubview(std::move(label));
    // The field starts at x 76 and ends 12 points from the right, so a 320-point content view
    // gives a 232-point field.
    auto field = std::make_unique<ui::TextField>(QRectF(12 + 60 + 4, 7, width - 12 - 60 - 4 - 12, 30));
    field->setAutoresizingMask(ui::FlexibleWidth);
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(14)));
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setDelegate(this);
    field->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
    field->setTextColor(iOS6Theme::inputFieldTextColor());
    // The tag tells textFieldDidEndEditing which setting the text belongs to.
    field->setTag(row == 1 ? MyNameFieldTag : MyBioFieldTag);
    // Prefilled with the stored value for that row.
    field->setText(row == 1 ? myInfoName() : myInfoBio());
    field->setPlaceholder(row == 1 ? QStringLiteral("你的名字") : QStringLiteral("一句话介绍自己"));
    content->addSubview(std::move(field));
}

std::optional<bool> CharacterManagementViewController::canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    // Only character rows can be swiped to delete.
    return path.section == ListSection;
}

void CharacterManagementViewController::commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath& path)
{
    if (style != ui::TableViewCellEditingStyle::Delete || path.section != ListSection || path.row < 0 || path.row >= m_characters.size())
        return;
    const QString name = nameOf(m_characters.at(path.row));
    // The name waits as the pending edit name until the alert is answered; the deletion itself
    // happens in clickedButtonAtIndex.
    setPendingEditName(name);
    auto alert = std::make_unique<ui::AlertView>(sys::localized("删除角色?"), QStringLiteral("%1 \"%2\"").arg(sys::localized("确定删除"), name), this, sys::localized("取消"),
        QStringList { sys::localized("删除") });
    // The tag routes the answer to the delete branch of clickedButtonAtIndex.
    alert->setTag(DeleteAlertTag);
    ui::AlertView::show(std::move(alert));
}

void CharacterManagementViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    if (path.section == AddSection) {
        if (ui::NavigationController* navigation = navigationController())
            navigation->pushViewController(std::make_unique<CharacterAddViewController>(), true);
    } else if (path.section == ListSection && path.row >= 0 && path.row < m_characters.size()) {
        const QString name = nameOf(m_characters.at(path.row));
        // Entries without a name cannot be activated.
        if (!name.isEmpty()) {
            // Tapping the active character clears the active name, so a second tap turns it off;
            // any other name becomes active.
            if (activeCharacterName() == name) {
                Logger::sharedLogger().info(QStringLiteral("CharMgmt deactivate '%1'").arg(name));
                setActiveCharacterName(QStringLiteral(""));
            } else {
                Logger::sharedLogger().info(QStringLiteral("CharMgmt activate '%1'").arg(name));
                setActiveCharacterName(name);
            }
            reloadTable();
        }
    }
    // Every tapped row is deselected, whatever its section.
    tableView->deselectRowAtIndexPath(path, true);
}

void CharacterManagementViewController::accessoryButtonTappedForRowWithIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    if (path.section != ListSection || path.row < 0 || path.row >= m_characters.size())
        return;
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(std::make_unique<CharacterAddViewController>(m_characters.at(path.row)), true);
}

// ---- Controls, fields and alerts ------------------------------------------------------------------------

void CharacterManagementViewController::_identityToggle(ui::Switch* control)
{
    // No reload is needed because the switch already shows the new state.
    setInjectUserIdentity(control->isOn());
    Logger::sharedLogger().info(QStringLiteral("Inject user identity = %1").arg(control->isOn() ? QStringLiteral("ON") : QStringLiteral("OFF")));
}

void CharacterManagementViewController::_myInfoToggle(ui::Switch* control)
{
    setMyInfoEnabled(control->isOn());
    // The reload turns rows 1 and 2 into fields or dimmed hints; the switch that fired is deleted
    // later by the cell cleanup.
    reloadTable();
}

void CharacterManagementViewController::textFieldDidEndEditing(ui::TextField* field)
{
    // A field with any other tag writes nothing, but the defaults are still synchronized.
    auto& defaults = sys::UserDefaults::standard();
    // As typed: the user's own spacing is kept.
    if (field->tag() == MyNameFieldTag)
        defaults.setObject(QString::fromLatin1(SettingsKeyMyInfoName), field->text());
    else if (field->tag() == MyBioFieldTag)
        defaults.setObject(QString::fromLatin1(SettingsKeyMyInfoBio), field->text());
    defaults.synchronize();
}

bool CharacterManagementViewController::textFieldShouldReturn(ui::TextField* field)
{
    field->resignFirstResponder();
    return true;
}

void CharacterManagementViewController::clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex)
{
    // Button 0 clears both pending names for any alert and does nothing more; only button 1 acts.
    if (buttonIndex == 0) {
        setPendingName(QString());
        setPendingEditName(QString());
        return;
    }
    if (buttonIndex != 1)
        return;
    if (alert->tag() == DeleteAlertTag) {
        // With no pending name there is nothing to delete.
        if (m_pendingEditName.isEmpty())
            return;
        const QString deleted = m_pendingEditName;
        QVariantList kept;
        // Every entry with the deleted name is removed, not only the swiped row, because entries
        // are matched by name.
        for (const QVariant& entry : std::as_const(m_characters)) {
            if (nameOf(entry) != deleted)
                kept.append(entry);
        }
        m_characters = kept;
        saveCharacters(m_characters);
        // Clearing the active name here means it never refers to a removed entry.
        if (activeCharacterName() == deleted)
            setActiveCharacterName(QStringLiteral(""));
        Logger::sharedLogger().info(QStringLiteral("Deleted character %1").arg(deleted));
        setPendingEditName(QString());
        reloadTable();
    } else if (alert->tag() == NameAlertTag) {
        QLineEdit* input = alert->textFieldAtIndex(0);
        const QString name = input ? input->text().trimmed() : QString();
        setPendingName(name);
        if (name.isEmpty())
            return;
        auto next = std::make_unique<ui::AlertView>(sys::localized("提示词"), QStringLiteral("%1 %2").arg(name, sys::localized("的 system prompt")), this, sys::localized("取消"),
            QStringList { sys::localized("保存") });
        next->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
        next->setTag(PromptAlertTag);
        ui::AlertView::show(std::move(next));
    } else if (alert->tag() == PromptAlertTag && !m_pendingName.isEmpty()) {
        QLineEdit* input = alert->textFieldAtIndex(0);
        const QString prompt = input ? input->text() : QStringLiteral("");
        m_characters = CharacterAddViewController::listWithCharacter(m_characters, m_pendingName, prompt);
        saveCharacters(m_characters);
        Logger::sharedLogger().info(QStringLiteral("Saved character %1 (prompt len=%2)").arg(m_pendingName).arg(prompt.size()));
        // The pending name is cleared so a later prompt alert cannot save under it again.
        setPendingName(QString());
        reloadTable();
    }
}
