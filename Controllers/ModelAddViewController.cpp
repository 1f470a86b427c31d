/*
 * Runs the form that adds a model provider: the user picks a model kind, a format and a template,
 * fills in a base URL and an API key, collects model IDs by search or by hand, and saves
 * everything as a new provider entry. The state lives in _format, _template, _modelKind and
 * _models, a list of maps with id, starred and kind. Each change updates that state and reloads
 * the table, which rebuilds every row from it. The two text fields are made once and moved from
 * one row build to the next, so they outlive their cells. Probing goes through ModelProbe, and
 * saving goes through ModelManagementViewController and the user defaults.
 */
#include "Controllers/ModelAddViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/GroupedTableScreen.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/ModelProbe.h"
#include "Controllers/SettingsViewController.h"
#include "Controllers/TemplateRules.h"
#include "Services/Logger.h"
#include "sys/NotificationCenter.h"
#include "sys/UserDefaults.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/TableViewCell.h"

#include <QLineEdit>

namespace {

// Registered in viewDidLoad and used for every row, so each reused cell is cleared before it is
// rebuilt.
const QString ModelFormCellIdentifier = QStringLiteral("ModelAddCell");

QVariantMap pendingModel(const QString& modelID, const QString& kind)
{
    // A new entry starts unstarred; its kind follows the form's mode when it is added.
    return QVariantMap { { QStringLiteral("id"), modelID }, { QStringLiteral("starred"), false }, { QStringLiteral("kind"), kind } };
}

void showPlainAlert(const QString& title, const QString& message)
{
    // A single dismiss button and no delegate, so nothing is called back when it closes.
    ui::AlertView::show(std::make_unique<ui::AlertView>(title, message, nullptr, QObject::tr("好")));
}

// Transparent, so the cell's themed background shows through behind the text.
std::unique_ptr<ui::Label> rowLabel(const QRectF& frame, const QString& text, const ui::Font& font, const ui::Color& color)
{
    auto label = std::make_unique<ui::Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    return label;
}

}

// The form opens in chat mode, with the OpenAI format and the OpenAI template.
ModelAddViewController::ModelAddViewController()
    : _format(QString::fromLatin1(ProviderFormatOpenAI))
    , _template(QString::fromLatin1(ProviderIDOpenAI))
    , _modelKind(QStringLiteral("chat"))
{
    setTitle(tr("添加模型供应商"));
}

ModelAddViewController::~ModelAddViewController()
{
    // Stops any pending search sheet, so its timer cannot call into this object after destruction.
    m_search.sheetTimer.cancel();
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_formTable) {
        m_formTable->setDataSource(nullptr);
        m_formTable->setDelegate(nullptr);
    }
    for (ui::TextField* field : { _baseURLField.data(), _apiKeyField.data() }) {
        if (!field)
            continue;
        // Detaches the delegate so the field no longer calls back into this controller.
        field->setDelegate(nullptr);
        // A field that no row shows at the moment belongs to nobody else.
        if (!field->parentWidget())
            delete field;
    }
}

void ModelAddViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    m_formTable = GroupedTableScreen::install(view(), this, this);
    m_formTable->registerCellClass(ModelFormCellIdentifier);
    // Made only on the first load and filled with the starting template's default URL, so the
    // first connection row already shows it.
    if (!_baseURLField)
        _makeBaseURLField()->setText(SettingsViewController::defaultBaseURLForTemplate(_template));
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void ModelAddViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    applyBackgrounds();
}

void ModelAddViewController::applyBackgrounds()
{
    GroupedTableScreen::applyBackgrounds(view(), m_formTable);
}

void ModelAddViewController::_themeChanged()
{
    applyBackgrounds();
    // The fields are not rebuilt with the rows, so their colours must be set here; the reload then
    // repaints everything else.
    for (ui::TextField* field : { _baseURLField.data(), _apiKeyField.data() }) {
        if (!field)
            continue;
        field->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
        field->setTextColor(iOS6Theme::inputFieldTextColor());
    }
    reloadTable();
}

void ModelAddViewController::reloadTable()
{
    if (m_formTable)
        m_formTable->reloadData();
}

