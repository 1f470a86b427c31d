// The class side of the message cell: caches, streaming marks, expanded sections and image decoding.
#include "Views/ChatMessageCell.h"

#include "App/iOS6Theme.h"
#include "Services/Base64.h"
#include "Services/MarkdownParser.h"
#include "sys/Cache.h"
#include "sys/Dispatch.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QSet>
#include <algorithm>
#include <mutex>

namespace {

using RenderedText = std::shared_ptr<const ui::AttributedString>;

// The keys count a text by its length only, so every entry keeps the texts it was made from: an entry for
// another text of the same length (a stop, a picture's prompt, an edit) is no hit. The texts are shared with
// the messages, not copied.
struct RenderedEntry {
    QString content;
    RenderedText rendered;
};
// Heights get the same guard, on both texts that the height key counts only by length: the answer
// and the reasoning.
struct HeightEntry {
    QString content;
    QString thinking;
    float height { 0 };
};

// Holds all class-side state in one object. The caches are bounded by entry count, the image cache
// also by total cost, and each set is guarded by its own mutex.
struct Stores {
    sys::Cache<RenderedEntry> renderedAttr { ChatMessageCell::RenderedTextCountLimit };
    sys::Cache<HeightEntry> heights { ChatMessageCell::HeightCountLimit };
    sys::Cache<ui::ImagePtr> images { ChatMessageCell::ImageCountLimit, ChatMessageCell::ImageCostLimit };
    std::mutex expandedLock;
    QSet<QString> expanded;
    std::mutex streamingLock;
    QSet<QString> streaming;
};

// Created once and never destroyed: decoding jobs may still store into the image cache at exit.
Stores* s_stores = nullptr;
std::once_flag s_storesOnce;

// Every class-side function reaches the state through here, so whichever call comes first, on any
// thread, creates it; there is no separate set-up step.
Stores& stores()
{
    ChatMessageCell::_initializeCaches();
    return *s_stores;
}

// The callback always runs later on the main queue, even for a cache hit or a failure, so it never
// runs inside the caller; an empty callback is skipped there.
void deliver(const ChatMessageCell::ImageCallback& callback, ui::ImagePtr image)
{
    sys::Dispatch::main([callback, image = std::move(image)] {
        if (callback)
            callback(image);
    });
}

// Decodes picture bytes unless their header names more pixels than the bound; null when they are no picture.
ui::ImagePtr decodeBounded(QIODevice& device)
{
    // The size is read before any pixels: 5000×4000 is 20,000,000 pixels, above the 16,777,216
    // bound, and is refused. A reader that cannot tell the size gives an invalid size, which is
    // refused too.
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()
        || qint64(size.width()) * qint64(size.height()) > ChatMessageCell::MaxDecodedPixels)
        return nullptr;
    QImage bitmap = reader.read();
    if (bitmap.isNull())
        return nullptr;
    return std::make_shared<ui::Image>(std::move(bitmap), 1.0);
}

// Fields joined with "_" (an ID may hold anything, so no format string is filled in).
QString keyOf(std::initializer_list<QString> fields)
{
    QString key;
    for (const QString& field : fields) {
        // An underscore goes before every field but the first, even after an empty one, so each
        // field keeps its place: { "m1", "300", "12", "S" } gives "m1_300_12_S" and { "", "300" }
        // gives "_300".
        if (!key.isEmpty() || &field != fields.begin())
            key += QLatin1Char('_');
        key += field;
    }
    return key;
}

// F while the message is in the streaming set, S otherwise, so a finished message misses its
// streaming entries and is rendered and measured again.
QString streamingMark(const MessagePtr& message)
{
    return ChatMessageCell::isMessageStreaming(message->messageID()) ? QStringLiteral("F") : QStringLiteral("S");
}

void storeDecoded(const QString& key, const ui::ImagePtr& image)
{
    // The cost is what the picture holds in memory once decoded.
    qint64 cost = image->bitmap().sizeInBytes();
    // A bitmap that reports no size in bytes is handed back but never cached.
    if (cost > 0)
        stores().images.setObject(key, image, cost);
}

}

void ChatMessageCell::_initializeCaches()
{
    std::call_once(s_storesOnce, [] { s_stores = new Stores; });
}

void ChatMessageCell::markMessageStreaming(const QString& messageID)
{
    if (messageID.isEmpty())
        return;
    Stores& s = stores();
    std::lock_guard guard(s.streamingLock);
    s.streaming.insert(messageID);
}

