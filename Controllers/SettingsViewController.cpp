/*
 * Builds the grouped settings table: eight logical sections, each drawn by its own row method into
 * a reused cell whose extra subviews are cleared first. Every control writes its value to the
 * preference store as soon as it changes. Text fields also write on every keystroke through
 * _persistField, which sends credential names to the credential store instead. Theme-affecting
 * changes post the theme notification, which this screen also observes in order to redraw. Action
 * sheets and the reset alert answer through tag-checked clickedButtonAtIndex overloads, and every
 * table callback first maps the displayed section to a logical one through
 * _logicalSectionForDisplayed.
 */
#include "Controllers/SettingsViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/GroupedTableScreen.h"
#include "Controllers/ModelManagementViewController.h"
#include "Services/Logger.h"
#include "sys/Dispatch.h"
#include "sys/Error.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/FirstResponder.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Stepper.h"
#include "ui/Switch.h"

#include <algorithm>
#include <cmath>

#ifndef VELMORA_VERSION
// Used only when the build does not define the version; versionText shows it in the About section.
#define VELMORA_VERSION "261018"
#endif
#ifndef VELMORA_BUILD_NUMBER
#define VELMORA_BUILD_NUMBER "5"
#endif

namespace {

// All rows share this one reuse identifier. cellForRowAtIndexPath clears each reused cell before a
// section method fills it.
const QString SettingsCellIdentifier = QStringLiteral("SettingsCell");

// Logical sections in their fixed order. The row-count table in numberOfRowsInSection is indexed
// by these values.
enum SettingsSection { ThemeSection, DirectSection, ModelSection, SearchSection, PromptSection, AdvancedSection, AboutSection, ResetSection };

// A boolean preference whose default is on reads as on while its key is absent.
bool boolDefaultingOn(const QString& name)
{
    auto& defaults = sys::UserDefaults::standard();
    // A key stored as false keeps reading false; only a missing key gives true.
    return defaults.contains(name) ? defaults.boolValue(name) : true;
}

void storeBool(const QString& name, bool value)
{
    // Writes and synchronizes at once, so a switch's state reaches the store before any
    // notification its handler posts.
    auto& defaults = sys::UserDefaults::standard();
    defaults.setBool(name, value);
    defaults.synchronize();
}

void postThemeChange()
{
    // Observers, including this screen through viewDidLoad, redraw on this notification.
    sys::NotificationCenter::defaultCenter().post(QString::fromLatin1(iOS6ThemeDidChangeNotification));
}

ui::Color systemGray()
{
    return ui::Color::fromRGB(0.5, 0.5, 0.5);
}

qint64 streamingIntervalFromStore()
{
    auto& defaults = sys::UserDefaults::standard();
    const QString name = sys::defaultsKey(SettingsKeyStreamingInterval);
    // A missing value reads as 300 ms, and anything stored is clamped to 160–1000; for example, a
    // stored 50 reads as 160 and 5000 as 1000.
    const qint64 stored = defaults.contains(name) ? defaults.integer(name) : 300;
    return std::clamp<qint64>(stored, 160, 1000);
}

ui::Font rowTitleFont()
{
    return ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15));
}

const QString VisionNote = QStringLiteral("AI 可自行获取网络图片并解析");

ui::Font visionNoteFont()
{
    return ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(11));
}

// The 自主视觉 row, W wide: its title over its note, both growing with the text, and the row's height.
struct VisionRowLayout {
    QRectF title;
    QRectF note;
    double rowHeight { 44 };
};

VisionRowLayout visionRowLayout(double width)
{
    const double titleHeight = GroupedTableScreen::heightAtTextSize(26, std::ceil(rowTitleFont().lineHeight()));
    // The note is as wide as the row less 24 points of margins and the 79-point switch, so it
    // never runs under the switch.
    const double noteWidth = width - 24 - 79;
    const double noteHeight
        = GroupedTableScreen::heightAtTextSize(14, GroupedTableScreen::wrappedHeight(VisionNote, noteWidth, visionNoteFont()));
    VisionRowLayout layout;
    layout.title = QRectF(12, 2, 96, titleHeight);
    // The note starts 2 points above the title's frame ends, inside the title's empty lower margin.
    layout.note = QRectF(12, titleHeight, noteWidth, noteHeight);
    // The row grows with the note: its height is the note's bottom plus 4, and never less than the
    // standard 44.
    layout.rowHeight = std::max(44.0, layout.note.bottom() + 4);
    return layout;
}

QString versionText()
{
    // Combines the version and build from the macros above.
    return QStringLiteral("v%1 (build %2, beta)").arg(QStringLiteral(VELMORA_VERSION), QStringLiteral(VELMORA_BUILD_NUMBER));
}

ui::Font aboutValueFont()
{
    return ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(13));
}

// The 版本 value, W wide: up to two lines, 30 points at the default size.
double versionValueHeight(double width)
{
    const ui::Font font = aboutValueFont();
    // The text wraps in the value column (width less 136) and is capped at two lines of the font
    // before heightAtTextSize scales it.
    const double wrapped = GroupedTableScreen::wrappedHeight(versionText(), width - 136, font);
    return GroupedTableScreen::heightAtTextSize(30, std::min(wrapped, 2 * std::ceil(font.lineHeight())));
}

// The keys a reset removes, in the order it removes them.
const QStringList& resetKeys()
{
    // Credential names in this list are cleared through setCredentialSetting during a reset; the
    // others are simply removed. The list is built once.
    static const QStringList keys = {
        sys::defaultsKey(SettingsKeyDarkMode), sys::defaultsKey(SettingsKeyFontSize), sys::defaultsKey(SettingsKeyUseTransit), sys::defaultsKey(SettingsKeyTransitURL),
        sys::defaultsKey(SettingsKeyProvider), sys::defaultsKey(SettingsKeyBaseURL), sys::defaultsKey(SettingsKeyAPIKey), sys::defaultsKey(SettingsKeyModel),
        sys::defaultsKey(SettingsKeyModelList), sys::defaultsKey(SettingsKeyTemperature), sys::defaultsKey(SettingsKeySystemPrompt),
        sys::defaultsKey(SettingsKeyWebSearchEnabled), sys::defaultsKey(SettingsKeyTavilyAPIKey), sys::defaultsKey(SettingsKeyTavilyMaxResults),
        sys::defaultsKey(SettingsKeyImageGenFeatureEnabled), sys::defaultsKey(SettingsKeyModelAutonomousWebSearch),
        sys::defaultsKey(SettingsKeyModelAutonomousURLReading), sys::defaultsKey(SettingsKeyEnableTimeTool), sys::defaultsKey(SettingsKeyEnableDeviceInfoTool),
        sys::defaultsKey(SettingsKeyEnableVisionTool), sys::defaultsKey(SettingsKeyShowSuggestions), QStringLiteral("transitWebSearch"),
    };
    return keys;
}

}