namespace {

std::unique_ptr<ui::TextField> makeFormField(ui::TextFieldDelegate* delegate, int tag)
{
    // The frame is a placeholder; cellForRowAtIndexPath sets the real one from the row's width.
    auto field = std::make_unique<ui::TextField>(QRectF(100, 7, 200, 30));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(14)));
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setDelegate(delegate);
    field->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
    field->setTextColor(iOS6Theme::inputFieldTextColor());
    field->setAutoresizingMask(ui::FlexibleWidth);
    if (iOS6Theme::isDarkMode())
        field->setKeyboardAppearance(ui::KeyboardAppearance::Dark);
    // The tag lets the shared delegate callbacks tell the base URL field from the API key field.
    field->setTag(tag);
    return field;
}

}

ui::TextField* ModelAddViewController::_makeBaseURLField()
{
    if (!_baseURLField) {
        auto field = makeFormField(this, BaseURLFieldTag);
        field->setKeyboardType(ui::KeyboardType::URL);
        // Released to the non-owning member: the field has no owner until a row's content view
        // takes it, and the destructor deletes it only if no row holds it then.
        _baseURLField = field.release();
    }
    return _baseURLField;
}

ui::TextField* ModelAddViewController::_makeAPIKeyField()
{
    if (!_apiKeyField) {
        auto field = makeFormField(this, APIKeyFieldTag);
        field->setKeyboardType(ui::KeyboardType::Default);
        field->setSecureTextEntry(true);
        _apiKeyField = field.release();
    }
    return _apiKeyField;
}

// ---- Format, template and BaseURL rules ------------------------------------------------------------------

void ModelAddViewController::_applyFormat(const QString& format)
{
    // An empty format is ignored and leaves the form unchanged.
    if (format.isEmpty())
        return;
    _format = format;
    // The current template is kept if it already belongs to the new format; otherwise the first
    // template of that format is chosen, or the custom template when the format has none.
    if (SettingsViewController::formatForTemplate(_template) != format) {
        const QStringList templates = SettingsViewController::templatesForFormat(format);
        _applyTemplate(templates.isEmpty() ? QString::fromLatin1(ProviderTemplateCustom) : templates.first());
    }
    reloadTable();
}

void ModelAddViewController::_applyTemplate(const QString& templateID)
{
    if (templateID.isEmpty())
        return;
    _template = templateID;
    // TemplateRules decides from the current text whether the new template's default URL should
    // overwrite it.
    if (_baseURLField && TemplateRules::templateReplacesBaseURL(_baseURLField->text(), templateID))
        _baseURLField->setText(SettingsViewController::defaultBaseURLForTemplate(templateID));
    const QString format = SettingsViewController::formatForTemplate(templateID);
    // The format always follows the chosen template, so _applyFormat's choice is kept only when
    // its template agrees.
    if (format != _format)
        _format = format;
    reloadTable();
}

void ModelAddViewController::textFieldDidEndEditing(ui::TextField* field)
{
    if (field->tag() != BaseURLFieldTag)
        return;
    // The trimmed URL picks a template; for example, if it maps to a template other than
    // _template, that template is applied, which may also change the format.
    const QString derived = SettingsViewController::templateForBaseURL(field->text().trimmed());
    if (derived != _template)
        _applyTemplate(derived);
}

bool ModelAddViewController::textFieldShouldReturn(ui::TextField* field)
{
    // Returning only closes the keyboard; any base URL change is handled in
    // textFieldDidEndEditing.
    field->resignFirstResponder();
    return true;
}

void ModelAddViewController::_formatSegChanged(ui::SegmentedControl* control)
{
    const int index = control->selectedSegmentIndex();
    // A BaseURL still being edited re-derives its template first, so that the choice made now stands.
    endEditing();
    // Segment 1 is anthropic and segment 2 is ollama; segment 0, or any other index, is openai.
    _applyFormat(QString::fromLatin1(index == 1 ? ProviderFormatAnthropic : index == 2 ? ProviderFormatOllama : ProviderFormatOpenAI));
}

