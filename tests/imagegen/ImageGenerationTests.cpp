// The image-generation turn as a user meets it: image mode on, a loopback server playing the image API,
// typing a prompt, stopping, switching conversations, and the picture on disk afterwards.

#include "ImageGenTestSupport.h"

#include "Controllers/ChatViewController.h"
#include "Controllers/ImageGenerationTurn.h"
#include "Services/ConversationStore.h"
#include "chat/ChatTestSupport.h"
#include "support/TestUtil.h"
#include "sys/Paths.h"
#include "ui/ImageView.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using imagegentest::heldImageReply;
using imagegentest::imageReply;
using imagegentest::typeAndSend;
using imagegentest::WaitSeconds;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

// Placeholder an image answer shows while its request is outstanding; Stopped is the text it ends
// with after a stop or a conversation switch.
const QString Pending = QStringLiteral("正在生成图片…");
const QString Stopped = QStringLiteral("（已停止生成）");

// Each test gets its own loopback server playing the image API, and TearDown waits for the store's
// pending writes so archives written by one test are finished before the next starts.
class ImageGenTest : public ::testing::Test {
protected:
    void TearDown() override { ConversationStore::sharedStore().waitForPendingWritesForTesting(); }

    // Reads the last message of whichever conversation the screen shows at the call, so after a
    // switch it no longer reaches the older conversation's answer.
    static MessagePtr lastMessage(test::LaunchedApp& app) { return app.chat()->conversation()->lastMessage(); }
    // Polls until the composer leaves its streaming state; false if that does not happen within
    // WaitSeconds, which every caller asserts on.
    static bool waitForIdle(test::LaunchedApp& app)
    {
        return test::waitUntil([&] { return !app.chat()->composer()->isStreaming(); }, WaitSeconds);
    }
    // Only regular files in the genimg folder under the documents directory; a folder that does
    // not exist gives an empty list.
    static QStringList genimgFiles()
    {
        return QDir(sys::Paths::documents() + QStringLiteral("/genimg")).entryList(QDir::Files);
    }
    // Empty bytes when the file cannot be opened, so a missing picture fails the byte comparison
    // instead of stopping the test.
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    LoopbackServer server;
};

