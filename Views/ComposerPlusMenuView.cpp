/*
 * A bottom sheet that lists a grouped table of four sections: mode switches, an image-upload
 * action, starred models and characters. showInView reloads cached copies of the models and
 * characters, puts a tap-to-dismiss dim layer and the sheet into the given view and slides the
 * sheet up; dismissAnimated slides it down and removes both. A show counter lets a show that
 * starts during a dismissal keep the sheet. Switches write ComposerView's stored modes at once;
 * row taps tell the delegate, store the choice, refresh and dismiss.
 */
#include "Views/ComposerPlusMenuView.h"

#include "App/iOS6Theme.h"
#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "Views/ComposerView.h"
#include "Views/IconDrawing.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"
#include "ui/Application.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/SwipeGestureRecognizer.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"
#include "ui/TapGestureRecognizer.h"

#include <algorithm>

namespace {

// These values are also the indexes into the header titles.
enum PlusMenuSection { ModesSection = 0, ActionSection = 1, ModelsSection = 2, CharactersSection = 3 };

// One identifier for every row, because cellForRowAtIndexPath strips what earlier rows added.
const QString CellIdentifier = QStringLiteral("PMCell");

struct ModeRow {
    const char* title;
    int tag;
    // Reads the mode's current stored value.
    bool (*value)();
};

// In the order of the rows; the image row is last so that it can be left out.
const ModeRow ModeRows[] = {
    { "深度思考", ComposerPlusMenuView::DeepThinkingTag, &ComposerView::deepThinkingEnabled },
    { "分段推理", ComposerPlusMenuView::SegmentedReasoningTag, &ComposerView::segmentedReasoningEnabled },
    { "联网搜索", ComposerPlusMenuView::WebSearchTag, &ComposerView::webSearchEnabled },
    { "生图模式", ComposerPlusMenuView::ImageGenTag, &ComposerView::imageGenEnabled },
};

}

// Starts transparent; showInView gives the sheet its real background each time it appears.
ComposerPlusMenuView::ComposerPlusMenuView(const QRectF& frame, QWidget* parent)
    : ui::View(frame, parent)
{
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    setCornerRadius(10);
    setClipsToBounds(true);

    auto table = std::make_unique<ui::TableView>(bounds(), ui::TableViewStyle::Grouped);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    table->setBackgroundColor(ui::Color::clear());
    table->setBackgroundView(nullptr);
    table->setOpaque(false);
    table->setDataSource(this);
    table->setDelegate(this);
    // Swiping up on the list closes the sheet.
    auto swipe = std::make_unique<ui::SwipeGestureRecognizer>([this](ui::GestureRecognizer*) { dismissAnimated(); });
    swipe->setDirection(ui::SwipeDirectionUp);
    table->addGestureRecognizer(std::move(swipe));
    m_table = addSubview(std::move(table));

    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

ComposerPlusMenuView::~ComposerPlusMenuView()
{
    // Unregistered first, so no theme notification reaches a destroyed view.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    // The dim layer lives in the owner's view while shown and on its own otherwise; either way it is ours.
    delete m_dimLayer.data();
}

double ComposerPlusMenuView::sheetHeightForViewHeight(double viewHeight)
{
    // Sixty percent of the view, kept within 220..380: 500 gives 300, 800 gives 380 (480 capped),
    // 300 gives 220 (180 raised).
    return std::max(std::min(0.6 * viewHeight, 380.0), 220.0);
}

void ComposerPlusMenuView::refresh()
{
    // Rows read these snapshots, so the table shows what was loaded at the last refresh.
    m_starredChatModels = ModelManagementViewController::starredChatModels();
    m_starredImageModels = ModelManagementViewController::starredImageModels();
    m_allCharacters = CharacterManagementViewController::loadCharacters();
    m_activeCharacterName = CharacterManagementViewController::activeCharacterName();
    if (m_table)
        m_table->reloadData();
}

void ComposerPlusMenuView::showInView(ui::View* view)
{
    if (!view)
        return;
    // A dismissal still animating sees a newer generation and leaves this show alone.
    ++m_showGeneration;
    refresh();
    const double width = view->bounds().width();
    const double height = view->bounds().height();

    // Made once and kept across shows; a tap on it closes the sheet.
    if (!m_dimLayer) {
        auto dim = std::make_unique<ui::View>(view->bounds());
        dim->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        dim->setOpaque(false);
        dim->addGestureRecognizer(
            std::make_unique<ui::TapGestureRecognizer>([this](ui::GestureRecognizer*) { dismissAnimated(); }));
        m_dimLayer = dim.release();
    }
    // Darker in dark mode.
    m_dimLayer->setBackgroundColor(ui::Color::fromWhite(0, iOS6Theme::isDarkMode() ? 0.65 : 0.5));
    m_dimLayer->setFrame(view->bounds());
    m_dimLayer->setAlpha(1);
    // Added and raised before the sheet, so the sheet lies above it.
    view->addSubview(std::unique_ptr<ui::View>(m_dimLayer.data()));
    m_dimLayer->raise();

    const double sheetHeight = sheetHeightForViewHeight(height);
    // Starts just below the bottom edge so the animation slides it up.
    setFrame(QRectF(0, height, width, sheetHeight));
    // The flexible top margin keeps it at the bottom when the view resizes.
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleTopMargin);
    setBackgroundColor(iOS6Theme::isDarkMode() ? ui::Color(0.13, 0.13, 0.13) : ui::Color::white());
    setCornerRadius(10);
    setClipsToBounds(true);
    view->addSubview(std::unique_ptr<ui::View>(this));
    raise();
    // Every show starts at the top of the list, where the switches are, wherever the last one was left.
    m_table->setContentOffset(m_table->minimumContentOffset());

    ui::View::beginAnimations(QStringLiteral("plusMenuUp"));
    ui::View::setAnimationDuration(0.28);
    ui::View::setAnimationCurve(ui::AnimationCurve::EaseOut);
    // Ends flush with the bottom of the view.
    setFrame(QRectF(0, height - sheetHeight, width, sheetHeight));
    ui::View::commitAnimations();
}

