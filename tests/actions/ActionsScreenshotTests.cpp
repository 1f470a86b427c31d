// Writes screen-actions.png into the build folder for a person to look at: an answer showing an earlier
// version with its arrows, the edit alert, a generated picture in its row and in the viewer, and the empty
// chat's greeting; glossy and flat, light and dark. It checks only that every state could be drawn.

#include "chat/ChatTestSupport.h"
#include "support/OSVersion.h"

#include "Controllers/GenImageViewerController.h"
#include "support/LaunchedApp.h"
#include "sys/Paths.h"
#include "ui/AlertView.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

namespace {

// A small landscape: sky, sun and hills.
QImage landscape()
{
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 360);
    sky.setColorAt(0, QColor(0xF9, 0x9F, 0x5B));
    sky.setColorAt(1, QColor(0x6A, 0x4C, 0x93));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE0, 0x8A));
    p.drawEllipse(QPointF(320, 150), 54, 54);
    // Two hills, the far one lighter.
    const auto hill = [&p](double left, double control1Y, double control2Y, double right, const QColor& color) {
        QPainterPath path;
        path.moveTo(0, left);
        path.cubicTo(140, control1Y, 260, control2Y, 480, right);
        path.lineTo(480, 360);
        path.lineTo(0, 360);
        p.setBrush(color);
        p.drawPath(path);
    };
    // The far hill is drawn first, so the darker near one, drawn after it, covers its foot.
    hill(260, 180, 250, 210, QColor(0x3B, 0x2F, 0x63));
    hill(320, 260, 340, 290, QColor(0x1E, 0x1A, 0x3A));
    return image;
}

// Only created and filled, never saved, so nothing here is read back from the archive.
ConversationPtr conversationWith(const QList<MessagePtr>& messages)
{
    ConversationPtr conversation = ConversationStore::sharedStore().createNewConversation();
    for (const MessagePtr& message : messages)
        conversation->appendMessage(message);
    return conversation;
}

TEST(ActionsScreenshot, WritesScreenActionsPng)
{
    // The picture message names only the file, so the file must be in this folder before that row
    // is drawn.
    const QString folder = sys::Paths::documents() + QStringLiteral("/genimg");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(landscape().save(folder + QStringLiteral("/gen-screenshot.png"), "PNG"));

    QList<QImage> shots;
    // Two versions times two modes, with five shots per pass, gives the 20 checked after the
    // loops. Each pass later fills one row of the sheet.
    for (const char* version : { "6.1", "7.0" }) {
        test::OSVersion system(version);
        for (bool dark : { false, true }) {
            // Set before the app launches so the app draws in that mode. It is reset to light
            // after the loops because the setting outlives each app.
            iOS6Theme::setDarkMode(dark);
            test::LaunchedApp app;
            ASSERT_TRUE(app.chat());
            ChatViewController* chat = app.chat();
            auto shoot = [&] {
                app.settle(0.3); // pictures decode and rows settle
                shots.append(ui::testing::snapshot(app.window(), 2.0));
            };

            MessagePtr question = Message::messageWithRole(Message::User, QStringLiteral("写一首关于秋天的俳句"));
            MessagePtr answer = Message::messageWithRole(Message::Assistant, QStringLiteral("枫叶染山红\n晚风轻拂过小桥\n归雁入云中"));
            answer->setVariants({ { QStringLiteral("秋风起\n落叶满庭院\n一盏清茶"), QString() },
                { QStringLiteral("稻谷金黄时\n田间蛙声渐远去\n月照故乡路"), QString() } });
            // Index 1 shows the second earlier answer rather than the message's own content, so
            // the row is drawn on a page chosen with the arrows.
            answer->setCurrentVariantIndex(1);
            chat->loadConversation(conversationWith({ question, answer }));
            shoot();

            chat->didTapEditUserMessage(nullptr, question);
            shoot();
            ASSERT_TRUE(ui::AlertView::shownAlert());
            // Button 0 closes the edit alert without sending, so the next conversation loads
            // unchanged.
            ui::AlertView::shownAlert()->pressButtonAtIndex(0);

            MessagePtr picture = Message::messageWithRole(Message::Assistant, QStringLiteral("黄昏时分的山丘与落日"));
            picture->setGeneratedImagePath(QStringLiteral("gen-screenshot.png"));
            chat->loadConversation(conversationWith(
                { Message::messageWithRole(Message::User, QStringLiteral("黄昏时分的山丘与落日")), picture }));
            shoot();

            chat->chatCellDidTapGeneratedImage(nullptr, picture);
            // Presentation is not immediate, so the shot waits for the viewer. Closing it without
            // animation leaves the chat uncovered for the next shot.
            ASSERT_TRUE(test::waitUntil([&] { return chat->presentedViewController() != nullptr; }, chattest::WaitSeconds));
            shoot();
            chat->dismissViewController(false);

            chat->startNewConversation();
            shoot();
        }
    }
    iOS6Theme::setDarkMode(false);

    ASSERT_EQ(shots.size(), 20);
    for (const QImage& shot : shots)
        ASSERT_FALSE(shot.isNull());
    const QSize cell = shots.first().size();
    const int gap = 16;
    const int columns = 5;
    // Five columns by four rows, with a 16-pixel gap around and between cells. For 100-pixel-wide
    // shots, the sheet is 5 × 100 + 6 × 16 = 596 pixels wide.
    QImage sheet(columns * cell.width() + (columns + 1) * gap, 4 * cell.height() + 5 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int i = 0; i < shots.size(); ++i) {
        // A ratio of 1 makes drawImage place each 2.0-scale snapshot at its pixel size rather than
        // its logical size.
        shots[i].setDevicePixelRatio(1); // pixel for pixel
        painter.drawImage(gap + (i % columns) * (cell.width() + gap), gap + (i / columns) * (cell.height() + gap), shots[i]);
    }
    painter.end();
    // Written to VELMORA_BINARY_DIR, or to the working folder when that variable is unset.
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-actions.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
}

}
