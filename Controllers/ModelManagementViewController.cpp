/*
 * Runs the model-management screen, a grouped table. Section 0 shows the current chat and image
 * defaults, with the chat row's buttons for testing the connection and searching for models. Next
 * comes one collapsible section per saved provider, listing its models, followed by the add and
 * capability sections. All row and section counts read _providerEntries, a cached copy of
 * savedProviders(), so every change to the store is followed by _rebuildProviderCache() and then a
 * reload. Headers, edit buttons and switches carry tags that map back to a provider index or a
 * setting, while a star finds its row through its cell. The connection test and search go through
 * ModelProbe; a picked model is stored and made the chat default. The relay import fetches on a
 * background queue and reports back on the main queue.
 */
#include "Controllers/ModelManagementViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/GroupedTableScreen.h"
#include "Controllers/ModelAddViewController.h"
#include "Controllers/ModelProbe.h"
#include "Controllers/ProviderEditViewController.h"
#include "Controllers/SettingsViewController.h"
#include "Services/Logger.h"
#include "Services/NetworkService.h"
#include "sys/NotificationCenter.h"
#include "sys/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"
#include "ui/TapGestureRecognizer.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace {

// Used both to register the cell factory and to dequeue, so each dequeued cell is one of these and
// gets scrubbed in cellForRowAtIndexPath.
const QString ModelListCellIdentifier = QStringLiteral("ModelMgmtCell");

// A missing key counts as on, so only an explicitly stored false hides the image row. For example,
// a fresh install with no key shows two default rows.
bool imageGenFeatureOn()
{
    auto& defaults = sys::UserDefaults::standard();
    return !defaults.contains(sys::defaultsKey(SettingsKeyImageGenFeatureEnabled)) || defaults.boolValue(sys::defaultsKey(SettingsKeyImageGenFeatureEnabled));
}

// Clear background and non-opaque, so the cell's own color shows through behind the text.
std::unique_ptr<ui::Label> plainLabel(const QRectF& frame, const QString& text, const ui::Font& font, const ui::Color& color)
{
    auto label = std::make_unique<ui::Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    return label;
}

// A default row's title and detail: the chat or image connection's template and model.
struct DefaultRowText {
    QString title;
    QString detail;
};

// Builds the default row's text from the resolved chat or image connection. An empty model shows
// the "not added" placeholder and an empty template shows "?". For example, template T and model m
// produce the title "对话模型 · <name of T>" and the detail "m — 发送即对话".
DefaultRowText defaultRowText(bool image)
{
    using M = ModelManagementViewController;
    const QVariantMap connection = image ? M::resolvedConnectionForImageGen() : M::resolvedConnectionForChat();
    const QString model = connection.value(QStringLiteral("model")).toString();
    const QString templateID = connection.value(QStringLiteral("template")).toString();
    const QString shownModel = model.isEmpty() ? M::tr("(未添加)") : model;
    const QString templateName = templateID.isEmpty() ? QStringLiteral("?") : SettingsViewController::displayNameForTemplate(templateID);
    return { (image ? M::tr("生图模型 · %1") : M::tr("对话模型 · %1")).arg(templateName),
        (image ? M::tr("%1 — 输入栏开启生图后发送即生成图片") : M::tr("%1 — 发送即对话")).arg(shownModel) };
}

// The layout measures with these three fonts and buildDefaultRow draws with the same fonts, so the
// measured heights match what the labels actually need.
ui::Font defaultRowTitleFont()
{
    return ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(15));
}

ui::Font defaultRowDetailFont()
{
    return ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(11));
}

ui::Font defaultRowButtonFont()
{
    return ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(13));
}

// The chat row's 测试 (0) and 搜索 (1) buttons in a row W wide; above the default text size as high as their
// title's line needs.
QRectF defaultRowButtonFrame(double width, int button)
{
    // At the default text size the buttons are 28 high; at larger sizes the height follows the
    // button font's rounded-up line height.
    const double height = GroupedTableScreen::heightAtTextSize(28, std::ceil(defaultRowButtonFont().lineHeight()));
    // Both buttons are anchored to the right edge. For width 300, 测试 spans 144 to 204 and 搜索 spans
    // 212 to 288, leaving an 8-point gap between them and 12 points at the right.
    return button == 0 ? QRectF(width - 156, 8, 60, height) : QRectF(width - 88, 8, 76, height);
}

// A default row W wide: the designed one-line frames at the default text size. Above it the title takes the
// room up to 8 points before the buttons (the row's width in the image row) and wraps when it needs more,
// and the detail runs under the title and the buttons across the row, wrapping, so that the row grows with
// its text instead of cutting it.
struct DefaultRowLayout {
    QRectF title;
    QRectF detail;
    double rowHeight { 44 };
};

DefaultRowLayout defaultRowLayout(double width, bool image, const DefaultRowText& text)
{
    // These are the one-line frames. For width 300 the chat title is 130 wide, from 12 to 142,
    // just short of the 测试 button at 144, while the image row's detail spans width minus 24.
    DefaultRowLayout layout { QRectF(12, 5, width - 170, 20), QRectF(12, 26, image ? width - 24 : width - 170, 15) };
    // At the default size the row keeps these frames and its height of 44; none of the wrapping
    // measurement below runs.
    if (!GroupedTableScreen::textLargerThanDefault())
        return layout;
    const QRectF buttons = defaultRowButtonFrame(width, 0);
    // For width 300 the chat title gets 144 − 8 − 12 = 124 points, so it ends 8 points before the
    // buttons. The image row has no buttons and uses the full width minus 24.
    const double titleWidth = image ? width - 24 : buttons.left() - 8 - 12;
    const double titleHeight = GroupedTableScreen::wrappedHeight(text.title, titleWidth, defaultRowTitleFont());
    layout.title.setSize(QSizeF(titleWidth, std::max(20.0, titleHeight)));
    // In the chat row the detail starts one point below whichever ends lower, the title or the
    // buttons, so the wrapped text never slides under a button.
    const double detailTop = (image ? layout.title.bottom() : std::max(layout.title.bottom(), buttons.bottom())) + 1;
    const double detailHeight = GroupedTableScreen::wrappedHeight(text.detail, width - 24, defaultRowDetailFont());
    layout.detail = QRectF(12, detailTop, width - 24, std::max(15.0, detailHeight));
    // The row is never shorter than 44. For example, a detail ending at 70 gives a row height of
    // 74.
    layout.rowHeight = std::max(44.0, layout.detail.bottom() + 4);
    return layout;
}

