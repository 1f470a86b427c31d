/*
 * Tests the grouped section header and footer views and their height helpers, plus the helper that
 * passes a text-container inset to an object. The fixture fixes the screen at 320 × 568 and holds
 * system version 6.1 for each test, so the glossy look applies unless a test opens its own scoped
 * version. Header checks cover frames, label font, colours and shadow, then dark mode and the flat
 * look. Footer heights are compared with the text layout's bounding rect plus a 10-point margin,
 * so any change to the footer's margins or font must move both sides together.
 */
#include "App/iOS6Theme.h"
#include "ThemeTestSupport.h"
#include "ui/AttributedString.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

#include <QObject>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Returns the view's single subview as a Label, or null when there are zero or several subviews or
// the one child is not a Label, so a header that gains an extra subview fails the test rather than
// passing on the wrong child.
ui::Label* onlyLabel(ui::View& view)
{
    auto children = view.subviews();
    if (children.size() != 1)
        return nullptr;
    return qobject_cast<ui::Label*>(children.first());
}

// The version member is built before SetUp runs and lives for the whole test; a test that opens
// its own ScopedSystemVersion overrides it only until that object goes out of scope.
class SectionViews : public testing::Test {
protected:
    void SetUp() override { ui::Screen::setBounds(QRectF(0, 0, 320, 568)); }
    test::ScopedSystemVersion m_glossy { "6.1" };
};

TEST_F(SectionViews, HeaderWithAndWithoutTitle)
{
    // Width 0 falls back to the screen's 320 points (width 49 does the same further down), while
    // 375 is kept as given.
    auto bare = iOS6Theme::groupedSectionHeaderViewWithTitle(QString(), 0);
    EXPECT_EQ(bare->frame(), QRectF(0, 0, 320, 26));
    EXPECT_TRUE(bare->subviews().isEmpty());
    EXPECT_EQ(bare->backgroundColor().alpha(), 0);
    EXPECT_FALSE(bare->isOpaque());
    EXPECT_TRUE(iOS6Theme::groupedSectionHeaderViewWithTitle("", 375)->subviews().isEmpty());

    // 26 points at the default text size; a larger size's taller line makes the header taller.
    EXPECT_EQ(iOS6Theme::groupedSectionHeaderViewWithTitle("模型", 375)->frame(), QRectF(0, 0, 375, 26));
    // The label is inset 16 points on each side (375 − 32 = 343) and 4 from the top, and is 20
    // tall at the default font step, leaving 2 below it in the 26-point header.
    EXPECT_EQ(onlyLabel(*iOS6Theme::groupedSectionHeaderViewWithTitle("模型", 375))->frame(), QRectF(16, 4, 343, 20));
    EXPECT_EQ(iOS6Theme::groupedSectionHeaderHeightForTitle("模型"), 26);
    // The height helper gives 8 for an empty title, although the view built for an empty title is
    // still 26 tall.
    EXPECT_EQ(iOS6Theme::groupedSectionHeaderHeightForTitle(""), 8);
    // Step 3 makes the bold 17-point line taller than 20, so the header becomes ceil(line) + 6
    // with the label still at y 4.
    iOS6Theme::setFontSize(3);
    const double line = std::ceil(ui::Font::boldSystemFont(17).lineHeight());
    ASSERT_GT(line, 20);
    EXPECT_EQ(iOS6Theme::groupedSectionHeaderHeightForTitle("模型"), line + 6);
    auto header = iOS6Theme::groupedSectionHeaderViewWithTitle("模型", 375);
    EXPECT_EQ(header->frame(), QRectF(0, 0, 375, line + 6));
    ui::Label* label = onlyLabel(*header);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame(), QRectF(16, 4, 343, line));
    // The label's fitted height must not exceed the line it is given, otherwise the title would be
    // clipped at the larger step.
    EXPECT_LE(label->sizeThatFits(343).height(), line);
    EXPECT_EQ(label->text(), "模型");
    EXPECT_EQ(label->font(), ui::Font::boldSystemFont(17));
    EXPECT_EQ(label->textColor(), iOS6Theme::secondaryTextColor());
    EXPECT_EQ(label->backgroundColor().alpha(), 0);
    EXPECT_EQ(label->autoresizingMask(), ui::FlexibleWidth);
    EXPECT_EQ(label->shadowColor(), ui::Color::fromWhite(1, 0.8));
    EXPECT_EQ(label->shadowOffset(), QSizeF(0, 1));

    // The label follows the table's width.
    header->setFrame(QRectF(0, 0, 475, line + 6));
    EXPECT_EQ(label->frame(), QRectF(16, 4, 443, line));

    iOS6Theme::setDarkMode(true);
    auto dark = iOS6Theme::groupedSectionHeaderViewWithTitle("模型", 49);
    EXPECT_EQ(dark->frame().width(), 320);
    EXPECT_EQ(onlyLabel(*dark)->shadowColor(), ui::Color::fromWhite(0, 0.6));
    EXPECT_EQ(onlyLabel(*dark)->textColor(), iOS6Theme::colorWithHex("#B0B0BC"));

    // Version 7.0 switches to the flat look for the rest of this test; there the label has no
    // shadow colour at all.
    test::ScopedSystemVersion flat("7.0");
    EXPECT_FALSE(onlyLabel(*iOS6Theme::groupedSectionHeaderViewWithTitle("模型", 320))->shadowColor());
}