SettingsViewController::SettingsViewController()
{
    setTitle(sys::localized("设置"));
    // Only the relay flag and the provider are kept on the screen. Every other value is read fresh
    // from loadSettings when cells are built.
    const QVariantMap settings = loadSettings();
    m_useTransit = settings.value(QStringLiteral("useTransit")).toBool();
    m_provider = settings.value(QStringLiteral("provider")).toString();
}

SettingsViewController::~SettingsViewController()
{
    // Stops the theme observer and detaches the table and the fields from this controller, so
    // nothing that outlives it calls back into it.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
    // QPointer entries whose field is already gone are skipped.
    for (const QPointer<ui::TextField>& field : std::as_const(m_fields)) {
        if (field)
            field->setDelegate(nullptr);
    }
}

void SettingsViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // GroupedTableScreen installs the table with this controller as both data source and delegate.
    m_tableView = GroupedTableScreen::install(view(), this, this);
    // A width change reloads the table, because row frames and the vision and version row heights
    // depend on width.
    GroupedTableScreen::reloadWhenResized(m_tableView, GroupedTableScreen::ResizeReload::Width);
    m_tableView->registerCellClass(SettingsCellIdentifier, [] {
        auto cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, SettingsCellIdentifier);
        // Cells are unselectable by default; rows that act on taps set their own selection style.
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->contentView()->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
        return cell;
    });
    // The refresh button asks for the same reset confirmation as the reset row.
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Refresh, [this] { resetToDefaults(); }));
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void SettingsViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    _applyTheme();
    // Reloads on each appearance, so values changed on other screens show up.
    reloadTable();
}

void SettingsViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    // Ending the editing persists the field being edited.
    for (const QPointer<ui::TextField>& field : std::as_const(m_fields)) {
        // Only a field actually being edited is resigned; its end-of-editing callback then stores
        // its text.
        if (field && field->isEditing())
            field->resignFirstResponder();
    }
}

void SettingsViewController::_applyTheme()
{
    GroupedTableScreen::applyBackgrounds(view(), m_tableView);
}

void SettingsViewController::_themeChanged()
{
    _applyTheme();
    reloadTable();
}

void SettingsViewController::reloadTable()
{
    // Does nothing before viewDidLoad has created the table.
    if (m_tableView)
        m_tableView->reloadData();
}

// ---- Table ---------------------------------------------------------------------------------------------

int SettingsViewController::numberOfSectionsInTableView(ui::TableView*)
{
    // Always eight, one per logical section, including the untitled reset section.
    return 8;
}

int SettingsViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // Rows per logical section in SettingsSection order; for example, the search section has 7 and
    // the reset section 1. A displayed section that maps outside 0–7 has no rows.
    static const int rows[] = { 5, 2, 2, 7, 1, 4, 5, 1 };
    const int logical = _logicalSectionForDisplayed(section);
    return logical >= 0 && logical < 8 ? rows[logical] : 0;
}

QString SettingsViewController::headerTitle(int logical) const
{
    switch (logical) {
    case ThemeSection: return sys::localized("主题");
    case DirectSection: return sys::localized("API 设置");
    case ModelSection: return sys::localized("模型");
    case SearchSection: return sys::localized("搜索与工具");
    case PromptSection: return sys::localized("系统提示词");
    case AdvancedSection: return sys::localized("高级");
    case AboutSection: return sys::localized("关于");
    // The reset section has no header text.
    default: return QStringLiteral("");
    }
}

QString SettingsViewController::footerTitle(int logical) const
{
    switch (logical) {
    case DirectSection:
        return sys::localized("全局默认连接：模型条目未单独指定 BaseURL / API Key 时回退到这里。Anthropic 格式（a/）会自动改用 /v1/messages 协议。");
    case ModelSection:
        return sys::localized("对话模型与生图模型都在「模型管理」里添加、分组、切换和测试（支持 智谱 / DeepSeek / Kimi / OpenAI / Anthropic / Ollama）。");
    case SearchSection:
        return sys::localized("开关后 AI 自主决定是否调用 Tavily 搜索（tool_calls 模式）。结果数 1-8。");
    case AdvancedSection:
        return sys::localized("流式输出关闭后等 AI 全部回复完才显示。");
    default:
        // Sections without a footer get "", which the footer height and view helpers receive like
        // any other title.
        return QStringLiteral("");
    }
}

std::optional<QString> SettingsViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    return headerTitle(_logicalSectionForDisplayed(section));
}

std::optional<QString> SettingsViewController::titleForFooterInSection(ui::TableView*, int section)
{
    return footerTitle(_logicalSectionForDisplayed(section));
}

std::optional<double> SettingsViewController::heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    const int logical = _logicalSectionForDisplayed(path.section);
    const double width = GroupedTableScreen::rowContentWidth(tableView);
    // The version row grows by however much its value exceeds 30 points. At the default size
    // versionValueHeight gives 30 and the row is 54; a two-line value makes it taller.
    if (logical == AboutSection && path.row == 2)
        return 54.0 + versionValueHeight(width) - 30;
    // Row 6 of the search section is the vision row. Its height comes from the same layout that
    // places its title and note.
    if (logical == SearchSection && path.row == 6)
        return visionRowLayout(width).rowHeight;
    return 44.0;
}

std::optional<double> SettingsViewController::heightForHeaderInSection(ui::TableView*, int section)
{
    return iOS6Theme::groupedSectionHeaderHeightForTitle(headerTitle(_logicalSectionForDisplayed(section)));
}

std::optional<double> SettingsViewController::heightForFooterInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionFooterHeightForTitle(footerTitle(_logicalSectionForDisplayed(section)), tableView->bounds().width());
}

