// The chat screen's empty state: a greeting by the time of day and a row of suggestion chips.

#include "Controllers/ChatViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/SettingsViewController.h"
#include "sys/Clock.h"
#include "sys/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"

#include <algorithm>

namespace {

// A chip's preset index is its tag minus this base; for example, tag 8003 inserts the fourth
// preset.
constexpr int ChipTagBase = 8000;
// Layout in points: the margin before the first chip, the gap between chips, the row height, and
// the smallest chip width.
constexpr double ChipMargin = 12;
constexpr double ChipGap = 8;
constexpr double ChipRowHeight = 44;
constexpr double MinimumChipWidth = 80;

// One greeting band: an inclusive hour range, the first greeting line, and the phrases that the
// second line picks from by date.
struct GreetingBand {
    int firstHour;
    int lastHour;
    const char* line;
    QList<const char*> phrases;
};

const QList<GreetingBand>& greetingBands()
{
    // Built once on first use; the bands cover hours 5 to 22 with no gap, so every other hour
    // falls to the late-night band.
    static const QList<GreetingBand> bands {
        { 5, 8, "早上好", { "今天打算做什么？", "又是一天，准备好了吗？", "吃早餐了吗？", "早起的鸟儿有虫吃" } },
        { 9, 10, "上午好", { "要我帮你干什么吗？", "聊点什么呢？", "今天顺利吗？" } },
        { 11, 12, "中午好", { "该吃午饭了", "饿了吗", "午休一下？" } },
        { 13, 17, "下午好", { "要我帮你干什么吗？", "聊点什么呢？", "喝杯茶？" } },
        { 18, 22, "晚上好", { "今天过得怎么样？", "聊点什么呢？", "晚饭吃了吗？" } },
    };
    return bands;
}

// 23 and 0 to 4: the band that wraps round midnight.
const GreetingBand& lateNightBand()
{
    // Here firstHour 23 is greater than lastHour 4, so the range test in bandForHour can never
    // match this band; it is reached only as the fallback.
    static const GreetingBand band { 23, 4, "凌晨好", { "现在该睡了吧", "别熬了", "这么晚还在忙？" } };
    return band;
}

// Returns the first band whose inclusive range holds the hour; for example 10 gives the 9–10 band,
// while 23 or 3 match none and get the late-night band.
const GreetingBand& bandForHour(int hour)
{
    for (const GreetingBand& band : greetingBands()) {
        if (hour >= band.firstHour && hour <= band.lastHour)
            return band;
    }
    return lateNightBand();
}

}

const QStringList& ChatViewController::_suggestionPresets()
{
    // Order matters: each chip's tag encodes its index into this list, so reordering changes the
    // text each chip inserts.
    static const QStringList presets {
        QStringLiteral("最近发生了什么事？"),
        QStringLiteral("目前哪家 AI 综合能力最强？"),
        QStringLiteral("写一首关于春天的诗"),
        QStringLiteral("帮我写一个 Python 快速排序"),
        QStringLiteral("解释一下量子纠缠"),
        QStringLiteral("iPhone 3GS 当年有什么亮点？"),
        QStringLiteral("推荐一本好书"),
        QStringLiteral("今天该吃什么？"),
        QStringLiteral("讲个笑话听听"),
        QStringLiteral("如何高效学习编程？"),
        QStringLiteral("为什么天空是蓝色的？"),
        QStringLiteral("介绍一下你自己"),
        QStringLiteral("翻译：Hello, World!"),
        QStringLiteral("现在几点了？"),
    };
    return presets;
}

// A base-31 polynomial hash over UTF-16 units that wraps modulo 2^32; for example "ab" gives
// 97×31+98 = 3105. The same text always gives the same hash.
quint32 ChatViewController::greetingDateHash(const QString& text)
{
    quint32 hash = 0;
    for (const QChar unit : text)
        hash = hash * 31u + unit.unicode();
    return hash;
}