void ChatMessageCell::markMessageDone(const QString& messageID)
{
    if (messageID.isEmpty())
        return;
    Stores& s = stores();
    std::lock_guard guard(s.streamingLock);
    s.streaming.remove(messageID);
}

bool ChatMessageCell::isMessageStreaming(const QString& messageID)
{
    if (messageID.isEmpty())
        return false;
    Stores& s = stores();
    std::lock_guard guard(s.streamingLock);
    return s.streaming.contains(messageID);
}

void ChatMessageCell::flushCaches()
{
    stores().renderedAttr.removeAllObjects();
    stores().heights.removeAllObjects();
}

void ChatMessageCell::invalidateHeightCache()
{
    stores().heights.removeAllObjects();
}

double ChatMessageCell::unifiedTextWidthForOuterWidth(double outerWidth)
{
    // The bubble is capped at 280 after an 8-point margin on each side, less 38 of padding, and
    // never goes under 60: outer 320 gives min(304, 280) − 38 = 242; outer 80 gives 26, raised to
    // 60.
    return std::max(60.0, std::min(outerWidth - 2 * 8, 280.0) - 8 - 20 - 10);
}

double ChatMessageCell::aiTextWidthForOuterWidth(double outerWidth)
{
    // A document-style answer loses a fixed 30 points: outer 320 gives 290, and anything below 90
    // gives the 60 floor.
    return std::max(60.0, outerWidth - 2 - 6 - 4 - 8 - 10);
}

QString ChatMessageCell::_renderedTextKey(const MessagePtr& message, double width)
{
    if (!message)
        return {};
    // The width is rounded to whole points, so 299.6 and 300.4 share an entry. A finished
    // 1200-character answer with ID m1 at width 300 gets the key m1_300_1200_S.
    return keyOf({ message->messageID(), QString::number(width, 'f', 0), QString::number(message->content().size()),
        streamingMark(message) });
}

std::shared_ptr<const ui::AttributedString> ChatMessageCell::_renderedAttrForMessage(const MessagePtr& message,
    double width)
{
    if (!message)
        return nullptr;
    const bool streaming = isMessageStreaming(message->messageID());
    const QString key = _renderedTextKey(message, width);
    Stores& s = stores();
    const QString& content = message->content();
    // A key hit on another text of the same length falls through; that text is rendered again and
    // replaces the entry.
    if (auto cached = s.renderedAttr.object(key); cached && cached->content == content)
        return cached->rendered;
    const ui::Font baseFont = ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15));
    auto rendered = std::make_shared<const ui::AttributedString>(
        MarkdownParser::renderedTextForContent(content, baseFont, width, streaming));
    // The cost given is the content's length in characters; this cache was built with only a count
    // limit.
    s.renderedAttr.setObject(key, RenderedEntry { content, rendered }, content.size());
    return rendered;
}

void ChatMessageCell::_markThinkingExpanded(const QString& key, bool expanded)
{
    if (key.isEmpty())
        return;
    Stores& s = stores();
    std::lock_guard guard(s.expandedLock);
    if (expanded)
        s.expanded.insert(key);
    else
        s.expanded.remove(key);
    // A card opening or closing changes its row's height, and the height key does not hold the
    // expansion state, so every cached height is dropped.
    s.heights.removeAllObjects();
}

bool ChatMessageCell::_isThinkingExpanded(const QString& key)
{
    if (key.isEmpty())
        return false;
    Stores& s = stores();
    std::lock_guard guard(s.expandedLock);
    return s.expanded.contains(key);
}

bool ChatMessageCell::_isThinkingLive(const MessagePtr& message)
{
    if (!message || message->isUser() || message->thinking().isEmpty())
        return false;
    const QString& content = message->content();
    // An answer with real text is past its reasoning, even while it still streams.
    if (!content.isEmpty() && content != QString::fromUtf8(PendingReplyPlaceholder))
        return false;
    // A turn torn down while reasoning keeps its placeholder: only a message still streaming is live.
    return isMessageStreaming(message->messageID());
}

ui::ImagePtr ChatMessageCell::cachedImageForKey(const QString& key)
{
    if (key.isEmpty())
        return nullptr;
    return stores().images.object(key).value_or(nullptr);
}