// One app and one server run all cases in turn; each enqueued reply answers exactly one send, and
// each case checks the live message, the reset turn state, the file on disk and the archived copy.
TEST_F(ImageGenTest, EachReplyFormatLeavesItsPictureOrItsText)
{
    const QByteArray gif = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
    QByteArray longGarbage;
    // Bytes 0 through 19 make twenty bytes, of which the expected message dumps only the first
    // sixteen in hex.
    for (char byte = 0; byte < 20; ++byte)
        longGarbage.append(byte);
    // Shared prefix of the text an answer gets when the reply decodes but its bytes cannot be used
    // as a picture.
    const QString unusable = QStringLiteral("生图返回数据异常: ");

    struct Case {
        const char* name;
        LoopbackResponse reply;
        QByteArray picture; // the bytes expected on disk; empty when the reply gives no picture
        QString text; // the message text; null for the prompt
    };
    // Success cases expect the prompt as content; failures expect a message instead: unsupported
    // formats are named, unknown bytes are reported with their count, an API error message is
    // passed on with the key masked, and an empty or undecodable reply becomes the unknown-error
    // text.
    const std::vector<Case> cases {
        { "png", imageReply(imagegentest::pictureBytes("PNG")), imagegentest::pictureBytes("PNG"), {} },
        { "jpeg", imageReply(imagegentest::pictureBytes("JPEG")), imagegentest::pictureBytes("JPEG"), {} },
        { "gif", imageReply(gif), gif, {} },
        { "webp", imageReply(QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16)), {},
            unusable + QStringLiteral("WebP (iOS 6/7 不原生支持，请换模型或格式)") },
        { "bmp", imageReply(QByteArray("BM\x3a\0\0\0\0\0", 8)), {}, unusable + QStringLiteral("BMP 格式不被支持") },
        { "five bytes", imageReply("hello"), {}, unusable + QStringLiteral("未知格式 5 bytes, hex: 68 65 6C 6C 6F ") },
        { "twenty bytes", imageReply(longGarbage), {},
            unusable + QStringLiteral("未知格式 20 bytes, hex: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ") },
        { "RIFF too short for WebP", imageReply("RIFF1234"), {},
            unusable + QStringLiteral("未知格式 8 bytes, hex: 52 49 46 46 31 32 33 34 ") },
        { "API error", LoopbackResponse::withBody(200, R"({"error":{"message":"quota exceeded"}})"), {},
            QStringLiteral("生图失败: quota exceeded") },
        { "API error echoing the key",
            LoopbackResponse::withBody(200, R"({"error":{"message":"bad key sk-image-loopback-secret"}})"), {},
            QStringLiteral("生图失败: bad key ••••") },
        { "no image and no error", LoopbackResponse::withBody(200, "{}"), {}, QStringLiteral("生图失败（未知错误）") },
        { "Base64 of nothing", LoopbackResponse::withBody(200, R"({"data":[{"b64_json":"!!!!"}]})"), {},
            QStringLiteral("生图失败（未知错误）") },
    };

    imagegentest::configureImageProvider(server);
    test::LaunchedApp app;
    ChatViewController* chat = app.chat();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before the send so the reply is ready when the request arrives.
        server.enqueue(c.reply);
        // A prompt per case, so the archived prompt and the first request's body can be matched to
        // their case.
        const QString prompt = QStringLiteral("draw %1").arg(QString::fromLatin1(c.name));
        typeAndSend(app, prompt);
        ASSERT_TRUE(waitForIdle(app));
        const MessagePtr answer = lastMessage(app);
        // A null text in the case means success, where the answer keeps the prompt as its content.
        EXPECT_EQ(answer->content(), c.text.isNull() ? prompt : c.text);
        // After each outcome, success or failure, the turn must drop both its in-progress flag and
        // its hold on the assistant message.
        EXPECT_FALSE(chat->turn().imageGeneration().imageGenInProgress());
        EXPECT_FALSE(chat->turn().imageGeneration().imageGenAssistantMessage());
        if (c.picture.isEmpty()) {
            EXPECT_TRUE(answer->generatedImagePath().isEmpty());
        } else {
            // Always a ".png" name; the bytes exactly as sent, whatever their format.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^gen-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.png$"))
                            .match(answer->generatedImagePath())
                            .hasMatch())
                << answer->generatedImagePath().toStdString();
            // The message stores a bare file name; the file is read back through the absolute path
            // built from it.
            EXPECT_EQ(fileBytes(Message::absolutePathForGeneratedImage(answer->generatedImagePath())), c.picture);
        }
        // The archive must agree with the live conversation on the answer's text and image name,
        // and hold the prompt just before the answer.
        const ConversationPtr stored = chattest::archived(chat->conversation()->conversationID());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->lastMessage()->content(), answer->content());
        EXPECT_EQ(stored->lastMessage()->generatedImagePath(), answer->generatedImagePath());
        EXPECT_EQ(stored->messages().at(stored->messages().size() - 2)->content(), prompt);
    }
    // Only the png, jpeg and gif cases carry a picture, so exactly three files; no failing case
    // leaves one behind.
    EXPECT_EQ(genimgFiles().size(), 3);

    // The request: the image API of the provider, its key, a body of the model's family.
    const test::LoopbackRequest first = server.requests().first();
    // The first request belongs to the png case, hence the prompt "draw png"; comparing whole
    // objects also rules out any body field beyond model and prompt.
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.target, "/v1/images/generations");
    EXPECT_EQ(first.header("Authorization"), QByteArray("Bearer ") + imagegentest::ImageKey);
    EXPECT_EQ(QJsonDocument::fromJson(first.body).object(),
        (QJsonObject { { "model", imagegentest::ImageModel }, { "prompt", "draw png" } }));
}

