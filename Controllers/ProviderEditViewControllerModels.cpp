// The provider editor's model list, the provider's own search and page-reading tools, and its probes.

#include "Controllers/ProviderEditViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/ModelProbe.h"
#include "Controllers/SettingsViewController.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"

#include <QLineEdit>

namespace {

// Passes the UTF-8 literal through sys::localized, so each label below is written once, as its
// source text.
QString text(const char* source)
{
    return sys::localized(QString::fromUtf8(source));
}

// Reads a model entry's "id" as a string. An entry that is not a map, or that has no id, yields an
// empty string, which the callers below treat as no model.
QString idOf(const QVariant& model)
{
    return model.toMap().value(QStringLiteral("id")).toString();
}

// One row of the tools section: its label, and either the switch's key or the field's key and traits.
struct ToolRow {
    const char* label;
    // Name passed through sys::defaultsKey to read the row's starting value from the provider
    // entry.
    const char* storeKey;
    // Set on the switch or field. For switches it is read back in _autonomousToggle to tell the
    // two apart.
    int tag;
    bool isSwitch;
    bool secure;
    const char* placeholder;
    // Which of the editor's field slots the row's text field fills. Switch rows have no field and
    // carry FieldSlotCount.
    ProviderEditViewController::FieldSlot slot;
};

// The array order is the section's row order, with each tool's switch first and then its URL and
// key fields. buildToolRow indexes it directly by row, so row 3 is the reading switch.
constexpr ToolRow ToolRows[] = {
    { "自主联网搜索", "autonomousWebSearch", ProviderEditViewController::WebSearchSwitchTag, true, false, "", ProviderEditViewController::FieldSlotCount },
    { "搜索 URL", "autonomousSearchURL", ProviderEditViewController::SearchURLFieldTag, false, false, "留空 = 自动推导", ProviderEditViewController::SearchURLSlot },
    { "搜索 Key", "autonomousSearchKey", ProviderEditViewController::SearchKeyFieldTag, false, true, "留空 = 沿用 Key", ProviderEditViewController::SearchKeySlot },
    { "自主URL读取", "autonomousURLRead", ProviderEditViewController::URLReadSwitchTag, true, false, "", ProviderEditViewController::FieldSlotCount },
    { "读取 URL", "autonomousFetchURL", ProviderEditViewController::FetchURLFieldTag, false, false, "留空 = 自动推导", ProviderEditViewController::FetchURLSlot },
    { "读取 Key", "autonomousFetchKey", ProviderEditViewController::FetchKeyFieldTag, false, true, "留空 = 沿用 Key", ProviderEditViewController::FetchKeySlot },
};

}

// ---- Models ---------------------------------------------------------------------------------------------

QVariantList ProviderEditViewController::models() const
{
    // The list lives inside the provider entry under "models"; a missing key gives an empty list.
    return m_entry.value(QStringLiteral("models")).toList();
}

void ProviderEditViewController::storeModels(const QVariantList& list)
{
    // Replaces the whole list in the in-memory entry only. Callers follow with _persistAndReload
    // to save and redraw.
    m_entry.insert(QStringLiteral("models"), list);
}

bool ProviderEditViewController::hasModel(const QString& modelID) const
{
    const QVariantList list = models();
    // Exact, case-sensitive comparison of ids.
    return std::any_of(list.cbegin(), list.cend(), [&](const QVariant& model) { return idOf(model) == modelID; });
}

bool ProviderEditViewController::appendChatModel(const QString& typed)
{
    // Surrounding spaces are dropped before the checks, so " deepseek-chat " and "deepseek-chat"
    // count as the same model.
    const QString modelID = typed.trimmed();
    // Returns false without touching the entry for an empty or already listed id, so the caller
    // can tell that nothing was added.
    if (modelID.isEmpty() || hasModel(modelID))
        return false;
    QVariantList list = models();
    // A manually typed model starts unstarred and as a chat model.
    list.append(QVariantMap { { QStringLiteral("id"), modelID }, { QStringLiteral("starred"), false }, { QStringLiteral("kind"), QStringLiteral("chat") } });
    storeModels(list);
    _persistAndReload();
    return true;
}