// The badge is pinned to the right edge by its flexible left margin and uses the tint color as a
// filled background.
std::unique_ptr<ui::Label> badgeLabel(const QRectF& frame, const QString& text)
{
    auto badge = plainLabel(frame, text, ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(10)), iOS6Theme::textColorOnFill());
    badge->setBackgroundColor(iOS6Theme::tintColor());
    badge->setTextAlignment(ui::TextAlignment::Center);
    badge->setCornerRadius(4);
    badge->setClipsToBounds(true);
    badge->setAutoresizingMask(ui::FlexibleLeftMargin);
    return badge;
}

}

ModelManagementViewController::ModelManagementViewController()
{
    setTitle(tr("模型管理"));
}

ModelManagementViewController::~ModelManagementViewController()
{
    // Cancels any pending sheet callback and drops the theme observer before the controller goes
    // away. Detaching the table's data source and delegate keeps a surviving table from calling
    // back into this object.
    m_sheetTimer.cancel();
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void ModelManagementViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The table is created here, so before viewDidLoad m_tableView is null; reloadTable checks for
    // that.
    m_tableView = GroupedTableScreen::install(view(), this, this);
    // Cells are built with no selection style; cellForRowAtIndexPath sets the style again for each
    // row it fills.
    m_tableView->registerCellClass(ModelListCellIdentifier, [] {
        auto cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, ModelListCellIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    });
    // A theme change reruns _themeChanged, which refreshes the colors and also re-reads the
    // providers.
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void ModelManagementViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Returning from the add or edit screens lands here, so re-reading the providers on every
    // appearance picks up whatever those screens stored.
    _themeChanged();
}

void ModelManagementViewController::_themeChanged()
{
    // The order matters: the cache has to be rebuilt before the reload, because the section and
    // row counts come from _providerEntries.
    applyBackgrounds();
    _rebuildProviderCache();
    reloadTable();
}

void ModelManagementViewController::applyBackgrounds()
{
    // Does nothing until the view exists.
    if (!isViewLoaded())
        return;
    GroupedTableScreen::applyBackgrounds(view(), m_tableView);
}

void ModelManagementViewController::reloadTable()
{
    if (m_tableView)
        m_tableView->reloadData();
}

// Assigns only when the value differs; an empty string clears the pending delete.
void ModelManagementViewController::setPendingDeleteModel(const QString& modelID)
{
    if (modelID != _pendingDeleteModel)
        _pendingDeleteModel = modelID;
}

void ModelManagementViewController::setPendingDeleteProviderID(const QString& providerID)
{
    if (providerID != _pendingDeleteProviderID)
        _pendingDeleteProviderID = providerID;
}

void ModelManagementViewController::_rebuildProviderCache()
{
    // Every lookup by section or row indexes this list, so it must not fall out of step with the
    // store between a change and the next reload.
    _providerEntries = savedProviders();
}

int ModelManagementViewController::_providerIndexForSection(int section) const
{
    // Provider sections start at 1. With three providers, sections 1 to 3 map to indices 0 to 2,
    // while section 0 and section 4 give −1.
    return section >= 1 && section <= _providerEntries.size() ? section - 1 : -1;
}

// Scans every provider's models for the kind "image" and stops at the first match. The result
// decides whether footerTitle adds its image hint.
bool ModelManagementViewController::_hasAnyImageEntry() const
{
    for (const QVariant& provider : _providerEntries) {
        for (const QVariant& model : provider.toMap().value(QStringLiteral("models")).toList()) {
            if (model.toMap().value(QStringLiteral("kind")).toString() == QLatin1String("image"))
                return true;
        }
    }
    return false;
}

QString ModelManagementViewController::_titleForHeaderInProviderSection(int providerIndex) const
{
    // An index outside the cache gives an empty title rather than reading out of range.
    if (providerIndex < 0 || providerIndex >= _providerEntries.size())
        return QStringLiteral("");
    const QVariantMap provider = _providerEntries.at(providerIndex).toMap();
    const QVariant name = provider.value(QStringLiteral("displayName"));
    // The two string arguments fill %1 and %2, and the model count fills %3. For example, a
    // collapsed provider named Alpha with 2 models reads "▶  Alpha (2)". A missing or null
    // displayName shows "?".
    return QStringLiteral("%1  %2 (%3)")
        .arg(provider.value(QStringLiteral("collapsed")).toBool() ? QStringLiteral("▶") : QStringLiteral("▼"),
            name.isValid() && !name.isNull() ? name.toString() : QStringLiteral("?"))
        .arg(provider.value(QStringLiteral("models")).toList().size());
}

// ---- Table ---------------------------------------------------------------------------------------------

int ModelManagementViewController::numberOfSectionsInTableView(ui::TableView*)
{
    // One summary section, one section per provider, then the add and capability sections.
    return int(_providerEntries.size()) + 3;
}

int ModelManagementViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // The image default row exists only while the image feature is on, which imageGenFeatureOn
    // treats as on unless it is stored false.
    if (section == 0)
        return imageGenFeatureOn() ? 2 : 1;
    const int providerIndex = _providerIndexForSection(section);
    if (providerIndex >= 0) {
        const QVariantMap provider = _providerEntries.at(providerIndex).toMap();
        // A collapsed provider reports zero rows, but its header stays visible so it can be tapped
        // open again.
        return provider.value(QStringLiteral("collapsed")).toBool() ? 0 : int(provider.value(QStringLiteral("models")).toList().size());
    }
    if (section == _sectionForAdd())
        return 1;
    if (section == _sectionForCaps())
        return 2;
    return 0;
}

QString ModelManagementViewController::sectionTitle(int section) const
{
    if (section == 0)
        return tr("当前默认模型");
    if (const int providerIndex = _providerIndexForSection(section); providerIndex >= 0)
        return _titleForHeaderInProviderSection(providerIndex);
    if (section == _sectionForAdd())
        return tr("添加");
    if (section == _sectionForCaps())
        return tr("能力（应用到所有模型）");
    return QStringLiteral("");
}

QString ModelManagementViewController::footerTitle(int section) const
{
    // Uses the same default-on rule as imageGenFeatureOn. The extra image hint appears only while
    // the feature is on and no saved model has the image kind.
    if (section == 0) {
        auto& defaults = sys::UserDefaults::standard();
        const bool featureOff = defaults.contains(sys::defaultsKey(SettingsKeyImageGenFeatureEnabled))
            && !defaults.boolValue(sys::defaultsKey(SettingsKeyImageGenFeatureEnabled));
        if (featureOff || _hasAnyImageEntry())
            return tr("点「测试」验证连接；点「搜索」从 /v1/models 拉取可选用模型。");
        return tr("点「测试」验证连接；点「搜索」从 /v1/models 拉取可选用模型。生图：先在「添加」里选生图模型类型。");
    }
    if (const int providerIndex = _providerIndexForSection(section); providerIndex >= 0) {
        const QString baseURL = _providerEntries.at(providerIndex).toMap().value(QStringLiteral("baseURL")).toString();
        // The endpoint line is added only when the provider has a BaseURL, and is shown through
        // ModelProbe::displayableURL.
        if (baseURL.isEmpty())
            return tr("点模型设为默认；左滑删除。");
        return tr("点模型设为默认；左滑删除。端点: %1").arg(ModelProbe::displayableURL(baseURL));
    }
    if (section == _sectionForAdd())
        return tr("打开完整表单：选格式 + 模板 + 填 BaseURL / API Key / 模型。");
    if (section == _sectionForCaps())
        return tr("开关会附加到所有 AI 请求，决定是否携带图片/思考参数。");
    return QStringLiteral("");
}

std::optional<QString> ModelManagementViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    return sectionTitle(section);
}

std::optional<QString> ModelManagementViewController::titleForFooterInSection(ui::TableView*, int section)
{
    return footerTitle(section);
}

std::optional<double> ModelManagementViewController::heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // Only the larger text sizes make a default row grow; the connection is resolved for those alone.
    if (path.section != 0 || !GroupedTableScreen::textLargerThanDefault())
        return 44.0;
    // Row 1 is the image default row; row 0 is the chat row.
    const bool image = path.row == 1;
    return defaultRowLayout(GroupedTableScreen::rowContentWidth(tableView), image, defaultRowText(image)).rowHeight;
}

std::optional<double> ModelManagementViewController::heightForHeaderInSection(ui::TableView*, int section)
{
    // Provider headers are custom 36-point views, so their height is fixed to match
    // viewForHeaderInSection; other headers are sized from their title.
    if (_providerIndexForSection(section) >= 0)
        return 36.0;
    return iOS6Theme::groupedSectionHeaderHeightForTitle(sectionTitle(section));
}

std::optional<double> ModelManagementViewController::heightForFooterInSection(ui::TableView* tableView, int section)
{
    // The height is computed from the same footerTitle text and width that viewForFooterInSection
    // draws.
    return iOS6Theme::groupedSectionFooterHeightForTitle(footerTitle(section), tableView->bounds().width());
}

std::unique_ptr<ui::View> ModelManagementViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    const double width = tableView->bounds().width();
    const int providerIndex = _providerIndexForSection(section);
    if (providerIndex < 0)
        return iOS6Theme::groupedSectionHeaderViewWithTitle(sectionTitle(section), width);

    auto header = std::make_unique<ui::View>(QRectF(0, 0, width, 36));
    header->setBackgroundColor(ui::Color::clear());
    header->setOpaque(false);
    // The tag encodes HeaderTagBase plus the provider index, which _headerTapped subtracts to find
    // the provider again; the edit button is tagged the same way with EditButtonTagBase.
    header->setTag(HeaderTagBase + providerIndex);
    header->addGestureRecognizer(std::make_unique<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer* recognizer) { _headerTapped(recognizer); }));
    // The label stops 92 points before the right edge, leaving room for the edit button at width −
    // 36. It shrinks the text down to 70 % before truncating.
    auto label = plainLabel(QRectF(12, 0, width - 92, 36), _titleForHeaderInProviderSection(providerIndex),
        ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(13)), iOS6Theme::secondaryTextColor());
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.7);
    header->addSubview(std::move(label));
    auto edit = std::make_unique<ui::Button>(ui::ButtonType::DetailDisclosure, QRectF(width - 36, 6, 24, 24));
    edit->setTag(EditButtonTagBase + providerIndex);
    ui::Button* editButton = header->addSubview(std::move(edit));
    // The raw button pointer captured here stays valid as long as the header that owns the button
    // exists.
    editButton->addAction(ui::ControlEvent::TouchUpInside, [this, editButton] { _editProviderTapped(editButton); });
    return header;
}

