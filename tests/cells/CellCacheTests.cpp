// The message cell's class side: widths, streaming marks, the rendered-text, height and image caches.
#include "CellTestSupport.h"
#include "Services/Base64.h"
#include "Services/MarkdownParser.h"
#include "Views/ChatMessageCell.h"
#include "support/TestUtil.h"
#include "sys/Cache.h"
#include "sys/Dispatch.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using celltest::message;

namespace {

// The bubble's text width and the document panel's text width both come from the row's outer
// width: at 320 the bubble leaves 242 and the document 290, at 80 both give 60, and at 768 the
// bubble still gives 242, so a wider row does not widen the bubble text.
TEST(CellWidths, BubbleAndDocumentTextWidths)
{
    EXPECT_EQ(ChatMessageCell::unifiedTextWidthForOuterWidth(320), 242);
    EXPECT_EQ(ChatMessageCell::aiTextWidthForOuterWidth(320), 290);
    EXPECT_EQ(ChatMessageCell::unifiedTextWidthForOuterWidth(80), 60);
    EXPECT_EQ(ChatMessageCell::aiTextWidthForOuterWidth(80), 60);
    EXPECT_EQ(ChatMessageCell::unifiedTextWidthForOuterWidth(768), 242);
}

TEST(CellStreamingSet, MarksByIDAndIgnoresAbsentIDs)
{
    // The set is keyed by message ID alone; an empty ID is neither stored by marking nor reported
    // as streaming, and clearing it does nothing.
    auto m = message(Message::Assistant, "…");
    EXPECT_FALSE(ChatMessageCell::isMessageStreaming(m->messageID()));
    ChatMessageCell::markMessageStreaming(m->messageID());
    EXPECT_TRUE(ChatMessageCell::isMessageStreaming(m->messageID()));
    ChatMessageCell::markMessageStreaming(QString());
    ChatMessageCell::markMessageDone(QString());
    EXPECT_FALSE(ChatMessageCell::isMessageStreaming(QString()));
    ChatMessageCell::markMessageDone(m->messageID());
    EXPECT_FALSE(ChatMessageCell::isMessageStreaming(m->messageID()));
}

TEST(CellStreamingSet, SafeFromManyThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> seen { 0 };
    // Each thread builds its IDs from its own number and i % 16, so no two threads share an ID,
    // while each thread reuses its own 16 over and over against the same shared set.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 2000; ++i) {
                QString id = QStringLiteral("thread-%1-%2").arg(t).arg(i % 16);
                ChatMessageCell::markMessageStreaming(id);
                if (ChatMessageCell::isMessageStreaming(id))
                    ++seen;
                ChatMessageCell::markMessageDone(id);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads × 2000 iterations = 8000, so every check found the mark its own thread had just
    // set.
    EXPECT_EQ(seen.load(), 8000);
}

TEST(CellThinkingLive, OnlyWhileReasoningStreamsWithoutAnswer)
{
    // Live means all of these at once: an assistant message, marked streaming, with reasoning
    // text, and content that is still the placeholder "…" or empty. Each case below breaks exactly
    // one of them, and a null message gives false.
    auto m = message(Message::Assistant, "…", "让我想想");
    ChatMessageCell::markMessageStreaming(m->messageID());
    EXPECT_TRUE(ChatMessageCell::_isThinkingLive(m));
    m->setContent("");
    EXPECT_TRUE(ChatMessageCell::_isThinkingLive(m));
    m->setContent("答案");
    EXPECT_FALSE(ChatMessageCell::_isThinkingLive(m));
    m->setContent("…");
    // Torn down in its reasoning phase: the placeholder stays, but nothing is live any more.
    ChatMessageCell::markMessageDone(m->messageID());
    EXPECT_FALSE(ChatMessageCell::_isThinkingLive(m));

    auto user = message(Message::User, "…", "x");
    ChatMessageCell::markMessageStreaming(user->messageID());
    EXPECT_FALSE(ChatMessageCell::_isThinkingLive(user));
    auto noThinking = message(Message::Assistant, "…");
    ChatMessageCell::markMessageStreaming(noThinking->messageID());
    EXPECT_FALSE(ChatMessageCell::_isThinkingLive(noThinking));
    EXPECT_FALSE(ChatMessageCell::_isThinkingLive(nullptr));
}

TEST(CellRenderedText, CachedByIDWidthLengthAndStreamingState)
{
    ChatMessageCell::flushCaches();
    auto m = message(Message::Assistant, "**粗体** 文本");
    auto first = ChatMessageCell::_renderedAttrForMessage(m, 242);
    ASSERT_TRUE(first);
    // The key is the ID, the width, the content length and a state letter: "**粗体** 文本" is 2 + 2 +
    // 2 + 1 + 2 = 9 UTF-16 units, and "S" marks a message that is not streaming.
    EXPECT_EQ(ChatMessageCell::_renderedTextKey(m, 242), m->messageID() + "_242_9_S");
    // A finished redraw hits the cache: the very same object comes back.
    EXPECT_EQ(ChatMessageCell::_renderedAttrForMessage(m, 242).get(), first.get());
    // Another width makes another key, so 290 renders a new object and leaves the 242 entry alone.
    EXPECT_NE(ChatMessageCell::_renderedAttrForMessage(m, 290).get(), first.get());

    // While streaming every redraw of a grown text renders again; the key carries "F".
    ChatMessageCell::markMessageStreaming(m->messageID());
    // Marking the message streaming switches the letter to "F", so the finished entry under "S" is
    // not reused.
    auto streaming = ChatMessageCell::_renderedAttrForMessage(m, 242);
    EXPECT_NE(streaming.get(), first.get());
    EXPECT_TRUE(ChatMessageCell::_renderedTextKey(m, 242).endsWith("_F"));
    m->setContent("**粗体** 文本多");
    // The content grows from 9 to 10 units, which changes the key's length field, so the text
    // renders again.
    EXPECT_NE(ChatMessageCell::_renderedAttrForMessage(m, 242).get(), streaming.get());
    ChatMessageCell::markMessageDone(m->messageID());

    ChatMessageCell::flushCaches();
    EXPECT_EQ(ChatMessageCell::_renderedTextCacheCount(), 0);
    EXPECT_EQ(ChatMessageCell::_renderedAttrForMessage(nullptr, 242), nullptr);
}

TEST(CellRenderedText, MarkdownLimitsWhileStreamingAndWhenDone)
{
    // Parsed text has its "**" markers consumed, so their presence means the raw string came back
    // unparsed.
    auto isMarkdown = [](const ui::AttributedString& text) { return !text.string().contains("**"); };
    QString body = "**b** " + QString(8000 - 6, u'x');
    ASSERT_EQ(body.size(), 8000);
    auto m = message(Message::Assistant, body);
    ChatMessageCell::markMessageStreaming(m->messageID());
    // While streaming, 8000 characters are still parsed and 8001 come back raw; once done, the
    // limit rises to 10000, so the 8001-character text parses again.
    EXPECT_TRUE(isMarkdown(*ChatMessageCell::_renderedAttrForMessage(m, 242)));
    m->setContent(body + "y");
    EXPECT_FALSE(isMarkdown(*ChatMessageCell::_renderedAttrForMessage(m, 242)));
    ChatMessageCell::markMessageDone(m->messageID());
    EXPECT_TRUE(isMarkdown(*ChatMessageCell::_renderedAttrForMessage(m, 242)));
    // "**b** " plus 9994 x's is exactly 10000 characters and parses; one more x gives 10001 and
    // stays raw.
    m->setContent("**b** " + QString(10000 - 6, u'x'));
    EXPECT_TRUE(isMarkdown(*ChatMessageCell::_renderedAttrForMessage(m, 242)));
    m->setContent("**b** " + QString(10000 - 5, u'x'));
    EXPECT_FALSE(isMarkdown(*ChatMessageCell::_renderedAttrForMessage(m, 242)));
}

TEST(CellRenderedText, CacheKeepsAtMost256Texts)
{
    ChatMessageCell::flushCaches();
    auto m = message(Message::Assistant, "x");
    // 300 widths from 60 to 359 make 300 distinct keys for one message, and the cache keeps 256 of
    // them.
    for (int width = 0; width < 300; ++width)
        ChatMessageCell::_renderedAttrForMessage(m, 60 + width);
    EXPECT_EQ(ChatMessageCell::_renderedTextCacheCount(), 256);
}

TEST(CellHeights, KeyedCachedAndFlushed)
{
    ChatMessageCell::flushCaches();
    auto m = message(Message::Assistant, "答案");
    m->setImages({ "a", "b" });
    m->setGeneratedImagePath("gen-1.png");
    // Width 320 follows the ID and the closing "S" marks the message as not streaming, as in the
    // text key; the images and the generated path also feed the key, so changing them gives a new
    // height.
    EXPECT_EQ(ChatMessageCell::_heightKey(m, 320), m->messageID() + "_320_2_0_-1_2_9_S");
    // A null message still gets a row height of 60 instead of failing.
    EXPECT_EQ(ChatMessageCell::heightForMessage(nullptr, 320), 60);
    float h320 = ChatMessageCell::heightForMessage(m, 320);
    float h768 = ChatMessageCell::heightForMessage(m, 768);
    EXPECT_TRUE(ChatMessageCell::_hasCachedHeight(ChatMessageCell::_heightKey(m, 320)));
    EXPECT_TRUE(ChatMessageCell::_hasCachedHeight(ChatMessageCell::_heightKey(m, 768)));
    EXPECT_GE(h320, 50);
    EXPECT_GE(h768, 50);

    ChatMessageCell::invalidateHeightCache();
    EXPECT_EQ(ChatMessageCell::_heightCacheCount(), 0);
    ChatMessageCell::heightForMessage(m, 320);
    EXPECT_EQ(ChatMessageCell::_heightCacheCount(), 1);
    // Recording an expansion changes row heights.
    ChatMessageCell::_markThinkingExpanded(m->messageID() + "_0", true);
    EXPECT_EQ(ChatMessageCell::_heightCacheCount(), 0);
}

TEST(CellExpansion, SurvivesFlushesAndIgnoresAbsentKeys)
{
    auto key = message(Message::Assistant, "x")->messageID() + "_inline_0";
    ChatMessageCell::_markThinkingExpanded(key, true);
    // Expansion state is kept apart from the caches, so flushCaches leaves it in place; an empty
    // key is never recorded.
    ChatMessageCell::flushCaches();
    EXPECT_TRUE(ChatMessageCell::_isThinkingExpanded(key));
    ChatMessageCell::_markThinkingExpanded(key, false);
    EXPECT_FALSE(ChatMessageCell::_isThinkingExpanded(key));
    ChatMessageCell::_markThinkingExpanded(QString(), true);
    EXPECT_FALSE(ChatMessageCell::_isThinkingExpanded(QString()));
}

TEST(SysCache, EvictsLeastRecentlyUsedByCountAndCost)
{
    sys::Cache<int> byCount(2);
    byCount.setObject("a", 1);
    byCount.setObject("b", 2);
    // Reading "a" makes it the most recently used, so adding "c" past the count of 2 evicts "b"
    // rather than "a".
    EXPECT_EQ(byCount.object("a"), 1); // "a" is now the most recent
    byCount.setObject("c", 3);
    EXPECT_FALSE(byCount.object("b"));
    EXPECT_TRUE(byCount.object("a"));

    sys::Cache<int> byCost(0, 100);
    byCost.setObject("a", 1, 60);
    byCost.setObject("b", 2, 30);
    // Costs 60 + 30 = 90 fit under 100; adding "c" raises the total to 120, so the least recently
    // used "a" goes, leaving 30 + 30 = 60.
    byCost.setObject("c", 3, 30);
    EXPECT_FALSE(byCost.object("a"));
    EXPECT_EQ(byCost.totalCost(), 60);
    // A cost of 101 exceeds the limit on its own, so the object is not kept at all.
    byCost.setObject("huge", 4, 101);
    EXPECT_FALSE(byCost.object("huge"));
    // Replacing "b" swaps its cost of 30 for 10, giving 10 + 30 = 40.
    byCost.setObject("b", 5, 10);
    EXPECT_EQ(byCost.totalCost(), 40);
    EXPECT_EQ(byCost.object("b"), 5);
}

// Collects the answers of one decoding request; counts how often and on which thread it was called.
struct DecodeResult {
    // The counters live in shared pointers, so the callback's captured copies and the struct, or
    // any copy of it, all see the same values.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<bool> onMain = std::make_shared<bool>(true);
    std::shared_ptr<ui::ImagePtr> image = std::make_shared<ui::ImagePtr>();

