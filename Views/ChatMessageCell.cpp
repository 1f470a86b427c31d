/*
 * Shows one chat message as a table row. applyMessage turns the message into a ChatMessageContent
 * for the cell's width and styles the bubble for its role. It then builds either inline
 * text-and-reasoning sections, or plain text with optional reasoning turns, and adds the generated
 * picture and photo tiles. layoutSubviews places every view from ChatMessageLayout::forContent
 * over that same content. Images decode asynchronously, and each callback checks that the cell is
 * alive and still shows the same message key before touching views, while toggles, taps and link
 * checks either update m_content or go to the delegate.
 */
#include "Views/ChatMessageCell.h"

#include "App/iOS6Theme.h"
#include "Views/ChatBubbleView.h"
#include "Views/IconDrawing.h"
#include "sys/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/TapGestureRecognizer.h"

#include <QUrl>

using ui::Color;
using ui::Font;

namespace {

// Hands the view to the parent's addSubview and returns the raw pointer it gives back; the cell
// keeps only such pointers.
template<typename T>
T* add(ui::View* parent, std::unique_ptr<T> view)
{
    return parent->addSubview(std::move(view));
}

std::unique_ptr<ui::Button> sectionButton(const Color& titleColor)
{
    // Builds a custom left-aligned button with 6-point side insets and a bold title sized from
    // base 12; it serves as the header for every collapsible reasoning block.
    auto button = std::make_unique<ui::Button>(ui::ButtonType::Custom);
    button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    button->setContentEdgeInsets({ 0, 6, 0, 6 });
    button->titleLabel()->setFont(Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(12)));
    button->setTitleColor(titleColor);
    return button;
}

std::unique_ptr<ui::Label> reasoningLabel(const QString& text)
{
    // Builds multiline, secondary-coloured text on a clear background, used for reasoning bodies.
    auto label = std::make_unique<ui::Label>();
    label->setNumberOfLines(0);
    label->setFont(Font::systemFont(iOS6Theme::fontPointSizeForBase(12)));
    label->setTextColor(iOS6Theme::secondaryTextColor());
    label->setBackgroundColor(Color::clear());
    label->setText(text);
    return label;
}

std::unique_ptr<ui::Button> iconButton(int icon, const Color& color)
{
    // Icon buttons are 36x24 with a 16x16 icon and start hidden; _layoutInternal shows them when
    // m_content asks for them.
    auto button = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(0, 0, 36, 24));
    button->setImage(IconDrawing::imageForType(icon, QSizeF(16, 16), color));
    button->setHidden(true);
    return button;
}

std::unique_ptr<ui::Button> arrowButton(const QString& title)
{
    // Arrow buttons are 28x24 with a bold tint-coloured title and stay hidden until variant
    // controls are laid out.
    auto button = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(0, 0, 28, 24));
    button->setTitle(title);
    button->titleLabel()->setFont(Font::boldSystemFont(14));
    button->setTitleColor(iOS6Theme::tintColor());
    button->setHidden(true);
    return button;
}

// Views made per message are dropped after the current event: a tap may still be running in one of them.
void discard(QWidget* view)
{
    if (!view)
        return;
    // The view is hidden at once so it leaves the screen now; deleteLater waits for the event
    // loop, and callers drop their pointers right after.
    view->hide();
    view->deleteLater();
}

}