ChatViewController::Greeting ChatViewController::greetingFor(const QDateTime& localTime)
{
    const GreetingBand& band = bandForHour(localTime.time().hour());
    // Hashing the date and not the time keeps the second line the same all day within one band,
    // while it can change from day to day.
    const quint32 hash = greetingDateHash(localTime.date().toString(QStringLiteral("yyyy-MM-dd")));
    // The remainder indexes the band's phrases; every band holds at least three, so the modulus is
    // never zero.
    const auto phrase = band.phrases[qsizetype(hash % quint32(band.phrases.size()))];
    return { QString::fromUtf8(band.line), QString::fromUtf8(phrase) };
}

double ChatViewController::suggestionChipWidth(double rowWidth)
{
    // Three chips and two gaps fill the row between the margins; for a 320-wide row that gives
    // (320−24−16)/3 ≈ 93.3. At 280 wide or less, the 80 minimum applies and the row scrolls.
    return std::max(MinimumChipWidth, (rowWidth - 2 * ChipMargin - 2 * ChipGap) / 3);
}

void ChatViewController::_buildEmptyPlaceholder()
{
    // Built only once; later calls keep the existing views.
    if (m_emptyPlaceholderView)
        return;
    ui::View* root = view();
    const double width = root->bounds().width();
    const double height = root->bounds().height();
    const double top = 0.22 * height;
    const auto resizing = ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin;

    auto placeholder = std::make_unique<ui::View>(QRectF(0, 0, width, height));
    placeholder->setBackgroundColor(ui::Color::clear());
    placeholder->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_emptyPlaceholderView = root->addSubview(std::move(placeholder));
    // Starts hidden; updateEmptyPlaceholder shows it only when the shown conversation has no
    // messages.
    m_emptyPlaceholderView->setHidden(true);

    auto line1 = std::make_unique<ui::Label>(QRectF(16, top, width - 32, 32));
    line1->setTextAlignment(ui::TextAlignment::Center);
    line1->setBackgroundColor(ui::Color::clear());
    line1->setAutoresizingMask(resizing);
    m_greetingLine1Label = m_emptyPlaceholderView->addSubview(std::move(line1));

    auto line2 = std::make_unique<ui::Label>(QRectF(16, top + 36, width - 32, 24));
    line2->setTextAlignment(ui::TextAlignment::Center);
    line2->setBackgroundColor(ui::Color::clear());
    line2->setAutoresizingMask(resizing);
    m_greetingLine2Label = m_emptyPlaceholderView->addSubview(std::move(line2));
    // The chip row does not exist yet at this point, so chips are styled one by one as
    // _populateSuggestionChips creates them.
    _styleEmptyPlaceholder();

    // Read once: a change in the settings shows the next time the view loads.
    const QString showKey = QString::fromLatin1(SettingsKeyShowSuggestions);
    const auto& defaults = sys::UserDefaults::standard();
    // A missing key counts as on, so chips show until the setting is turned off.
    if (!defaults.contains(showKey) || defaults.boolValue(showKey)) {
        auto row = std::make_unique<ui::ScrollView>(QRectF(0, top + 80, width, ChipRowHeight));
        row->setShowsHorizontalScrollIndicator(false);
        row->setShowsVerticalScrollIndicator(false);
        row->setAutoresizingMask(resizing);
        row->setBackgroundColor(ui::Color::clear());
        m_suggestionScrollView = m_emptyPlaceholderView->addSubview(std::move(row));
        _populateSuggestionChips();
    }
    _updateGreetingText();
}

void ChatViewController::_styleEmptyPlaceholder()
{
    // Does nothing until _buildEmptyPlaceholder has created both labels.
    if (!m_greetingLine1Label || !m_greetingLine2Label)
        return;
    m_greetingLine1Label->setFont(ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(22)));
    m_greetingLine1Label->setTextColor(iOS6Theme::textColor());
    // Only when IsIOS7OrLater is false does the first line get a one-point shadow, dark in dark
    // mode and light otherwise.
    if (!IsIOS7OrLater()) {
        m_greetingLine1Label->setShadowColor(
            iOS6Theme::isDarkMode() ? ui::Color::fromWhite(0, 0.4) : ui::Color::fromWhite(1, 0.7));
        m_greetingLine1Label->setShadowOffset(QSizeF(0, 1));
    }
    m_greetingLine2Label->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
    m_greetingLine2Label->setTextColor(iOS6Theme::secondaryTextColor());
    if (!m_suggestionScrollView)
        return;
    // Restyles the existing chips too, so another call reapplies the theme's colours and font
    // sizes to the whole placeholder.
    for (ui::View* view : m_suggestionScrollView->subviews()) {
        if (auto* chip = dynamic_cast<ui::Button*>(view))
            _styleSuggestionChip(chip);
    }
}