TEST_F(ImageGenTest, StopKeepsTheStopButtonUntilTheReplyAndThenSavesTheStoppedText)
{
    imagegentest::configureImageProvider(server);
    // The reply is held on the server so the stop can be tapped while the request is outstanding.
    server.enqueue(heldImageReply(imagegentest::pictureBytes("PNG")));
    test::LaunchedApp app;
    ChatViewController* chat = app.chat();
    ComposerView* composer = chat->composer();
    typeAndSend(app, QStringLiteral("a cat"));
    // Waits until the request has really reached the server, so the stop lands while the turn is
    // waiting on it.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }, WaitSeconds));
    const MessagePtr answer = lastMessage(app);
    EXPECT_EQ(answer->content(), Pending);
    // The pending answer is not a streaming text cell, though the composer shows the streaming
    // state.
    EXPECT_FALSE(ChatMessageCell::isMessageStreaming(answer->messageID()));
    EXPECT_TRUE(composer->isStreaming());
    EXPECT_EQ(chat->turn().imageGeneration().imageGenAssistantMessage(), answer);

    // Tapping stop only marks the generation cancelled: the composer stays streaming and the
    // placeholder stays until the held reply comes.
    ASSERT_TRUE(ui::testing::tap(composer->sendButton())); // the stop look
    EXPECT_TRUE(composer->isStreaming());
    EXPECT_TRUE(chat->turn().imageGeneration().imageGenCancelled());
    EXPECT_EQ(answer->content(), Pending);

    // The released reply carries a PNG, yet the cancelled turn writes no file and ends with the
    // stopped text, in the archive as well.
    server.release();
    ASSERT_TRUE(waitForIdle(app));
    EXPECT_EQ(answer->content(), Stopped);
    EXPECT_TRUE(answer->generatedImagePath().isEmpty());
    EXPECT_TRUE(genimgFiles().isEmpty());
    EXPECT_EQ(chattest::archived(chat->conversation()->conversationID())->lastMessage()->content(), Stopped);
}

// A switch lets the generation go at once; its late reply touches neither the input bar nor the chat turn
// that runs by then, and its message does not wait for ever.
TEST_F(ImageGenTest, ReplyAfterASwitchLeavesTheNewTurnAlone)
{
    // A second server plays the chat API for the turn started after the switch; its held stream
    // sends "Hel" first and "lo" only after release.
    LoopbackServer chatServer;
    chattest::configureProvider(chatServer, QStringLiteral("openai"));
    imagegentest::configureImageProvider(server);
    server.enqueue(heldImageReply(imagegentest::pictureBytes("PNG")));
    chatServer.enqueue(chattest::heldOpenAIStream({ test::events::openAIContent(QStringLiteral("Hel")) },
        { test::events::openAIContent(QStringLiteral("lo")) }));
    test::LaunchedApp app;
    ChatViewController* chat = app.chat();
    ComposerView* composer = chat->composer();

    typeAndSend(app, QStringLiteral("a dog"));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }, WaitSeconds));
    const ConversationPtr first = chat->conversation();
    const MessagePtr firstAnswer = first->lastMessage();
    // The switch frees the composer and the image turn at once, without waiting for the
    // outstanding reply.
    chat->startNewConversation();
    EXPECT_FALSE(composer->isStreaming());
    EXPECT_FALSE(chat->turn().imageGeneration().imageGenInProgress());

    // Image mode off, so the next send goes out as a chat turn.
    ComposerView::setImageGenEnabled(false);
    typeAndSend(app, QStringLiteral("say hello"));
    ASSERT_TRUE(test::waitUntil([&] { return lastMessage(app)->content() == QStringLiteral("Hel"); }, WaitSeconds));
    ASSERT_TRUE(composer->isStreaming());

    // The late image reply ends the first conversation's answer as stopped, with no picture, while
    // the chat turn keeps streaming and keeps its partial text.
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return firstAnswer->content() != Pending; }, WaitSeconds));
    EXPECT_EQ(firstAnswer->content(), Stopped);
    EXPECT_TRUE(firstAnswer->generatedImagePath().isEmpty());
    EXPECT_EQ(chattest::archived(first->conversationID())->lastMessage()->content(), Stopped);
    EXPECT_TRUE(composer->isStreaming());
    EXPECT_EQ(lastMessage(app)->content(), QStringLiteral("Hel"));

    // Only the chat server's release ends the streaming state, with both chunks joined into
    // "Hello".
    chatServer.release();
    ASSERT_TRUE(waitForIdle(app));
    EXPECT_EQ(lastMessage(app)->content(), QStringLiteral("Hello"));
}