ChatMessageCell::ChatMessageCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    // Caches are set up before any view is built or styled.
    _initializeCaches();
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView()->setBackgroundColor(Color::clear());

    // The bubble sits in the content view. Text, sections, the reasoning block and the generated
    // image go inside the bubble, while the action and variant controls sit beside it in the
    // content view.
    m_bubble = add(contentView(), std::make_unique<ChatBubbleView>());

    m_textView = add<ui::TextView>(m_bubble, std::make_unique<ui::TextView>());
    m_textView->setBackgroundColor(Color::clear());
    m_textView->setEditable(false);
    m_textView->setScrollEnabled(false);
    // This inset is replaced for each message by _applyMessageInternal.
    iOS6Theme::applyTextContainerInset({ 7, 10, 7, 10 }, m_textView);
    m_textView->setDataDetectorTypes(ui::DataDetectorTypeLink);
    m_textView->setUserInteractionEnabled(true);
    // The cell acts as the delegate so that shouldInteractWithURL filters tapped links.
    m_textView->setDelegate(this);

    // This container holds the per-section labels and cards when a message is split into sections,
    // and is hidden otherwise.
    m_sectionsContainer = add(m_bubble, std::make_unique<ui::View>());
    m_sectionsContainer->setHidden(true);

    // The reasoning block holds either its own single toggle, label and separator or the per-turn
    // views built by showReasoningTurns.
    m_thinkingBlock = add(m_bubble, std::make_unique<ui::View>());
    m_thinkingBlock->setCornerRadius(10);
    m_thinkingBlock->setBorderWidth(1);
    m_thinkingBlock->setClipsToBounds(true);
    m_thinkingBlock->setHidden(true);
    m_thinkingToggle = add(m_thinkingBlock, sectionButton(iOS6Theme::secondaryTextColor()));
    // Flips the single-block collapsed state.
    m_thinkingToggle->addAction(ui::ControlEvent::TouchUpInside, [this] { _toggleThinking(); });
    m_thinkingLabel = add(m_thinkingBlock, reasoningLabel(QString()));
    m_thinkingLabel->setHidden(true);
    m_thinkingSep = add(m_thinkingBlock, std::make_unique<ui::View>());
    m_thinkingSep->setHidden(true);

    m_generatedImageView = add(m_bubble, std::make_unique<ui::ImageView>());
    m_generatedImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_generatedImageView->setClipsToBounds(true);
    m_generatedImageView->setCornerRadius(10);
    m_generatedImageView->setHidden(true);
    m_generatedImageView->setUserInteractionEnabled(true);
    // A tap on the generated picture goes to the delegate.
    m_generatedImageView->addGestureRecognizer(
        std::make_unique<ui::TapGestureRecognizer>([this](ui::GestureRecognizer*) { _genImageTapped(); }));

    const Color secondary = iOS6Theme::secondaryTextColor();
    m_regenerateButton = add(contentView(), iconButton(IconDrawing::Refresh, secondary));
    m_regenerateButton->addAction(ui::ControlEvent::TouchUpInside, [this] { _regenerateTapped(); });
    m_clipboardButton = add(contentView(), iconButton(IconDrawing::Copy, secondary));
    m_clipboardButton->addAction(ui::ControlEvent::TouchUpInside, [this] { _copyTapped(); });
    // The edit button uses the tint colour and is shown only for rows whose content sets
    // editButton.
    m_editButton = add(contentView(), iconButton(IconDrawing::Copy, iOS6Theme::tintColor()));
    m_editButton->addAction(ui::ControlEvent::TouchUpInside, [this] { _editTapped(); });
    m_variantPrevButton = add(contentView(), arrowButton(QStringLiteral("<")));
    m_variantPrevButton->addAction(ui::ControlEvent::TouchUpInside, [this] { _variantPrevTapped(); });
    m_variantNextButton = add(contentView(), arrowButton(QStringLiteral(">")));
    m_variantNextButton->addAction(ui::ControlEvent::TouchUpInside, [this] { _variantNextTapped(); });
    m_variantIndexLabel = add(contentView(), std::make_unique<ui::Label>(QRectF(0, 0, 50, 24)));
    m_variantIndexLabel->setFont(Font::systemFont(12));
    m_variantIndexLabel->setTextColor(secondary);
    m_variantIndexLabel->setBackgroundColor(Color::clear());
    m_variantIndexLabel->setTextAlignment(ui::TextAlignment::Center);
    m_variantIndexLabel->setHidden(true);

    // Styling runs after all views exist because both methods reach into them.
    applyTextStyle();
    applyReasoningStyle();

    // Theme changes restyle this cell; the observer keyed by this is removed in the destructor.
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