void ComposerPlusMenuView::dismissAnimated()
{
    const auto* superview = qobject_cast<ui::View*>(parentWidget());
    QRectF target = frame();
    // Just below the superview's bottom; with no superview the top goes to 0.
    target.moveTop(superview ? superview->bounds().height() : 0);
    // Captured now and compared when the animation ends.
    const quint64 generation = m_showGeneration;
    QPointer<ComposerPlusMenuView> self(this);
    // The chat screen it uncovers takes no click until the sheet has gone: the second click of a double-click
    // on a row would land there.
    auto hold = std::make_shared<ui::InteractionHold>();

    ui::View::beginAnimations(QStringLiteral("plusMenuDown"));
    ui::View::setAnimationDuration(0.22);
    ui::View::setAnimationCurve(ui::AnimationCurve::EaseIn);
    ui::View::setAnimationDidStopCallback([self, generation, hold](const QString&, bool) {
        // The hold ends whether or not the sheet is removed.
        hold->end();
        // A show since this dismissal began owns the sheet now: leave it where it is.
        if (!self || self->m_showGeneration != generation)
            return;
        if (self->m_dimLayer)
            self->m_dimLayer->removeFromSuperview();
        self->removeFromSuperview();
    });
    // The frame and the dim alpha change inside one animation, so both fade and slide together.
    setFrame(target);
    if (m_dimLayer)
        m_dimLayer->setAlpha(0);
    ui::View::commitAnimations();
}

void ComposerPlusMenuView::_themeChanged()
{
    // Reloading rebuilds every cell with the new theme's colors; the sheet's own background
    // changes on the next show.
    m_table->setBackgroundColor(ui::Color::clear());
    m_table->setBackgroundView(nullptr);
    m_table->reloadData();
}

// ---- Switches -----------------------------------------------------------------------------------------------

void ComposerPlusMenuView::_toggleChanged(int tag, bool on)
{
    // The tag set by cellForRowAtIndexPath picks the stored mode; segmented reasoning has no
    // delegate call.
    switch (tag) {
    case DeepThinkingTag:
        ComposerView::setDeepThinkingEnabled(on);
        if (m_delegate)
            m_delegate->plusMenuDeepThinkingEnabledChanged(this, on);
        break;
    case SegmentedReasoningTag:
        ComposerView::setSegmentedReasoningEnabled(on);
        break;
    case WebSearchTag:
        ComposerView::setWebSearchEnabled(on);
        if (m_delegate)
            m_delegate->plusMenuWebSearchEnabledChanged(this, on);
        break;
    case ImageGenTag:
        ComposerView::setImageGenEnabled(on);
        // The three other modes grey out (or come back) at once.
        m_table->reloadSections({ ModesSection }, ui::TableViewRowAnimation::Automatic);
        if (m_delegate)
            m_delegate->plusMenuImageGenEnabledChanged(this, on);
        break;
    default:
        break;
    }
}

// ---- Table --------------------------------------------------------------------------------------------------