// After a switch a newer generation owns the screen's state: the older reply goes into its own
// conversation, and even a stop of the newer one does not let the older reply end it.
TEST_F(ImageGenTest, ANewerGenerationSupersedesTheOlderOne)
{
    // Each generation gets its own server, so each reply can be released on its own.
    LoopbackServer second;
    imagegentest::configureImageProvider(server);
    const QByteArray picture = imagegentest::pictureBytes("PNG");
    server.enqueue(heldImageReply(picture));
    second.enqueue(heldImageReply(imagegentest::pictureBytes("JPEG")));
    test::LaunchedApp app;
    ChatViewController* chat = app.chat();
    ComposerView* composer = chat->composer();
    // Held by reference so each later check sees the screen's generation state as it is at that
    // point.
    const ImageGenerationTurn& generation = chat->turn().imageGeneration();

    typeAndSend(app, QStringLiteral("first"));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }, WaitSeconds));
    const ConversationPtr first = chat->conversation();
    const MessagePtr firstAnswer = first->lastMessage();
    chat->startNewConversation();

    // Saving the provider again points the image API at the second server for the newer
    // generation.
    imagegentest::configureImageProvider(second);
    typeAndSend(app, QStringLiteral("second"));
    ASSERT_TRUE(test::waitUntil([&] { return second.requestCount() == 1; }, WaitSeconds));
    const MessagePtr secondAnswer = lastMessage(app);
    // Stops the newer generation while both replies are still held.
    ASSERT_TRUE(ui::testing::tap(composer->sendButton())); // stop the newer one

    // The older reply counts as a success in its own conversation, picture saved and archived,
    // even though the newer one was stopped.
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return firstAnswer->isImageGenResult(); }, WaitSeconds));
    EXPECT_EQ(firstAnswer->content(), QStringLiteral("first"));
    EXPECT_EQ(fileBytes(Message::absolutePathForGeneratedImage(firstAnswer->generatedImagePath())), picture);
    EXPECT_EQ(chattest::archived(first->conversationID())->lastMessage()->generatedImagePath(),
        firstAnswer->generatedImagePath());
    // The older reply leaves the newer generation's state as it was: still in progress, still
    // cancelled, still holding its own answer.
    EXPECT_TRUE(composer->isStreaming());
    EXPECT_TRUE(generation.imageGenInProgress());
    EXPECT_TRUE(generation.imageGenCancelled());
    EXPECT_EQ(generation.imageGenAssistantMessage(), secondAnswer);
    EXPECT_EQ(secondAnswer->content(), Pending);

    // Only the newer reply ends the screen's generation, and it ends as stopped.
    second.release();
    ASSERT_TRUE(waitForIdle(app));
    EXPECT_EQ(secondAnswer->content(), Stopped);
    EXPECT_FALSE(generation.imageGenInProgress());
}

TEST_F(ImageGenTest, AFailedWriteSaysSoAndNamesNoFile)
{
    // A file where the picture folder should be: the folder cannot be made, the write fails.
    QFile blocker(sys::Paths::documents() + QStringLiteral("/genimg"));
    // An empty regular file at the folder's path is enough to block the folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    imagegentest::configureImageProvider(server);
    server.enqueue(imageReply(imagegentest::pictureBytes("PNG")));
    test::LaunchedApp app;
    typeAndSend(app, QStringLiteral("a tree"));
    ASSERT_TRUE(waitForIdle(app));
    const MessagePtr answer = lastMessage(app);
    // The answer reports the save failure and carries no picture, both live and in the archive.
    EXPECT_EQ(answer->content(), QStringLiteral("图片保存失败（磁盘写入错误）"));
    EXPECT_FALSE(answer->isImageGenResult());
    const ConversationPtr stored = chattest::archived(app.chat()->conversation()->conversationID());
    EXPECT_EQ(stored->lastMessage()->content(), answer->content());
    EXPECT_FALSE(stored->lastMessage()->isImageGenResult());
}

TEST_F(ImageGenTest, ThePictureComesBackWithItsConversation)
{
    imagegentest::configureImageProvider(server);
    const QByteArray picture = imagegentest::pictureBytes("PNG");
    server.enqueue(imageReply(picture));
    test::LaunchedApp app;
    typeAndSend(app, QStringLiteral("a lake"));
    ASSERT_TRUE(waitForIdle(app));
    const QString conversationID = app.chat()->conversation()->conversationID();

    // As a new start reads it: the archive names the file, the file holds the picture.
    ConversationStore::sharedStore().reloadForTesting();
    // Read from the reloaded store, not from the live objects.
    const ConversationPtr reloaded = ConversationStore::sharedStore().conversationWithID(conversationID);
    ASSERT_TRUE(reloaded);
    const MessagePtr answer = reloaded->lastMessage();
    EXPECT_EQ(answer->content(), QStringLiteral("a lake"));
    EXPECT_EQ(fileBytes(Message::absolutePathForGeneratedImage(answer->generatedImagePath())), picture);

    // Shows the reloaded conversation, then waits for the last row's cell to get its picture,
    // since the cell and its image may arrive after the load.
    app.chat()->loadConversation(reloaded);
    ui::TableView* table = app.chat()->tableView();
    // Section 0 and the last row, taking one row per message.
    const ui::IndexPath last { 0, int(reloaded->messages().size()) - 1 };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* cell = dynamic_cast<ChatMessageCell*>(table->cellForRowAtIndexPath(last));
            return cell && cell->generatedImageView()->image();
        },
        WaitSeconds));
    // The image view holding the picture must also be visible.
    EXPECT_FALSE(dynamic_cast<ChatMessageCell*>(table->cellForRowAtIndexPath(last))->generatedImageView()->isHidden());
}