ChatMessageCell::~ChatMessageCell()
{
    sys::NotificationCenter::defaultCenter().removeObserver(this);
}

void ChatMessageCell::applyTextStyle()
{
    m_textView->setTextColor(iOS6Theme::textColor());
    m_textView->setFont(Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
    m_textView->setLinkTextColor(iOS6Theme::tintColor());
}

void ChatMessageCell::applyReasoningStyle()
{
    // Both the border and the separator colours come from thinkingBorderColor.
    _thinkingBgUIColor = iOS6Theme::thinkingBackgroundColor();
    _thinkingBorderUIColor = iOS6Theme::thinkingBorderColor();
    _thinkingSepUIColor = iOS6Theme::thinkingBorderColor();
    m_thinkingBlock->setBackgroundColor(_thinkingBgUIColor);
    m_thinkingBlock->setBorderColor(_thinkingBorderUIColor);
    m_thinkingSep->setBackgroundColor(_thinkingSepUIColor);
    m_thinkingLabel->setTextColor(iOS6Theme::secondaryTextColor());
    m_thinkingLabel->setFont(Font::systemFont(iOS6Theme::fontPointSizeForBase(12)));
    m_thinkingToggle->titleLabel()->setFont(Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(12)));
    m_thinkingToggle->setTitleColor(iOS6Theme::secondaryTextColor());
    // With aspect-fit scaling, this background shows wherever the picture leaves space.
    m_generatedImageView->setBackgroundColor(iOS6Theme::codeBackgroundColor());
}

void ChatMessageCell::_themeChanged()
{
    // Caches are flushed first so the reapplied message is measured and styled afresh;
    // applyMessage also calls setRole, which gives the bubble the new theme's colours.
    flushCaches();
    applyTextStyle();
    applyReasoningStyle();
    if (m_message)
        applyMessage(m_message);
}

void ChatMessageCell::_setCurrentMessageKey(const QString& key)
{
    m_currentMessageKey = key;
}

double ChatMessageCell::outerWidth() const
{
    const double width = bounds().width();
    // Widths under 100 fall back to the screen width; for example, a cell that is still 0 wide
    // measures its content for the full screen width.
    return width < 100 ? ui::Screen::bounds().width() : width;
}

void ChatMessageCell::applyMessage(const MessagePtr& message)
{
    // A null message only swaps in placeholder text and hides the reasoning block; m_message, the
    // key and the other views keep their state.
    if (!message) {
        m_textView->setText(QStringLiteral("⚠️ 消息为空"));
        m_textView->setTextColor(iOS6Theme::textColor());
        m_thinkingBlock->setHidden(true);
        return;
    }
    _applyMessageInternal(message);
}