void ProviderEditViewController::buildModelRow(ui::TableViewCell* cell, int row)
{
    ui::View* content = cell->contentView();
    ui::Label* textLabel = cell->textLabel();
    const double width = content->bounds().width();
    const QVariantList list = models();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    textLabel->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
    // Rows that actionRow reports as actions are drawn as tinted text rows, and the model drawing
    // below is skipped for them.
    if (const auto action = actionRow(ModelsSection, row)) {
        GroupedTableScreen::showTextRow(cell, *action);
        textLabel->setTextColor(iOS6Theme::tintColor());
        return;
    }
    const QVariantMap model = list.at(row).toMap();
    const QVariant idValue = model.value(QStringLiteral("id"));
    // An entry without an id shows "?".
    textLabel->setText(idValue.isValid() ? idValue.toString() : QStringLiteral("?"));
    textLabel->setTextColor(iOS6Theme::textColor());

    const bool starred = model.value(QStringLiteral("starred")).toBool();
    // The star sits 48 points from the right edge. The flexible left margin keeps that distance
    // when the row resizes.
    auto star = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(width - 48, 7, 36, 30));
    star->setTitle(starred ? QStringLiteral("★") : QStringLiteral("☆"));
    star->setTitleColor(starred ? ui::Color::fromRGB(0.95, 0.7, 0.1) : iOS6Theme::secondaryTextColor());
    star->titleLabel()->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(20)));
    star->setAutoresizingMask(ui::FlexibleLeftMargin);
    ui::Button* starButton = content->addSubview(std::move(star));
    // The button carries no row index. _starTapped finds its row from the table at tap time, so a
    // reused cell still toggles the right model.
    starButton->addAction(ui::ControlEvent::TouchUpInside, [this, starButton] { _starTapped(starButton); });

    // Only entries whose kind is exactly "image" get the badge and are compared with the
    // image-generation default; every other kind is compared with the chat default.
    const bool image = model.value(QStringLiteral("kind")).toString() == QLatin1String("image");
    if (image) {
        // The badge sits just left of the star, at width - 94.
        auto badge = std::make_unique<ui::Label>(QRectF(width - 94, 13, 40, 18));
        badge->setText(text("生图"));
        badge->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(10)));
        badge->setTextColor(iOS6Theme::textColorOnFill());
        badge->setBackgroundColor(iOS6Theme::tintColor());
        badge->setTextAlignment(ui::TextAlignment::Center);
        badge->setCornerRadius(4);
        badge->setClipsToBounds(true);
        badge->setAutoresizingMask(ui::FlexibleLeftMargin);
        content->addSubview(std::move(badge));
    }
    const QString defaultID = sys::UserDefaults::standard().string(sys::defaultsKey(image ? SettingsKeyImageGenModel : SettingsKeyModel));
    // An absent default matches no row, so no checkmark is shown.
    if (!defaultID.isNull() && idValue.toString() == defaultID)
        cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
}

// Rows map as follows: one per model, then one manual-entry row at index list.size(), and anything
// beyond that runs a model search. For example, with 3 models, row 3 opens the add alert and row 4
// searches.
void ProviderEditViewController::modelRowTapped(int row)
{
    const QVariantList list = models();
    if (row < list.size()) {
        const QString modelID = idOf(list.at(row));
        // An entry without an id cannot be made active.
        if (modelID.isEmpty())
            return;
        ModelManagementViewController::setActiveModel(modelID);
        reloadTable();
    } else if (row == list.size()) {
        auto alert = std::make_unique<ui::AlertView>(text("添加模型"), text("输入模型 ID（如 deepseek-chat）："), this, text("取消"),
            QStringList { text("添加") });
        alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
        // The tag lets the alert's answer be told apart from the delete confirmation.
        alert->setTag(ManualAddAlertTag);
        ui::AlertView::show(std::move(alert));
    } else {
        _searchModels();
    }
}

