#pragma once

#include "Models/Message.h"
#include "Views/ChatMessageLayout.h"
#include "ui/AttributedString.h"
#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class ChatBubbleView;
class ChatMessageCell;

namespace ui {
class Button;
class ImageView;
class Label;
}

// Taps that a message cell reports to its owner, on the main thread, with the cell and the message it shows
// (the message itself, also while it shows one of its earlier answers). All optional.
class ChatMessageCellDelegate {
public:
    virtual ~ChatMessageCellDelegate() = default;

    virtual void didTapRegenerate(ChatMessageCell*, const MessagePtr& /*message*/) { }
    virtual void didTapCopy(ChatMessageCell*, const MessagePtr& /*message*/) { }
    virtual void didTapEditUserMessage(ChatMessageCell*, const MessagePtr& /*message*/) { }
    // -1 for the previous answer, +1 for the next; never an index.
    virtual void didTapVariantArrow(ChatMessageCell*, const MessagePtr& /*message*/, int /*direction*/) { }
    virtual void chatCellDidTapGeneratedImage(ChatMessageCell*, const MessagePtr& /*message*/) { }
};

// One message of the conversation in its table row. The class side holds the process-wide state that every
// cell and the row-height computation share: the rendered-text, row-height and decoded-image caches, the set
// of streaming messages and the expanded reasoning sections.
//
// Threads: everything is called on the main thread, but for the image decoding, which runs on the global
// queue and calls back on the main queue. The caches are thread-safe; the streaming set and the expansion
// record each have a lock of their own.
class ChatMessageCell final : public ui::TableViewCell, private ui::TextViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* ReuseIdentifier = "ChatMessageCell";

    // One shown reasoning turn: its button, separator and text, and whether it is closed.
    struct ThinkingSegmentEntry {
        ui::Button* toggle { nullptr };
        ui::Label* label { nullptr };
        ui::View* sep { nullptr };
        bool collapsed { true };
        QString text;
    };
    // One inline section: a piece of the answer in a label, or a reasoning card with its button.
    struct InlineSectionEntry {
        enum class Type { Text, Thinking };
        Type type { Type::Text };
        QString content;
        ui::Label* label { nullptr };
        QString title;
        ui::View* view { nullptr };
        ui::Button* toggle { nullptr };
        ui::View* sep { nullptr };
        bool collapsed { true };
        ui::Color borderColor;
        QString key;
    };

    // Builds the cell's views once; they are filled per message by applyMessage.
    explicit ChatMessageCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        const QString& reuseIdentifier = QString::fromLatin1(ReuseIdentifier), QWidget* parent = nullptr);
    ~ChatMessageCell() override;

    // Shows a message (null shows "⚠️ 消息为空" and changes nothing else) and asks for a layout.
    void applyMessage(const MessagePtr& message);
    void prepareForReuse() override;

    ChatMessageCellDelegate* delegate() const { return m_delegate; }
    void setDelegate(ChatMessageCellDelegate* delegate) { m_delegate = delegate; }
    const MessagePtr& message() const { return m_message; }
    // The text in the text view; null while none (or while the inline sections show).
    const std::shared_ptr<const ui::AttributedString>& renderedAttr() const { return m_renderedAttr; }

    ui::TextView* textView() const { return m_textView; }
    ChatBubbleView* bubble() const { return m_bubble; }
    ui::View* thinkingBlock() const { return m_thinkingBlock; }
    ui::Button* thinkingToggle() const { return m_thinkingToggle; }
    ui::Label* thinkingLabel() const { return m_thinkingLabel; }
    ui::View* thinkingSep() const { return m_thinkingSep; }
    ui::View* sectionsContainer() const { return m_sectionsContainer; }
    ui::ImageView* generatedImageView() const { return m_generatedImageView; }
    ui::Button* regenerateButton() const { return m_regenerateButton; }
    ui::Button* clipboardButton() const { return m_clipboardButton; }
    ui::Button* editButton() const { return m_editButton; }
    ui::Button* variantPrevButton() const { return m_variantPrevButton; }
    ui::Button* variantNextButton() const { return m_variantNextButton; }
    ui::Label* variantIndexLabel() const { return m_variantIndexLabel; }
    const QList<ui::ImageView*>& imageViews() const { return m_imageViews; }
    const std::vector<ThinkingSegmentEntry>& thinkingSegments() const { return m_thinkingSegments; }
    const std::vector<InlineSectionEntry>& inlineSections() const { return m_inlineSections; }
    const QString& currentMessageKey() const { return m_currentMessageKey; }

    // Actions of the controls; each tells the delegate, when there is one.
    void _regenerateTapped();
    void _copyTapped();
    void _editTapped();
    void _variantPrevTapped();
    void _variantNextTapped();
    void _genImageTapped();
    void _toggleThinkingSegment(ui::Button* sender);
    void _toggleInlineThinking(ui::Button* sender);
    void _toggleThinking();
    void _themeChanged();
    void _setCurrentMessageKey(const QString& key);

    // Cache limits.
    static constexpr qsizetype RenderedTextCountLimit = 256;
    static constexpr qsizetype HeightCountLimit = 512;
    static constexpr qsizetype ImageCountLimit = 64;
    static constexpr qint64 ImageCostLimit = 32 * 1024 * 1024;
    // Pictures with more pixels than this are not decoded at all (a reply can name any size).
    static constexpr qint64 MaxDecodedPixels = 4096LL * 4096LL;

    using ImageCallback = std::function<void(ui::ImagePtr image)>;

    // ---- Class side -------------------------------------------------------------------------------------
    static void _initializeCaches();

    // The streaming set; absent (null or empty) IDs are ignored and never streaming.
    static void markMessageStreaming(const QString& messageID);
    static void markMessageDone(const QString& messageID);
    static bool isMessageStreaming(const QString& messageID);

    // Empties the rendered-text and row-height caches; decoded images and expanded sections stay.
    static void flushCaches();
    static void invalidateHeightCache();

    // Text widths for a cell's outer width: inside a bubble, and for an answer laid out as a document.
    static double unifiedTextWidthForOuterWidth(double outerWidth);
    static double aiTextWidthForOuterWidth(double outerWidth);

    // A message's content rendered for display through the rendered-text cache (key: ID, width, content
    // length, streaming state; a hit also needs the very same text): Markdown, fast while streaming, or plain
    // text past the length limits.
    // Null for no message.
    static std::shared_ptr<const ui::AttributedString> _renderedAttrForMessage(const MessagePtr& message, double width);

    // Expanded reasoning sections by expansion key; every change empties the row-height cache.
    static void _markThinkingExpanded(const QString& key, bool expanded);
    static bool _isThinkingExpanded(const QString& key);

    // The reasoning is still being written: an answer that is streaming, has reasoning and no answer text yet
    // (empty or the pending placeholder).
    static bool _isThinkingLive(const MessagePtr& message);

    // Decodes a picture off the main thread and calls back once, on the main queue, with the image or null.
    // A cached image is handed back (still asynchronously) without decoding.
    static void decodeImageWithDataURL(const QString& dataURL, const QString& key, ImageCallback callback);
    static void decodeImageWithFile(const QString& path, const QString& key, ImageCallback callback);
    // The decoded image under a key, if cached.
    static ui::ImagePtr cachedImageForKey(const QString& key);

    // Row height for a message in a table of the given width: 60 without a message, else measured (cached).
    static float heightForMessage(const MessagePtr& message, float width);
    static float _heightForMessageInternal(const MessagePtr& message, float width);
    static float _coreBubbleHeightWithTextHeight(float textHeight, bool textHidden, bool useBubble);

    // Keys, exposed for tests.
    static QString _renderedTextKey(const MessagePtr& message, double width);
    static QString _heightKey(const MessagePtr& message, double width);
    // Cache contents, for tests and benchmarks.
    static qsizetype _renderedTextCacheCount();
    static qsizetype _heightCacheCount();
    static qint64 _imageCacheCost();
    static qsizetype _imageCacheCount();
    static bool _hasCachedHeight(const QString& key);
    static bool _hasCachedRenderedText(const QString& key);