void ChatViewController::_styleSuggestionChip(ui::Button* chip)
{
    chip->titleLabel()->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(13)));
    chip->setTitleColor(iOS6Theme::textColor());
    chip->setTitleColor(iOS6Theme::tintColor(), ui::ControlState::Highlighted);
    chip->setBackgroundColor(iOS6Theme::isDarkMode() ? ui::Color::fromWhite(1, 0.06) : ui::Color::fromWhite(0, 0.05));
}

void ChatViewController::_updateGreetingText()
{
    if (!m_greetingLine1Label || !m_greetingLine2Label)
        return;
    const Greeting greeting = greetingFor(sys::Clock::now().toLocalTime());
    m_greetingLine1Label->setText(greeting.line1);
    m_greetingLine2Label->setText(greeting.line2);
}

void ChatViewController::_populateSuggestionChips()
{
    if (!m_suggestionScrollView)
        return;
    // Clears earlier chips so that repopulating does not stack a second set.
    for (ui::View* chip : m_suggestionScrollView->subviews()) {
        // Only the chips: the row's own scroll indicators stay.
        if (dynamic_cast<ui::Button*>(chip))
            delete chip;
    }
    // Every chip gets the same width, taken from the row's current width, and x advances by width
    // plus gap per chip.
    const double width = suggestionChipWidth(m_suggestionScrollView->bounds().width());
    const double height = m_suggestionScrollView->bounds().height();
    const QStringList& presets = _suggestionPresets();
    double x = ChipMargin;
    for (qsizetype i = 0; i < presets.size(); ++i) {
        auto chip = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(x, 0, width, height));
        chip->setTitle(presets[i]);
        chip->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
        _styleSuggestionChip(chip.get());
        // A radius of half the height gives each chip rounded, pill-shaped ends.
        chip->setCornerRadius(height / 2);
        chip->setBorderWidth(0);
        chip->setClipsToBounds(true);
        chip->setTag(ChipTagBase + int(i));
        ui::Button* added = m_suggestionScrollView->addSubview(std::move(chip));
        // The tap handler receives the added button and reads its tag to find the preset.
        added->addAction(ui::ControlEvent::TouchUpInside, [this, added] { _suggestionChipTapped(added); });
        x += width + ChipGap;
    }
    // The content width ends after the last chip's trailing gap, so the last chip can scroll fully
    // into view.
    m_suggestionScrollView->setContentSize(QSizeF(x, height));
}

void ChatViewController::_suggestionChipTapped(ui::Button* chip)
{
    const QStringList& presets = _suggestionPresets();
    // Unsigned, so a tag below the base is out of range as well.
    const auto index = quint32(chip->tag()) - quint32(ChipTagBase);
    if (index >= quint32(presets.size()))
        return;
    if (!m_composer || !m_composer->textView())
        return;
    ui::TextView* textView = m_composer->textView();
    textView->setText(presets[qsizetype(index)]);
    textView->becomeFirstResponder();
    // The bar fits its height to the new text, as after typing.
    m_composer->textViewDidChange(textView);
}

void ChatViewController::updateEmptyPlaceholder()
{
    if (!m_emptyPlaceholderView)
        return;
    // Placeholder visibility follows the conversation held by the chat turn, which is null before
    // the first send.
    const ConversationPtr& shown = m_turn->conversation();
    const bool hasMessages = shown && !shown->messages().isEmpty();
    m_emptyPlaceholderView->setHidden(hasMessages);
    if (hasMessages)
        return;
    // The raise order puts the placeholder first, then the composer and the search status above
    // it, so both stay on top of the full-size placeholder.
    m_emptyPlaceholderView->raise();
    m_composer->raise();
    m_searchStatusView->raise();
    // A model or character chosen in the open plus menu lands here: the sheet stays on top.
    if (m_plusMenu && m_plusMenu->parentWidget() == view())
        m_plusMenu->raise();
}