std::unique_ptr<ui::View> ModelManagementViewController::viewForFooterInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionFooterViewWithTitle(footerTitle(section), tableView->bounds().width());
}

std::unique_ptr<ui::TableViewCell> ModelManagementViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(ModelListCellIdentifier);
    ui::View* content = cell->contentView();
    const QList<ui::View*> subviews = content->subviews();
    // A reused cell keeps the buttons, badges and switches added for its last row. Every content
    // subview except the built-in text label is dropped before this row adds its own, otherwise
    // controls would pile up on each reload.
    for (ui::View* subview : subviews) {
        if (subview == cell->textLabel())
            continue;
        // Later: the control that asked for this reload may still be inside its own event handler.
        subview->hide();
        subview->removeFromSuperview();
        subview->deleteLater();
    }
    // Each property is reset to the same plain defaults, so a row that does not set something
    // cannot inherit it from the row the cell showed before.
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    content->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    ui::Label* textLabel = cell->textLabel();
    textLabel->setBackgroundColor(ui::Color::clear());
    textLabel->setOpaque(false);
    textLabel->setText(QString());
    textLabel->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(16)));
    textLabel->setTextColor(iOS6Theme::textColor());
    textLabel->setTextAlignment(ui::TextAlignment::Left);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setTintColor(iOS6Theme::checkmarkTintColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);

    // Each kind of section adds its own views; a section matching none of these keeps the blank
    // reset cell.
    if (path.section == 0) {
        buildDefaultRow(cell.get(), path.row);
    } else if (const int providerIndex = _providerIndexForSection(path.section); providerIndex >= 0) {
        buildModelRow(cell.get(), providerIndex, path.row);
    } else if (path.section == _sectionForAdd()) {
        textLabel->setText(tr("+ 添加模型供应商"));
        textLabel->setTextColor(iOS6Theme::tintColor());
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    } else if (path.section == _sectionForCaps()) {
        buildCapabilityRow(cell.get(), path.row);
    }
    return cell;
}

void ModelManagementViewController::buildDefaultRow(ui::TableViewCell* cell, int row)
{
    // A reused cell may still be laid out for the checkmark of the model it showed; the text wraps at the
    // width this row shows with.
    cell->layoutIfNeeded();
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    const bool image = row == 1;
    const DefaultRowText text = defaultRowText(image);
    const DefaultRowLayout layout = defaultRowLayout(width, image, text);
    // Lines wrap only where the larger text sizes gave the labels the room for them.
    const int lines = GroupedTableScreen::textLargerThanDefault() ? 0 : 1;

    auto title = plainLabel(layout.title, text.title, defaultRowTitleFont(), image ? iOS6Theme::tintColor() : iOS6Theme::textColor());
    title->setNumberOfLines(lines);
    title->setAutoresizingMask(ui::FlexibleWidth);
    title->setTag(9003);
    content->addSubview(std::move(title));
    auto detail = plainLabel(layout.detail, text.detail, defaultRowDetailFont(), iOS6Theme::secondaryTextColor());
    detail->setNumberOfLines(lines);
    detail->setAutoresizingMask(ui::FlexibleWidth);
    detail->setTag(9002);
    content->addSubview(std::move(detail));
    // The image row has no buttons, so it ends after the two labels.
    if (image)
        return;

    // Describes each button as data, including a pointer to the member function it triggers, so
    // both buttons are built by the same loop.
    struct HeaderButton {
        QString title;
        ui::Color background;
        QRectF frame;
        int tag;
        void (ModelManagementViewController::*action)();
    };
    const HeaderButton buttons[] = {
        { tr("测试"), iOS6Theme::secondaryTextColor(), defaultRowButtonFrame(width, 0), 8888, &ModelManagementViewController::_testConnection },
        { tr("搜索"), iOS6Theme::tintColor(), defaultRowButtonFrame(width, 1), 8889, &ModelManagementViewController::_searchAvailableModels },
    };
    for (const HeaderButton& look : buttons) {
        auto button = std::make_unique<ui::Button>(ui::ButtonType::Custom, look.frame);
        button->setTitle(look.title);
        button->setTitleColor(iOS6Theme::textColorOnFill());
        button->titleLabel()->setFont(defaultRowButtonFont());
        button->setBackgroundColor(look.background);
        button->setCornerRadius(6);
        button->setClipsToBounds(true);
        button->setAutoresizingMask(ui::FlexibleLeftMargin);
        button->setTag(look.tag);
        auto action = look.action;
        // Calls the stored member function on this controller when the button is tapped.
        button->addAction(ui::ControlEvent::TouchUpInside, [this, action] { (this->*action)(); });
        content->addSubview(std::move(button));
    }
}

