/*
 * Builds and runs the chat input bar. The constructor adds the text field, the plus button, its
 * count badge and the send button as subviews, styles them from the theme and observes theme
 * changes until the destructor. Layout centres the buttons vertically and sizes the field from its
 * fitted text; a text change may give the bar a new height and report it. Taps are passed to the
 * delegate: a send captures the text, photos and modes first, and clears only a bar that still
 * exists afterwards. A theme change rebuilds colours and both button looks; the plus and stop
 * icons are drawn once per process.
 */
#include "Views/ComposerView.h"

#include "App/iOS6Theme.h"
#include "Views/IconDrawing.h"
#include "sys/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/Path.h"
#include "ui/Screen.h"

#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

namespace {

constexpr double OuterMargin = 4;
constexpr double PlusWidth = 34;
constexpr double PlusHeight = 30;
constexpr double SendWidth = 40;
constexpr double SendHeight = 30;
constexpr double BadgeSize = 16;
// The plus button's margin and width plus an 8-point gap: 4 + 34 + 8.
constexpr double FieldX = 46;
constexpr double MinimumFieldHeight = 30;
// The bar is the text's fitted height (at most this) plus 12 high, the field 8 lower than the bar.
constexpr double TallestFittedHeight = 100;
// 100 + 12 - 8 = 104, the tallest field `textViewDidChange` measures against.
constexpr double TallestFieldHeight = TallestFittedHeight + 12 - 8;

double screenScale()
{
    // A reported scale below 1 (or 0) becomes 1, so image contexts never get a smaller scale and
    // the 1/scale hairlines stay at most a point.
    return std::max(1.0, ui::Screen::scale());
}

double roundedHalfUp(double value)
{
    // 20.5 becomes 21 and 20.49 becomes 20.
    return std::floor(value + 0.5);
}

}