std::unique_ptr<ui::View> SettingsViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionHeaderViewWithTitle(headerTitle(_logicalSectionForDisplayed(section)), tableView->bounds().width());
}

std::unique_ptr<ui::View> SettingsViewController::viewForFooterInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionFooterViewWithTitle(footerTitle(_logicalSectionForDisplayed(section)), tableView->bounds().width());
}

std::unique_ptr<ui::TableViewCell> SettingsViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // Cells are reused, so every control a previous row added is taken out before this row is
    // built; only the cell's own text label stays.
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(SettingsCellIdentifier);
    ui::View* content = cell->contentView();
    for (ui::View* subview : content->subviews()) {
        if (subview == cell->textLabel())
            continue;
        // Resigning first lets the field's end-of-editing callback store its text before the field
        // disappears.
        if (auto* field = qobject_cast<ui::TextField*>(subview); field && field->isEditing())
            field->resignFirstResponder();
        // Later: the control that asked for this reload may still be inside its own event handler.
        subview->hide();
        subview->removeFromSuperview();
        subview->deleteLater();
    }
    // Every property a section method might change is reset to the plain row look before the
    // section draws.
    ui::Label* textLabel = cell->textLabel();
    textLabel->setText(QString());
    textLabel->setFont(rowTitleFont());
    textLabel->setTextColor(iOS6Theme::textColor());
    textLabel->setTextAlignment(ui::TextAlignment::Left);
    textLabel->setNumberOfLines(1);
    textLabel->setBackgroundColor(ui::Color::clear());
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    content->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());

    // Settings are loaded once per cell and passed to the section methods that need them.
    const QVariantMap settings = loadSettings();
    switch (_logicalSectionForDisplayed(path.section)) {
    case ThemeSection: _themeCellForRow(path.row, cell.get()); break;
    case DirectSection: _directCellForRow(path.row, cell.get(), settings); break;
    case ModelSection: _modelCellForRow(path.row, cell.get(), settings); break;
    case SearchSection: _webSearchCellForRow(path.row, cell.get(), settings); break;
    case PromptSection: _promptCell(cell.get(), settings); break;
    case AdvancedSection: _advancedCellForRow(path.row, cell.get(), settings); break;
    case AboutSection: _aboutCellForRow(path.row, cell.get()); break;
    case ResetSection: _resetCell(cell.get()); break;
    default: break;
    }
    return cell;
}

void SettingsViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // Only the reset row, any row of the model section, and advanced rows 2 and 3 react to a tap;
    // every other row is just deselected.
    const int logical = _logicalSectionForDisplayed(path.section);
    if (logical == ResetSection) {
        resetToDefaults();
    } else if (logical == ModelSection) {
        if (ui::NavigationController* navigation = navigationController())
            navigation->pushViewController(std::make_unique<ModelManagementViewController>(), true);
    } else if (logical == AdvancedSection && path.row == 2) {
        _exportConversations();
    } else if (logical == AdvancedSection && path.row == 3) {
        _importConversations();
    }
    tableView->deselectRowAtIndexPath(path, true);
}

// ---- Views ---------------------------------------------------------------------------------------------

std::unique_ptr<ui::Label> SettingsViewController::_labelWithText(const QString& text) const
{
    // Every row title is 96 points wide from x 12 and may shrink its font to 70%, which is why
    // value controls start at x 116.
    auto label = std::make_unique<ui::Label>(QRectF(12, 0, 96, 44));
    label->setText(text);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(rowTitleFont());
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.7);
    label->setNumberOfLines(1);
    label->setTextColor(iOS6Theme::textColor());
    label->setAutoresizingMask(ui::FlexibleRightMargin);
    return label;
}

std::unique_ptr<ui::TextField> SettingsViewController::_textFieldWithFrame(const QRectF& frame, const QString& name,
    const QString& placeholder, bool secure, ui::KeyboardType keyboardType)
{
    auto field = std::make_unique<ui::TextField>(frame);
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(14)));
    field->setPlaceholder(placeholder);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setKeyboardType(keyboardType);
    field->setSecureTextEntry(secure);
    field->setDelegate(this);
    field->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
    field->setTextColor(iOS6Theme::inputFieldTextColor());
    field->setKeyboardAppearance(iOS6Theme::isDarkMode() ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Default);
    field->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleLeftMargin);
    // The restoration identifier carries the preference name; _persistField reads it back to know
    // where the text goes.
    field->setRestorationIdentifier(name);
    ui::TextField* raw = field.get();
    // Stores on every keystroke, not only when editing ends.
    field->addAction(ui::ControlEvent::EditingChanged, [this, raw] { _persistField(raw); });
    // Registered by name so viewWillDisappear can end its editing and the destructor can detach
    // it.
    _registerField(raw, name);
    return field;
}

std::unique_ptr<ui::SegmentedControl> SettingsViewController::_themedSegmentedControlWithItems(const QStringList& items) const
{
    auto control = std::make_unique<ui::SegmentedControl>(items);
    // The flat look (iOS 7 or later) tints with the accent; the older glossy look uses the control
    // background colour.
    control->setTintColor(IsIOS7OrLater() ? iOS6Theme::tintColor() : iOS6Theme::controlBackgroundColor());
    ui::TextAttributes normal;
    normal.font = ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(13));
    normal.foregroundColor = iOS6Theme::textColor();
    control->setTitleTextAttributes(normal, ui::ControlState::Normal);
    ui::TextAttributes selected = normal;
    // The flat look fills the selected segment with the accent, the glossy one with its own deep blue.
    selected.foregroundColor = IsIOS7OrLater() ? iOS6Theme::textColorOnFill() : ui::Color::white();
    control->setTitleTextAttributes(selected, ui::ControlState::Selected);
    return control;
}

void SettingsViewController::_registerField(ui::TextField* field, const QString& name)
{
    // m_fields is cleared whenever new values are applied (provider change and reset), before the
    // reload builds fresh fields.
    m_fields.insert(name, field);
}

