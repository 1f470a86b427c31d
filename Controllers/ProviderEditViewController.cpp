/*
 * Keeps a working copy of one provider entry in m_entry and shows it as a seven-section grouped
 * table. Each edit here (a field ending, a format segment, a template pick) writes into m_entry
 * and then goes through _persistAndReload, which replaces the provider in the registry by its id
 * and rebuilds the rows. Text fields are made once per slot by _makeField and kept in m_fields
 * across reloads, so cellForRowAtIndexPath detaches them from reused rows instead of deleting
 * them. Editing is ended before format or template changes and before removal, so a BaseURL still
 * being typed is stored first. Alerts and sheets share one delegate and are told apart by tag.
 */
#include "Controllers/ProviderEditViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/GroupedTableScreen.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/ModelProbe.h"
#include "Controllers/SettingsViewController.h"
#include "Controllers/TemplateRules.h"
#include "Services/Logger.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/TableViewCell.h"

#include <QLineEdit>
#include <algorithm>

namespace {

// Every row uses this one reuse identifier, so cellForRowAtIndexPath must clear whatever an
// earlier section left in the cell.
const QString ProviderFormCellIdentifier = QStringLiteral("ProvEditCell");

// Every visible string goes through sys::localized, with the UTF-8 literal as its argument.
QString text(const char* source)
{
    return sys::localized(QString::fromUtf8(source));
}

}

ProviderEditViewController::ProviderEditViewController(const QVariantMap& providerEntry)
    : m_entry(providerEntry)
{
    // Only keys missing from the given entry are added. An existing provider keeps its values, and
    // an empty entry gets a fresh id, the openai format, the custom template, empty address and
    // key, and no models.
    auto fill = [this](const QString& name, const QVariant& value) {
        if (!m_entry.contains(name))
            m_entry.insert(name, value);
    };
    fill(QStringLiteral("id"), ModelManagementViewController::newProviderUUID());
    fill(QStringLiteral("format"), sys::defaultsKey(ProviderFormatOpenAI));
    fill(QStringLiteral("template"), sys::defaultsKey(ProviderTemplateCustom));
    // _currentTemplate() reads m_entry, so this fill must come after the "template" fill above;
    // for an empty entry it yields the custom template's name.
    fill(QStringLiteral("displayName"), SettingsViewController::displayNameForTemplate(_currentTemplate()));
    fill(QStringLiteral("baseURL"), QStringLiteral(""));
    fill(QStringLiteral("apiKey"), QStringLiteral(""));
    fill(QStringLiteral("collapsed"), false);
    fill(QStringLiteral("models"), QVariantList());
    setTitle(text("编辑供应商"));
}

ProviderEditViewController::~ProviderEditViewController()
{
    // The search's delayed presentation is cancelled so it cannot run against a destroyed editor.
    m_search.sheetTimer.cancel();
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    // The table may still exist after this object; clearing both roles stops it calling back here.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
    // Fields are detached from this delegate first, because a field still in a row survives this
    // object.
    for (const QPointer<ui::TextField>& field : m_fields) {
        if (!field)
            continue;
        field->setDelegate(nullptr);
        // A field that no row shows at the moment belongs to nobody else.
        if (!field->parentWidget())
            delete field.data();
    }
}

void ProviderEditViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The controller serves as both data source and delegate of the installed table.
    m_tableView = GroupedTableScreen::install(view(), this, this);
    m_tableView->registerCellClass(ProviderFormCellIdentifier);
    // The quick-pick list starts empty each time the view loads.
    m_search.results.clear();
    // The observer is removed in the destructor, so the callback cannot outlive this object.
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void ProviderEditViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Backgrounds and rows are refreshed on each appearance, so the screen always shows the
    // current theme and entry.
    applyBackgrounds();
    reloadTable();
}

void ProviderEditViewController::viewWillDisappear(bool animated)
{
    // A field leaving the screen stops editing, and what was typed into it is kept.
    endEditing();
    ui::ViewController::viewWillDisappear(animated);
}

void ProviderEditViewController::applyBackgrounds()
{
    GroupedTableScreen::applyBackgrounds(view(), m_tableView);
}

void ProviderEditViewController::_themeChanged()
{
    applyBackgrounds();
    // Fields survive reloads and are not rebuilt with their rows, so their colors must be set here
    // directly; the reload then rebuilds everything else.
    for (const QPointer<ui::TextField>& field : m_fields) {
        if (!field)
            continue;
        field->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
        field->setTextColor(iOS6Theme::inputFieldTextColor());
    }
    reloadTable();
}