bool ComposerPlusMenuView::imageRowShown() const
{
    const auto& defaults = sys::UserDefaults::standard();
    const QString key = QStringLiteral("imageGenFeatureEnabled");
    // An unset default counts as on.
    return !defaults.contains(key) || defaults.boolValue(key);
}

int ComposerPlusMenuView::numberOfRowsInSection(ui::TableView*, int section)
{
    switch (section) {
    case ModesSection:
        // Three rows drop the image row, which is last in ModeRows.
        return imageRowShown() ? 4 : 3;
    case ActionSection:
        return 1;
    case ModelsSection:
        // One more row for "more models".
        return modelRowCount() + 1;
    case CharactersSection:
        // One more row for "more characters".
        return int(m_allCharacters.size()) + 1;
    default:
        return 0;
    }
}

QString ComposerPlusMenuView::footerTitle(int section) const
{
    if (section == ModesSection)
        return sys::localized("生图开启时输入框变蓝；深度思考/联网搜索在生图模式下不可用。");
    // The models footer depends on whether any model is starred.
    if (section == ModelsSection)
        return modelRowCount() > 0 ? sys::localized("点模型名快速切换。点「更多」打开完整列表。")
                                   : sys::localized("无星标模型。在模型管理里点 ★ 添加到快捷列表。");
    return QString();
}

std::unique_ptr<ui::View> ComposerPlusMenuView::viewForHeaderInSection(ui::TableView* table, int section)
{
    // Indexed by the section value.
    static const char* const titles[] = { "模式", "动作", "切换模型", "切换角色" };
    if (section < 0 || section > CharactersSection)
        return nullptr;
    return iOS6Theme::groupedSectionHeaderViewWithTitle(sys::localized(titles[section]), table->bounds().width());
}

std::unique_ptr<ui::View> ComposerPlusMenuView::viewForFooterInSection(ui::TableView* table, int section)
{
    // The footer view and its height come from the same title, so they match; sections without a
    // footer get an empty title.
    return iOS6Theme::groupedSectionFooterViewWithTitle(footerTitle(section), table->bounds().width());
}

std::optional<double> ComposerPlusMenuView::heightForFooterInSection(ui::TableView* table, int section)
{
    return iOS6Theme::groupedSectionFooterHeightForTitle(footerTitle(section), table->bounds().width());
}