void ChatMessageCell::_applyMessageInternal(const MessagePtr& message)
{
    m_message = message;
    // The key changes before any decode starts, so callbacks for the previous message see a
    // different key and do nothing.
    _setCurrentMessageKey(message->messageID());

    QSizeF imageSize;
    // A cached generated picture passes its real size to the content model, so the first
    // measurement already has the right shape; otherwise the size stays empty.
    if (message->isImageGenResult()) {
        if (ui::ImagePtr cached = cachedImageForKey(message->messageID()))
            imageSize = cached->size();
    }
    m_content = ChatMessageContent::forMessage(message, outerWidth(), imageSize);

    // User takes precedence over error, and anything else is treated as an answer.
    const int role = m_content.user ? ChatBubbleView::User : (m_content.error ? ChatBubbleView::Error : ChatBubbleView::Assistant);
    // Only the user bubble gets a tail; answers become document panels with radius 8, while users
    // and errors keep 14.
    m_bubble->setTailSize(role == ChatBubbleView::User ? QSizeF(12, 6) : QSizeF(0, 0));
    m_bubble->setDrawBackground(true);
    m_bubble->setDocumentPanel(role == ChatBubbleView::Assistant);
    m_bubble->setCornerRadius(role == ChatBubbleView::Assistant ? 8 : 14);
    // setRole goes last because it always redraws, while the tail and background setters don't
    // redraw.
    m_bubble->setRole(role);

    // User text gets 5-point side insets; other roles get 4 on every side.
    iOS6Theme::applyTextContainerInset(m_content.user ? ui::EdgeInsets { 7, 5, 7, 5 } : ui::EdgeInsets { 4, 4, 4, 4 },
        m_textView);
    m_textView->setTextColor(iOS6Theme::textColor());

    // Sectioned messages hide the text view and the reasoning block. Otherwise the text view shows
    // m_content.text, and the reasoning turns are rebuilt or removed.
    if (m_content.sectionsShown) {
        _parseInlineThinkingSections();
        m_thinkingBlock->setHidden(true);
        m_sectionsContainer->setHidden(false);
    } else {
        m_sectionsContainer->setHidden(true);
        m_textView->setHidden(false);
        removeInlineSections();
        m_renderedAttr = m_content.text;
        if (m_content.reasoningShown) {
            showReasoningTurns();
        } else {
            removeReasoningTurns();
            m_thinkingBlock->setHidden(true);
        }
    }

    // Both loaders read m_message and m_content, so they run after the content is rebuilt.
    loadGeneratedImage();
    loadPhotos();

    // In section mode m_renderedAttr is null, so the hidden text view gets an empty string.
    m_textView->setAttributedText(m_renderedAttr ? *m_renderedAttr : ui::AttributedString());
    setNeedsLayout();
}

void ChatMessageCell::removeReasoningTurns()
{
    // Each view is discarded rather than deleted, since the tap that led here may still be running
    // in one of them.
    for (ThinkingSegmentEntry& entry : m_thinkingSegments) {
        discard(entry.toggle);
        discard(entry.label);
        discard(entry.sep);
    }
    m_thinkingSegments.clear();
}

void ChatMessageCell::showReasoningTurns()
{
    m_thinkingBlock->setHidden(false);
    // Old turn views are removed first so that repeated applies don't stack duplicates.
    removeReasoningTurns();
    for (const ChatMessageContent::Turn& turn : m_content.turns) {
        ThinkingSegmentEntry entry;
        entry.collapsed = turn.collapsed;
        entry.text = turn.text;
        entry.toggle = add(m_thinkingBlock, sectionButton(iOS6Theme::secondaryTextColor()));
        // The tag keeps the turn's index, which _toggleThinkingSegment uses for the title and the
        // expanded-state key.
        entry.toggle->setTag(int(turn.index));
        entry.toggle->setTitle(turn.title);
        ui::Button* toggle = entry.toggle;
        // The raw button pointer identifies the entry when tapped, and it stays in the list until
        // removeReasoningTurns discards it.
        toggle->addAction(ui::ControlEvent::TouchUpInside, [this, toggle] { _toggleThinkingSegment(toggle); });
        entry.label = add(m_thinkingBlock, reasoningLabel(turn.text));
        entry.label->setHidden(turn.collapsed);
        entry.sep = add(m_thinkingBlock, std::make_unique<ui::View>());
        entry.sep->setBackgroundColor(iOS6Theme::hairlineColor());
        entry.sep->setHidden(turn.collapsed);
        m_thinkingSegments.push_back(entry);
    }
    // The single-block views stay hidden while per-turn views are shown.
    m_thinkingToggle->setHidden(true);
    m_thinkingLabel->setHidden(true);
    m_thinkingSep->setHidden(true);
}