void ProviderEditViewController::reloadTable()
{
    if (m_tableView)
        m_tableView->reloadData();
}

void ProviderEditViewController::endEditing()
{
    // Resigning triggers textFieldDidEndEditing, which stores the trimmed text and persists, so
    // callers can rely on m_entry being current afterwards.
    for (const QPointer<ui::TextField>& field : m_fields) {
        if (field && field->isEditing())
            field->resignFirstResponder();
    }
}

// ---- Persistence ----------------------------------------------------------------------------------------

void ProviderEditViewController::persist()
{
    // The check keeps replaceProviderWithID from being called for an id that was already removed
    // from the registry.
    if (m_providerRemoved)
        return;
    sys::Error error;
    // On failure only a log line is written; m_entry still holds the edit, and the next persist
    // that succeeds writes it along with the rest of the entry.
    if (!ModelManagementViewController::replaceProviderWithID(m_entry.value(QStringLiteral("id")).toString(), m_entry, &error))
        Logger::sharedLogger().error(QStringLiteral("ProvEdit save FAIL - %1").arg(error.localizedDescription));
}

void ProviderEditViewController::_persistAndReload()
{
    // Saving comes before reloading, so rows are always rebuilt from the entry that was just
    // written.
    persist();
    reloadTable();
}

QString ProviderEditViewController::_currentFormat() const
{
    return m_entry.value(QStringLiteral("format")).toString();
}

QString ProviderEditViewController::_currentTemplate() const
{
    return m_entry.value(QStringLiteral("template")).toString();
}

// ---- Fields ---------------------------------------------------------------------------------------------

ui::TextField* ProviderEditViewController::_makeField(FieldSlot slot, const QString& seed, bool secure, ui::KeyboardType keyboardType)
{
    // One field per slot: later calls return the existing field untouched, so the seed, secure
    // flag and keyboard type apply only on first creation, and typed text survives reloads.
    if (m_fields[slot])
        return m_fields[slot];
    auto field = std::make_unique<ui::TextField>();
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(14)));
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setKeyboardType(keyboardType);
    field->setSecureTextEntry(secure);
    field->setDelegate(this);
    field->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
    field->setTextColor(iOS6Theme::inputFieldTextColor());
    // The keyboard appearance is set only here; _themeChanged updates colors but not this setting.
    if (iOS6Theme::isDarkMode())
        field->setKeyboardAppearance(ui::KeyboardAppearance::Dark);
    // An empty seed leaves the text empty so the placeholder shows.
    if (!seed.isEmpty())
        field->setText(seed);
    // The field is released into a QPointer, which becomes null if the widget is deleted.
    // Ownership passes to the row that adds it, or to the destructor while no row shows it.
    m_fields[slot] = field.release();
    return m_fields[slot];
}

bool ProviderEditViewController::textFieldShouldReturn(ui::TextField* field)
{
    // Ending editing on Done leads to textFieldDidEndEditing, which stores the value.
    field->resignFirstResponder();
    return true;
}

void ProviderEditViewController::textFieldDidEndEditing(ui::TextField* field)
{
    const QString value = field->text().trimmed();
    switch (field->tag()) {
    case BaseURLFieldTag: {
        m_entry.insert(QStringLiteral("baseURL"), value);
        // The typed address re-derives the template. Only when that differs from the current one
        // are the template, display name and format replaced; otherwise a format the user picked
        // stays.
        const QString derived = SettingsViewController::templateForBaseURL(value);
        if (derived != _currentTemplate()) {
            m_entry.insert(QStringLiteral("template"), derived);
            m_entry.insert(QStringLiteral("displayName"), SettingsViewController::displayNameForTemplate(derived));
            m_entry.insert(QStringLiteral("format"), SettingsViewController::formatForTemplate(derived));
        }
        break;
    }
    case APIKeyFieldTag: m_entry.insert(QStringLiteral("apiKey"), value); break;
    // The tool fields go under the autonomous* keys; an empty value is stored as an empty string,
    // not removed.
    case SearchURLFieldTag: m_entry.insert(QStringLiteral("autonomousSearchURL"), value); break;
    case SearchKeyFieldTag: m_entry.insert(QStringLiteral("autonomousSearchKey"), value); break;
    case FetchURLFieldTag: m_entry.insert(QStringLiteral("autonomousFetchURL"), value); break;
    case FetchKeyFieldTag: m_entry.insert(QStringLiteral("autonomousFetchKey"), value); break;
    // An unknown tag changes nothing, but the entry is still persisted and the table reloaded.
    default: break;
    }
    _persistAndReload();
}