void ChatMessageCell::decodeImageWithDataURL(const QString& dataURL, const QString& key, ImageCallback callback)
{
    if (ui::ImagePtr cached = cachedImageForKey(key)) {
        deliver(callback, cached);
        return;
    }
    _initializeCaches();
    sys::Dispatch::global([dataURL, key, callback = std::move(callback)] {
        // The Base64 payload is everything after the first comma; a string with no comma is taken
        // whole.
        const qsizetype comma = dataURL.indexOf(QLatin1Char(','));
        const QStringView payload = comma < 0 ? QStringView(dataURL) : QStringView(dataURL).mid(comma + 1);
        QByteArray bytes = Base64::dataFromBase64String(payload);
        if (bytes.isEmpty()) {
            deliver(callback, nullptr);
            return;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ui::ImagePtr image = decodeBounded(buffer);
        if (image)
            storeDecoded(key, image);
        deliver(callback, image);
    });
}

void ChatMessageCell::decodeImageWithFile(const QString& path, const QString& key, ImageCallback callback)
{
    if (path.isEmpty()) {
        deliver(callback, nullptr);
        return;
    }
    if (ui::ImagePtr cached = cachedImageForKey(key)) {
        deliver(callback, cached);
        return;
    }
    _initializeCaches();
    sys::Dispatch::global([path, key, callback = std::move(callback)] {
        QFile file(path);
        ui::ImagePtr image;
        if (file.open(QIODevice::ReadOnly))
            image = decodeBounded(file);
        if (image)
            storeDecoded(key, image);
        deliver(callback, image);
    });
}

qsizetype ChatMessageCell::_renderedTextCacheCount()
{
    return stores().renderedAttr.count();
}

qsizetype ChatMessageCell::_heightCacheCount()
{
    return stores().heights.count();
}

qint64 ChatMessageCell::_imageCacheCost()
{
    return stores().images.totalCost();
}

qsizetype ChatMessageCell::_imageCacheCount()
{
    return stores().images.count();
}

bool ChatMessageCell::_hasCachedHeight(const QString& key)
{
    return stores().heights.object(key).has_value();
}

bool ChatMessageCell::_hasCachedRenderedText(const QString& key)
{
    return stores().renderedAttr.object(key).has_value();
}

QString ChatMessageCell::_heightKey(const MessagePtr& message, double width)
{
    if (!message)
        return {};
    // Every field that changes what the row shows counts here, each by size or index; a finished
    // answer at earlier answer 1 with no reasoning or pictures keys as m1_300_1200_0_1_0_0_S.
    return keyOf({ message->messageID(), QString::number(width, 'f', 0), QString::number(message->content().size()),
        QString::number(message->thinking().size()), QString::number(message->currentVariantIndex()),
        QString::number(message->images().size()), QString::number(message->generatedImagePath().size()),
        streamingMark(message) });
}

float ChatMessageCell::heightForMessage(const MessagePtr& message, float width)
{
    if (!message)
        return 60;
    return _heightForMessageInternal(message, width);
}

float ChatMessageCell::_heightForMessageInternal(const MessagePtr& message, float width)
{
    const QString key = _heightKey(message, width);
    Stores& s = stores();
    // As with the rendered text, a hit needs both texts equal, since the key counts them only by
    // length.
    if (auto cached = s.heights.object(key);
        cached && cached->content == message->content() && cached->thinking == message->thinking())
        return cached->height;
    // A generated picture's size comes from the image cache under the message ID; before the
    // picture is decoded the size is empty and the layout sizes it square.
    const QSizeF imageSize = message->isImageGenResult() ? [&] {
        ui::ImagePtr image = cachedImageForKey(message->messageID());
        return image ? image->size() : QSizeF();
    }() : QSizeF();
    // Uses the same content and layout code as the cell's views, so the row and the cell agree.
    const ChatMessageContent content = ChatMessageContent::forMessage(message, width, imageSize);
    const float height = float(ChatMessageLayout::forContent(content, width).rowHeight);
    s.heights.setObject(key, HeightEntry { message->content(), message->thinking(), height });
    return height;
}

float ChatMessageCell::_coreBubbleHeightWithTextHeight(float textHeight, bool textHidden, bool useBubble)
{
    // In a bubble: 14 above, 5+5 padding, 6 extra and 26 below; otherwise 8, 4+4, 0 and 30. Text
    // 40 high gives 96 in a bubble and 86 without; hidden text keeps only the padding and extra,
    // 16 or 8.
    const float top = textHidden ? 0 : (useBubble ? 14 : 8);
    const float pad = useBubble ? 5 : 4;
    const float extra = useBubble ? 6 : 0;
    const float bottom = textHidden ? 0 : (useBubble ? 26 : 30);
    return textHeight + top + 2 * pad + extra + bottom;
}