ui::Label* SettingsViewController::addSwitch(ui::TableViewCell* cell, const QString& labelText, bool on,
    void (SettingsViewController::*handler)(ui::Switch*))
{
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    ui::Label* label = content->addSubview(_labelWithText(labelText));
    auto control = std::make_unique<ui::Switch>(QRectF(0, 0, 79, 27));
    // The 79 by 27 switch sits 12 points from the right edge, centred in the 44-point row: (44 -
    // 27) / 2 = 8.5.
    control->setFrame(QRectF(width - 79 - 12, 8.5, 79, 27));
    control->setAutoresizingMask(ui::FlexibleLeftMargin);
    control->setOn(on);
    ui::Switch* raw = control.get();
    // The handler is a member pointer, so each row names its own toggle method while sharing this
    // layout.
    control->addAction(ui::ControlEvent::ValueChanged, [this, raw, handler] { (this->*handler)(raw); });
    content->addSubview(std::move(control));
    // The title is fitted to the room left beside the switch.
    GroupedTableScreen::fitRowTitle(label, content);
    // Returned so a caller, as the vision row does, can move the title.
    return label;
}

// ---- Rows ----------------------------------------------------------------------------------------------

ui::TableViewCell* SettingsViewController::_themeCellForRow(int row, ui::TableViewCell* cell)
{
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    auto& defaults = sys::UserDefaults::standard();
    switch (row) {
    case 0:
        addSwitch(cell, sys::localized("深色模式"), iOS6Theme::isDarkMode(), &SettingsViewController::_darkModeToggle);
        break;
    case 1: {
        content->addSubview(_labelWithText(sys::localized("字号")));
        auto control = _themedSegmentedControlWithItems({ QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"),
            QStringLiteral("XL"), QStringLiteral("XXL") });
        control->setFrame(QRectF(width - 165 - 12, 7, 165, 30));
        control->setAutoresizingMask(ui::FlexibleLeftMargin);
        // The segment index is the stored font-size index directly: S is 0, M is 1, up to XXL at
        // 4.
        control->setSelectedSegmentIndex(iOS6Theme::fontSize());
        ui::SegmentedControl* raw = control.get();
        control->addAction(ui::ControlEvent::ValueChanged, [this, raw] { _fontSizeChanged(raw); });
        content->addSubview(std::move(control));
        break;
    }
    case 2: {
        content->addSubview(_labelWithText(sys::localized("图片压缩")));
        auto control = _themedSegmentedControlWithItems({ sys::localized("原图"), QStringLiteral("1024"), QStringLiteral("2048") });
        // Narrower where the row is, so the control leaves the title beside it readable.
        const double controlWidth = std::min(230.0, width - 12 - 108);
        // In a 300-point content view the width is min(230, 300 - 120) = 180, so the control spans
        // x 108 to 288.
        control->setFrame(QRectF(width - controlWidth - 12, 7, controlWidth, 30));
        control->setAutoresizingMask(ui::FlexibleLeftMargin);
        const QString name = sys::defaultsKey(SettingsKeyImageMaxDim);
        // A missing value is written as 1024 the first time the row is drawn, so the control and
        // the store agree from then on.
        if (!defaults.contains(name)) {
            defaults.setInteger(name, 1024);
            defaults.synchronize();
        }
        const qint64 stored = defaults.integer(name);
        // 0 means the original size. Any value above 1024 selects 2048, and every other value
        // selects 1024; for example, a stored 1500 shows as 2048 and 512 as 1024.
        control->setSelectedSegmentIndex(stored == 0 ? 0 : stored > 1024 ? 2 : 1);
        ui::SegmentedControl* raw = control.get();
        control->addAction(ui::ControlEvent::ValueChanged, [this, raw] { _imageCompressionChanged(raw); });
        content->addSubview(std::move(control));
        break;
    }
    case 3:
        addSwitch(cell, sys::localized("显示建议"), boolDefaultingOn(sys::defaultsKey(SettingsKeyShowSuggestions)), &SettingsViewController::_showSuggestionsToggle);
        break;
    case 4: {
        content->addSubview(_labelWithText(sys::localized("主题色")));
        auto button = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(width - 140 - 12, 7, 140, 30));
        // Shows the current accent name; tapping opens the picker sheet.
        button->setTitle(iOS6Theme::accentColorName(iOS6Theme::accentColorIndex()));
        button->setTitleColor(iOS6Theme::tintColor());
        button->titleLabel()->setFont(ui::Font::systemFont(14));
        button->setAutoresizingMask(ui::FlexibleLeftMargin);
        button->addAction(ui::ControlEvent::TouchUpInside, [this] { _accentColorPick(); });
        content->addSubview(std::move(button));
        break;
    }
    default:
        break;
    }
    return cell;
}

ui::TableViewCell* SettingsViewController::_directCellForRow(int row, ui::TableViewCell* cell, const QVariantMap& settings)
{
    ui::View* content = cell->contentView();
    // Fields start after the 96-point title and its margins, and end 20 points before the right
    // edge.
    const QRectF frame(116, 7, content->bounds().width() - 136, 30);
    if (row == 0) {
        content->addSubview(_labelWithText(QStringLiteral("Base URL")));
        // The field's name is the Base URL preference key, so _persistField stores its text there.
        auto field = _textFieldWithFrame(frame, sys::defaultsKey(SettingsKeyBaseURL), defaultBaseURLForProvider(sys::defaultsKey(ProviderIDOpenAI)), false,
            ui::KeyboardType::URL);
        field->setText(settings.value(sys::defaultsKey(SettingsKeyBaseURL)).toString());
        content->addSubview(std::move(field));
    } else if (row == 1) {
        content->addSubview(_labelWithText(QStringLiteral("API Key")));
        // If isCredentialSetting accepts this name, _persistField stores the text in the
        // credential store instead of the preferences.
        auto field = _textFieldWithFrame(frame, sys::defaultsKey(SettingsKeyAPIKey), QStringLiteral("sk-..."), true, ui::KeyboardType::Default);
        field->setText(settings.value(sys::defaultsKey(SettingsKeyAPIKey)).toString());
        content->addSubview(std::move(field));
    }
    return cell;
}

ui::TableViewCell* SettingsViewController::_modelCellForRow(int row, ui::TableViewCell* cell, const QVariantMap&)
{
    // Row 0 is drawn as a tappable link, and didSelectRowAtIndexPath pushes the model management
    // screen for it.
    if (row == 0) {
        cell->textLabel()->setText(sys::localized("模型管理…"));
        cell->textLabel()->setTextColor(iOS6Theme::tintColor());
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    } else if (row == 1) {
        // The image generation switch reads as on until it is first stored.
        addSwitch(cell, sys::localized("生图功能（beta）"), boolDefaultingOn(sys::defaultsKey(SettingsKeyImageGenFeatureEnabled)),
            &SettingsViewController::_imageGenFeatureToggle);
    }
    return cell;
}