void ChatMessageCell::removeInlineSections()
{
    for (InlineSectionEntry& entry : m_inlineSections)
        discard(entry.type == InlineSectionEntry::Type::Thinking ? entry.view : entry.label);
    m_inlineSections.clear();
}

void ChatMessageCell::_parseInlineThinkingSections()
{
    removeInlineSections();
    for (const ChatMessageContent::Section& section : m_content.sections) {
        InlineSectionEntry entry;
        if (section.kind == ChatMessageContent::Section::Kind::Text) {
            entry.type = InlineSectionEntry::Type::Text;
            // Text sections become plain labels in the container, using the same base-15 font as
            // the text view.
            entry.content = section.text.string();
            auto label = std::make_unique<ui::Label>();
            label->setNumberOfLines(0);
            label->setFont(Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
            label->setTextColor(iOS6Theme::textColor());
            label->setBackgroundColor(Color::clear());
            label->setAttributedText(section.text);
            entry.label = add(m_sectionsContainer, std::move(label));
        } else {
            entry.type = InlineSectionEntry::Type::Thinking;
            entry.content = section.body;
            entry.title = section.label;
            entry.key = section.key;
            entry.collapsed = section.collapsed;
            entry.borderColor = iOS6Theme::thinkingBorderColor();
            entry.view = add(m_sectionsContainer, std::make_unique<ui::View>());
            entry.view->setBackgroundColor(iOS6Theme::thinkingBackgroundColor());
            entry.view->setCornerRadius(10);
            entry.view->setBorderWidth(1);
            entry.view->setBorderColor(entry.borderColor);
            entry.view->setClipsToBounds(true);
            entry.toggle = add(entry.view, sectionButton(iOS6Theme::tintColor()));
            // The tag is this entry's index in m_inlineSections, the same index _layoutInternal
            // uses into l.sections and _toggleInlineThinking uses to find the entry.
            entry.toggle->setTag(int(m_inlineSections.size()));
            entry.toggle->setTitle(section.title);
            ui::Button* toggle = entry.toggle;
            toggle->addAction(ui::ControlEvent::TouchUpInside, [this, toggle] { _toggleInlineThinking(toggle); });
            entry.label = add(entry.view, reasoningLabel(section.body));
            entry.label->setHidden(section.collapsed);
            entry.sep = add(entry.view, std::make_unique<ui::View>());
            entry.sep->setBackgroundColor(iOS6Theme::hairlineColor());
            entry.sep->setHidden(section.collapsed);
        }
        m_inlineSections.push_back(entry);
    }
    // Sections replace the single text view entirely.
    m_renderedAttr = nullptr;
    m_textView->setHidden(true);
}

void ChatMessageCell::loadGeneratedImage()
{
    // Non-image messages clear the picture so that a reused cell doesn't keep the last one.
    if (!m_message->isImageGenResult()) {
        m_generatedImageView->setHidden(true);
        m_generatedImageView->setImage(nullptr);
        return;
    }
    m_generatedImageView->setHidden(false);
    const QString id = m_message->messageID();
    // The QPointer becomes null if the cell is destroyed before the decode finishes.
    QPointer<ChatMessageCell> self(this);
    decodeImageWithFile(Message::absolutePathForGeneratedImage(m_message->generatedImagePath()), id,
        [self, id](ui::ImagePtr image) {
            // These checks drop results for a destroyed cell or for one reused for another
            // message.
            if (!self || self->m_currentMessageKey != id)
                return;
            ui::ImageView* view = self->m_generatedImageView;
            if (!image) {
                // A failed decode leaves no image and fills the area with the secondary text
                // colour.
                view->setBackgroundColor(iOS6Theme::secondaryTextColor());
                self->setNeedsLayout();
                return;
            }
            view->setImage(image);
            // The row was measured before the picture's shape was known: measure it again when it differs.
            const QSizeF known = self->m_content.generatedImageSize;
            const QSizeF size = image->size();
            // Example: with no known size, a 1024x1024 picture counts as the same shape and only
            // re-lays out the cell, while a 1024x768 one drops the cached heights and asks the
            // table to re-measure.
            const bool sameShape = known.isEmpty() ? size.width() == size.height() : known == size;
            // The size is stored before either path so the next layout uses the real size.
            self->m_content.generatedImageSize = size;
            if (sameShape) {
                self->setNeedsLayout();
                return;
            }
            invalidateHeightCache();
            self->relayoutTable();
        });
}

void ChatMessageCell::loadPhotos()
{
    // Old tiles are discarded and the list is cleared first, so list indices match photo indices.
    for (ui::ImageView* tile : m_imageViews)
        discard(tile);
    m_imageViews.clear();
    const QString id = m_message->messageID();
    QPointer<ChatMessageCell> self(this);
    // photoCount must not exceed images().size(), since image i is read for each tile.
    for (int i = 0; i < m_content.photoCount; ++i) {
        auto tile = std::make_unique<ui::ImageView>();
        tile->setContentMode(ui::ContentMode::ScaleAspectFill);
        tile->setClipsToBounds(true);
        tile->setCornerRadius(10);
        tile->setBorderWidth(1);
        tile->setBorderColor(iOS6Theme::hairlineColor());
        tile->setBackgroundColor(iOS6Theme::codeBackgroundColor());
        // Tags start at 9000 and add the photo index.
        tile->setTag(9000 + i);
        m_imageViews.append(add(m_bubble, std::move(tile)));
        // Each photo has its own decode key: the message ID, an underscore and the index.
        decodeImageWithDataURL(m_message->images().at(i), id + QLatin1Char('_') + QString::number(i),
            [self, id, i](ui::ImagePtr image) {
                // The index check also covers a tile list rebuilt shorter since the decode began.
                if (!self || self->m_currentMessageKey != id || i >= self->m_imageViews.size())
                    return;
                ui::ImageView* view = self->m_imageViews.at(i);
                if (image)
                    view->setImage(image);
                else
                    view->setBackgroundColor(iOS6Theme::secondaryTextColor());
                self->setNeedsLayout();
            });
    }
}

void ChatMessageCell::layoutSubviews()
{
    // The base layout runs first; nothing else is placed until a message is applied.
    TableViewCell::layoutSubviews();
    if (m_message)
        _layoutInternal();
}

void ChatMessageCell::_layoutInternal()
{
    // All frames come from one layout pass over m_content at the content view's width, so they
    // stay in step with each other.
    const ChatMessageLayout l = ChatMessageLayout::forContent(m_content, contentView()->bounds().width());
    m_bubble->setFrame(l.bubble);

    if (m_content.sectionsShown) {
        m_sectionsContainer->setFrame(l.sectionsContainer);
        // The loop stops at the shorter of the views and the frames, so any extra views keep their
        // old frames.
        for (size_t i = 0; i < m_inlineSections.size() && i < l.sections.size(); ++i) {
            const InlineSectionEntry& entry = m_inlineSections[i];
            const ChatMessageLayout::SectionFrames& frames = l.sections[i];
            if (entry.type == InlineSectionEntry::Type::Text) {
                entry.label->setFrame(frames.label);
                continue;
            }
            entry.view->setFrame(frames.card);
            entry.toggle->setFrame(frames.button);
            // An empty label frame leaves the label and separator where they were.
            if (!frames.label.isEmpty()) {
                entry.label->setFrame(frames.label);
                entry.sep->setFrame(frames.separator);
            }
        }
    } else if (m_content.reasoningShown) {
        m_thinkingBlock->setFrame(l.reasoningBlock);
        for (size_t i = 0; i < m_thinkingSegments.size() && i < l.turns.size(); ++i) {
            const ThinkingSegmentEntry& entry = m_thinkingSegments[i];
            entry.toggle->setFrame(l.turns[i].button);
            if (!l.turns[i].label.isEmpty()) {
                entry.label->setFrame(l.turns[i].label);
                entry.sep->setFrame(l.turns[i].separator);
            }
        }
    }

    // Visibility follows m_content again here, after loadGeneratedImage has already set it.
    m_generatedImageView->setHidden(!m_content.imageGen);
    if (m_content.imageGen)
        m_generatedImageView->setFrame(l.generatedImage);
    m_textView->setFrame(l.textView);
    // Tiles are capped by both the number of tile views and the number of the layout's tile
    // frames.
    for (qsizetype i = 0; i < m_imageViews.size() && size_t(i) < l.tiles.size(); ++i)
        m_imageViews[i]->setFrame(l.tiles[size_t(i)]);

    // Regenerate and copy show together for answer rows; each control group is hidden when its
    // flag is off, and its frames are set only when shown.
    m_regenerateButton->setHidden(!m_content.answerRow);
    m_clipboardButton->setHidden(!m_content.answerRow);
    if (m_content.answerRow) {
        m_regenerateButton->setFrame(l.regenerate);
        m_clipboardButton->setFrame(l.copy);
    }
    m_variantPrevButton->setHidden(!m_content.variantControls);
    m_variantNextButton->setHidden(!m_content.variantControls);
    m_variantIndexLabel->setHidden(!m_content.variantControls);
    if (m_content.variantControls) {
        m_variantIndexLabel->setText(m_content.variantIndexText);
        m_variantPrevButton->setFrame(l.variantPrev);
        m_variantIndexLabel->setFrame(l.variantIndex);
        m_variantNextButton->setFrame(l.variantNext);
    }
    m_editButton->setHidden(!m_content.editButton);
    if (m_content.editButton)
        m_editButton->setFrame(l.edit);
}

void ChatMessageCell::relayoutTable()
{
    setNeedsLayout();
    // Walks up to the nearest enclosing table view and runs an empty beginUpdates/endUpdates pair
    // there; outside a table only this cell's layout is redone.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* table = qobject_cast<ui::TableView*>(ancestor)) {
            table->beginUpdates();
            table->endUpdates();
            return;
        }
    }
}