ComposerView::ComposerView(const QRectF& frame, QWidget* parent)
    : ui::View(frame, parent)
{
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    setClipsToBounds(true);
    m_fieldBorderUIColor = iOS6Theme::composerFieldBorderColor();

    auto textView = std::make_unique<ui::TextView>();
    textView->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
    textView->setDelegate(this);
    textView->setBackgroundColor(iOS6Theme::composerFieldBackgroundColor());
    textView->setEditable(true);
    textView->setTextColor(iOS6Theme::inputFieldTextColor());
    textView->setBorderWidth(1);
    textView->setBorderColor(m_fieldBorderUIColor);
    iOS6Theme::applyTextContainerInset(ui::EdgeInsets { 5, 9, 5, 9 }, textView.get());
    // Read back from the view after the theme has applied it, so the widened insets of a tall
    // field start from what the look set.
    m_baseTextInset = textView->textContainerInset();
    m_textView = addSubview(std::move(textView));
    applyKeyboardAppearance();

    auto plus = std::make_unique<ui::Button>(ui::ButtonType::Custom);
    plus->setClipsToBounds(true);
    plus->addAction(ui::ControlEvent::TouchUpInside, [this] { _plusTapped(); });
    m_plusButton = addSubview(std::move(plus));

    auto badge = std::make_unique<ui::Label>();
    badge->setFont(ui::Font::boldSystemFont(10));
    badge->setTextColor(ui::Color::white());
    badge->setTextAlignment(ui::TextAlignment::Center);
    badge->setBackgroundColor(ui::Color(0.85, 0.15, 0.15));
    badge->setCornerRadius(9);
    badge->setClipsToBounds(true);
    if (!IsIOS7OrLater()) {
        badge->setBorderWidth(1);
        badge->setBorderColor(ui::Color(0.6, 0.1, 0.1));
    }
    badge->setHidden(true);
    m_plusBadge = addSubview(std::move(badge));

    auto send = std::make_unique<ui::Button>(ui::ButtonType::Custom);
    send->setClipsToBounds(true);
    send->setTitleColor(ui::Color::white());
    send->addAction(ui::ControlEvent::TouchUpInside, [this] { _sendTapped(); });
    m_sendButton = addSubview(std::move(send));

    // Gives the send button its send look before the first layout.
    setIsStreaming(false);
    // Sets the badge and the field's colours from the stored toggles.
    refreshPlusButtonVisuals();
    setNeedsLayout();
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

ComposerView::~ComposerView()
{
    // Balances the observer added in the constructor; its block captures `this`.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Looks --------------------------------------------------------------------------------------------------

ui::ImagePtr ComposerView::solidImage(const ui::Color& color)
{
    // A 1×1 swatch at scale 1, used where no glass image is available; null when the context
    // cannot be made.
    ui::ImageContext context(QSizeF(1, 1), ui::ImageContext::Opacity::Transparent, 1.0);
    if (!context.isValid())
        return nullptr;
    context.painter().setFillColor(color);
    context.painter().fillRect(QRectF(0, 0, 1, 1));
    return context.image();
}

ui::ImagePtr ComposerView::_plusIconImage()
{
    // Drawn once per process, in the theme of that moment.
    static const ui::ImagePtr image = [] {
        ui::ImageContext context(QSizeF(16, 16), ui::ImageContext::Opacity::Transparent, screenScale());
        if (!context.isValid())
            return ui::ImagePtr();
        context.painter().setFillColor(iOS6Theme::secondaryTextColor());
        context.painter().fillRect(QRectF(4, 7, 8, 2));
        context.painter().fillRect(QRectF(7, 4, 2, 8));
        return context.image();
    }();
    return image;
}

ui::ImagePtr ComposerView::_stopIconImage()
{
    static const ui::ImagePtr image = [] {
        ui::ImageContext context(QSizeF(14, 14), ui::ImageContext::Opacity::Transparent, screenScale());
        if (!context.isValid())
            return ui::ImagePtr();
        context.painter().setFillColor(ui::Color::white());
        context.painter().fillPath(ui::Path::roundedRect(QRectF(0, 0, 14, 14), 2));
        return context.image();
    }();
    return image;
}

ui::Color ComposerView::imageGenFieldBackgroundColor()
{
    // The light blue under the dark theme's light text would leave it unreadable: a deep blue instead.
    return iOS6Theme::isDarkMode() ? ui::Color(0.11, 0.17, 0.30) : ui::Color(0.85, 0.92, 1.0);
}

ui::Color ComposerView::imageGenFieldBorderColor()
{
    return ui::Color(0.4, 0.6, 0.95);
}

void ComposerView::refreshPlusButtonVisuals()
{
    // At most 3 (deep thinking, web search, image generation); the badge stays hidden at 0.
    const int count = activeToggleCount();
    if (count >= 1) {
        m_plusBadge->setText(QString::number(count));
        m_plusBadge->setHidden(false);
    } else {
        m_plusBadge->setHidden(true);
    }

    if (ui::ImagePtr glass = iOS6Theme::glassButtonImageOfSize(QSizeF(PlusWidth, PlusHeight), false)) {
        m_plusButton->setBackgroundImage(glass);
    } else {
        m_plusButton->setBackgroundImage(nullptr);
        m_plusButton->setBackgroundColor(ui::Color::clear());
    }
    m_plusButton->setImage(_plusIconImage());

    // Runs after any theme colours are set, so image mode's colours win over the normal field
    // colours.
    if (imageGenEnabled()) {
        m_textView->setBackgroundColor(imageGenFieldBackgroundColor());
        m_textView->setBorderColor(imageGenFieldBorderColor());
    } else {
        m_textView->setBackgroundColor(iOS6Theme::composerFieldBackgroundColor());
        m_textView->setBorderColor(m_fieldBorderUIColor);
    }
}

void ComposerView::setIsStreaming(bool streaming)
{
    m_isStreaming = streaming;
    // Enabled and alpha are reset on each call, so both looks leave the button tappable.
    m_sendButton->setEnabled(true);
    m_sendButton->setAlpha(1);
    m_sendButton->setTitleColor(ui::Color::white());
    const QSizeF size(SendWidth, SendHeight);
    if (streaming) {
        m_sendButton->setImage(_stopIconImage());
        ui::ImagePtr background = iOS6Theme::glassButtonImageOfSize(size, false);
        m_sendButton->setBackgroundImage(background ? background : solidImage(ui::Color::fromWhite(0.5)));
    } else {
        ui::ImagePtr background = iOS6Theme::greenGlassButtonImageOfSize(size);
        // Falls back to the other glass style, then to a flat tint swatch.
        if (!background)
            background = iOS6Theme::glassButtonImageOfSize(size, true);
        // The glossy button keeps its deep colours in dark mode; the flat pill is the accent, pale there.
        const ui::Color arrow = background ? ui::Color::white() : iOS6Theme::textColorOnFill();
        m_sendButton->setImage(IconDrawing::imageForType(IconDrawing::SendArrow, QSizeF(18, 18), arrow));
        m_sendButton->setBackgroundImage(background ? background : solidImage(iOS6Theme::tintColor()));
    }
}

void ComposerView::applyKeyboardAppearance()
{
    m_textView->setKeyboardAppearance(iOS6Theme::isDarkMode() ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Default);
}

void ComposerView::_themeChanged()
{
    // Repaints the bar's own gradient or fill from the new theme.
    update();
    m_textView->setBackgroundColor(iOS6Theme::composerFieldBackgroundColor());
    m_textView->setTextColor(iOS6Theme::inputFieldTextColor());
    // Refreshed before `refreshPlusButtonVisuals`, which applies it to a field that is not in
    // image mode.
    m_fieldBorderUIColor = iOS6Theme::composerFieldBorderColor();
    m_textView->setBorderColor(m_fieldBorderUIColor);
    applyKeyboardAppearance();
    refreshPlusButtonVisuals();
    // Rebuilds the send or stop button images from the new theme without changing the streaming
    // state.
    setIsStreaming(m_isStreaming);
    setNeedsLayout();
}

// ---- Layout and height --------------------------------------------------------------------------------------

void ComposerView::layoutSubviews()
{
    const double width = bounds().width();
    const double height = bounds().height();
    const double y = (height - PlusHeight) / 2;
    m_plusButton->setFrame(QRectF(OuterMargin, y, PlusWidth, PlusHeight));
    m_plusButton->setCornerRadius(PlusHeight / 2);
    // x = 4 + 34 - 10 = 28, 4 points above the button, so the badge overlaps its top-right corner.
    m_plusBadge->setFrame(QRectF(OuterMargin + PlusWidth - 10, y - 4, BadgeSize, BadgeSize));
    m_sendButton->setFrame(QRectF(width - SendWidth - OuterMargin, (height - SendHeight) / 2, SendWidth, SendHeight));
    m_sendButton->setCornerRadius(SendHeight / 2);

    // Leaves 4 points before the send button: the field ends at 46 + (width - 94) = width - 48,
    // and the send button starts at width - 44.
    const double fieldWidth = std::max(60.0, width - 94);
    const double available = std::max(MinimumFieldHeight, height - 8);
    const double fitted = fittedTextHeight(fieldWidth, available);
    // A 38-high bar gives 30 available; a fitted 28 stays 28 and is then raised to 30. In a
    // 120-high bar, text fitting 140 is cut to the 112 available.
    double fieldHeight = fitted > 0 && fitted < available ? fitted : available;
    fieldHeight = std::max(MinimumFieldHeight, fieldHeight);
    // Reapplied for the height actually used, since the fitting pass may have set insets for
    // another height.
    m_textView->setTextContainerInset(textInsetsForField(fieldHeight));
    m_textView->setFrame(QRectF(FieldX, (height - fieldHeight) / 2, fieldWidth, fieldHeight));
    // Half the height makes a pill.
    m_textView->setCornerRadius(fieldHeight / 2);
}

// The pill's round ends reach further in as the field grows: the text's sides move in as far as it takes for
// its top and bottom lines to start inside the border. A one-line field keeps the look's insets.
ui::EdgeInsets ComposerView::textInsetsForField(double fieldHeight) const
{
    const double radius = fieldHeight / 2;
    const double inner = radius - m_textView->borderWidth();
    // With a top and bottom inset of 5, a 104 field has radius 52, inner 51 and rise 47.
    const double rise = radius - std::min(m_baseTextInset.top, m_baseTextInset.bottom);
    // From the field's side, where the inside of the border reaches the top line's top.
    const double edge = rise < inner ? radius - std::sqrt(inner * inner - rise * rise) : radius;
    // The text view already indents each line by its line padding, so only the remainder needs to
    // be added to the inset.
    const double side = std::ceil(edge - ui::TextView::LineFragmentPadding);
    return { m_baseTextInset.top, std::max(m_baseTextInset.left, side), m_baseTextInset.bottom, std::max(m_baseTextInset.right, side) };
}

// The text's height at `width`, rounded half up, with the insets of the field it makes (no taller than
// `tallestField`) set on the text view: narrower sides can wrap the text into more lines, so it is measured
// again until the insets hold.
double ComposerView::fittedTextHeight(double width, double tallestField)
{
    double fitted = 0;
    // Stops as soon as the insets for the measured height match the ones in place; after three
    // passes the last measurement is returned even if they still differ.
    for (int pass = 0; pass < 3; ++pass) {
        // The near-unbounded height leaves the width as the only limit on wrapping.
        fitted = roundedHalfUp(m_textView->sizeThatFits(QSizeF(width, 1e7)).height());
        const ui::EdgeInsets insets = textInsetsForField(std::clamp(fitted, MinimumFieldHeight, tallestField));
        if (insets == m_textView->textContainerInset())
            break;
        m_textView->setTextContainerInset(insets);
    }
    return fitted;
}

void ComposerView::textViewDidChange(ui::TextView* textView)
{
    // Measured at the field's current width; the result is kept between 20 and 100.
    const double fitted = std::clamp(fittedTextHeight(textView->frame().width(), TallestFieldHeight), 20.0, TallestFittedHeight);
    // Between 38 and 112: a fitted 20 gives 32, raised to 38, and 100 gives 112.
    const double barHeight = std::clamp(fitted + 12, 38.0, 120.0);
    // Only whole-point changes count, so 38.4 against 38 neither relays out nor reports.
    if (std::trunc(barHeight) == std::trunc(frame().height()))
        return;
    QRectF newFrame = frame();
    newFrame.setHeight(barHeight);
    setFrame(newFrame);
    // The subviews are placed for the new height before the owner hears of it.
    layoutIfNeeded();
    if (m_delegate)
        m_delegate->composerDidChangeHeight(this);
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void ComposerView::paintEvent(QPaintEvent* event)
{
    const QRectF rect = bounds();
    // Painted off screen at the screen's scale, then copied to the widget.
    ui::ImageContext context(rect.size(), ui::ImageContext::Opacity::Transparent, screenScale());
    if (!context.isValid())
        return;
    ui::Painter& painter = context.painter();
    const double scale = screenScale();
    // One device pixel: at scale 2, 0.5 points.
    const double hairline = 1.0 / scale;
    if (IsIOS7OrLater()) {
        painter.setFillColor(iOS6Theme::composerBarBottomColor());
        painter.fillRect(rect);
        painter.setFillColor(ui::Color::fromWhite(0, 0.12));
        // The flat style has only a faint top line of half a device pixel.
        painter.fillRect(QRectF(0, 0, rect.width(), 0.5 / scale));
    } else {
        const bool dark = iOS6Theme::isDarkMode();
        iOS6Theme::drawLinearGradientInRect(rect, &painter, iOS6Theme::composerBarTopColor(), iOS6Theme::composerBarBottomColor());
        // The older style has a light line at the top, a dark one just below it and a dark line at
        // the bottom. Dark mode uses stronger alphas for them.
        painter.setFillColor(ui::Color::fromWhite(1, dark ? 0.55 : 0.85));
        painter.fillRect(QRectF(0, 0, rect.width(), hairline));
        painter.setFillColor(ui::Color::fromWhite(0, dark ? 0.8 : 0.12));
        painter.fillRect(QRectF(0, hairline, rect.width(), hairline));
        painter.setFillColor(ui::Color::fromWhite(0, dark ? 0.9 : 0.3));
        painter.fillRect(QRectF(0, rect.height() - hairline, rect.width(), hairline));
    }
    const ui::ImagePtr image = context.image();
    QPainter widgetPainter(this);
    widgetPainter.setClipRect(event->rect());
    widgetPainter.drawImage(QRectF(QPointF(0, 0), rect.size()), image->bitmap());
}

// ---- Actions ------------------------------------------------------------------------------------------------

void ComposerView::_plusTapped()
{
    if (m_delegate)
        m_delegate->composerDidTapPlusButton(this);
}

void ComposerView::_sendTapped()
{
    // While streaming, the button only stops; the text and photos stay for later.
    if (m_isStreaming) {
        if (m_delegate)
            m_delegate->composerDidTapStop(this);
        return;
    }
    const QString text = m_textView->text().trimmed();
    // Whitespace alone with no photos sends nothing; with photos, the trimmed text is sent empty.
    if (text.isEmpty() && m_pendingImages.isEmpty())
        return;
    m_textView->resignFirstResponder();
    // The modes and photos are captured before the call, since the delegate may change them.
    const bool deepThinking = deepThinkingEnabled();
    const bool webSearch = webSearchEnabled();
    const bool imageGen = imageGenEnabled();
    const QStringList images = m_pendingImages;
    // The bar may be gone once the owner has handled the send (a screen switch); only a live bar clears.
    QPointer<ComposerView> self(this);
    if (m_delegate)
        m_delegate->didSendText(this, text, images, deepThinking, webSearch, imageGen);
    // A bar destroyed during the delegate call is not touched.
    if (self)
        clearText();
}

void ComposerView::clearText()
{
    m_textView->setText(QString(""));
    m_pendingImages.clear();
    refreshPlusButtonVisuals();
    // Shrinks the bar to one line; the owner is told only if the whole-point height changed.
    textViewDidChange(m_textView);
}

void ComposerView::_keyboardDone()
{
    m_textView->resignFirstResponder();
}