ui::TableViewCell* SettingsViewController::_webSearchCellForRow(int row, ui::TableViewCell* cell, const QVariantMap& settings)
{
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    auto& defaults = sys::UserDefaults::standard();
    switch (row) {
    case 0:
        // Unlike the tools below, web search takes its bool from loadSettings, with no default-on
        // rule here.
        addSwitch(cell, sys::localized("启用"), settings.value(sys::defaultsKey(SettingsKeyWebSearchEnabled)).toBool(), &SettingsViewController::_webSearchToggle);
        break;
    case 1: {
        content->addSubview(_labelWithText(QStringLiteral("Tavily Key")));
        auto field = _textFieldWithFrame(QRectF(116, 7, width - 136, 30), sys::defaultsKey(SettingsKeyTavilyAPIKey), QStringLiteral("tvly-..."), true,
            ui::KeyboardType::Default);
        field->setText(settings.value(sys::defaultsKey(SettingsKeyTavilyAPIKey)).toString());
        content->addSubview(std::move(field));
        break;
    }
    case 2: {
        content->addSubview(_labelWithText(sys::localized("结果数")));
        const int count = settings.value(sys::defaultsKey(SettingsKeyTavilyMaxResults)).toInt();
        // Limited to 1–8 in steps of 1, matching the footer text.
        auto stepper = std::make_unique<ui::Stepper>(QRectF(0, 0, 94, 29));
        stepper->setMinimumValue(1);
        stepper->setMaximumValue(8);
        stepper->setStepValue(1);
        stepper->setValue(count);
        stepper->setTintColor(iOS6Theme::tintColor());
        ui::Stepper* raw = stepper.get();
        stepper->addAction(ui::ControlEvent::ValueChanged, [this, raw] { _tavilyMaxChanged(raw); });
        double leftEdge = 0;
        // The flat look shows the stepper bare; the older look sets it in a rounded, bordered 102
        // by 31 frame. In both cases leftEdge records the left side of what is shown, so the count
        // label can sit 8 points to its left.
        if (IsIOS7OrLater()) {
            stepper->setFrame(QRectF(width - 94 - 12, 7.5, 94, 29));
            stepper->setAutoresizingMask(ui::FlexibleLeftMargin);
            leftEdge = width - 94 - 12;
            content->addSubview(std::move(stepper));
        } else {
            auto frameView = std::make_unique<ui::View>(QRectF(width - 102 - 12, 6.5, 102, 31));
            frameView->setBackgroundColor(iOS6Theme::controlBackgroundColor());
            frameView->setCornerRadius(6);
            frameView->setBorderWidth(1);
            frameView->setBorderColor(iOS6Theme::hairlineColor());
            frameView->setClipsToBounds(true);
            frameView->setAutoresizingMask(ui::FlexibleLeftMargin);
            stepper->setFrame(QRectF(4, 1, 94, 29));
            frameView->addSubview(std::move(stepper));
            leftEdge = width - 102 - 12;
            content->addSubview(std::move(frameView));
        }
        auto label = std::make_unique<ui::Label>();
        label->setTag(ValueLabelTag);
        label->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(16)));
        label->setTextColor(iOS6Theme::textColor());
        label->setBackgroundColor(ui::Color::clear());
        label->setTextAlignment(ui::TextAlignment::Right);
        label->setText(QString::asprintf("%d", count));
        const QSizeF size = label->sizeThatFits(200);
        // Sized to its text and centred vertically in the 44-point row. The ValueLabelTag lets
        // _tavilyMaxChanged find and update it.
        label->setFrame(QRectF(leftEdge - 8 - size.width(), (44 - size.height()) / 2, size.width(), size.height()));
        label->setAutoresizingMask(ui::FlexibleLeftMargin);
        content->addSubview(std::move(label));
        break;
    }
    case 3:
        addSwitch(cell, sys::localized("获取时间工具"), boolDefaultingOn(sys::defaultsKey(SettingsKeyEnableTimeTool)), &SettingsViewController::_enableTimeToolToggle);
        break;
    case 4:
        addSwitch(cell, sys::localized("获取设备信息工具"), boolDefaultingOn(sys::defaultsKey(SettingsKeyEnableDeviceInfoTool)),
            &SettingsViewController::_enableDeviceInfoToolToggle);
        break;
    case 5:
        // This switch uses the literal key "showToolCalls" rather than a defaultsKey name.
        addSwitch(cell, sys::localized("显示工具调用"), boolDefaultingOn(QStringLiteral("showToolCalls")), &SettingsViewController::_showToolCallsToggle);
        break;
    case 6: {
        // Unlike the other tools, vision reads the stored bool directly and is off while its key
        // is absent.
        ui::Label* title = addSwitch(cell, sys::localized("自主视觉 (beta)"), defaults.boolValue(sys::defaultsKey(SettingsKeyEnableVisionTool)),
            &SettingsViewController::_enableVisionToolToggle);
        // The title rides above its note instead of through it.
        const VisionRowLayout layout = visionRowLayout(width);
        // Moves the title into the upper part of the taller row and refits it there.
        title->setFrame(layout.title);
        GroupedTableScreen::fitRowTitle(title, content);
        auto note = std::make_unique<ui::Label>(layout.note);
        note->setText(VisionNote);
        note->setFont(visionNoteFont());
        note->setTextColor(iOS6Theme::secondaryTextColor());
        note->setBackgroundColor(ui::Color::clear());
        // Unlimited lines, so the note wraps to the height the layout measured.
        note->setNumberOfLines(0);
        note->setAutoresizingMask(ui::FlexibleWidth);
        content->addSubview(std::move(note));
        break;
    }
    default:
        break;
    }
    return cell;
}