void ProviderEditViewController::_starTapped(ui::Button* button)
{
    ui::TableViewCell* cell = nullptr;
    // Walks up from the button until a table cell is found, because the star is nested inside the
    // cell's content view.
    for (QWidget* widget = button->parentWidget(); widget && !cell; widget = widget->parentWidget())
        cell = qobject_cast<ui::TableViewCell*>(widget);
    if (!cell || !m_tableView)
        return;
    const std::optional<ui::IndexPath> path = m_tableView->indexPathForCell(cell);
    QVariantList list = models();
    // Gives up when the cell is no longer in the table or its row lies outside the model list, for
    // example after the list shrank under it.
    if (!path || path->section != ModelsSection || path->row < 0 || path->row >= list.size())
        return;
    const QString modelID = idOf(list.at(path->row));
    if (modelID.isEmpty())
        return;
    // Only the first entry with that id is toggled. It is rewritten in the copied list, which is
    // then stored whole.
    for (QVariant& model : list) {
        if (idOf(model) != modelID)
            continue;
        QVariantMap toggled = model.toMap();
        toggled.insert(QStringLiteral("starred"), !toggled.value(QStringLiteral("starred")).toBool());
        model = toggled;
        break;
    }
    storeModels(list);
    _persistAndReload();
}

std::optional<bool> ProviderEditViewController::canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    // Only rows that hold models can be swiped; the action rows after them cannot.
    return path.section == ModelsSection && path.row >= 0 && path.row < models().size();
}

void ProviderEditViewController::commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath& path)
{
    const QVariantList list = models();
    // Anything other than a delete on a model row is ignored.
    if (style != ui::TableViewCellEditingStyle::Delete || path.section != ModelsSection || path.row < 0 || path.row >= list.size())
        return;
    const QString modelID = idOf(list.at(path.row));
    if (modelID.isEmpty())
        return;
    auto alert = std::make_unique<ui::AlertView>(text("删除模型?"),
        QStringLiteral("%1 \"%2\"").arg(text("确定从该供应商下删除"), modelID), this, text("取消"), QStringList { text("删除") });
    alert->setTag(DeleteModelAlertTag);
    // The id is remembered because the alert answers later; deleteMarkedModel reads it once the
    // deletion is confirmed.
    setPendingDeleteModelID(modelID);
    ui::AlertView::show(std::move(alert));
}

void ProviderEditViewController::deleteMarkedModel()
{
    // Works on the id marked by commitEditingStyle. When none is marked, nothing is removed.
    const QString modelID = m_pendingDeleteModelID;
    if (!modelID.isEmpty()) {
        QVariantList list = models();
        // Removes every entry with that id, so duplicates go too.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const QVariant& model) { return idOf(model) == modelID; }), list.end());
        storeModels(list);
        auto& defaults = sys::UserDefaults::standard();
        // A chat or image default that named the deleted model is cleared, so neither default
        // points at a model this provider no longer lists.
        for (const char* name : { SettingsKeyModel, SettingsKeyImageGenModel }) {
            if (defaults.string(sys::defaultsKey(name)) == modelID)
                defaults.removeObject(sys::defaultsKey(name));
        }
        defaults.synchronize();
        _persistAndReload();
    }
    // The mark is cleared in every case, so a later confirmation cannot act on it again.
    setPendingDeleteModelID(QString());
}

// ---- Provider-side tools ----------------------------------------------------------------------------------