// ---- Format and template ---------------------------------------------------------------------------------

void ProviderEditViewController::_formatSegChanged(ui::SegmentedControl* control)
{
    // Segment 1 is anthropic and 2 is ollama, matching the control's order in
    // cellForRowAtIndexPath; 0 or any other index gives openai.
    const int index = control->selectedSegmentIndex();
    // A BaseURL still being edited is stored first; its template must not override the format chosen now.
    endEditing();
    _applyFormat(sys::defaultsKey(index == 1 ? ProviderFormatAnthropic : index == 2 ? ProviderFormatOllama : ProviderFormatOpenAI));
}

void ProviderEditViewController::_applyFormat(const QString& format)
{
    // An empty format is ignored, so nothing is stored or persisted.
    if (format.isEmpty())
        return;
    m_entry.insert(QStringLiteral("format"), format);
    // A template belonging to another format is replaced by the new format's first template, or by
    // custom when that format lists none. For example, an openai template plus a switch to
    // anthropic yields templatesForFormat(anthropic).first().
    if (SettingsViewController::formatForTemplate(_currentTemplate()) != format) {
        const QStringList templates = SettingsViewController::templatesForFormat(format);
        _applyTemplate(templates.isEmpty() ? sys::defaultsKey(ProviderTemplateCustom) : templates.first());
    }
    _persistAndReload();
}

void ProviderEditViewController::_applyTemplate(const QString& templateID)
{
    if (templateID.isEmpty())
        return;
    m_entry.insert(QStringLiteral("template"), templateID);
    m_entry.insert(QStringLiteral("displayName"), SettingsViewController::displayNameForTemplate(templateID));
    // The address is replaced only once the BaseURL field exists, meaning its row has been built,
    // and only if TemplateRules accepts the field's current text. Until then the stored baseURL is
    // kept.
    ui::TextField* baseURLField = m_fields[BaseURLSlot];
    if (baseURLField && TemplateRules::templateReplacesBaseURL(baseURLField->text(), templateID)) {
        const QString replacement = SettingsViewController::defaultBaseURLForTemplate(templateID);
        baseURLField->setText(replacement);
        m_entry.insert(QStringLiteral("baseURL"), replacement);
    }
    // The template's format wins, so a template picked from the sheet can also change the format.
    const QString format = SettingsViewController::formatForTemplate(templateID);
    if (format != _currentFormat())
        m_entry.insert(QStringLiteral("format"), format);
    _persistAndReload();
}

namespace {

// The editor's sheet offers the format's templates and always a way back to "custom".
QStringList sheetTemplates(const QString& format)
{
    QStringList templates = SettingsViewController::templatesForFormat(format);
    // Custom is appended only when missing, so it appears exactly once. Its position matters,
    // because clickedButtonAtIndex rebuilds this same list to map a button back to a template.
    if (!templates.contains(sys::defaultsKey(ProviderTemplateCustom)))
        templates.append(sys::defaultsKey(ProviderTemplateCustom));
    return templates;
}

}

void ProviderEditViewController::_presentTemplateSheet()
{
    // As with the format control: the edited BaseURL re-derives its template before the user picks one.
    endEditing();
    // Titles are built in sheetTemplates order, so button i+1 corresponds to template i.
    QStringList titles;
    for (const QString& templateID : sheetTemplates(_currentFormat()))
        titles.append(SettingsViewController::displayNameForTemplate(templateID));
    ModelProbe::showSheet(text("选择模板"), this, titles, TemplateSheetTag, view());
}

void ProviderEditViewController::clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex)
{
    // Index 0 is the cancel button that showSheet puts first, so the offered entries start at 1.
    if (buttonIndex < 1)
        return;
    if (sheet->tag() == TemplateSheetTag) {
        // The list is recomputed from the current format, as when the sheet was shown; the bound
        // check drops any index past its end.
        const QStringList templates = sheetTemplates(_currentFormat());
        if (buttonIndex - 1 < templates.size())
            _applyTemplate(templates.at(buttonIndex - 1));
    } else if (sheet->tag() == QuickPickSheetTag) {
        // Quick-pick buttons map to m_search.results in order, offset by the cancel button.
        if (buttonIndex - 1 < m_search.results.size())
            appendChatModel(m_search.results.at(buttonIndex - 1));
    }
}