    ChatMessageCell::ImageCallback callback()
    {
        // onMain stays true only while every call so far has run on the main thread, and image
        // keeps only the latest result.
        return [calls = calls, onMain = onMain, image = image](ui::ImagePtr decoded) {
            ++*calls;
            *onMain = *onMain && sys::Dispatch::isMainThread();
            *image = decoded;
        };
    }
    bool waitForCall() { return test::waitUntil([&] { return *calls > 0; }, 30); }
};

TEST(CellImageDecoding, DataURLDecodedOnceAndCachedAtItsDecodedSize)
{
    const QString key = message(Message::User, "x")->messageID() + "_0";
    DecodeResult first;
    // The callback is queued even when the image is already cached, so callers never see it run
    // before decodeImageWithDataURL returns.
    ChatMessageCell::decodeImageWithDataURL(celltest::pngDataURL(40, 30), key, first.callback());
    // Never called back synchronously, not even from the cache.
    EXPECT_EQ(*first.calls, 0);
    ASSERT_TRUE(first.waitForCall());
    ASSERT_TRUE(*first.image);
    EXPECT_EQ((*first.image)->size(), QSizeF(40, 30));
    EXPECT_TRUE(*first.onMain);
    EXPECT_EQ(ChatMessageCell::cachedImageForKey(key).get(), first.image->get());
    // The cost is the decoded bitmap, not the few hundred bytes of compressed PNG.
    EXPECT_GE(ChatMessageCell::_imageCacheCost(), 40 * 30 * 4);

    DecodeResult second;
    // The input is garbage, yet the cached image comes back, so the cache is looked up by key
    // before the URL is decoded.
    ChatMessageCell::decodeImageWithDataURL("not even base64", key, second.callback());
    EXPECT_EQ(*second.calls, 0);
    ASSERT_TRUE(second.waitForCall());
    EXPECT_EQ(second.image->get(), first.image->get());
    // Draining the main queue surfaces any late extra call; each request must be answered exactly
    // once.
    test::drainMainQueue();
    EXPECT_EQ(*first.calls, 1);
    EXPECT_EQ(*second.calls, 1);
}

TEST(CellImageDecoding, UndecodableInputCallsBackOnceWithNothing)
{
    const QString id = message(Message::User, "x")->messageID();
    const QString notAnImage = "data:image/png;base64," + Base64::base64String("plain words, no picture");
    // The three inputs cover valid base64 that is not a picture, an empty payload, and text that
    // is not a data URL; each gets one null answer on the main thread and leaves nothing cached.
    for (const QString& url : { notAnImage, QStringLiteral("data:image/png;base64,"), QStringLiteral("%%%") }) {
        DecodeResult result;
        ChatMessageCell::decodeImageWithDataURL(url, id + "_1", result.callback());
        ASSERT_TRUE(result.waitForCall()) << url.toStdString();
        test::drainMainQueue();
        EXPECT_EQ(*result.calls, 1);
        EXPECT_TRUE(*result.onMain);
        EXPECT_FALSE(*result.image);
    }
    EXPECT_FALSE(ChatMessageCell::cachedImageForKey(id + "_1"));
}

TEST(CellImageDecoding, PicturesPastThePixelBoundAreNotDecoded)
{
    // A picture whose header names 4097 × 4097 pixels: small as a file, 64 MiB once decoded.
    QImage huge(4097, 4097, QImage::Format_Mono);
    huge.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(huge.save(&buffer, "PNG"));
    const QString id = message(Message::User, "x")->messageID();
    DecodeResult result;
    ChatMessageCell::decodeImageWithDataURL("data:image/png;base64," + Base64::base64String(bytes), id, result.callback());
    ASSERT_TRUE(result.waitForCall());
    EXPECT_FALSE(*result.image);

    QString path = QDir(test::home()).filePath("huge.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    DecodeResult fromFile;
    // The same over-sized bytes read from a file are refused too, so the bound applies to both
    // paths.
    ChatMessageCell::decodeImageWithFile(path, id + "_file", fromFile.callback());
    ASSERT_TRUE(fromFile.waitForCall());
    EXPECT_FALSE(*fromFile.image);
}

TEST(CellImageDecoding, FilesDecodeOffTheMainThreadAndMissingOnesGiveNothing)
{
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QString path = QDir(test::home()).filePath("gen-test.png");
    ASSERT_TRUE(picture.save(path));
    const QString key = message(Message::Assistant, "x")->messageID();
    DecodeResult result;
    ChatMessageCell::decodeImageWithFile(path, key, result.callback());
    ASSERT_TRUE(result.waitForCall());
    ASSERT_TRUE(*result.image);
    EXPECT_EQ((*result.image)->size(), QSizeF(64, 32));
    EXPECT_TRUE(ChatMessageCell::cachedImageForKey(key));

    // An empty path and a path to a missing file each still get exactly one callback, carrying no
    // image.
    for (const QString& missing : { QString(), QDir(test::home()).filePath("none.png") }) {
        DecodeResult none;
        ChatMessageCell::decodeImageWithFile(missing, key + "_missing", none.callback());
        ASSERT_TRUE(none.waitForCall());
        EXPECT_FALSE(*none.image);
    }
}

TEST(CellImageDecoding, ImageCacheStaysWithinItsLimits)
{
    const QString id = message(Message::User, "x")->messageID();
    const QString url = celltest::pngDataURL(8, 8);
    // 70 decodes of one 8 × 8 picture under 70 distinct keys exceed the count bound of 64, so
    // eviction has to keep the cache within both its count and its cost limit.
    std::vector<DecodeResult> results(70);
    for (int i = 0; i < 70; ++i)
        ChatMessageCell::decodeImageWithDataURL(url, id + "_" + QString::number(i), results[size_t(i)].callback());
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(results.begin(), results.end(), [](const DecodeResult& r) { return *r.calls == 1; });
    }, 60));
    EXPECT_LE(ChatMessageCell::_imageCacheCount(), 64);
    EXPECT_LE(ChatMessageCell::_imageCacheCost(), ChatMessageCell::ImageCostLimit);
}

}