ui::TableViewCell* SettingsViewController::_promptCell(ui::TableViewCell* cell, const QVariantMap& settings)
{
    ui::View* content = cell->contentView();
    content->addSubview(_labelWithText(QStringLiteral("Prompt")));
    auto field = _textFieldWithFrame(QRectF(116, 7, content->bounds().width() - 136, 30), sys::defaultsKey(SettingsKeySystemPrompt),
        QStringLiteral("You are a helpful assistant."), false, ui::KeyboardType::Default);
    // An empty value shows the placeholder; _persistField stores whatever is typed, including an
    // empty text.
    field->setText(settings.value(sys::defaultsKey(SettingsKeySystemPrompt)).toString());
    content->addSubview(std::move(field));
    return cell;
}

ui::TableViewCell* SettingsViewController::_advancedCellForRow(int row, ui::TableViewCell* cell, const QVariantMap&)
{
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    // Streaming reads as on while absent. When it is off, the interval row is greyed and its
    // slider stops taking touches.
    const bool streaming = boolDefaultingOn(sys::defaultsKey(SettingsKeyStreamingOutput));
    switch (row) {
    case 0:
        addSwitch(cell, sys::localized("流式输出"), streaming, &SettingsViewController::_streamingOutputToggle);
        break;
    case 1: {
        auto label = _labelWithText(sys::localized("刷新频率"));
        label->setTextColor(streaming ? iOS6Theme::textColor() : systemGray());
        // With larger text the title reaches past 90 points: the slider starts after it instead of over it.
        const double sliderX = std::max(90.0, 12 + std::min(96.0, label->sizeThatFits(0).width()) + 8);
        content->addSubview(std::move(label));
        const qint64 interval = streamingIntervalFromStore();
        // The value label is 55 points wide and 12 from the right edge. Its x is read next so the
        // slider can end 8 points before it.
        auto value = std::make_unique<ui::Label>(QRectF(width - 12 - 55, 12, 55, 20));
        value->setTag(ValueLabelTag);
        value->setText(QString::asprintf("%lldms", static_cast<long long>(interval)));
        value->setFont(ui::Font::systemFont(13));
        value->setTextColor(streaming ? iOS6Theme::secondaryTextColor() : systemGray());
        value->setBackgroundColor(ui::Color::clear());
        value->setAutoresizingMask(ui::FlexibleLeftMargin);
        const double valueX = value->frame().x();
        content->addSubview(std::move(value));
        // The slider is at least 80 wide, even on a row too narrow for that.
        auto slider = std::make_unique<ui::Slider>(QRectF(sliderX, 7, std::max(80.0, valueX - sliderX - 8), 30));
        slider->setTag(SliderTag);
        slider->setMinimumValue(160);
        slider->setMaximumValue(1000);
        // The 160–1000 range matches the clamp in streamingIntervalFromStore.
        slider->setValue(double(interval));
        slider->setContinuous(true);
        slider->setAutoresizingMask(ui::FlexibleWidth);
        // Disabled rather than removed while streaming is off; _streamingOutputToggle reloads the
        // table to update this.
        slider->setUserInteractionEnabled(streaming);
        slider->setAlpha(streaming ? 1.0 : 0.4);
        ui::Slider* raw = slider.get();
        slider->addAction(ui::ControlEvent::ValueChanged, [this, raw] { _streamingIntervalChanged(raw); });
        content->addSubview(std::move(slider));
        break;
    }
    case 2:
    case 3:
        // Rows 2 and 3 are plain text rows, and didSelectRowAtIndexPath runs the export or import
        // for them.
        cell->textLabel()->setText(row == 2 ? sys::localized("导出对话") : sys::localized("导入对话（从剪贴板）"));
        cell->textLabel()->setTextColor(iOS6Theme::tintColor());
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Left);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        break;
    default:
        break;
    }
    return cell;
}

ui::TableViewCell* SettingsViewController::_aboutCellForRow(int row, ui::TableViewCell* cell)
{
    static const char* const labels[] = { "作者", "邮箱", "版本", "GitHub", "License" };
    // Only rows 0–4 exist; any other row stays empty.
    if (row < 0 || row > 4)
        return cell;
    QString value;
    switch (row) {
    case 0: value = QStringLiteral("Velmora"); break;
    case 2: value = versionText(); break;
    // Rows 1, 3 and 4 all show a dash.
    default: value = QStringLiteral("—"); break;
    }
    ui::View* content = cell->contentView();
    // Rows 3 and 4 have ASCII titles shown as they are; the other titles are localized.
    content->addSubview(_labelWithText(row >= 3 ? QString::fromLatin1(labels[row]) : sys::localized(labels[row])));
    const double width = content->bounds().width();
    // Only the version row gets the measured height; the rest use 30 points.
    auto label = std::make_unique<ui::Label>(QRectF(116, 7, width - 136, row == 2 ? versionValueHeight(width) : 30));
    label->setTag(ValueLabelTag);
    label->setText(value);
    label->setFont(aboutValueFont());
    label->setTextColor(iOS6Theme::secondaryTextColor());
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Right);
    label->setNumberOfLines(2);
    label->setAutoresizingMask(ui::FlexibleWidth);
    content->addSubview(std::move(label));
    return cell;
}