// ---- Table ----------------------------------------------------------------------------------------------

int ProviderEditViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // Counts must follow the Section order and the seven sections reported by
    // numberOfSectionsInTableView.
    switch (section) {
    case FormatSection:
    case TemplateSection:
    case TestSection:
    case DeleteSection: return 1;
    case ConnectionSection: return 2;
    // The models section adds two action rows after the models: with 3 models it has 5 rows, and
    // rows 3 and 4 are "add" and "search".
    case ModelsSection: return int(models().size()) + 2;
    case ToolsSection: return 6;
    default: return 0;
    }
}

namespace {

QString headerTitle(int section)
{
    // Test and Delete get an empty title; header heights and views are derived from these same
    // titles.
    switch (section) {
    case ProviderEditViewController::FormatSection: return text("提供商格式");
    case ProviderEditViewController::TemplateSection: return text("提供商模板");
    case ProviderEditViewController::ConnectionSection: return text("连接");
    case ProviderEditViewController::ModelsSection: return text("模型");
    case ProviderEditViewController::ToolsSection: return text("自主搜索与URL读取");
    default: return QStringLiteral("");
    }
}

QString footerTitle(int section)
{
    switch (section) {
    case ProviderEditViewController::FormatSection:
        return text("openai=/v1/chat/completions; anthropic=/v1/messages; ollama 原生 /api/chat (本轮按 openai 兼容)。");
    case ProviderEditViewController::TemplateSection: return text("模板仅预设 baseURL，不会自动改 format。选自定义可手动填任意 URL。");
    case ProviderEditViewController::ConnectionSection: return text("改完即存；不需要点保存。API Key 留空沿用全局 Key。");
    case ProviderEditViewController::ModelsSection: return text("★ = 加入加号菜单快捷列表；左滑删除单个模型；点行设为当前激活。");
    case ProviderEditViewController::ToolsSection:
        return text("打开后，AI 将通过供应商自带的搜索/URL 读取工具调用，不再使用 Tavily。URL 留空时自动从 BaseURL 推导（剥离 "
                    "/chat/completions 后追加 /web_search 或 /fetch_url）。Key 留空时沿用本供应商的 API Key。");
    default: return QStringLiteral("");
    }
}

}

std::optional<QString> ProviderEditViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    return headerTitle(section);
}

std::optional<QString> ProviderEditViewController::titleForFooterInSection(ui::TableView*, int section)
{
    return footerTitle(section);
}

std::optional<GroupedTableScreen::TextRow> ProviderEditViewController::actionRow(int section, int row) const
{
    using Row = GroupedTableScreen::TextRow;
    const ui::Font bold = ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(16));
    switch (section) {
    case TestSection: return Row { text("测试连接 (GET /v1/models)"), bold };
    case DeleteSection: return Row { text("删除整个供应商"), bold };
    case ModelsSection: {
        // Rows below the count are model rows (nothing here). Row == count is the manual add row
        // and count + 1 is the search row; with 2 models these are rows 2 and 3.
        const qsizetype count = models().size();
        if (row < count)
            return std::nullopt;
        return Row { row == count ? text("+ 添加模型 (手动输入 ID)") : text("搜索模型 (/v1/models → 加入)"),
            ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)), ui::TableViewCellAccessoryType::DisclosureIndicator };
    }
    default: return std::nullopt;
    }
}

std::optional<double> ProviderEditViewController::heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // Only action rows are measured from their text; every other row returns nullopt and keeps the
    // table's default height.
    if (const auto action = actionRow(path.section, path.row))
        return GroupedTableScreen::textRowHeight(tableView, *action);
    return std::nullopt;
}

std::optional<double> ProviderEditViewController::heightForHeaderInSection(ui::TableView*, int section)
{
    return iOS6Theme::groupedSectionHeaderHeightForTitle(headerTitle(section));
}

std::optional<double> ProviderEditViewController::heightForFooterInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionFooterHeightForTitle(footerTitle(section), tableView->bounds().width());
}

std::unique_ptr<ui::View> ProviderEditViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionHeaderViewWithTitle(headerTitle(section), tableView->bounds().width());
}

std::unique_ptr<ui::View> ProviderEditViewController::viewForFooterInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionFooterViewWithTitle(footerTitle(section), tableView->bounds().width());
}