void ModelAddViewController::_kindSegChanged(ui::SegmentedControl* control)
{
    // Segment 1 is image, and anything else is chat.
    const bool image = control->selectedSegmentIndex() == 1;
    endEditing();
    if (image) {
        _modelKind = QStringLiteral("image");
        // Image mode supports only the OpenAI format, so switching to it forces that format, which
        // can also change the template.
        if (_format != QLatin1String(ProviderFormatOpenAI))
            _applyFormat(QString::fromLatin1(ProviderFormatOpenAI));
    } else {
        _modelKind = QStringLiteral("chat");
    }
    // Every pending model is moved to the new kind; for example, two chat models both become image
    // models when image is chosen.
    for (QVariant& model : _models) {
        QVariantMap changed = model.toMap();
        changed.insert(QStringLiteral("kind"), _modelKind);
        model = changed;
    }
    reloadTable();
}

void ModelAddViewController::_presentTemplateSheet()
{
    endEditing();
    QStringList titles;
    // The titles follow the order of templatesForFormat(_format), which clickedButtonAtIndex uses
    // again to turn a button index into a template.
    for (const QString& templateID : SettingsViewController::templatesForFormat(_format))
        titles.append(SettingsViewController::displayNameForTemplate(templateID));
    ModelProbe::showSheet(tr("选择模板"), this, titles, TemplateSheetTag, view());
}

void ModelAddViewController::clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex)
{
    // Button 0 selects nothing, so list entries start at button 1: button 2 picks the second
    // template or result.
    if (buttonIndex < 1)
        return;
    if (sheet->tag() == TemplateSheetTag) {
        const QStringList templates = SettingsViewController::templatesForFormat(_format);
        // The list is read again here; an index past its end is ignored.
        if (buttonIndex - 1 < templates.size())
            _applyTemplate(templates.at(buttonIndex - 1));
    } else if (sheet->tag() == QuickPickSheetTag) {
        if (buttonIndex - 1 < m_search.results.size())
            appendPendingModel(m_search.results.at(buttonIndex - 1));
    }
}

// ---- Table ---------------------------------------------------------------------------------------------

int ModelAddViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    switch (section) {
    // For example, with three pending models the models section has five rows: models 0 to 2, then
    // search at row 3 and manual add at row 4.
    case KindSection: return 1;
    case FormatSection:
    // Image mode hides the format and template sections by giving them no rows.
    case TemplateSection: return _isImageMode() ? 0 : 1;
    case ConnectionSection: return 2;
    case TestSection: return 1;
    case ModelsSection: return int(_models.size()) + 2;
    case SaveSection: return 1;
    default: return 0;
    }
}

std::optional<QString> ModelAddViewController::headerTitle(int section) const
{
    switch (section) {
    case KindSection: return tr("模型类型");
    // In image mode these sections have no header, so the height and view methods collapse them.
    case FormatSection: return _isImageMode() ? std::nullopt : std::optional<QString>(tr("提供商格式"));
    case TemplateSection: return _isImageMode() ? std::nullopt : std::optional<QString>(tr("提供商模板"));
    case ConnectionSection: return tr("连接");
    case ModelsSection: return tr("模型");
    // Sections without a title get an empty string rather than none, so they still go through the
    // theme's header height and view.
    default: return QStringLiteral("");
    }
}

std::optional<QString> ModelAddViewController::footerTitle(int section) const
{
    switch (section) {
    case KindSection:
        return _isImageMode() ? tr("暂支持 OpenAI 协议（/v1/images/generations）") : tr("聊天模型走对话接口；切到生图则只支持 OpenAI 协议。");
    case FormatSection:
        if (_isImageMode())
            return std::nullopt;
        return tr("openai=/v1/chat/completions; anthropic=/v1/messages; ollama 原生 /api/chat (本轮按 openai 兼容)。");
    case TemplateSection:
        if (_isImageMode())
            return std::nullopt;
        return tr("模板仅预设 baseURL，不会自动改 format。选自定义可手动填任意 URL。");
    case ConnectionSection: return tr("留空 API Key 沿用全局 Key；BaseURL 选模板后自动填，可手动改。");
    case ModelsSection: return tr("搜索 → action sheet → 选模型加入；手动添加 → 输入框输入模型 ID。点行可切换生图/对话类型。");
    default: return QStringLiteral("");
    }
}