void ModelManagementViewController::buildModelRow(ui::TableViewCell* cell, int providerIndex, int row)
{
    // A row outside the provider's current model list leaves the reset cell empty.
    const QVariantList models = _providerEntries.at(providerIndex).toMap().value(QStringLiteral("models")).toList();
    if (row < 0 || row >= models.size())
        return;
    const QVariantMap model = models.at(row).toMap();
    const QVariant idValue = model.value(QStringLiteral("id"));
    // A model whose id is not a string gets no text, star or checkmark.
    if (idValue.typeId() != QMetaType::QString)
        return;
    const QString modelID = idValue.toString();
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();

    const QVariant displayName = model.value(QStringLiteral("displayName"));
    const bool hasName = displayName.typeId() == QMetaType::QString && !displayName.toString().isEmpty();
    // The display name is shown only when it is a non-empty string; otherwise the row shows the
    // model id.
    cell->textLabel()->setText(hasName ? displayName.toString() : modelID);

    const bool starred = model.value(QStringLiteral("starred")).toBool();
    // The star sits 12 points from the right edge. The tag holds StarTagBase plus the row, but
    // _starTapped finds the row through the cell instead.
    auto star = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(width - 48, 7, 36, 30));
    star->setTitle(starred ? QStringLiteral("★") : QStringLiteral("☆"));
    star->setTitleColor(starred ? ui::Color::fromRGB(0.95, 0.7, 0.1) : iOS6Theme::secondaryTextColor());
    star->titleLabel()->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(20)));
    star->setTag(StarTagBase + row);
    star->setAutoresizingMask(ui::FlexibleLeftMargin);
    ui::Button* starButton = content->addSubview(std::move(star));
    starButton->addAction(ui::ControlEvent::TouchUpInside, [this, starButton] { _starTapped(starButton); });

    const bool image = modelIsImageKind(model);
    if (image) {
        // The badge spans width − 94 to width − 54, which leaves 6 points before the star at width
        // − 48.
        auto badge = badgeLabel(QRectF(width - 94, 13, 40, 18), tr("生图"));
        badge->setTag(9001);
        content->addSubview(std::move(badge));
    }
    // A model is compared with the stored default for its own kind: image models against the image
    // default, all others against the chat default. Only a match gets the checkmark.
    const QString defaultID = sys::UserDefaults::standard().string(sys::defaultsKey(image ? SettingsKeyImageGenModel : SettingsKeyModel));
    if (modelID == defaultID)
        cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
}

void ModelManagementViewController::buildCapabilityRow(ui::TableViewCell* cell, int row)
{
    ui::View* content = cell->contentView();
    const double width = content->bounds().width();
    // Row 0 controls image support and row 1 controls thinking; each has its own stored key.
    const QString storeKey = sys::defaultsKey(row == 0 ? SettingsKeyModelSupportsImages : SettingsKeyModelSupportsThinking);
    auto label = plainLabel(QRectF(12, 0, 160, 44), row == 0 ? tr("支持图片识别") : tr("支持思考"),
        ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(16)), iOS6Theme::textColor());
    label->setAutoresizingMask(ui::FlexibleRightMargin);
    content->addSubview(std::move(label));
    auto toggle = std::make_unique<ui::Switch>(QRectF(width - 91, 8, 79, 27));
    auto& defaults = sys::UserDefaults::standard();
    // A missing key shows the switch on, and it is set without animation because the cell is being
    // built.
    toggle->setOn(!defaults.contains(storeKey) || defaults.boolValue(storeKey), false);
    // _capToggleChanged reads this tag to pick which key to write.
    toggle->setTag(row == 0 ? ImageCapabilityTag : ThinkingCapabilityTag);
    toggle->setAutoresizingMask(ui::FlexibleLeftMargin);
    ui::Switch* made = content->addSubview(std::move(toggle));
    made->addAction(ui::ControlEvent::ValueChanged, [this, made] { _capToggleChanged(made); });
}

void ModelManagementViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // Rows are only tapped, not kept selected, so the highlight is cleared right away.
    tableView->deselectRowAtIndexPath(path, true);
    if (const int providerIndex = _providerIndexForSection(path.section); providerIndex >= 0) {
        const QVariantMap provider = _providerEntries.at(providerIndex).toMap();
        const QVariantList models = provider.value(QStringLiteral("models")).toList();
        if (path.row < 0 || path.row >= models.size())
            return;
        const QVariantMap model = models.at(path.row).toMap();
        const QString modelID = model.value(QStringLiteral("id")).toString();
        // Skips a model whose id is not a string or is empty.
        if (model.value(QStringLiteral("id")).typeId() != QMetaType::QString || modelID.isEmpty())
            return;
        setActiveModel(modelID);
        const QString templateID = provider.value(QStringLiteral("template")).toString();
        Logger::sharedLogger().info(QStringLiteral("Default %1 model set to %2 (provider %3)")
                .arg(model.value(QStringLiteral("kind")).toString() == QLatin1String("image") ? QStringLiteral("IMAGE") : QStringLiteral("chat"),
                    modelID, templateID.isEmpty() ? QStringLiteral("(custom)") : templateID));
        // The reload moves the checkmark to the new default.
        reloadTable();
        return;
    }
    if (path.section == _sectionForAdd()) {
        // Without a navigation controller, tapping the add row does nothing.
        if (ui::NavigationController* navigation = navigationController())
            navigation->pushViewController(std::make_unique<ModelAddViewController>(), true);
    }
}

std::optional<bool> ModelManagementViewController::canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    // Only model rows inside provider sections offer swipe-to-delete.
    return _providerIndexForSection(path.section) >= 0;
}

void ModelManagementViewController::commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath& path)
{
    const int providerIndex = _providerIndexForSection(path.section);
    // Handles deletes only, and only inside provider sections.
    if (style != ui::TableViewCellEditingStyle::Delete || providerIndex < 0)
        return;
    const QVariantMap provider = _providerEntries.at(providerIndex).toMap();
    const QVariantList models = provider.value(QStringLiteral("models")).toList();
    if (path.row < 0 || path.row >= models.size())
        return;
    const QString modelID = models.at(path.row).toMap().value(QStringLiteral("id")).toString();
    if (modelID.isEmpty())
        return;
    // The answer arrives later in clickedButtonAtIndex, which sees only the alert's tag. The model
    // and provider ids are therefore parked in the pending fields first.
    auto alert = std::make_unique<ui::AlertView>(tr("删除模型?"), QStringLiteral("%1 \"%2\"").arg(tr("确定从列表删除"), modelID),
        this, tr("取消"), QStringList { tr("删除") });
    alert->setTag(DeleteAlertTag);
    setPendingDeleteModel(modelID);
    setPendingDeleteProviderID(provider.value(QStringLiteral("id")).toString());
    ui::AlertView::show(std::move(alert));
}