std::unique_ptr<ui::TableViewCell> ProviderEditViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(ProviderFormCellIdentifier);
    ui::View* content = cell->contentView();
    // The subview list is copied before the loop because removing views changes it.
    const QList<ui::View*> subviews = content->subviews();
    for (ui::View* subview : subviews) {
        // The built-in text label is kept and reset below instead of being removed.
        if (subview == cell->textLabel())
            continue;
        subview->removeFromSuperview();
        // The screen's fields outlive their rows; everything else is rebuilt.
        if (std::find(m_fields.cbegin(), m_fields.cend(), subview) == m_fields.cend())
            subview->deleteLater();
    }
    // The reused cell may carry another section's colors, accessory or selection style, so each of
    // these is reset before the section sets its own.
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    content->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    ui::Label* textLabel = cell->textLabel();
    textLabel->setText(QString());
    textLabel->setNumberOfLines(1);
    textLabel->setTextAlignment(ui::TextAlignment::Left);
    textLabel->setBackgroundColor(ui::Color::clear());
    textLabel->setOpaque(false);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setTintColor(iOS6Theme::checkmarkTintColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const double width = content->bounds().width();
    const ui::Font rowFont = ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15));

    switch (path.section) {
    case FormatSection: {
        auto control = std::make_unique<ui::SegmentedControl>(
            QStringList { QStringLiteral("openai"), QStringLiteral("anthropic"), QStringLiteral("ollama") }, QRectF(12, 7, width - 24, 30));
        control->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
        control->setAutoresizingMask(ui::FlexibleWidth);
        const QString format = _currentFormat();
        // This index mapping mirrors _formatSegChanged; a format not listed shows as openai.
        control->setSelectedSegmentIndex(format == QLatin1String(ProviderFormatAnthropic) ? 1 : format == QLatin1String(ProviderFormatOllama) ? 2 : 0);
        // The control is rebuilt on every reload, so its action captures this instance's pointer.
        ui::SegmentedControl* made = content->addSubview(std::move(control));
        made->addAction(ui::ControlEvent::ValueChanged, [this, made] { _formatSegChanged(made); });
        break;
    }
    case TemplateSection: {
        textLabel->setText(text("模板"));
        textLabel->setFont(rowFont);
        textLabel->setTextColor(iOS6Theme::textColor());
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        // The template name starts at x = 96, the same column the connection fields use.
        auto name = std::make_unique<ui::Label>(QRectF(96, 0, width - 130, 44));
        name->setText(SettingsViewController::displayNameForTemplate(_currentTemplate()));
        name->setFont(rowFont);
        name->setTextColor(iOS6Theme::secondaryTextColor());
        name->setBackgroundColor(ui::Color::clear());
        name->setTextAlignment(ui::TextAlignment::Right);
        name->setAutoresizingMask(ui::FlexibleWidth);
        content->addSubview(std::move(name));
        break;
    }
    case ConnectionSection:
        buildConnectionRow(cell.get(), path.row);
        break;
    case TestSection:
    case DeleteSection:
        // actionRow always returns a row for these two sections, so the dereference has a value.
        GroupedTableScreen::showTextRow(cell.get(), *actionRow(path.section, path.row));
        textLabel->setTextColor(path.section == TestSection ? iOS6Theme::tintColor() : ui::Color::fromRGB(1.0, 0.0, 0.0));
        textLabel->setTextAlignment(ui::TextAlignment::Center);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        break;
    case ModelsSection:
        buildModelRow(cell.get(), path.row);
        break;
    case ToolsSection:
        buildToolRow(cell.get(), path.row);
        break;
    default:
        break;
    }
    return cell;
}