void ChatMessageCell::_toggleThinkingSegment(ui::Button* sender)
{
    // Finds the entry by its button pointer; a sender that isn't in the list does nothing.
    for (size_t i = 0; i < m_thinkingSegments.size(); ++i) {
        ThinkingSegmentEntry& entry = m_thinkingSegments[i];
        if (entry.toggle != sender)
            continue;
        const qsizetype n = sender->tag();
        entry.collapsed = !entry.collapsed;
        entry.label->setHidden(entry.collapsed);
        entry.sep->setHidden(entry.collapsed);
        // The title is rebuilt from the turn index, its text and the new state.
        const QString title = ChatMessageContent::turnTitle(n, entry.text, entry.collapsed);
        entry.toggle->setTitle(title);
        // m_content is updated too, so the next layout works from the turn's new state.
        if (i < m_content.turns.size()) {
            m_content.turns[i].collapsed = entry.collapsed;
            m_content.turns[i].title = title;
        }
        // The expanded state is stored under the message key plus an underscore and the turn
        // index; for example, key abc and turn 2 give abc_2.
        _markThinkingExpanded(m_currentMessageKey + QLatin1Char('_') + QString::number(n), !entry.collapsed);
        relayoutTable();
        return;
    }
}

void ChatMessageCell::_toggleInlineThinking(ui::Button* sender)
{
    // Null senders, out-of-range tags and text entries are ignored.
    const int i = sender ? sender->tag() : -1;
    if (i < 0 || size_t(i) >= m_inlineSections.size() || m_inlineSections[size_t(i)].type != InlineSectionEntry::Type::Thinking)
        return;
    InlineSectionEntry& entry = m_inlineSections[size_t(i)];
    entry.collapsed = !entry.collapsed;
    entry.label->setHidden(entry.collapsed);
    entry.sep->setHidden(entry.collapsed);
    // The title is the section label plus a suffix that differs between the collapsed and expanded
    // states.
    const QString title = entry.title + (entry.collapsed ? QStringLiteral(" · 点击展开") : QStringLiteral(" · 点击收起"));
    entry.toggle->setTitle(title);
    if (size_t(i) < m_content.sections.size()) {
        m_content.sections[size_t(i)].collapsed = entry.collapsed;
        m_content.sections[size_t(i)].title = title;
    }
    // Inline sections store their expanded state under their own section key.
    _markThinkingExpanded(entry.key, !entry.collapsed);
    relayoutTable();
}

