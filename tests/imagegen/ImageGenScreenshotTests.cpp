// Writes screen-imagegen.png into the build folder: the chat in image mode while a picture is being made and
// with the finished picture, in the glossy and the flat look, light and dark, for a person to look at. It
// checks only that each state was reached and drawn.

#include "ImageGenTestSupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/ChatViewController.h"
#include "Services/ConversationStore.h"
#include "support/OSVersion.h"
#include "support/TestUtil.h"
#include "ui/ImageView.h"

#include <QImage>
#include <QPainter>

namespace {

using test::OSVersion;

TEST(ImageGenScreenshot, WritesScreenImagegenPng)
{
    // One PNG picture is reused for all four rounds.
    const QByteArray picture = imagegentest::pictureBytes("PNG", 256);
    QList<QImage> pending;
    QList<QImage> finished;

    // Two looks times light and dark gives four shots in each list, as the size checks below
    // require.
    for (const char* version : { "6.1", "7.0" }) {
        for (bool dark : { false, true }) {
            OSVersion look(version);
            iOS6Theme::setDarkMode(dark);
            test::LoopbackServer server;
            imagegentest::configureImageProvider(server);
            // The reply is held, so the picture is still being made when the pending shot is
            // taken.
            server.enqueue(imagegentest::heldImageReply(picture));
            test::LaunchedApp app;
            ASSERT_TRUE(app.launched);
            ChatViewController* chat = app.chat();
            auto shoot = [&](QList<QImage>& into) {
                app.settle(0.3); // pictures decode and rows settle
                into.append(ui::testing::snapshot(app.window(), 2.0));
            };

            imagegentest::typeAndSend(app, QStringLiteral("一座夕阳下的山间湖泊"));
            // Once the server has the request, the chat is in its waiting state.
            ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }, imagegentest::WaitSeconds));
            // A second prompt typed meanwhile shows the composer holding text during generation.
            ASSERT_TRUE(ui::testing::typeText(QStringLiteral("再画一只猫"), chat->composer()->textView()));
            shoot(pending);

            server.release();
            // The composer leaving its streaming state marks the reply as handled.
            ASSERT_TRUE(test::waitUntil([&] { return !chat->composer()->isStreaming(); }, imagegentest::WaitSeconds));
            const MessagePtr answer = chat->conversation()->lastMessage();
            ASSERT_TRUE(answer->isImageGenResult());
            // Row index of the last message in section 0, where the generated picture is shown.
            const ui::IndexPath last { 0, int(chat->conversation()->messages().size()) - 1 };
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    auto* cell = dynamic_cast<ChatMessageCell*>(chat->tableView()->cellForRowAtIndexPath(last));
                    // The shot waits until the cell's image view holds the decoded picture.
                    return cell && cell->generatedImageView()->image();
                },
                imagegentest::WaitSeconds));
            shoot(finished);
            // Lets the store finish writing this round's conversation before the app goes away.
            ConversationStore::sharedStore().waitForPendingWritesForTesting();
        }
    }
    // Puts the light look back for the tests that follow.
    iOS6Theme::setDarkMode(false);

    ASSERT_EQ(pending.size(), 4);
    ASSERT_EQ(finished.size(), 4);
    const QSize cell = pending.first().size();
    const int gap = 16;
    // Four columns and two rows with a 16-pixel gap around each shot, all assumed the size of the
    // first. For 320 by 480 shots, the sheet is 4 times 320 plus 80, or 1360, by 2 times 480 plus
    // 48, or 1008.
    QImage sheet(4 * cell.width() + 5 * gap, 2 * cell.height() + 3 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int row = 0; row < 2; ++row) {
        QList<QImage>& shots = row == 0 ? pending : finished;
        for (int i = 0; i < shots.size(); ++i) {
            ASSERT_FALSE(shots[i].isNull());
            shots[i].setDevicePixelRatio(1); // pixel for pixel
            painter.drawImage(gap + i * (cell.width() + gap), gap + row * (cell.height() + gap), shots[i]);
        }
    }
    painter.end();
    // The build folder comes from an environment variable, or the current folder if it is unset.
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-imagegen.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

}