void ProviderEditViewController::buildConnectionRow(ui::TableViewCell* cell, int row)
{
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    // The caption is 80 points wide, leaving a gap before the field column at x = 96.
    auto caption = std::make_unique<ui::Label>(QRectF(12, 0, 80, 44));
    caption->setText(row == 0 ? QStringLiteral("BaseURL") : QStringLiteral("API Key"));
    caption->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
    caption->setTextColor(iOS6Theme::textColor());
    caption->setBackgroundColor(ui::Color::clear());
    caption->setAdjustsFontSizeToFitWidth(true);
    caption->setMinimumScaleFactor(0.7);
    caption->setAutoresizingMask(ui::FlexibleRightMargin);
    content->addSubview(std::move(caption));

    ui::TextField* field = nullptr;
    if (row == 0) {
        field = _makeField(BaseURLSlot, m_entry.value(QStringLiteral("baseURL")).toString(), false, ui::KeyboardType::URL);
        field->setTag(BaseURLFieldTag);
        // The placeholder shows the template's default address, or a sample URL when the template
        // has none.
        const QString placeholder = SettingsViewController::defaultBaseURLForTemplate(_currentTemplate());
        field->setPlaceholder(placeholder.isEmpty() ? QStringLiteral("https://api.example.com/v1") : placeholder);
    } else {
        field = _makeField(APIKeySlot, m_entry.value(QStringLiteral("apiKey")).toString(), true, ui::KeyboardType::Default);
        field->setTag(APIKeyFieldTag);
        field->setPlaceholder(text("留空沿用全局 Key"));
    }
    // The frame is set on every build because the content width of the reused row may differ.
    field->setFrame(QRectF(96, 7, width - 108, 30));
    field->setAutoresizingMask(ui::FlexibleWidth);
    // The raw field is wrapped only to hand it to the content view; on rebuild,
    // cellForRowAtIndexPath removes it without deleting it, since it is listed in m_fields.
    content->addSubview(std::unique_ptr<ui::TextField>(field));
}

void ProviderEditViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // The row is deselected right away; rows work as buttons and show no lasting selection.
    tableView->deselectRowAtIndexPath(path, true);
    switch (path.section) {
    case TemplateSection: _presentTemplateSheet(); break;
    case TestSection: _testConnection(); break;
    case ModelsSection: modelRowTapped(path.row); break;
    case DeleteSection: deleteRowTapped(); break;
    default: break;
    }
}

// ---- Removing the provider -------------------------------------------------------------------------------

void ProviderEditViewController::deleteRowTapped()
{
    // Once the provider is removed, taps do nothing.
    if (m_providerRemoved)
        return;
    // The first tap only arms removal and shows an explanatory alert; a second tap on the row does
    // the removal.
    if (!m_deleteArmed) {
        m_deleteArmed = true;
        auto alert = std::make_unique<ui::AlertView>(text("删除整个供应商?"),
            text("此操作将删除该供应商及其所有模型，不可撤销。再次点击列表里的「删除整个供应商」确认。"), this, text("取消"),
            QStringList { text("明白了") });
        alert->setTag(DeleteProviderAlertTag);
        ui::AlertView::show(std::move(alert));
        return;
    }
    // Disarming comes first, so after a failed removal the user must arm it again.
    m_deleteArmed = false;
    // Editing ends (and is saved) first; afterwards the editor writes nothing, so the removal is the last word.
    endEditing();
    const QString providerID = m_entry.value(QStringLiteral("id")).toString();
    sys::Error error;
    // On failure the provider and the editor both stay, and only a log line records it.
    if (!ModelManagementViewController::removeProviderWithID(providerID, &error)) {
        Logger::sharedLogger().error(QStringLiteral("ProvEdit delete FAIL - %1").arg(error.localizedDescription));
        return;
    }
    // The flag is set before leaving, so any end of editing during the pop does not write the
    // entry back.
    m_providerRemoved = true;
    if (ui::NavigationController* navigation = navigationController())
        navigation->popViewController(true);
}

void ProviderEditViewController::clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex)
{
    switch (alert->tag()) {
    case DeleteProviderAlertTag:
        // The alert's buttons are cancel at 0 and the acknowledgement at 1; anything but 1 disarms
        // the pending removal.
        if (buttonIndex != 1)
            m_deleteArmed = false;
        break;
    case SearchAlertTag:
        // Any button on the progress alert marks the search cancelled, so its result is dropped
        // when it arrives.
        m_search.cancelled = true;
        break;
    case ManualAddAlertTag:
        if (buttonIndex == 1) {
            // Only the confirm button adds a model, using the alert's first text field.
            if (QLineEdit* input = alert->textFieldAtIndex(0))
                appendChatModel(input->text());
        }
        break;
    case DeleteModelAlertTag:
        // Only button 1 deletes the model marked for deletion.
        if (buttonIndex == 1)
            deleteMarkedModel();
        break;
    default:
        break;
    }
}

void ProviderEditViewController::alertViewCancel(ui::AlertView* alert)
{
    // A system dismissal counts as cancelling only for the search alert; a delete-provider alert
    // dismissed this way leaves removal armed.
    if (alert->tag() == SearchAlertTag)
        m_search.cancelled = true;
}