void ChatMessageCell::_toggleThinking()
{
    _thinkingCollapsed = !_thinkingCollapsed;
    m_thinkingLabel->setHidden(_thinkingCollapsed);
    m_thinkingSep->setHidden(_thinkingCollapsed);
    // The single block stores its state under the bare message key.
    _markThinkingExpanded(m_currentMessageKey, !_thinkingCollapsed);
    relayoutTable();
}

void ChatMessageCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    // Clearing the key first makes any pending decode callbacks for the old message do nothing.
    _setCurrentMessageKey(QString());
    for (ui::ImageView* tile : m_imageViews)
        discard(tile);
    m_imageViews.clear();
    m_thinkingBlock->setHidden(true);
    m_thinkingLabel->setText(QString());
    m_thinkingLabel->setHidden(true);
    m_thinkingSep->setHidden(true);
    _thinkingCollapsed = true;
    m_renderedAttr = nullptr;
    m_textView->setAttributedText(ui::AttributedString());
    // Every action and variant control is hidden here; _layoutInternal shows them again for each
    // message.
    for (ui::View* control : { static_cast<ui::View*>(m_regenerateButton), static_cast<ui::View*>(m_clipboardButton),
             static_cast<ui::View*>(m_editButton), static_cast<ui::View*>(m_variantPrevButton),
             static_cast<ui::View*>(m_variantNextButton), static_cast<ui::View*>(m_variantIndexLabel) })
        control->setHidden(true);
    m_generatedImageView->setHidden(true);
    m_generatedImageView->setImage(nullptr);
    m_message = nullptr;
    m_content = ChatMessageContent();
    m_bubble->setDocumentPanel(false);
    // The bubble returns to the answer role with no panel, and setRole also redraws it.
    m_bubble->setRole(ChatBubbleView::Assistant);
}