void ModelManagementViewController::clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex)
{
    // Any button on the relay progress alert counts as cancel. The search itself keeps running,
    // and its result is dropped when it returns.
    if (alert->tag() == TransitProgressAlertTag) {
        _transitSearchCancelled = true;
        return;
    }
    // Index 1 is taken as the 删除 button, with cancel at 0; anything else only clears the pending
    // ids below.
    if (alert->tag() != DeleteAlertTag || buttonIndex != 1)
        return;
    // Both ids are needed to name the model within its provider. The pending pair is cleared
    // afterwards on every path, so a later alert cannot act on them again.
    if (!_pendingDeleteModel.isEmpty() && !_pendingDeleteProviderID.isEmpty()) {
        Logger& log = Logger::sharedLogger();
        log.info(QStringLiteral("ModelMgmt delete '%1' - start").arg(_pendingDeleteModel));
        sys::Error error;
        // A failed removal is logged but not shown. The list is re-read anyway, so it displays
        // whatever the store still holds.
        if (!removeModel(_pendingDeleteModel, _pendingDeleteProviderID, &error))
            log.error(QStringLiteral("ModelMgmt delete '%1' - not stored: %2").arg(_pendingDeleteModel, error.localizedDescription));
        sys::UserDefaults::standard().synchronize();
        log.info(QStringLiteral("ModelMgmt delete '%1' - done").arg(_pendingDeleteModel));
        _rebuildProviderCache();
        reloadTable();
    }
    setPendingDeleteModel(QString());
    setPendingDeleteProviderID(QString());
}

// ---- Header, star and switch actions -------------------------------------------------------------------

void ModelManagementViewController::_headerTapped(ui::GestureRecognizer* recognizer)
{
    if (!recognizer->view())
        return;
    // A tag left from a list that has since shrunk gives an index outside the cache, which is
    // ignored.
    const int providerIndex = recognizer->view()->tag() - HeaderTagBase;
    if (providerIndex < 0 || providerIndex >= _providerEntries.size())
        return;
    const QString providerID = _providerEntries.at(providerIndex).toMap().value(QStringLiteral("id")).toString();
    toggleCollapsedForProviderID(providerID);
    _rebuildProviderCache();
    if (m_tableView)
        m_tableView->reloadSections({ providerIndex + 1 }, ui::TableViewRowAnimation::Automatic);
}

void ModelManagementViewController::_editProviderTapped(ui::Button* button)
{
    const int providerIndex = button->tag() - EditButtonTagBase;
    if (providerIndex < 0 || providerIndex >= _providerEntries.size())
        return;
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(std::make_unique<ProviderEditViewController>(_providerEntries.at(providerIndex).toMap()), true);
}

void ModelManagementViewController::_starTapped(ui::Button* button)
{
    ui::TableViewCell* cell = nullptr;
    // Walks up from the button to its cell and asks the table for the cell's current index path.
    // This stays correct after cell reuse, unlike the tag set at build time.
    for (QWidget* widget = button->parentWidget(); widget && !cell; widget = widget->parentWidget())
        cell = qobject_cast<ui::TableViewCell*>(widget);
    if (!cell || !m_tableView)
        return;
    const std::optional<ui::IndexPath> path = m_tableView->indexPathForCell(cell);
    if (!path)
        return;
    const int providerIndex = _providerIndexForSection(path->section);
    if (providerIndex < 0)
        return;
    const QVariantMap provider = _providerEntries.at(providerIndex).toMap();
    const QVariantList models = provider.value(QStringLiteral("models")).toList();
    if (path->row < 0 || path->row >= models.size())
        return;
    toggleStarredForModel(models.at(path->row).toMap().value(QStringLiteral("id")).toString(), provider.value(QStringLiteral("id")).toString());
    _rebuildProviderCache();
    // Only the tapped row is rebuilt, which redraws its star.
    m_tableView->reloadRowsAtIndexPaths({ *path }, ui::TableViewRowAnimation::None);
}

void ModelManagementViewController::_capToggleChanged(ui::Switch* control)
{
    const bool images = control->tag() == ImageCapabilityTag;
    const QString storeKey = sys::defaultsKey(images ? SettingsKeyModelSupportsImages : SettingsKeyModelSupportsThinking);
    auto& defaults = sys::UserDefaults::standard();
    // The switch state is written and synchronized at once, so later requests read the new value.
    defaults.setBool(storeKey, control->isOn());
    defaults.synchronize();
    Logger::sharedLogger().info(QStringLiteral("capability %1 = %2").arg(storeKey, control->isOn() ? QStringLiteral("ON") : QStringLiteral("OFF")));
    // Only the image switch posts the theme notification; the thinking switch only stores and
    // logs.
    if (images)
        sys::NotificationCenter::defaultCenter().post(QString::fromLatin1(iOS6ThemeDidChangeNotification));
}

// ---- Connection test, model search and quick pick -------------------------------------------------------