ui::TableViewCell* SettingsViewController::_resetCell(ui::TableViewCell* cell)
{
    cell->textLabel()->setText(sys::localized("重置为默认设置"));
    cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    cell->textLabel()->setTextColor(iOS6Theme::tintColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    return cell;
}

// ---- Persistence ---------------------------------------------------------------------------------------

void SettingsViewController::_persistField(ui::TextField* field)
{
    // Fields without a restoration identifier are not stored.
    const QString name = field ? field->restorationIdentifier() : QString();
    if (name.isEmpty())
        return;
    // A null text is stored as "", so the key is written rather than left unset.
    const QString text = field->text().isNull() ? QStringLiteral("") : field->text();
    if (isCredentialSetting(name)) {
        // Keys go to the credential store only; that call also drops a plain copy left from before.
        sys::Error error;
        // A failure is only logged; the field keeps its text.
        if (!setCredentialSetting(name, text, &error))
            Logger::sharedLogger().warn(QStringLiteral("Settings credential not stored: %1").arg(error.localizedDescription));
        return;
    }
    auto& defaults = sys::UserDefaults::standard();
    // Plain settings go to the preference store and are synchronized at once.
    defaults.setString(name, text);
    defaults.synchronize();
}

void SettingsViewController::textFieldDidEndEditing(ui::TextField* field)
{
    // Catches the final text when editing ends, after the keystroke writes.
    _persistField(field);
}

bool SettingsViewController::textFieldShouldReturn(ui::TextField* field)
{
    // Return just ends editing, which also stores the field through textFieldDidEndEditing.
    field->resignFirstResponder();
    return true;
}

void SettingsViewController::_darkModeToggle(ui::Switch* control)
{
    iOS6Theme::setDarkMode(control->isOn());
    // The posted notification also reaches this screen's own observer, _themeChanged.
    postThemeChange();
    _applyTheme();
    reloadTable();
}

void SettingsViewController::_fontSizeChanged(ui::SegmentedControl* control)
{
    iOS6Theme::setFontSize(control->selectedSegmentIndex());
    postThemeChange();
    // Reloads so every row picks up the new point sizes.
    reloadTable();
}

void SettingsViewController::_imageCompressionChanged(ui::SegmentedControl* control)
{
    const int index = control->selectedSegmentIndex();
    auto& defaults = sys::UserDefaults::standard();
    // Segment 1 stores 1024, segment 2 stores 2048, and segment 0 stores 0 for the original size.
    defaults.setInteger(sys::defaultsKey(SettingsKeyImageMaxDim), index == 1 ? 1024 : index == 2 ? 2048 : 0);
    defaults.synchronize();
}

void SettingsViewController::_showSuggestionsToggle(ui::Switch* control)
{
    storeBool(sys::defaultsKey(SettingsKeyShowSuggestions), control->isOn());
    // Uses the theme-change notification as its redraw signal.
    postThemeChange();
}

void SettingsViewController::_imageGenFeatureToggle(ui::Switch* control)
{
    storeBool(sys::defaultsKey(SettingsKeyImageGenFeatureEnabled), control->isOn());
    postThemeChange();
}

void SettingsViewController::_webSearchToggle(ui::Switch* control)
{
    storeBool(sys::defaultsKey(SettingsKeyWebSearchEnabled), control->isOn());
}

void SettingsViewController::_enableTimeToolToggle(ui::Switch* control)
{
    storeBool(sys::defaultsKey(SettingsKeyEnableTimeTool), control->isOn());
}

void SettingsViewController::_enableDeviceInfoToolToggle(ui::Switch* control)
{
    storeBool(sys::defaultsKey(SettingsKeyEnableDeviceInfoTool), control->isOn());
}

void SettingsViewController::_showToolCallsToggle(ui::Switch* control)
{
    storeBool(QStringLiteral("showToolCalls"), control->isOn());
}

void SettingsViewController::_enableVisionToolToggle(ui::Switch* control)
{
    storeBool(sys::defaultsKey(SettingsKeyEnableVisionTool), control->isOn());
}

void SettingsViewController::_streamingOutputToggle(ui::Switch* control)
{
    storeBool(sys::defaultsKey(SettingsKeyStreamingOutput), control->isOn());
    // Reloads so the interval row is greyed or restored to match.
    reloadTable();
}

void SettingsViewController::_tavilyMaxChanged(ui::Stepper* control)
{
    // The stepper gives a double, which is rounded to the nearest whole count.
    const int count = int(std::lround(control->value()));
    auto& defaults = sys::UserDefaults::standard();
    defaults.setInteger(sys::defaultsKey(SettingsKeyTavilyMaxResults), count);
    defaults.synchronize();
    // There is nothing to update before the table exists.
    if (!m_tableView)
        return;
    // Updates the count label in place instead of reloading, so the stepper being pressed is not
    // rebuilt under the touch.
    if (ui::TableViewCell* cell = m_tableView->cellForRowAtIndexPath({ _displayedSectionForLogical(SearchSection), 2 })) {
        if (auto* label = dynamic_cast<ui::Label*>(cell->contentView()->viewWithTag(ValueLabelTag)))
            label->setText(QString::asprintf("%d", count));
    }
}

void SettingsViewController::_streamingIntervalChanged(ui::Slider* control)
{
    // Truncated toward zero, then clamped; for example, 480.9 stores 480.
    const qint64 interval = std::clamp<qint64>(qint64(control->value()), 160, 1000);
    // Written on every movement of the slider; the store writes the file out at its own pace.
    sys::UserDefaults::standard().setInteger(sys::defaultsKey(SettingsKeyStreamingInterval), interval);
    // The value label is a sibling of the slider in the same content view and is found by its tag.
    if (ui::View* parent = qobject_cast<ui::View*>(control->parentWidget())) {
        if (auto* label = dynamic_cast<ui::Label*>(parent->viewWithTag(ValueLabelTag)))
            label->setText(QString::asprintf("%lldms", static_cast<long long>(interval)));
    }
}

// ---- Accent colour, provider sheet and reset ------------------------------------------------------------

void SettingsViewController::_accentColorPick()
{
    // The cancel button takes index 0 and the colours follow it, as the answer counts them.
    auto sheet = std::make_unique<ui::ActionSheet>(sys::localized("选择主题色"), this, sys::localized("取消"));
    // Colours are added in accentColorNames order, which clickedButtonAtIndex relies on to map a
    // button back to a colour index.
    for (const QString& name : iOS6Theme::accentColorNames())
        sheet->addButtonWithTitle(name);
    sheet->setTag(AccentSheetTag);
    sheet->setActionSheetStyle(iOS6Theme::isDarkMode() ? ui::ActionSheetStyle::BlackOpaque : ui::ActionSheetStyle::Automatic);
    ui::ActionSheet::showInView(std::move(sheet), view());
}

void SettingsViewController::_presentProviderSheet()
{
    QStringList names;
    for (const QString& identifier : availableProviderIDs())
        names.append(displayNameForProvider(identifier));
    // The custom entry comes after the providers, so its button index is one past the last
    // provider's.
    names.append(sys::localized("自定义"));
    auto sheet = std::make_unique<ui::ActionSheet>(sys::localized("选择默认提供商"), this, sys::localized("取消"));
    for (const QString& name : names)
        sheet->addButtonWithTitle(name);
    sheet->setTag(ProviderSheetTag);
    sheet->setActionSheetStyle(iOS6Theme::isDarkMode() ? ui::ActionSheetStyle::BlackOpaque : ui::ActionSheetStyle::Automatic);
    ui::ActionSheet::showInView(std::move(sheet), view());
}

void SettingsViewController::_applyGlobalProvider(const QString& providerID)
{
    ui::FirstResponder::resignCurrent(); // a field being edited stores its text before the choice, not over it
    m_provider = providerID;
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(sys::defaultsKey(SettingsKeyProvider), providerID);
    // The model is reset to the new provider's default every time.
    defaults.setString(sys::defaultsKey(SettingsKeyModel), defaultModelForProvider(providerID));
    const QString baseURL = defaults.string(sys::defaultsKey(SettingsKeyBaseURL));
    // The address counts as built-in when it is empty or equals any provider's default. Only then
    // is it replaced by the new provider's default, so a custom address survives a provider
    // change.
    bool builtIn = baseURL.isEmpty();
    for (const QString& identifier : availableProviderIDs())
        builtIn = builtIn || baseURL == defaultBaseURLForProvider(identifier);
    if (builtIn)
        defaults.setString(sys::defaultsKey(SettingsKeyBaseURL), defaultBaseURLForProvider(providerID));
    defaults.synchronize();
    // Old fields are forgotten because the reload builds new ones showing the new values.
    m_fields.clear();
    reloadTable();
    Logger::sharedLogger().info(QStringLiteral("Settings global provider → %1").arg(providerID));
}

void SettingsViewController::_useServerModelToggle(ui::Switch* control)
{
    // Stored under the literal name "useServerModel".
    storeBool(QStringLiteral("useServerModel"), control->isOn());
}

void SettingsViewController::_useTransitModelsToggle(ui::Switch* control)
{
    storeBool(sys::defaultsKey(SettingsKeyUseTransitModels), control->isOn());
    if (control->isOn()) {
        // The search starts a moment later through a guarded pointer; if the screen is gone by
        // then, nothing runs.
        QPointer<SettingsViewController> self(this);
        sys::Dispatch::after(0.1, [self] {
            if (self)
                self->_kickoffTransitBundledModelSearch();
        });
        return;
    }
    // Whether the chat model is one of the relay's is asked before they go: afterwards none is.
    auto& defaults = sys::UserDefaults::standard();
    const bool relayModelChosen = ModelManagementViewController::sourceForModel(defaults.string(sys::defaultsKey(SettingsKeyModel))) == QLatin1String("transit");
    sys::Error error;
    // A failed removal is logged, and the rest still runs.
    if (!ModelManagementViewController::removeAllTransitModels(&error))
        Logger::sharedLogger().error(QStringLiteral("Settings: transit models not removed - %1").arg(error.localizedDescription));
    // When the chosen model came from the relay, the first saved model takes its place, or the
    // choice is removed when no saved model is left.
    if (relayModelChosen) {
        const QStringList models = ModelManagementViewController::savedModelList();
        if (models.isEmpty())
            defaults.removeObject(sys::defaultsKey(SettingsKeyModel));
        else
            defaults.setString(sys::defaultsKey(SettingsKeyModel), models.first());
        defaults.synchronize();
    }
    Logger::sharedLogger().info(QStringLiteral("Settings: transit bundled models toggled OFF — bulk-removed"));
    reloadTable();
}

void SettingsViewController::_kickoffTransitBundledModelSearch()
{
    // The import answers on a screen nobody shows; it is kept until then, so that its result is stored.
    std::erase_if(m_relayImports, [](const auto& screen) { return !screen->transitSearchInProgress(); });
    auto screen = std::make_unique<ModelManagementViewController>();
    screen->searchTransitBundledModels();
    m_relayImports.push_back(std::move(screen));
}

void SettingsViewController::clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex)
{
    // Button 0 and the cancel button do nothing.
    if (buttonIndex <= 0 || buttonIndex == sheet->cancelButtonIndex())
        return;
    if (sheet->tag() == AccentSheetTag) {
        // For example, button 3 picks colour 2. Picking the colour already in use changes nothing.
        const int index = buttonIndex - 1;
        if (index >= iOS6Theme::accentColorNames().size() || index == iOS6Theme::accentColorIndex())
            return;
        iOS6Theme::setAccentColorIndex(index);
        postThemeChange();
        reloadTable();
    } else if (sheet->tag() == ProviderSheetTag) {
        const QStringList identifiers = availableProviderIDs();
        const int index = buttonIndex - 1;
        // For example, with four providers, buttons 1–4 pick them and button 5 picks the custom
        // template.
        if (index < identifiers.size())
            _applyGlobalProvider(identifiers.at(index));
        else if (index == identifiers.size())
            _applyGlobalProvider(sys::defaultsKey(ProviderTemplateCustom));
    }
}