void ChatMessageCell::_regenerateTapped()
{
    // Each tap handler does nothing without a delegate, and it passes the current message, which
    // is null after reuse until a message is applied.
    if (m_delegate)
        m_delegate->didTapRegenerate(this, m_message);
}

void ChatMessageCell::_copyTapped()
{
    if (m_delegate)
        m_delegate->didTapCopy(this, m_message);
}

void ChatMessageCell::_editTapped()
{
    if (m_delegate)
        m_delegate->didTapEditUserMessage(this, m_message);
}

void ChatMessageCell::_variantPrevTapped()
{
    // Variant arrows pass -1 for the previous variant and +1 for the next.
    if (m_delegate)
        m_delegate->didTapVariantArrow(this, m_message, -1);
}

void ChatMessageCell::_variantNextTapped()
{
    if (m_delegate)
        m_delegate->didTapVariantArrow(this, m_message, +1);
}

void ChatMessageCell::_genImageTapped()
{
    if (m_delegate)
        m_delegate->chatCellDidTapGeneratedImage(this, m_message);
}

bool ChatMessageCell::shouldInteractWithURL(ui::TextView*, const QUrl& url, ui::TextRange)
{
    // Returns true only for links that ChatMessageContent reports as openable.
    return ChatMessageContent::isOpenableLink(url.toString());
}
