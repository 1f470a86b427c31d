#pragma once

#include "Models/Message.h"
#include "Views/ChatMessageLayout.h"
#include "ui/AttributedString.h"
#include "ui/Image.h"
#include "ui/View.h"

#include <QString>
#include <functional>
#include <memory>

class ChatMessageCell;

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
class ChatMessageCell final : public ui::View {
    Q_OBJECT
public:
    static constexpr const char* ReuseIdentifier = "ChatMessageCell";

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
    // length, streaming state): Markdown, fast while streaming, or plain text past the length limits.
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
};
