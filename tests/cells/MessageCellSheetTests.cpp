// Draws every kind of message row, light and dark, glossy and flat, at 1× and 2×, into one picture under the
// build folder so that a person can look at them: <build>/message-cells.png.
#include "App/iOS6Theme.h"
#include "CellTestSupport.h"
#include "Views/ChatMessageCell.h"
#include "support/TestUtil.h"
#include "ui/ImageView.h"
#include "ui/Testing.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Width of every cell and column in points; multiplied by `scale` for pixels, so at 2× each column
// is 640 pixels wide.
constexpr double kColumnWidth = 320;
constexpr double kGap = 10;

// A look pairs the system version string given to ScopedSystemVersion with the dark flag, plus the
// label drawn at the top of its column.
struct Look {
    const char* version;
    bool dark;
    const char* name;
};
// Each panel has four columns, one per look, laid out left to right in this order.
const Look kLooks[] = { { "6.1", false, "glossy light" }, { "7.0", false, "flat light" }, { "6.1", true, "glossy dark" },
    { "7.0", true, "flat dark" } };

// One column: every fixture in one look, each cell drawn over the chat's background at `scale`.
QImage column(const Look& look, double scale, const std::vector<celltest::Fixture>& fixtures)
{
    // The version holds until the column is returned. Dark mode is global and stays set after this
    // returns; the test puts it back to light once every column is drawn. The cell caches are
    // flushed before any row is built in the new look.
    test::ScopedSystemVersion os(look.version);
    iOS6Theme::setDarkMode(look.dark);
    ChatMessageCell::flushCaches();
    std::vector<QImage> rows;
    // Starts at the header strip that holds the look's name, then adds each row plus one gap. At
    // 2× that is 48 pixels for the header and 20 pixels per gap.
    int height = int(24 * scale);
    for (const celltest::Fixture& fixture : fixtures) {
        ChatMessageCell cell;
        // The chat's table shows its own background through the rows.
        cell.setBackgroundColor(ui::Color::clear());
        // This height is computed before any image has loaded; it only gives the cell a frame to
        // apply the message into.
        const float rowHeight = ChatMessageCell::heightForMessage(fixture.message, kColumnWidth);
        cell.setFrame(QRectF(0, 0, kColumnWidth, rowHeight));
        cell.applyMessage(fixture.message);
        // Waits up to 30 seconds until every image view holds an image, and until the generated
        // image view does too for image-generation results. On timeout the expectation fails with
        // the fixture's name, but the row is still drawn.
        EXPECT_TRUE(test::waitUntil([&] {
            for (ui::ImageView* tile : cell.imageViews())
                if (!tile->image())
                    return false;
            return !fixture.message->isImageGenResult() || cell.generatedImageView()->image() != nullptr;
        }, 30)) << fixture.name.toStdString();
        // Loaded images can change the row's height, so it is measured again and layout is forced
        // before the snapshot.
        const float settled = ChatMessageCell::heightForMessage(fixture.message, kColumnWidth);
        cell.setFrame(QRectF(0, 0, kColumnWidth, settled));
        cell.setNeedsLayout();
        cell.layoutIfNeeded();
        // Runs work that layout queued on the main queue, so the snapshot shows its result.
        test::drainMainQueue(0.02);
        rows.push_back(ui::testing::snapshot(&cell, scale));
        height += rows.back().height() + int(kGap * scale);
    }
    QImage out(int(kColumnWidth * scale), height, QImage::Format_ARGB32_Premultiplied);
    // The cells are transparent, so this fill stands in for the chat's background: near-black grey
    // when dark, the pinstripe pattern when light.
    const ui::Color background = look.dark ? ui::Color::fromWhite(0.07) : iOS6Theme::pinstripeBackground();
    out.fill(background.toQColor());
    QPainter painter(&out);
    QFont font;
    font.setPixelSize(int(11 * scale));
    painter.setFont(font);
    painter.setPen(look.dark ? Qt::white : Qt::black);
    // For example, "flat dark 2×".
    painter.drawText(QPointF(6 * scale, 16 * scale), QStringLiteral("%1 %2×").arg(look.name).arg(scale));
    int y = int(24 * scale);
    // The same y steps as the first pass, so the image's height computed there fits every row
    // exactly.
    for (size_t i = 0; i < rows.size(); ++i) {
        painter.setPen(look.dark ? QColor(120, 120, 120) : QColor(150, 150, 150));
        painter.drawLine(0, y, out.width(), y);
        QImage row = rows[i];
        // With a ratio of 1, QPainter copies the snapshot pixel for pixel instead of shrinking a
        // 2× image to half size.
        row.setDevicePixelRatio(1);
        painter.drawImage(QPoint(0, y), row);
        painter.drawText(QPointF(out.width() - 150 * scale, y + 10 * scale), fixtures[i].name);
        y += row.height() + int(kGap * scale);
    }
    return out;
}

TEST(MessageCellSheet, EveryKindOfRowInEveryLook)
{
    const auto fixtures = celltest::fixtures();
    std::vector<QImage> panels;
    // The 2× panel is built first, so panels[0] is the 2× panel and ends up on top of the sheet.
    for (double scale : { 2.0, 1.0 }) {
        std::vector<QImage> columns;
        for (const Look& look : kLooks)
            columns.push_back(column(look, scale, fixtures));
        int width = 0;
        int height = 0;
        for (const QImage& c : columns) {
            width += c.width();
            height = std::max(height, c.height());
        }
        // Four columns side by side: 2560 pixels wide at 2×, as tall as the tallest column.
        // Shorter columns leave grey below them.
        QImage panel(width, height, QImage::Format_ARGB32_Premultiplied);
        panel.fill(Qt::gray);
        QPainter painter(&panel);
        int x = 0;
        for (const QImage& c : columns) {
            painter.drawImage(QPoint(x, 0), c);
            x += c.width();
        }
        painter.end();
        panels.push_back(panel);
    }
    // The last look drawn is dark, so the theme is returned to light for the tests that follow.
    iOS6Theme::setDarkMode(false);
    celltest::markDone(fixtures);

    // Sized by the 2× panel, which is twice as wide as the 1× panel, so grey fills the space to
    // the right of the 1× panel.
    QImage sheet(panels[0].width(), panels[0].height() + panels[1].height(), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::gray);
    QPainter painter(&sheet);
    painter.drawImage(QPoint(0, 0), panels[0]);
    painter.drawImage(QPoint(0, panels[0].height()), panels[1]);
    painter.end();

    // Falls back to the system temp folder when the variable is unset.
    QString folder = qEnvironmentVariable("VELMORA_BINARY_DIR", QDir::tempPath());
    QString path = QDir(folder).filePath("message-cells.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
    std::printf("message cells: %s\n", qPrintable(path));
}

}