void ProviderEditViewController::buildToolRow(ui::TableViewCell* cell, int row)
{
    // Rows outside the table leave the cell empty.
    if (row < 0 || row >= int(std::size(ToolRows)))
        return;
    const ToolRow& tool = ToolRows[row];
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    // Both switches and fields read their starting value from the provider entry, not from the
    // global defaults.
    const QString storeKey = sys::defaultsKey(tool.storeKey);
    if (tool.isSwitch) {
        ui::Label* textLabel = cell->textLabel();
        textLabel->setText(text(tool.label));
        textLabel->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
        textLabel->setTextColor(iOS6Theme::textColor());
        auto toggle = std::make_unique<ui::Switch>(QRectF(width - 91, 8, 79, 27));
        // Set without animation because the cell is still being built.
        toggle->setOn(m_entry.value(storeKey).toBool(), false);
        toggle->setTag(tool.tag);
        toggle->setAutoresizingMask(ui::FlexibleLeftMargin);
        ui::Switch* made = content->addSubview(std::move(toggle));
        // The switch is captured by pointer; the handler reads its tag and state when it fires.
        made->addAction(ui::ControlEvent::ValueChanged, [this, made] { _autonomousToggle(made); });
        return;
    }
    // Field rows draw their own 70-point caption instead of using the cell's label, which leaves
    // room for the field from x 86.
    auto caption = std::make_unique<ui::Label>(QRectF(12, 0, 70, 44));
    caption->setText(text(tool.label));
    caption->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(14)));
    caption->setTextColor(iOS6Theme::textColor());
    caption->setBackgroundColor(ui::Color::clear());
    caption->setAdjustsFontSizeToFitWidth(true);
    caption->setMinimumScaleFactor(0.7);
    caption->setAutoresizingMask(ui::FlexibleRightMargin);
    content->addSubview(std::move(caption));
    // Key fields get secure entry and the default keyboard; address fields get the URL keyboard.
    ui::TextField* field = _makeField(tool.slot, m_entry.value(storeKey).toString(), tool.secure,
        tool.secure ? ui::KeyboardType::Default : ui::KeyboardType::URL);
    field->setTag(tool.tag);
    field->setPlaceholder(text(tool.placeholder));
    field->setFrame(QRectF(86, 7, width - 98, 30));
    field->setAutoresizingMask(ui::FlexibleWidth);
    // Ownership of the field made by _makeField passes to the content view here.
    content->addSubview(std::unique_ptr<ui::TextField>(field));
}

void ProviderEditViewController::_autonomousToggle(ui::Switch* control)
{
    // Tags other than the two switch tags change nothing, but the entry is still persisted.
    if (control->tag() == WebSearchSwitchTag)
        m_entry.insert(QStringLiteral("autonomousWebSearch"), control->isOn());
    else if (control->tag() == URLReadSwitchTag)
        m_entry.insert(QStringLiteral("autonomousURLRead"), control->isOn());
    persist();
}

// ---- Connection test and model search ---------------------------------------------------------------------

std::optional<ModelProbe::Connection> ProviderEditViewController::gatherConnection()
{
    // Ends editing first, so a field being typed in commits its text before it is read.
    endEditing();
    ui::TextField* baseURLField = m_fields[BaseURLSlot];
    ui::TextField* apiKeyField = m_fields[APIKeySlot];
    // A field on screen wins over the stored entry, so an unsaved edit is used as typed.
    // formConnection also gets the current template and may return no connection; callers then do
    // nothing.
    return ModelProbe::formConnection(baseURLField ? baseURLField->text() : m_entry.value(QStringLiteral("baseURL")).toString(),
        apiKeyField ? apiKeyField->text() : m_entry.value(QStringLiteral("apiKey")).toString(), _currentTemplate());
}

void ProviderEditViewController::_testConnection()
{
    // When no connection can be formed, no test runs.
    if (const auto connection = gatherConnection())
        ModelProbe::runConnectionTest(*connection, this, QStringLiteral("ProvEdit"));
}

void ProviderEditViewController::_searchModels()
{
    // The search state lives in m_search. The connection is gathered only when the first lambda is
    // called, and the second lambda opens the pick sheet once results are in.
    ModelProbe::searchModels(&m_search, this, this, SearchAlertTag, QStringLiteral("ProvEdit"), [this] { return gatherConnection(); },
        [this] { _presentQuickPickSheet(); });
}

void ProviderEditViewController::_presentQuickPickSheet()
{
    // With no results there is nothing to pick, so no sheet opens.
    if (m_search.results.isEmpty())
        return;
    // The sheet is tagged QuickPickSheetTag so its answer can be recognized as a pick from these
    // results.
    ModelProbe::showSheet(text("选模型 → 加入供应商"), this, m_search.results, QuickPickSheetTag, view());
}
