// Draws every generated image and icon, light and dark, into one picture under the build folder so that
// a person can look at the whole set: <build>/theme-contact-sheet.png.
#include "App/iOS6Theme.h"
#include "ThemeTestSupport.h"
#include "Views/IconDrawing.h"
#include "ui/ImageContext.h"
#include "ui/View.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Sheet width in points; every band spans the full width.
constexpr double kSheetWidth = 760;

class Sheet {
public:
    // Every call draws into one transparent context that is the sheet's width and the given
    // height.
    explicit Sheet(double height)
        : m_context(QSizeF(kSheetWidth, height), ui::ImageContext::Opacity::Transparent, 2)
    {
    }

    ui::Painter& painter() { return m_context.painter(); }

    void band(double y, double height, const ui::Color& color)
    {
        painter().setFillColor(color);
        painter().fillRect(QRectF(0, y, kSheetWidth, height));
    }

    // Draws through the underlying QPainter between save and restore, so the 9-pixel font and the
    // pen do not carry over into later drawing.
    void caption(double x, double y, const QString& text, const ui::Color& color)
    {
        QPainter& q = painter().qpainter();
        q.save();
        QFont font;
        font.setPixelSize(9);
        q.setFont(font);
        q.setPen(color.toQColor());
        q.drawText(QPointF(x, y), text);
        q.restore();
    }

    // Checks that the image exists, then draws it into the rectangle (stretching it when asked).
    void place(const ui::ImagePtr& image, const QRectF& rect, const QString& name)
    {
        // A missing image fails the test under its label, but the rest of the sheet is still
        // drawn.
        EXPECT_TRUE(image) << name.toStdString();
        if (image)
            painter().drawImage(*image, rect);
    }

    ui::ImagePtr image() { return m_context.image(); }

private:
    ui::ImageContext m_context;
};