void SettingsViewController::resetToDefaults()
{
    auto alert = std::make_unique<ui::AlertView>(sys::localized("重置设置"), sys::localized("确定要把所有设置恢复默认吗？"), this, sys::localized("取消"), QStringList { sys::localized("确定") });
    alert->setTag(ResetAlertTag);
    ui::AlertView::show(std::move(alert));
}

void SettingsViewController::clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex)
{
    // Only the reset alert's confirm button, index 1, acts; cancel is 0.
    if (alert->tag() != ResetAlertTag || buttonIndex != 1)
        return;
    // A field being edited stores its text now, before the reset, not over it later.
    ui::FirstResponder::resignCurrent();
    auto& defaults = sys::UserDefaults::standard();
    for (const QString& name : resetKeys()) {
        if (isCredentialSetting(name)) {
            // Removes the credential and any plain copy of it from the preference store.
            sys::Error error;
            if (!setCredentialSetting(name, QString(), &error))
                Logger::sharedLogger().warn(QStringLiteral("Settings reset could not remove a credential: %1").arg(error.localizedDescription));
            defaults.removeObject(name);
        } else {
            defaults.removeObject(name);
        }
    }
    defaults.synchronize();
    // State is re-read after the removal, so the screen holds the values loadSettings now reports.
    const QVariantMap settings = loadSettings();
    m_useTransit = settings.value(QStringLiteral("useTransit")).toBool();
    m_provider = settings.value(QStringLiteral("provider")).toString();
    iOS6Theme::setDarkMode(settings.value(QStringLiteral("darkMode")).toBool());
    // Font size returns to index 1, the "M" segment.
    iOS6Theme::setFontSize(1);
    postThemeChange();
    // Old field pointers are dropped before the reload builds fresh ones.
    m_fields.clear();
    reloadTable();
}