protected:
    void layoutSubviews() override;

private:
    void _applyMessageInternal(const MessagePtr& message);
    void _layoutInternal();
    void _parseInlineThinkingSections();
    void showReasoningTurns();
    void removeReasoningTurns();
    void removeInlineSections();
    void loadGeneratedImage();
    void loadPhotos();
    void applyTextStyle();
    void applyReasoningStyle();
    // Lays the cell out again and lets the enclosing table measure its rows again.
    void relayoutTable();
    double outerWidth() const;

    bool shouldInteractWithURL(ui::TextView*, const QUrl& url, ui::TextRange) override;

    bool _thinkingCollapsed { true };
    QList<ui::ImageView*> m_imageViews;
    QString m_currentMessageKey;
    ui::ImageView* m_generatedImageView { nullptr };
    ui::Color _thinkingBorderUIColor;
    ui::Color _thinkingBgUIColor;
    ui::Color _thinkingSepUIColor;
    std::vector<InlineSectionEntry> m_inlineSections;
    ui::TextView* m_textView { nullptr };
    ChatBubbleView* m_bubble { nullptr };
    MessagePtr m_message;
    std::shared_ptr<const ui::AttributedString> m_renderedAttr;
    ui::View* m_thinkingBlock { nullptr };
    ui::Button* m_thinkingToggle { nullptr };
    ui::Label* m_thinkingLabel { nullptr };
    ui::View* m_thinkingSep { nullptr };
    std::vector<ThinkingSegmentEntry> m_thinkingSegments;
    ui::View* m_sectionsContainer { nullptr };
    ChatMessageCellDelegate* m_delegate { nullptr };
    ui::Button* m_regenerateButton { nullptr };
    ui::Button* m_clipboardButton { nullptr };
    ui::Button* m_editButton { nullptr };
    ui::Button* m_variantPrevButton { nullptr };
    ui::Button* m_variantNextButton { nullptr };
    ui::Label* m_variantIndexLabel { nullptr };
    // What the views show, shared with the row-height computation.
    ChatMessageContent m_content;
};