std::unique_ptr<ui::TableViewCell> ComposerPlusMenuView::cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path)
{
    // A reused cell carries an earlier row's views and settings, so everything below is reset
    // before the row is filled.
    std::unique_ptr<ui::TableViewCell> cell = table->dequeueReusableCell(CellIdentifier);
    if (!cell)
        cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, CellIdentifier);
    for (ui::View* child : cell->contentView()->subviews()) {
        // The cell's own labels stay; what earlier uses added goes.
        // Later, not now: the switch being toggled may be the one that asked for this reload.
        if (child != cell->textLabel() && child != static_cast<ui::View*>(cell->imageView())) {
            child->hide();
            child->removeFromSuperview();
            child->deleteLater();
        }
    }
    const ui::Color textColor = iOS6Theme::textColor();
    const ui::Font font = ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(16));
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    cell->textLabel()->setBackgroundColor(ui::Color::clear());
    cell->textLabel()->setText(QString());
    cell->textLabel()->setFont(font);
    cell->textLabel()->setTextColor(textColor);
    cell->imageView()->setImage(nullptr);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setTintColor(iOS6Theme::checkmarkTintColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);

    const int row = path.row;
    switch (path.section) {
    case ModesSection: {
        // ModeRows holds four entries; anything outside is left blank.
        if (row < 0 || row >= 4)
            break;
        const ModeRow& mode = ModeRows[row];
        // While image generation is on, the other three switches are disabled and their titles
        // dimmed; the image row stays usable.
        const bool greyed = mode.tag != ImageGenTag && ComposerView::imageGenEnabled();
        if (greyed)
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        ui::View* content = cell->contentView();
        auto title = std::make_unique<ui::Label>(QRectF(12, 0, 160, 44));
        title->setBackgroundColor(ui::Color::clear());
        title->setFont(font);
        title->setTextColor(greyed ? iOS6Theme::secondaryTextColor() : textColor);
        title->setText(sys::localized(mode.title));
        title->setAutoresizingMask(ui::FlexibleRightMargin);
        content->addSubview(std::move(title));
        // A 79x27 switch 12 points from the right edge and 8 from the top.
        auto toggle = std::make_unique<ui::Switch>(QRectF(content->bounds().width() - 79 - 12, 8, 79, 27));
        toggle->setAutoresizingMask(ui::FlexibleLeftMargin);
        toggle->setTag(mode.tag);
        // Set without animation while the row is being built.
        toggle->setOn(mode.value(), false);
        toggle->setEnabled(!greyed);
        ui::Switch* raw = toggle.get();
        // The tag and state are read when the value changes, from the switch that fired.
        toggle->addAction(ui::ControlEvent::ValueChanged, [this, raw] { _toggleChanged(raw->tag(), raw->isOn()); });
        content->addSubview(std::move(toggle));
        break;
    }
    case ActionSection:
        cell->textLabel()->setText(sys::localized("上传/识别图片"));
        cell->imageView()->setImage(IconDrawing::imageForType(IconDrawing::Camera, QSizeF(24, 24), textColor));
        break;
    case ModelsSection: {
        const int chatCount = int(m_starredChatModels.size());
        if (row < modelRowCount()) {
            // Chat models come first, then image models indexed from chatCount: with 2 chat
            // models, row 3 is image model 1.
            const bool isChat = row < chatCount;
            const QVariantMap item = (isChat ? m_starredChatModels.at(row) : m_starredImageModels.at(row - chatCount)).toMap();
            const QString format = isChat ? QStringLiteral("%1 · %2") : QStringLiteral("%1 · %2 (生图)");
            cell->textLabel()->setText(format.arg(item.value(QStringLiteral("displayName")).toString(),
                item.value(QStringLiteral("providerDisplayName")).toString()));
            // The checkmark follows the item's own "active" flag.
            if (item.value(QStringLiteral("active")).toBool())
                cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        } else {
            cell->textLabel()->setText(sys::localized("更多模型…"));
            cell->textLabel()->setTextColor(iOS6Theme::tintColor());
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        break;
    }
    case CharactersSection:
        if (row < int(m_allCharacters.size())) {
            const QVariant name = m_allCharacters.at(row).toMap().value(QStringLiteral("name"));
            const QString text = name.toString();
            // A missing or empty name shows as "?".
            cell->textLabel()->setText(name.isValid() && !text.isEmpty() ? text : QStringLiteral("?"));
            // The active character is matched by its name text.
            if (text == m_activeCharacterName)
                cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        } else {
            cell->textLabel()->setText(sys::localized("更多角色…"));
            cell->textLabel()->setTextColor(iOS6Theme::tintColor());
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        break;
    default:
        break;
    }
    return cell;
}

void ComposerPlusMenuView::didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path)
{
    // Rows act as buttons, so the highlight clears at once.
    table->deselectRowAtIndexPath(path, true);
    const int row = path.row;
    auto& defaults = sys::UserDefaults::standard();
    switch (path.section) {
    case ActionSection:
        if (m_delegate)
            m_delegate->plusMenuDidTapImageUpload(this);
        dismissAnimated();
        break;
    case ModelsSection: {
        const int chatCount = int(m_starredChatModels.size());
        // Rows past the starred models are the "more" row.
        if (row >= modelRowCount()) {
            if (m_delegate)
                m_delegate->plusMenuDidTapMoreModels(this);
            dismissAnimated();
            break;
        }
        const bool isChat = row < chatCount;
        const QString modelID = (isChat ? m_starredChatModels.at(row) : m_starredImageModels.at(row - chatCount))
                                    .toMap()
                                    .value(QStringLiteral("id"))
                                    .toString();
        if (m_delegate) {
            if (isChat)
                m_delegate->plusMenuDidSelectChatModelID(this, modelID);
            else
                m_delegate->plusMenuDidSelectImageModelID(this, modelID);
        }
        // The choice is also stored under the key for its kind and synchronized, and refresh moves
        // the checkmark before the sheet goes.
        defaults.setString(QString::fromLatin1(isChat ? SettingsKeyModel : SettingsKeyImageGenModel), modelID);
        defaults.synchronize();
        refresh();
        dismissAnimated();
        break;
    }
    case CharactersSection: {
        if (row >= int(m_allCharacters.size())) {
            if (m_delegate)
                m_delegate->plusMenuDidTapMoreCharacters(this);
            dismissAnimated();
            break;
        }
        // A missing name is passed on as an empty string.
        const QString name = m_allCharacters.at(row).toMap().value(QStringLiteral("name")).toString();
        if (m_delegate)
            m_delegate->plusMenuDidSelectCharacterName(this, name);
        CharacterManagementViewController::setActiveCharacterName(name);
        refresh();
        dismissAnimated();
        break;
    }
    default:
        // The mode rows act only through their switches.
        break;
    }
}
