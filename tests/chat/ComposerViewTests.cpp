// The input bar on its own: what a send reports, the stop look, the badge, the growth and the image-mode field.

#include "App/iOS6Theme.h"
#include "Views/ComposerView.h"
#include "support/Contrast.h"
#include "support/OSVersion.h"
#include "support/TestUtil.h"
#include "sys/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Testing.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Whether the point lies inside the rounded rectangle, give or take half a point of rounding to whole points.
bool insideRoundedRect(const QRectF& rect, double radius, QPointF point)
{
    const double cx = std::clamp(point.x(), rect.left() + radius, rect.right() - radius);
    const double cy = std::clamp(point.y(), rect.top() + radius, rect.bottom() - radius);
    return std::hypot(point.x() - cx, point.y() - cy) <= radius + 0.5;
}

// The shown part of each line of the field's text, from its first letter's left edge to its last letter's
// right edge, in the field's coordinates.
QList<QRectF> shownLines(ui::TextView* field)
{
    QTextEdit* editor = field->editor();
    const QRect viewport = editor->viewport()->geometry();
    const QPointF offset = QPointF(viewport.topLeft()) + editor->pos() - QPointF(0, editor->verticalScrollBar()->value());
    QList<QRectF> shown;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
        const QPointF blockTop = editor->document()->documentLayout()->blockBoundingRect(block).topLeft();
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QRectF line = block.layout()->lineAt(i).naturalTextRect().translated(blockTop + offset);
            const QRectF part = line & QRectF(viewport);
            if (part.height() > 0)
                shown.append(part);
        }
    }
    return shown;
}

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

// The flat look's send button is a pill in the accent, which the dark palette makes pale; the arrow on it
// stands out at 3 : 1 or better with every accent.
TEST(ComposerView, FlatSendArrowStandsOutInDarkMode)
{
    test::forEachDarkLookAndAccent([] {
        ComposerView composer(QRectF(0, 0, 320, 44));
        composer.layoutIfNeeded();
        ui::Button* send = composer.sendButton();
        // The arrow's 18-point square, in the middle of the pill and clear of its rounded ends.
        const QRectF arrow = QRectF(QPointF(), QSizeF(18, 18)).translated(send->bounds().center() - QPointF(9, 9));
        const test::DrawnContrast mark = test::drawnContrast(ui::testing::snapshot(send), arrow);
        EXPECT_GE(mark.ratio, 3.0) << mark.describe().toStdString();
    }, { "7.0" });
}

// With six lines and more the field stands at its full height and scrolls; whatever part of a line shows lies
// inside the rounded border, from its first letter to its last, at the top and the bottom of the field and
// scrolled half a line, and the line being typed shows whole. Writes screen-composer-lines.png.
TEST(ComposerView, ManyLinesStayInsideTheRoundedField)
{
    QList<QList<QImage>> shots;
    for (const char* version : { "6.1", "7.0" }) {
        SCOPED_TRACE(version);
        test::OSVersion look(version);
        ComposerView composer(QRectF(0, 0, 320, 44));
        composer.show();
        ui::TextView* field = composer.textView();
        ASSERT_TRUE(field->becomeFirstResponder());
        ASSERT_TRUE(ui::testing::typeText(QStringLiteral("Hello first line\nBravo second\nCharlie third\nDelta fourth\n"
                                                          "Echo fifth\nFoxtrot sixth\nGolf seventh"),
            field));
        EXPECT_EQ(field->text().count(QLatin1Char('\n')), 6);
        EXPECT_EQ(field->frame().height(), 104) << "the field stands at its full height";
        QTextEdit* editor = field->editor();
        ASSERT_TRUE(editor);
        const double border = field->borderWidth();
        const QRectF inside = QRectF(QPointF(), field->bounds().size()).adjusted(border, border, -border, -border);
        const double radius = field->cornerRadius() - border;
        QScrollBar* scroll = editor->verticalScrollBar();
        ASSERT_GT(scroll->maximum(), 0) << "the text scrolls";

        // Where typing left it: the caret's line shows whole at the bottom.
        const QRect caret = editor->cursorRect().translated(editor->viewport()->geometry().topLeft());
        EXPECT_GE(caret.top(), editor->viewport()->geometry().top());
        EXPECT_LE(caret.bottom(), editor->viewport()->geometry().bottom());
        shots.append({ ui::testing::snapshot(&composer, 2.0) });

        const int lineHeight = int(std::ceil(field->font().lineHeight()));
        for (int position : { scroll->maximum(), scroll->maximum() - lineHeight / 2, lineHeight / 2, 0 }) {
            SCOPED_TRACE(position);
            scroll->setValue(position);
            const QList<QRectF> lines = shownLines(field);
            EXPECT_GE(lines.size(), 4);
            for (const QRectF& line : lines) {
                for (QPointF corner : { line.topLeft(), line.bottomLeft(), line.topRight(), line.bottomRight() })
                    EXPECT_TRUE(insideRoundedRect(inside, radius, corner)) << corner.x() << ", " << corner.y();
            }
        }
        scroll->setValue(scroll->maximum() / 2);
        shots.last().append(ui::testing::snapshot(&composer, 2.0));
        field->resignFirstResponder();
    }
    EXPECT_FALSE(test::saveContactSheet(shots, QStringLiteral("screen-composer-lines.png")).isEmpty());
}

}