TEST(ImageGenRules, ReplyBytesAreEverythingAfterTheFirstComma)
{
    struct Case {
        const char* reply;
        QByteArray bytes; // null for none
    };
    for (const Case& c : {
             Case { "", {} },
             Case { "aGk=", {} }, // no comma
             Case { "data:image/png;base64,", {} }, // nothing after it
             Case { "data:image/png;base64,aGk=", "hi" },
             Case { "text/plain,aGk=", "hi" }, // the media type is not looked at
         }) {
        // Whatever follows the first comma is decoded as Base64, so "aGk=" gives "hi"; no comma,
        // or nothing after it, gives a null array, checked on its own because a null and an empty
        // QByteArray compare equal.
        const QByteArray decoded = ImageGenerationTurn::decodeReply(QString::fromLatin1(c.reply));
        EXPECT_EQ(decoded.isNull(), c.bytes.isNull()) << c.reply;
        EXPECT_EQ(decoded, c.bytes) << c.reply;
    }
}

// The verified write: a file that is missing after the atomic write is written once more; a picture that is
// still not there afterwards is never named.
TEST(ImageGenRules, SavingRetriesOnceAndNeverNamesAMissingFile)
{
    const QByteArray data = "\x89PNG\r\n\x1a\nrest";
    struct Case {
        const char* name;
        bool atomicReports; // what the atomic write says
        bool atomicWrites; // whether it really leaves the file
        bool plainWrites; // the retry without the atomic option
        ImageGenerationTurn::SaveResult::Kind kind;
        int writes;
    };
    using Kind = ImageGenerationTurn::SaveResult::Kind;
    for (const Case& c : {
             // Trace of "missing, retry writes": the atomic write reports success but leaves no
             // file, the check finds it missing, the plain retry writes it, so Saved after two
             // writes; when the atomic write reports failure there is no retry, one write only.
             Case { "written", true, true, false, Kind::Saved, 1 },
             Case { "missing, retry writes", true, false, true, Kind::Saved, 2 },
             Case { "missing, retry fails", true, false, false, Kind::WriteFailed, 2 },
             Case { "atomic write fails", false, false, true, Kind::WriteFailed, 1 },
         }) {
        SCOPED_TRACE(c.name);
        // A fresh temporary documents folder per case, so a file left by one case cannot satisfy
        // another.
        QTemporaryDir documents;
        int writes = 0;
        // Counts calls, writes through the real writeFile only when the case says the file
        // appears, and for the atomic call reports what the case says, which may disagree with
        // what is on disk.
        const auto writer = [&](const QString& path, const QByteArray& bytes, bool atomically) {
            ++writes;
            const bool leavesFile = atomically ? c.atomicWrites : c.plainWrites;
            if (leavesFile)
                ImageGenerationTurn::writeFile(path, bytes, atomically);
            return atomically ? c.atomicReports : leavesFile;
        };
        const ImageGenerationTurn::SaveResult result = ImageGenerationTurn::saveGeneratedImage(data, documents.path(), writer);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(writes, c.writes);
        const QStringList files = QDir(documents.path() + QStringLiteral("/genimg")).entryList(QDir::Files);
        // On success exactly the named file exists; on failure there is neither a name nor a file.
        if (c.kind == Kind::Saved) {
            EXPECT_EQ(files, QStringList { result.fileName });
        } else {
            EXPECT_TRUE(result.fileName.isEmpty());
            EXPECT_TRUE(files.isEmpty());
        }
    }
    // An empty documents path fails with its own kind.
    EXPECT_EQ(ImageGenerationTurn::saveGeneratedImage(data, QString()).kind, Kind::NoDocuments);
}

}