namespace {

// Combines the resolved chat connection's URL, key and template with the relay settings loaded
// from the settings store.
ModelProbe::Connection chatConnection()
{
    const QVariantMap resolved = ModelManagementViewController::resolvedConnectionForChat();
    const QVariantMap settings = SettingsViewController::loadSettings();
    ModelProbe::Connection connection;
    connection.baseURL = resolved.value(QStringLiteral("baseURL")).toString();
    connection.apiKey = resolved.value(QStringLiteral("apiKey")).toString();
    connection.templateID = resolved.value(QStringLiteral("template")).toString();
    connection.useTransit = settings.value(sys::defaultsKey(SettingsKeyUseTransit)).toBool();
    connection.transitURL = settings.value(sys::defaultsKey(SettingsKeyTransitURL)).toString();
    return connection;
}

// Returns the alert that was shown. Callers wrap it in QPointer because it may already be gone
// when the reply arrives.
ui::AlertView* showProgressAlert(const QString& title, const QString& message, ui::AlertViewDelegate* delegate,
    const QString& cancel, int tag = 0)
{
    auto alert = std::make_unique<ui::AlertView>(title, message, delegate, cancel);
    alert->setTag(tag);
    return ui::AlertView::show(std::move(alert));
}

// Has no delegate, so tapping its button only closes it.
void showResultAlert(const QString& title, const QString& message)
{
    ui::AlertView::show(std::make_unique<ui::AlertView>(title, message, nullptr, QObject::tr("好")));
}

}

void ModelManagementViewController::_testConnection()
{
    const ModelProbe::Connection connection = chatConnection();
    Logger::sharedLogger().info(QStringLiteral("ModelMgmt test connection - transit=%1 template=%2")
            .arg(connection.useTransit ? 1 : 0)
            .arg(connection.templateID.isEmpty() ? QStringLiteral("?") : connection.templateID));
    QPointer<ui::AlertView> progress = showProgressAlert(tr("测试中…"), tr("正在发起 GET /v1/models"), nullptr, QString());
    // The progress alert is dismissed before any result is shown. Success needs no error and a
    // non-empty list, so an empty list is reported as a failure.
    ModelProbe::listModels(connection, this, [progress](const std::optional<QStringList>& models, const ServiceError& error) {
        if (progress)
            progress->dismissWithClickedButtonIndex(-1, false);
        Logger& log = Logger::sharedLogger();
        if (error.isNull() && models && !models->isEmpty()) {
            log.info(QStringLiteral("ModelMgmt test connection OK - %1 models").arg(models->size()));
            showResultAlert(tr("连接成功"), tr("服务器返回 %1 个可用模型。").arg(models->size()));
            return;
        }
        // When there is no error text, the failure alert falls back to a hint about checking the
        // BaseURL, key and relay URL.
        const QString description = error.isNull() ? QString() : error.localizedDescription;
        log.error(QStringLiteral("ModelMgmt test connection FAIL - %1").arg(description.isEmpty() ? QStringLiteral("(no response)") : description));
        showResultAlert(tr("连接失败"), description.isEmpty() ? tr("无返回,请检查 BaseURL / API Key / 中转 URL") : description);
    });
}

void ModelManagementViewController::_searchAvailableModels()
{
    const ModelProbe::Connection connection = chatConnection();
    Logger::sharedLogger().info(QStringLiteral("ModelMgmt search models - transit=%1 template=%2")
            .arg(connection.useTransit ? 1 : 0)
            .arg(connection.templateID.isEmpty() ? QStringLiteral("?") : connection.templateID));
    // The provider whose connection is listed now, found as the chat's connection finds it (an absent default
    // means the settings' default model); the default may change before the pick.
    const QString model = SettingsViewController::loadSettings().value(QStringLiteral("model")).toString();
    // No default model gives an empty provider id, which makes the later pick unfiled.
    const QString providerID = model.isEmpty() ? QString() : providerEntryContainingModel(model).value(QStringLiteral("id")).toString();
    QPointer<ui::AlertView> progress = showProgressAlert(tr("搜索中…"), tr("正在从 /v1/models 拉取"), nullptr, QString());
    ModelProbe::listModels(connection, this, [this, progress, providerID](const std::optional<QStringList>& models, const ServiceError& error) {
        if (progress)
            progress->dismissWithClickedButtonIndex(-1, false);
        if (error.isNull() && models && !models->isEmpty()) {
            // Keeps at most eight ids, and records the provider the list came from for
            // clickedButtonAtIndex.
            availableModels = ModelProbe::firstEightIDs(QVariantList(models->cbegin(), models->cend()));
            m_searchedProviderID = providerID;
            Logger::sharedLogger().info(QStringLiteral("ModelMgmt search OK - %1 models").arg(availableModels.size()));
            // Cancelling the previous timer means two quick searches open one sheet. The
            // 0.1-second delay gives the progress alert time to close first, and the QPointer
            // skips the sheet if the controller is gone by then.
            m_sheetTimer.cancel();
            QPointer<ModelManagementViewController> self(this);
            m_sheetTimer = sys::Dispatch::after(0.1, [self] {
                if (self)
                    self->_presentModelSheet();
            });
            return;
        }
        const QString description = error.isNull() ? QString() : error.localizedDescription;
        Logger::sharedLogger().error(QStringLiteral("ModelMgmt search failed - %1")
                .arg(description.isEmpty() ? QStringLiteral("no models / empty response") : description));
        showResultAlert(tr("未拉到模型"), description.isEmpty() ? tr("服务器无返回,请检查 BaseURL / API Key") : description);
    });
}

void ModelManagementViewController::_presentModelSheet()
{
    if (availableModels.isEmpty())
        return;
    // Shows at most eight models, and is anchored in the view only once the view is loaded.
    ModelProbe::showSheet(tr("选模型 → 加入列表"), this, availableModels.mid(0, 8), ModelSheetTag, isViewLoaded() ? view() : nullptr);
}