std::optional<QString> ModelAddViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    return headerTitle(section);
}

std::optional<QString> ModelAddViewController::titleForFooterInSection(ui::TableView*, int section)
{
    return footerTitle(section);
}

std::optional<GroupedTableScreen::TextRow> ModelAddViewController::actionRow(int section, int row) const
{
    using Row = GroupedTableScreen::TextRow;
    switch (section) {
    case TestSection: return Row { tr("测试连接 (GET /v1/models)"), ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(16)) };
    case SaveSection: return Row { tr("保存（设为当前对话模型）"), ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(17)) };
    case ModelsSection:
        // Rows that show pending models are not action rows.
        if (row < _models.size())
            return std::nullopt;
        // The row just after the last model searches; the row after that adds a model by hand.
        return Row { row == _models.size() ? tr("搜索模型 (/v1/models → 加入)") : tr("+ 手动添加模型 (输入 ID)"),
            ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)), ui::TableViewCellAccessoryType::DisclosureIndicator };
    default: return std::nullopt;
    }
}

std::optional<double> ModelAddViewController::heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    if (const auto action = actionRow(path.section, path.row))
        return GroupedTableScreen::textRowHeight(tableView, *action);
    return std::nullopt;
}

std::optional<double> ModelAddViewController::heightForHeaderInSection(ui::TableView*, int section)
{
    const std::optional<QString> title = headerTitle(section);
    if (!title)
        return 0.01;
    return iOS6Theme::groupedSectionHeaderHeightForTitle(*title);
}

std::optional<double> ModelAddViewController::heightForFooterInSection(ui::TableView* tableView, int section)
{
    const std::optional<QString> title = footerTitle(section);
    if (!title)
        return 0.01;
    return iOS6Theme::groupedSectionFooterHeightForTitle(*title, tableView->bounds().width());
}

std::unique_ptr<ui::View> ModelAddViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    const std::optional<QString> title = headerTitle(section);
    return title ? iOS6Theme::groupedSectionHeaderViewWithTitle(*title, tableView->bounds().width()) : nullptr;
}

std::unique_ptr<ui::View> ModelAddViewController::viewForFooterInSection(ui::TableView* tableView, int section)
{
    const std::optional<QString> title = footerTitle(section);
    return title ? iOS6Theme::groupedSectionFooterViewWithTitle(*title, tableView->bounds().width()) : nullptr;
}

