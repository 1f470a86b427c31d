// Grouped and plain tables drawn as the screens build them, in both looks and both modes, written to PNG
// files for a look by eye (build/ui-renders/) and checked at a few telling pixels.
#include "App/iOS6Theme.h"
#include "support/OSVersion.h"
#include "TableFixture.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/Testing.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using ui::IndexPath;
using ui::TableViewCellAccessoryType;

using test::OSVersion;

// A settings-like grouped screen and a list-like plain one.
class TableScreen final : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Chooses which of the two screens this data source plays. render() clears it on the second
    // instance, and every delegate answer below branches on it.
    bool grouped { true };

    int numberOfSectionsInTableView(ui::TableView*) override { return 3; }
    // Three sections of 3, 2 and 4 rows. Section 2 is built with Subtitle cells and, on the plain
    // screen, gets taller rows.
    int numberOfRowsInSection(ui::TableView*, int section) override { return section == 0 ? 3 : section == 1 ? 2 : 4; }
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override
    {
        // Only the plain screen answers with titles, one per section by index. The grouped screen
        // supplies whole header views instead.
        if (grouped)
            return std::nullopt;
        return QStringList { QStringLiteral("今天"), QStringLiteral("昨天"), QStringLiteral("更早") }[section];
    }
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView* table, int section) override
    {
        if (!grouped)
            return nullptr;
        // Section 1 gets an empty title. That pairs with its 8-point header height below, giving a
        // narrow gap above it, while sections 0 and 2 get a titled 26-point header.
        return iOS6Theme::groupedSectionHeaderViewWithTitle(section == 1 ? QString() : QStringLiteral("通用设置"), table->bounds().width());
    }
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override
    {
        return grouped ? std::optional<double>(section == 1 ? 8 : 26) : std::nullopt;
    }
    std::unique_ptr<ui::View> viewForFooterInSection(ui::TableView* table, int section) override
    {
        return grouped ? iOS6Theme::groupedSectionFooterViewWithTitle(footer(section), table->bounds().width()) : nullptr;
    }
    std::optional<double> heightForFooterInSection(ui::TableView* table, int section) override
    {
        // Measured by the theme from the same footer text and table width as the view above, so
        // the space reserved matches the view. Only section 1 has text.
        return grouped ? std::optional<double>(iOS6Theme::groupedSectionFooterHeightForTitle(footer(section), table->bounds().width()))
                       : std::nullopt;
    }
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const IndexPath& path) override
    {
        // Plain section 2 rows are 58 high for the two-line Subtitle cells. Every other row is 44,
        // which the test's probe positions (26 + 44 × n) rely on.
        return !grouped && path.section == 2 ? 58 : 44;
    }
    // Answering commit makes rows deletable, which showDeleteConfirmation and setEditing in
    // render() act on.
    bool answersCommitEditingStyle() const override { return true; }

    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table, const IndexPath& path) override
    {
        auto style = path.section == 2 ? ui::TableViewCellStyle::Subtitle : ui::TableViewCellStyle::Value1;
        // The identifier follows the style, so a dequeued cell always has the style this row
        // needs.
        QString identifier = path.section == 2 ? QStringLiteral("Sub") : QStringLiteral("Value");
        auto cell = table->dequeueReusableCell(identifier);
        if (!cell)
            cell = std::make_unique<ui::TableViewCell>(style, identifier);
        cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
        // Most screens colour the content view as well; the separators must still show over it.
        if (grouped && path.section == 1)
            cell->contentView()->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
        ui::Label* title = cell->textLabel();
        title->setFont(ui::Font::systemFont(15));
        title->setTextColor(iOS6Theme::textColor());
        if (ui::Label* detail = cell->detailTextLabel()) {
            detail->setTextColor(iOS6Theme::secondaryTextColor());
            detail->setFont(ui::Font::systemFont(path.section == 2 ? 12 : 15));
        }
        const TableViewCellAccessoryType accessories[] = { TableViewCellAccessoryType::Checkmark,
            TableViewCellAccessoryType::DisclosureIndicator, TableViewCellAccessoryType::DetailDisclosureButton,
            TableViewCellAccessoryType::None };
        // The accessory cycles with row + section. For example, row 0.1 gives (1 + 0) % 4 = 1,
        // DisclosureIndicator, and row 2.1 gives 3, None.
        cell->setAccessoryType(accessories[(path.row + path.section) % 4]);
        title->setText(QStringLiteral("第 %1 行 · 模型").arg(path.row + 1));
        if (ui::Label* detail = cell->detailTextLabel())
            detail->setText(path.section == 2 ? QStringLiteral("最后一条消息的开头…") : QStringLiteral("gpt-4o"));
        return cell;
    }

private:
    static QString footer(int section)
    {
        // Only section 1 has footer text. The other sections pass an empty QString to both the
        // footer view and its height.
        return section == 1 ? QStringLiteral("开启后，回答会在生成时逐字显示。") : QString();
    }
};

// Carries the picture together with geometry read from the live tables, so the test probes where
// the table actually put things instead of recomputing its layout.
struct Rendered {
    QImage image;
    QRectF deleteButton; // in the picture's points
    QRectF colouredRow;  // grouped row 1.0, whose content view is coloured
};

