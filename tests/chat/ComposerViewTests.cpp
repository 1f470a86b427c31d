// The input bar on its own: what a send reports, the stop look, the badge, the growth and the image-mode field.

#include "App/iOS6Theme.h"
#include "Views/ComposerView.h"
#include "sys/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Testing.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(ComposerView, SendsTrimmedTextStopsAndGrows)
{
    struct Recorder final : ComposerViewDelegate {
        QStringList sent;
        int heightChanges { 0 };
        int stops { 0 };
        void didSendText(ComposerView*, const QString& text, const QStringList& images, bool deep, bool web, bool image) override
        {
            sent.append(QStringLiteral("%1|%2|%3%4%5").arg(text).arg(images.size()).arg(int(deep)).arg(int(web)).arg(int(image)));
        }
        void composerDidChangeHeight(ComposerView*) override { ++heightChanges; }
        void composerDidTapStop(ComposerView*) override { ++stops; }
    } recorder;
    ComposerView::setDeepThinkingEnabled(false);
    ComposerView composer(QRectF(0, 0, 320, 44));
    composer.setDelegate(&recorder);
    composer.show();
    EXPECT_TRUE(composer.plusBadge()->isHidden());

    ASSERT_TRUE(ui::testing::tap(composer.sendButton())); // nothing to send
    EXPECT_TRUE(recorder.sent.isEmpty());

    composer.textView()->setText(QStringLiteral("  word \n"));
    ASSERT_TRUE(ui::testing::tap(composer.sendButton()));
    EXPECT_EQ(recorder.sent, QStringList { QStringLiteral("word|0|000") });
    EXPECT_TRUE(composer.textView()->text().isEmpty());

    // Only spaces and a photo: the empty text and the photo go.
    composer.textView()->setText(QStringLiteral(" \n "));
    composer.addPendingImage(QStringLiteral("data:image/jpeg;base64,AA=="));
    ComposerView::setDeepThinkingEnabled(true);
    ComposerView::setWebSearchEnabled(true);
    composer.refreshPlusButtonVisuals();
    EXPECT_EQ(composer.plusBadge()->text(), QStringLiteral("2"));
    EXPECT_FALSE(composer.plusBadge()->isHidden());
    ASSERT_TRUE(ui::testing::tap(composer.sendButton()));
    EXPECT_EQ(recorder.sent.last(), QStringLiteral("|1|110"));
    EXPECT_TRUE(composer.pendingImages().isEmpty());

    // Streaming: the button reports a stop and the text stays.
    composer.setIsStreaming(true);
    composer.textView()->setText(QStringLiteral("keep"));
    ASSERT_TRUE(ui::testing::tap(composer.sendButton()));
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(composer.textView()->text(), QStringLiteral("keep"));
    composer.setIsStreaming(false);

    // Growth: line by line up to 112 points, back to one line when cleared.
    composer.textView()->setText(QStringLiteral("1\n2\n3"));
    composer.textViewDidChange(composer.textView());
    const double threeLines = composer.frame().height();
    EXPECT_GT(threeLines, 44);
    EXPECT_GE(recorder.heightChanges, 1);
    composer.textView()->setText(QString(40, u'\n'));
    composer.textViewDidChange(composer.textView());
    EXPECT_EQ(composer.frame().height(), 112);
    composer.clearText();
    EXPECT_GE(composer.frame().height(), 38);
    EXPECT_LT(composer.frame().height(), threeLines);
}

TEST(ComposerView, ImageModeFieldStaysReadableInDarkMode)
{
    sys::UserDefaults::standard().setBool(QStringLiteral("composer.imageGen"), true);
    ComposerView composer(QRectF(0, 0, 320, 44));
    EXPECT_EQ(composer.textView()->backgroundColor(), ui::Color(0.85, 0.92, 1.0));
    iOS6Theme::setDarkMode(true);
    const ui::Color field = composer.textView()->backgroundColor();
    const ui::Color text = composer.textView()->textColor();
    auto luminance = [](const ui::Color& c) { return 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue(); };
    EXPECT_GT(std::abs(luminance(text) - luminance(field)), 0.5);
    iOS6Theme::setDarkMode(false);
}

}