std::unique_ptr<ui::TableViewCell> ModelAddViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(ModelFormCellIdentifier);
    ui::View* content = cell->contentView();
    const QList<ui::View*> subviews = content->subviews();
    // The list is copied first, because removing subviews changes the content view's list during
    // the loop.
    for (ui::View* subview : subviews) {
        // The cell's own text label stays and is reset below.
        if (subview == cell->textLabel())
            continue;
        subview->removeFromSuperview();
        // The form's two fields outlive their rows; everything else is rebuilt.
        if (subview != _baseURLField && subview != _apiKeyField)
            subview->deleteLater();
    }
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    content->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    ui::Label* textLabel = cell->textLabel();
    textLabel->setBackgroundColor(ui::Color::clear());
    textLabel->setOpaque(false);
    // The label is reset to a single left-aligned empty line, and the cell to no accessory and no
    // selection, so nothing carries over from a previous row.
    textLabel->setText(QString());
    textLabel->setNumberOfLines(1);
    textLabel->setTextAlignment(ui::TextAlignment::Left);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const double width = content->bounds().width();
    const ui::Font rowFont = ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15));

    // An action's row: its text in the accent colour, selectable.
    auto actionRowCell = [&](bool centred) {
        // Only called for rows where actionRow returns a value, so the dereference holds.
        GroupedTableScreen::showTextRow(cell.get(), *actionRow(path.section, path.row));
        textLabel->setTextColor(iOS6Theme::tintColor());
        if (centred)
            textLabel->setTextAlignment(ui::TextAlignment::Center);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    };
    auto segmented = [&](const QStringList& items, int selected, void (ModelAddViewController::*action)(ui::SegmentedControl*)) {
        auto control = std::make_unique<ui::SegmentedControl>(items, QRectF(12, 7, width - 24, 30));
        control->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
        control->setAutoresizingMask(ui::FlexibleWidth);
        control->setSelectedSegmentIndex(selected);
        ui::SegmentedControl* made = content->addSubview(std::move(control));
        // The control is owned by the content view, and the raw pointer is captured so the handler
        // can pass it to the chosen member function.
        made->addAction(ui::ControlEvent::ValueChanged, [this, made, action] { (this->*action)(made); });
    };

    switch (path.section) {
    case KindSection:
        // The selected segment comes from _modelKind, so it stays correct across reloads.
        segmented({ tr("聊天"), tr("生图") }, _isImageMode() ? 1 : 0, &ModelAddViewController::_kindSegChanged);
        break;
    case FormatSection:
        segmented({ QStringLiteral("openai"), QStringLiteral("anthropic"), QStringLiteral("ollama") },
            _format == QLatin1String(ProviderFormatAnthropic) ? 1 : _format == QLatin1String(ProviderFormatOllama) ? 2 : 0,
            &ModelAddViewController::_formatSegChanged);
        break;
    case TemplateSection: {
        textLabel->setText(tr("模板"));
        textLabel->setFont(rowFont);
        textLabel->setTextColor(iOS6Theme::textColor());
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        auto name = rowLabel(QRectF(100, 0, width - 134, 44), SettingsViewController::displayNameForTemplate(_template), rowFont,
            iOS6Theme::secondaryTextColor());
        name->setTextAlignment(ui::TextAlignment::Right);
        name->setAutoresizingMask(ui::FlexibleWidth);
        content->addSubview(std::move(name));
        break;
    }
    case ConnectionSection: {
        auto caption = rowLabel(QRectF(12, 0, 84, 44), path.row == 0 ? QStringLiteral("BaseURL") : QStringLiteral("API Key"), rowFont,
            iOS6Theme::textColor());
        caption->setAdjustsFontSizeToFitWidth(true);
        caption->setMinimumScaleFactor(0.7);
        caption->setAutoresizingMask(ui::FlexibleRightMargin);
        content->addSubview(std::move(caption));
        // The same field object is reused; it is detached from its old cell above and added to
        // this one.
        ui::TextField* field = path.row == 0 ? _makeBaseURLField() : _makeAPIKeyField();
        if (path.row == 0) {
            const QString placeholder = SettingsViewController::defaultBaseURLForTemplate(_template);
            // The placeholder shows the template's default URL, or a sample URL when the template
            // has none.
            field->setPlaceholder(placeholder.isEmpty() ? QStringLiteral("https://api.example.com/v1") : placeholder);
        } else {
            field->setPlaceholder(tr("留空沿用全局 Key"));
        }
        field->setFrame(QRectF(100, 7, width - 112, 30));
        // Hands the field to the content view, which owns it from now on; at the next rebuild it
        // is detached again but not deleted.
        content->addSubview(std::unique_ptr<ui::TextField>(field));
        break;
    }
    case TestSection:
    case SaveSection:
        actionRowCell(true);
        break;
    case ModelsSection:
        if (path.row < _models.size()) {
            const QVariantMap model = _models.at(path.row).toMap();
            const QVariant id = model.value(QStringLiteral("id"));
            // A model without an id is shown as "?".
            textLabel->setText(id.isValid() ? id.toString() : QStringLiteral("?"));
            textLabel->setFont(rowFont);
            textLabel->setTextColor(iOS6Theme::textColor());
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
            if (model.value(QStringLiteral("kind")).toString() == QLatin1String("image")) {
                // Image models get a small badge at the right edge, pinned there by the flexible
                // left margin.
                auto badge = rowLabel(QRectF(width - 52, 13, 40, 18), tr("生图"), ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(10)),
                    iOS6Theme::textColorOnFill());
                badge->setBackgroundColor(iOS6Theme::tintColor());
                badge->setTextAlignment(ui::TextAlignment::Center);
                badge->setCornerRadius(4);
                badge->setClipsToBounds(true);
                badge->setAutoresizingMask(ui::FlexibleLeftMargin);
                content->addSubview(std::move(badge));
            }
        } else {
            actionRowCell(false);
        }
        break;
    default:
        break;
    }
    return cell;
}

void ModelAddViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    tableView->deselectRowAtIndexPath(path, true);
    switch (path.section) {
    case TemplateSection:
        _presentTemplateSheet();
        break;
    case TestSection:
        _testConnection();
        break;
    case ModelsSection:
        if (path.row < _models.size()) {
            QVariantMap model = _models.at(path.row).toMap();
            // A tap switches a model between image and chat; any kind other than image becomes
            // image.
            model.insert(QStringLiteral("kind"),
                model.value(QStringLiteral("kind")).toString() == QLatin1String("image") ? QStringLiteral("chat") : QStringLiteral("image"));
            _models[path.row] = model;
            reloadTable();
        } else if (path.row == _models.size()) {
            _searchModels();
        } else {
            // The cancel button is index 0 and the add button index 1, which is what
            // clickedButtonAtIndex checks for this tag.
            auto alert = std::make_unique<ui::AlertView>(tr("添加模型"), tr("输入模型 ID（如 deepseek-chat）："), this, tr("取消"),
                QStringList { tr("添加") });
            alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
            alert->setTag(ManualAddAlertTag);
            ui::AlertView::show(std::move(alert));
        }
        break;
    case SaveSection:
        _saveTapped();
        break;
    default:
        break;
    }
}

std::optional<bool> ModelAddViewController::canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    // Only rows that show pending models can be deleted; action rows cannot.
    return path.section == ModelsSection && path.row < _models.size();
}

void ModelAddViewController::commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath& path)
{
    // Ignores other editing styles, other sections and out-of-range rows, so a stale path cannot
    // remove the wrong entry.
    if (style != ui::TableViewCellEditingStyle::Delete || path.section != ModelsSection || path.row < 0 || path.row >= _models.size())
        return;
    _models.removeAt(path.row);
    reloadTable();
}

bool ModelAddViewController::appendPendingModel(const QString& text)
{
    const QString modelID = text.trimmed();
    // For example, " deepseek-chat " becomes "deepseek-chat"; blank input is rejected.
    if (modelID.isEmpty())
        return false;
    for (const QVariant& model : std::as_const(_models)) {
        // IDs must match exactly after trimming; a duplicate is not added and the call returns
        // false.
        if (model.toMap().value(QStringLiteral("id")).toString() == modelID)
            return false;
    }
    _models.append(pendingModel(modelID, _isImageMode() ? QStringLiteral("image") : QStringLiteral("chat")));
    reloadTable();
    return true;
}

void ModelAddViewController::clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex)
{
    if (alert->tag() == SearchAlertTag) {
        // Any button on the search alert counts as cancelling the search.
        m_search.cancelled = true;
        return;
    }
    if (alert->tag() == ManualAddAlertTag && buttonIndex == 1) {
        if (QLineEdit* input = alert->textFieldAtIndex(0))
            appendPendingModel(input->text());
    }
}

void ModelAddViewController::alertViewCancel(ui::AlertView* alert)
{
    if (alert->tag() == SearchAlertTag)
        m_search.cancelled = true;
}

// ---- Probes --------------------------------------------------------------------------------------------

void ModelAddViewController::endEditing()
{
    for (ui::TextField* field : { _baseURLField.data(), _apiKeyField.data() }) {
        // Resigning the base URL field ends its editing, which runs textFieldDidEndEditing before
        // the caller reads the form.
        if (field && field->isEditing())
            field->resignFirstResponder();
    }
}

std::optional<ModelProbe::Connection> ModelAddViewController::gatherConnection()
{
    endEditing();
    // A missing field counts as empty text; if formConnection returns nothing, the caller skips
    // its probe.
    return ModelProbe::formConnection(_baseURLField ? _baseURLField->text() : QString(), _apiKeyField ? _apiKeyField->text() : QString(), _template);
}

void ModelAddViewController::_testConnection()
{
    if (const auto connection = gatherConnection())
        ModelProbe::runConnectionTest(*connection, this, QStringLiteral("ModelAdd"));
}