// Builds both tables side by side on a 640×568 screen: grouped on the left over a pinstripe view,
// plain on the right, each with its own TableScreen. It then snapshots at scale 2 and saves a PNG
// named by look and mode. Dark mode is set first because theme colours are read while the views
// are built.
Rendered render(bool flat, bool dark)
{
    iOS6Theme::setDarkMode(dark);
    ui::View screen(QRectF(0, 0, 640, 568));
    TableScreen groupedScreen;
    TableScreen plainScreen;
    plainScreen.grouped = false;

    auto* groupedBackground = screen.addSubview(std::make_unique<ui::View>(QRectF(0, 0, 320, 568)));
    groupedBackground->setBackgroundColor(iOS6Theme::pinstripeBackground());
    auto* grouped = groupedBackground->addSubview(
        std::make_unique<ui::TableView>(QRectF(0, 0, 320, 568), ui::TableViewStyle::Grouped));
    // Clear, so the pinstripe view behind shows around the grouped sections.
    grouped->setBackgroundColor(ui::Color::clear());
    grouped->setSeparatorColor(iOS6Theme::hairlineColor());
    grouped->setDataSource(&groupedScreen);
    grouped->setDelegate(&groupedScreen);
    grouped->reloadData();
    // Selects row 0.1 without animation. The test expects it not to show the plain cell colour.
    grouped->selectRowAtIndexPath(IndexPath { 0, 1 }, false, ui::TableViewScrollPosition::None);
    grouped->showDeleteConfirmation({ 2, 1 });

    auto* plain = screen.addSubview(std::make_unique<ui::TableView>(QRectF(320, 0, 320, 568)));
    plain->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    plain->setSeparatorColor(iOS6Theme::hairlineColor());
    plain->setDataSource(&plainScreen);
    plain->setDelegate(&plainScreen);
    plain->reloadData();
    // The style is set before selecting, so row 1.0 on the plain table highlights in gray.
    plain->cellForRowAtIndexPath({ 1, 0 })->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    plain->selectRowAtIndexPath(IndexPath { 1, 0 }, false, ui::TableViewScrollPosition::None);
    plain->setContentOffset(QPointF(0, 60)); // the first header stays pinned
    plain->flashScrollIndicators();
    // Editing mode on the plain table shows delete controls on its rows.
    plain->setEditing(true, false);

    ui::TableViewCell* confirming = grouped->cellForRowAtIndexPath({ 2, 1 });
    // The button frame is cell-relative; shifting by the cell's origin gives table points. These
    // equal screen points because the grouped table sits at the origin and is not scrolled.
    QRectF deleteButton = confirming->deleteConfirmationFrame().translated(confirming->frame().topLeft());
    QRectF colouredRow = grouped->cellForRowAtIndexPath({ 1, 0 })->frame();
    // Scale 2 makes the 640×568 screen 1280×1136 pixels.
    QImage image = ui::testing::snapshot(&screen, 2);
    QString dir = qEnvironmentVariable("VELMORA_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/ui-renders");
    QDir().mkpath(dir);
    image.save(QStringLiteral("%1/tables-%2-%3.png").arg(dir, flat ? QStringLiteral("flat") : QStringLiteral("glossy"),
        dark ? QStringLiteral("dark") : QStringLiteral("light")));
    return { image, deleteButton, colouredRow };
}

// Maps points to pixels of a scale-2 picture by truncation. For example, (160, 136) reads pixel
// (320, 272).
QColor at(const QImage& image, double x, double y)
{
    return image.pixelColor(int(x * 2), int(y * 2));
}

TEST(TableRender, GroupedAndPlainTablesInBothLooksAndModes)
{
    for (bool flat : { false, true }) {
        // Selects the look by the reported OS version: 7.0 for flat, 6.1 for glossy.
        OSVersion version(flat ? "7.0" : "6.1");
        for (bool dark : { false, true }) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(flat ? "flat" : "glossy", dark ? "dark" : "light").toStdString());
            Rendered rendered = render(flat, dark);
            const QImage& image = rendered.image;
            ASSERT_EQ(image.size(), QSize(1280, 1136));
            QColor cell = iOS6Theme::bubbleAssistantColor().toQColor();
            QColor background = iOS6Theme::pinstripeBackground().toQColor();
            // Grouped row 0.2 (no accessory selected, not highlighted): the cell colour in the middle; on the
            // glossy look the section is inset, so the table's background shows at its sides.
            double rowY = 26 + 44 * 2 + 22;
            // rowY = 26 (header) + 2 × 44 + 22 = 136, the middle of row 0.2.
            EXPECT_EQ(at(image, 160, rowY), cell);
            // At x = 4 the glossy look's 10-point inset leaves the pinstripe showing; the flat
            // look's rows reach the edge.
            EXPECT_EQ(at(image, 4, rowY) == background, !flat);
            // The selected grouped row 0.1 wears the selection look, not the cell colour.
            EXPECT_NE(at(image, 160, 26 + 44 + 22), cell);
            // The separator under row 1.0 shows although its content view is coloured.
            QRectF row = rendered.colouredRow;
            EXPECT_EQ(at(image, 160, row.center().y()), cell);
            // 0.25 above the row's bottom falls in its last pixel row at scale 2, where the
            // separator is drawn.
            EXPECT_NE(at(image, 160, row.bottom() - 0.25), cell);
            // The delete button of row 2.1 is red.
            QRectF button = rendered.deleteButton;
            // The button sits on the right of the 320-wide grouped table.
            EXPECT_GT(button.left(), 200);
            QColor red = at(image, button.left() + 4, button.center().y());
            EXPECT_GT(red.red(), 150);
            EXPECT_LT(red.green(), 110);
            // The plain table: its pinned header bar sits at the top over scrolled rows.
            QColor header = at(image, 320 + 160, 3);
            EXPECT_NE(header, cell);
        }
    }
    // Dark mode is global theme state; resetting it keeps later tests in light mode.
    iOS6Theme::setDarkMode(false);
}

}