// Fills a 560-point band at top with the mode's background and places rows downward from top + 20.
// Dark mode stays set after return, so the caller decides the mode for whatever is drawn next.
void drawMode(Sheet& sheet, double top, bool dark)
{
    iOS6Theme::setDarkMode(dark);
    ui::Color background = dark ? ui::Color::fromWhite(0.11) : iOS6Theme::pinstripeBackground();
    ui::Color ink = iOS6Theme::textColor();
    sheet.band(top, 560, background);
    sheet.caption(8, top + 12, dark ? "dark" : "light", ink);

    double y = top + 20;
    // Bar background, stretched sideways as the navigation bar does, beside a 49-point one.
    sheet.place(iOS6Theme::barBackgroundImageWithHeight(44), QRectF(8, y, 180, 44), "bar 44");
    sheet.place(iOS6Theme::barBackgroundImageWithHeight(49), QRectF(196, y, 60, 49), "bar 49");
    sheet.place(iOS6Theme::glassButtonImageOfSize(QSizeF(40, 30), false), QRectF(270, y, 40, 32), "glass");
    sheet.place(iOS6Theme::glassButtonImageOfSize(QSizeF(34, 30), false), QRectF(318, y, 34, 32), "glass 34");
    sheet.place(iOS6Theme::glassButtonImageOfSize(QSizeF(40, 30), true), QRectF(360, y, 40, 32), "accent glass");
    sheet.place(iOS6Theme::greenGlassButtonImageOfSize(QSizeF(40, 30)), QRectF(408, y, 40, 32), "send glass");
    auto send = IconDrawing::imageForType(IconDrawing::SendArrow, QSizeF(18, 18), ui::Color::white());
    // Centred across the send glass at 408: (40 - 18) / 2 = 11 gives x = 419.
    sheet.place(send, QRectF(419, y + 6, 18, 18), "send on glass");
    sheet.place(iOS6Theme::glassButtonImageOfSize(QSizeF(120, 30), true), QRectF(456, y, 120, 32), "wide glass");
    sheet.place(iOS6Theme::_transparentImage1x1(), QRectF(590, y, 20, 20), "pixel");
    sheet.caption(590, y + 32, "1x1 clear", ink);

    // 60 clears the tallest item in the row above, the 49-point bar.
    y += 60;
    // Bubbles at their own size and stretched around a long message.
    sheet.place(iOS6Theme::stretchableBubbleImageForUser(true), QRectF(8, y, 64, 72), "user bubble");
    sheet.place(iOS6Theme::stretchableBubbleImageForUser(false), QRectF(80, y, 64, 72), "assistant bubble");
    sheet.place(iOS6Theme::stretchableBubbleImageForUser(true), QRectF(160, y, 240, 110), "user bubble wide");
    sheet.place(iOS6Theme::stretchableBubbleImageForUser(false), QRectF(410, y, 240, 110), "assistant bubble wide");

    // 124 is the 110-point height of the wide bubbles plus a 14-point gap.
    y += 124;
    sheet.place(iOS6Theme::stretchableCardBackgroundImage(), QRectF(8, y, 48, 48), "card");
    sheet.place(iOS6Theme::stretchableCardBackgroundImage(), QRectF(64, y, 260, 56), "card wide");
    sheet.place(iOS6Theme::stretchableRecessedSlotImage(), QRectF(336, y, 32, 32), "slot");
    sheet.place(iOS6Theme::stretchableRecessedSlotImage(), QRectF(376, y, 220, 32), "slot wide");
    sheet.place(iOS6Theme::stretchableGlassChipImage(), QRectF(604, y, 56, 34), "chip");
    sheet.place(iOS6Theme::stretchableGlassChipImage(), QRectF(664, y, 90, 34), "chip wide");

    // 66 is the 56-point wide card plus a 10-point gap.
    y += 66;
    sheet.place(iOS6Theme::menuLeatherBarImage(), QRectF(8, y, 320, 64), "leather bar");
    // The rounded-button primitive, plain and highlighted.
    iOS6Theme::fillRoundedButtonBackgroundInRect(QRectF(340, y + 8, 90, 34), &sheet.painter(), iOS6Theme::tintColor(), false);
    iOS6Theme::fillRoundedButtonBackgroundInRect(QRectF(440, y + 8, 90, 34), &sheet.painter(), iOS6Theme::tintColor(), true);
    iOS6Theme::drawInnerHighlightInRect(QRectF(540, y + 8, 90, 34), &sheet.painter());

    // 76 is the 64-point leather bar plus a 12-point gap.
    y += 76;
    // Icons at three sizes, in the colours the screens use.
    const ui::Color colours[] = { iOS6Theme::textColor(), iOS6Theme::tabBarSelectedTintColor(), iOS6Theme::secondaryTextColor() };
    const double sizes[] = { 48, 26, 16 };
    // Each row draws types 0 to 14 in 50-point steps, so the last icon starts at 8 + 14 × 50 =
    // 708, and at 48 points it ends at 756, inside the 760 width.
    for (int row = 0; row < 3; ++row) {
        double x = 8;
        for (int type = 0; type <= 14; ++type) {
            double s = sizes[row];
            auto icon = IconDrawing::imageForType(type, QSizeF(s, s), colours[row]);
            sheet.place(icon, QRectF(x, y, s, s), QStringLiteral("icon %1").arg(type));
            if (row == 0)
                sheet.caption(x + 2, y + s + 10, QString::number(type), ink);
            x += 50;
        }
        // The first row leaves 16 points so the type numbers fit beneath it; the smaller rows need
        // only 6.
        y += sizes[row] + (row == 0 ? 16 : 6);
    }

    // A grouped table's section header and footer.
    auto header = iOS6Theme::groupedSectionHeaderViewWithTitle(QStringLiteral("模型 Models"), 360);
    auto footer = iOS6Theme::groupedSectionFooterViewWithTitle(
        QStringLiteral("开启后，模型会先思考再回答。The footer wraps over as many lines as it needs."), 360);
    QPainter& q = sheet.painter().qpainter();
    // The header and footer are widgets, so they render through the raw QPainter at whole-point
    // offsets.
    header->render(&q, QPoint(8, int(y)), QRegion(), QWidget::DrawChildren);
    footer->render(&q, QPoint(8, int(y + 26)), QRegion(), QWidget::DrawChildren);
}

TEST(ContactSheet, EveryImageAndIconInBothModes)
{
    test::ScopedSystemVersion glossy("6.1");
    // 1210 fits the light band from 0, the dark band from 570 (its 560 points plus 10), and the
    // 70-point flat strip starting at 1140.
    Sheet sheet(1210);
    drawMode(sheet, 0, false);
    drawMode(sheet, 570, true);
    // The flat look: the glossy images are gone, the bubble stays.
    {
        test::ScopedSystemVersion flat("7.0");
        iOS6Theme::setDarkMode(false);
        sheet.band(1140, 70, ui::Color::fromWhite(0.97));
        sheet.caption(8, 1152, "flat look: only the bubble", ui::Color::black());
        sheet.place(iOS6Theme::stretchableBubbleImageForUser(true), QRectF(8, 1158, 100, 50), "flat bubble");
        // Under 7.0 the card image is not produced at all.
        EXPECT_FALSE(iOS6Theme::stretchableCardBackgroundImage());
    }
    auto image = sheet.image();
    ASSERT_TRUE(image);
    // Falls back to the temporary folder when the build-folder variable is unset.
    QString folder = qEnvironmentVariable("VELMORA_BINARY_DIR", QDir::tempPath());
    QString path = QDir(folder).filePath("theme-contact-sheet.png");
    ASSERT_TRUE(image->bitmap().save(path)) << path.toStdString();
    std::printf("contact sheet: %s\n", qPrintable(path));
}

}