void ModelAddViewController::_searchModels()
{
    // The connection is read through a lambda, so the fields are read at the moment the search
    // asks for them; when results arrive, the quick-pick sheet is shown.
    ModelProbe::searchModels(&m_search, this, this, SearchAlertTag, QStringLiteral("ModelAdd"), [this] { return gatherConnection(); },
        [this] { _presentQuickPickSheet(); });
}

void ModelAddViewController::_presentQuickPickSheet()
{
    // An empty result list shows no sheet.
    if (m_search.results.isEmpty())
        return;
    ModelProbe::showSheet(tr("选模型 → 加入供应商"), this, m_search.results, QuickPickSheetTag, view());
}

// ---- Save ----------------------------------------------------------------------------------------------

void ModelAddViewController::_saveTapped()
{
    endEditing();
    QString baseURL = _baseURLField ? _baseURLField->text().trimmed() : QString();
    const QString apiKey = _apiKeyField ? _apiKeyField->text().trimmed() : QString();
    // The checks run in order: at least one model, then a base URL; each failure shows an alert
    // and leaves the form as it is.
    if (_models.isEmpty()) {
        showPlainAlert(tr("未添加任何模型"), tr("请至少添加一个模型（手动输入 ID 或点「搜索模型」从 /v1/models 拉取）。"));
        return;
    }
    // An empty URL falls back to the template's default; the custom template has no fallback, so
    // an empty custom URL is rejected below.
    if (baseURL.isEmpty() && _template != QLatin1String(ProviderTemplateCustom))
        baseURL = SettingsViewController::defaultBaseURLForTemplate(_template);
    if (baseURL.isEmpty()) {
        showPlainAlert(tr("缺少 BaseURL"), tr("自定义模板必须填写 BaseURL。"));
        return;
    }
    const QString providerID = ModelManagementViewController::newProviderUUID();
    const QVariantMap entry {
        { QStringLiteral("id"), providerID },
        { QStringLiteral("format"), _format },
        { QStringLiteral("template"), _template },
        { QStringLiteral("displayName"), SettingsViewController::displayNameForTemplate(_template) },
        { QStringLiteral("baseURL"), baseURL },
        { QStringLiteral("apiKey"), apiKey.isNull() ? QStringLiteral("") : apiKey },
        { QStringLiteral("collapsed"), false },
        { QStringLiteral("models"), _models },
    };
    QVariantList providers = ModelManagementViewController::savedProviders();
    // The new provider is added to the end of the saved list, and the whole list is written back.
    providers.append(entry);
    sys::Error error;
    if (!ModelManagementViewController::saveProviders(providers, &error)) {
        // Nothing was stored (the registry leaves list and keys as they were): the form stays for another try.
        Logger::sharedLogger().error(QStringLiteral("ModelAdd save FAIL - %1").arg(error.localizedDescription));
        showPlainAlert(tr("保存失败"), error.localizedDescription.isEmpty() ? tr("供应商未能保存，请重试。") : error.localizedDescription);
        return;
    }
    const QVariantMap first = _models.first().toMap();
    const QString firstID = first.value(QStringLiteral("id")).toString();
    // The first pending model becomes the current chat or image model, depending on its kind; an
    // empty id leaves the defaults untouched.
    if (!firstID.isEmpty()) {
        auto& defaults = sys::UserDefaults::standard();
        const bool image = first.value(QStringLiteral("kind")).toString() == QLatin1String("image");
        defaults.setString(sys::defaultsKey(image ? SettingsKeyImageGenModel : SettingsKeyModel), firstID);
        defaults.synchronize();
    }
    Logger::sharedLogger().info(QStringLiteral("ModelAdd saved provider id=%1 format=%2 template=%3 baseURL=%4 keyLen=%5 models=%6")
            .arg(providerID, _format, _template, ModelProbe::displayableURL(baseURL))
            .arg(apiKey.size())
            .arg(_models.size()));
    // The form closes only after a successful save.
    if (ui::NavigationController* navigation = navigationController())
        navigation->popViewController(true);
}