void ModelManagementViewController::clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex)
{
    // Button indices 1 to 8 map to availableModels entries 0 to 7; index 0 and anything beyond the
    // list are ignored. For example, button 3 picks availableModels[2].
    if (sheet->tag() != ModelSheetTag || buttonIndex < 1 || buttonIndex > availableModels.size() || buttonIndex > 8)
        return;
    const QString modelID = availableModels.at(buttonIndex - 1);
    if (modelID.isEmpty())
        return;
    // Filed under the provider that listed it, when that provider is still saved.
    bool stillSaved = false;
    for (const QVariant& provider : savedProviders())
        stillSaved = stillSaved || (!m_searchedProviderID.isEmpty() && provider.toMap().value(QStringLiteral("id")).toString() == m_searchedProviderID);
    // Without a matching saved provider, addModel gets only the id.
    if (stillSaved)
        addModel(modelID, QStringLiteral("chat"), m_searchedProviderID);
    else
        addModel(modelID);
    auto& defaults = sys::UserDefaults::standard();
    // The picked model also becomes the chat default at once.
    defaults.setString(sys::defaultsKey(SettingsKeyModel), modelID);
    defaults.synchronize();
    Logger::sharedLogger().info(QStringLiteral("Search added+default %1").arg(modelID));
    _rebuildProviderCache();
    reloadTable();
}

// ---- Relay import ----------------------------------------------------------------------------------------

void ModelManagementViewController::searchTransitBundledModels()
{
    // A second tap while a fetch is running is ignored.
    if (_transitSearchInProgress)
        return;
    QString transitURL = SettingsViewController::loadSettings().value(sys::defaultsKey(SettingsKeyTransitURL)).toString();
    // An empty relay URL in the settings falls back to the built-in one.
    if (transitURL.isEmpty())
        transitURL = QString::fromLatin1(SettingsBuiltInTransitURL);
    _transitSearchInProgress = true;
    // Cleared so that a cancel from an earlier search does not drop this one.
    _transitSearchCancelled = false;
    QPointer<ui::AlertView> progress = showProgressAlert(tr("搜索中转自带模型…"), tr("正在连接中转服务器"), this, tr("取消"), TransitProgressAlertTag);
    QPointer<ModelManagementViewController> self(this);
    // The blocking fetch runs on a global queue. The service exists only inside this block, on
    // that worker thread; only the reply and the error travel back.
    sys::Dispatch::global([self, progress, transitURL] {
        ServiceError error;
        std::optional<QJsonObject> reply;
        {
            NetworkService service;
            reply = service.transitModelsAtTransitURL(transitURL, &error);
        }
        // Back on the main queue, the progress alert is dismissed even if the controller is gone.
        // The in-progress flag is cleared before the cancel check, so a cancelled search still
        // allows a new one.
        sys::Dispatch::main([self, progress, reply, error] {
            if (progress)
                progress->dismissWithClickedButtonIndex(-1, false);
            if (!self)
                return;
            self->_transitSearchInProgress = false;
            if (self->_transitSearchCancelled) {
                self->_transitSearchCancelled = false;
                return;
            }
            self->_transitSearchFinished(reply, error);
        });
    });
}

void ModelManagementViewController::_transitSearchFinished(const std::optional<QJsonObject>& reply, const ServiceError& error)
{
    // Every result alert carries TransitResultAlertTag and has no delegate.
    auto showResult = [](const QString& title, const QString& message) {
        auto alert = std::make_unique<ui::AlertView>(title, message, nullptr, tr("好"));
        alert->setTag(TransitResultAlertTag);
        ui::AlertView::show(std::move(alert));
    };
    // A missing reply counts as a failure even when there is no error.
    if (!error.isNull() || !reply) {
        const QString description = error.isNull() ? QString() : error.localizedDescription;
        Logger::sharedLogger().error(QStringLiteral("Transit bundled model search failed - %1")
                .arg(description.isEmpty() ? QStringLiteral("no response") : description));
        showResult(tr("搜索失败"), description.isEmpty() ? tr("无法连接中转服务器") : description);
        return;
    }
    // A reply whose "enabled" is missing or false is reported as a relay without bundled models.
    if (!reply->value(QStringLiteral("enabled")).toBool()) {
        showResult(tr("此中转服务器不含自带模型"), tr("请在中转服务器配置 TRANSIT_MODELS_ENABLED=1 后重试"));
        return;
    }
    const QJsonValue models = reply->value(QStringLiteral("models"));
    // "models" must be a non-empty JSON array; anything else is reported as not configured.
    if (!models.isArray() || models.toArray().isEmpty()) {
        showResult(tr("中转服务器未配置任何模型"), tr("服务端 TRANSIT_MODELS 为空，请联系运维"));
        return;
    }
    // The ids go to the store as they came, and their count is reported below.
    const QVariantList ids = models.toArray().toVariantList();
    sys::Error storeError;
    // A store failure shows its description and skips the timestamp, so a failed import leaves the
    // last-search time unchanged.
    if (!addTransitModels(ids, &storeError)) {
        Logger::sharedLogger().error(QStringLiteral("Transit bundled models not stored - %1").arg(storeError.localizedDescription));
        showResult(tr("搜索失败"), storeError.localizedDescription);
        return;
    }
    auto& defaults = sys::UserDefaults::standard();
    // The time of this successful import is stored in UTC.
    defaults.setObject(sys::defaultsKey(SettingsKeyTransitModelsLastSearch), QDateTime::currentDateTimeUtc());
    defaults.synchronize();
    _rebuildProviderCache();
    reloadTable();
    Logger::sharedLogger().info(QStringLiteral("Transit bundled models added - %1").arg(ids.size()));
    showResult(tr("搜索到的模型已存储至模型管理"), tr("已添加 %1 个模型").arg(ids.size()));
}