TEST_F(SectionViews, FooterHeightMeasuresTheWrappedTitle)
{
    // Both a null and an empty title give the bare 8-point footer.
    EXPECT_EQ(iOS6Theme::groupedSectionFooterHeightForTitle(QString(), 320), 8);
    EXPECT_EQ(iOS6Theme::groupedSectionFooterHeightForTitle("", 320), 8);

    // The footer font is the system font at whatever size the current step gives for base 12; at
    // the default step that is 12 points, as the footer view test checks.
    auto font = ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(12));
    // At width 320 the text is measured in 320 − 32 = 288 points, and the footer is the ceiling of
    // that height plus 10.
    double oneLine = iOS6Theme::groupedSectionFooterHeightForTitle("开启后显示", 320);
    EXPECT_EQ(oneLine, std::ceil(ui::TextLayout::boundingRect(ui::AttributedString("开启后显示"), 288, font).height()) + 10);
    EXPECT_EQ(oneLine, std::ceil(font.lineHeight()) + 10);

    QString longTitle = QStringLiteral("The model answers with its reasoning first; this footer explains what the switch does.");
    double wide = iOS6Theme::groupedSectionFooterHeightForTitle(longTitle, 320);
    // The narrow width has too little room, so the same title wraps onto more lines and the footer
    // is taller.
    double narrow = iOS6Theme::groupedSectionFooterHeightForTitle(longTitle, 120);
    EXPECT_GT(narrow, wide);
    // 120 points leave 88, which is raised to 100.
    EXPECT_EQ(narrow, std::ceil(ui::TextLayout::boundingRect(ui::AttributedString(longTitle), 100, font).height()) + 10);
    EXPECT_EQ(iOS6Theme::groupedSectionFooterHeightForTitle(longTitle, 10), wide); // below 50: the screen's width

    // A larger font step makes the footer taller.
    iOS6Theme::setFontSize(4);
    EXPECT_GT(iOS6Theme::groupedSectionFooterHeightForTitle(longTitle, 320), wide);
}

// The view's height comes from the same height helper, so the two must stay in step: the label
// fills the footer less 4 points above and 4 below.
TEST_F(SectionViews, FooterViewHoldsAWrappingLabel)
{
    QString title = QStringLiteral("导入时会合并同名的对话，已有的对话不会被删除。导入时会合并同名的对话。");
    double h = iOS6Theme::groupedSectionFooterHeightForTitle(title, 320);
    auto footer = iOS6Theme::groupedSectionFooterViewWithTitle(title, 320);
    EXPECT_EQ(footer->frame(), QRectF(0, 0, 320, h));
    ui::Label* label = onlyLabel(*footer);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame(), QRectF(16, 4, 288, h - 8));
    // The test expects 0 lines on this label, which lets the long title wrap.
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->font(), ui::Font::systemFont(12));
    EXPECT_EQ(label->shadowOffset(), QSizeF(0, 1));
    EXPECT_LE(label->sizeThatFits(288).height(), h - 8);

    // A null title gives an 8-point footer with no label in it.
    auto empty = iOS6Theme::groupedSectionFooterViewWithTitle(QString(), 320);
    EXPECT_EQ(empty->frame(), QRectF(0, 0, 320, 8));
    EXPECT_TRUE(empty->subviews().isEmpty());
}

// Q_INVOKABLE makes the setter reachable through Qt's meta-object system, which a plain QObject
// does not offer; received stays empty until the setter is called, so the test can tell whether it
// ran.
class InsetTarget final : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void setTextContainerInset(ui::EdgeInsets insets) { received = insets; }
    std::optional<ui::EdgeInsets> received;
};

// On 6.1 the target is left untouched; on 7.0 a null object and a plain QObject must be accepted
// without effect, and only the object with the setter receives the insets unchanged.
TEST(TextContainerInset, OnlyWhereThePlatformHasTheSetter)
{
    ui::EdgeInsets insets { 8, 4, 8, 4 };
    InsetTarget target;
    QObject plain;
    {
        test::ScopedSystemVersion glossy("6.1");
        iOS6Theme::applyTextContainerInset(insets, &target);
        EXPECT_FALSE(target.received);
    }
    test::ScopedSystemVersion flat("7.0");
    iOS6Theme::applyTextContainerInset(insets, nullptr);
    iOS6Theme::applyTextContainerInset(insets, &plain);
    iOS6Theme::applyTextContainerInset(insets, &target);
    ASSERT_TRUE(target.received);
    EXPECT_EQ(*target.received, insets);
}

}

#include "SectionViewTests.moc"
