#include "TableFixture.h"
#include "support/TestUtil.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/Testing.h"

#include <gtest/gtest.h>
#include <numeric>

using tabletest::Mouse;
using tabletest::Rows;
using ui::IndexPath;

namespace {

double sum(const std::vector<double>& values, size_t count)
{
    return std::accumulate(values.begin(), values.begin() + long(count), 0.0);
}

// The rows a viewport [top, bottom) must show, for one section of the given heights.
std::vector<int> rowsInView(const std::vector<double>& heights, double top, double bottom)
{
    std::vector<int> rows;
    double y = 0;
    for (size_t i = 0; i < heights.size(); ++i) {
        if (y + heights[i] > top && y < bottom)
            rows.push_back(int(i));
        y += heights[i];
    }
    return rows;
}

void expectShows(ui::TableView& table, const std::vector<double>& heights)
{
    QRectF view = table.bounds();
    std::vector<int> expected = rowsInView(heights, view.top(), view.bottom());
    QList<IndexPath> shown = table.indexPathsForVisibleRows();
    ASSERT_EQ(size_t(shown.size()), expected.size()) << "offset " << view.top();
    for (size_t i = 0; i < expected.size(); ++i) {
        IndexPath path { 0, expected[i] };
        EXPECT_EQ(shown[qsizetype(i)], path);
        ui::TableViewCell* cell = table.cellForRowAtIndexPath(path);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->frame(), QRectF(0, sum(heights, size_t(path.row)), 320, heights[size_t(path.row)]));
        EXPECT_EQ(table.indexPathForCell(cell), path);
        EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("0.%1").arg(path.row));
        EXPECT_TRUE(cell->isVisibleTo(&table));
    }
}

TEST(TableView, BuildsOnlyTheRowsInViewAndReusesCellsWhileScrolling)
{
    Rows rows;
    rows.heights = { Rows::varied(1000) };
    ui::TableView table(QRectF(0, 0, 320, 480));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();

    EXPECT_EQ(rows.heightRequests.size(), 1000u); // every height once per reload, no more
    EXPECT_EQ(table.contentSize(), QSizeF(320, sum(rows.heights[0], 1000)));
    expectShows(table, rows.heights[0]);
    EXPECT_EQ(rows.cellRequests.size(), size_t(table.visibleCells().size()));
    EXPECT_EQ(rows.displayed, rows.cellRequests);
    int firstScreen = rows.cellsMade;

    // Through the whole table, a screen at a time and by odd steps: the cells in view are always the
    // right ones, and the ones that left are handed out again instead of new ones being made.
    for (double y = 0; y < table.contentSize().height(); y += 173) {
        table.setContentOffset(QPointF(0, y));
        expectShows(table, rows.heights[0]);
    }
    EXPECT_LE(rows.cellsMade, firstScreen + 3);
    EXPECT_EQ(rows.heightRequests.size(), 1000u);
    EXPECT_LT(table.visibleCells().size(), 30);
    EXPECT_EQ(table.cellForRowAtIndexPath({ 0, 0 }), nullptr);
    EXPECT_FALSE(table.indexPathForCell(nullptr));

    // Point lookup agrees with the prefix sums, row edges included.
    double top37 = sum(rows.heights[0], 37);
    EXPECT_EQ(table.indexPathForRowAtPoint(QPointF(5, top37)), (IndexPath { 0, 37 }));
    EXPECT_EQ(table.indexPathForRowAtPoint(QPointF(5, top37 - 0.01)), (IndexPath { 0, 36 }));
    EXPECT_FALSE(table.indexPathForRowAtPoint(QPointF(5, table.contentSize().height() + 1)));
    EXPECT_EQ(table.rectForRowAtIndexPath({ 0, 999 }).bottom(), table.contentSize().height());

    // Another data source is taken up at the next layout; no cell of the old one stays.
    Rows other;
    other.heights = { { 30, 30 } };
    other.identifier = QStringLiteral("Other");
    table.setContentOffset(QPointF(0, 0));
    table.setDataSource(&other);
    table.setDelegate(&other);
    table.layoutIfNeeded();
    EXPECT_EQ(table.visibleCells().size(), 2);
    EXPECT_EQ(other.cellRequests.size(), 2u);
    EXPECT_EQ(table.contentSize().height(), 60);
}

TEST(TableView, SectionsHeadersFootersAndTableViewsShareTheHeight)
{
    Rows rows;
    rows.heights = { { 40, 50 }, {}, { 30 } };
    rows.headerHeights = { { 0, 26 }, { 1, 8 }, { 2, 26 } };
    rows.footerHeights = { { 0, 12 }, { 2, 20 } };
    rows.headerView = [](int section) {
        auto view = std::make_unique<ui::View>(QRectF(0, 0, 320, 26));
        view->setTag(100 + section);
        return view;
    };
    ui::TableView table(QRectF(0, 0, 320, 480), ui::TableViewStyle::Grouped);
    table.setTableHeaderView(std::make_unique<ui::View>(QRectF(0, 0, 10, 44)));
    table.setTableFooterView(std::make_unique<ui::View>(QRectF(0, 0, 10, 30)));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();

    // header 44 | s0: 26 + 40 + 50 + 12 | s1: 8 + 10 (grouped default footer) | s2: 26 + 30 + 20 | footer 30
    EXPECT_EQ(table.contentSize().height(), 44 + 128 + 18 + 76 + 30);
    EXPECT_EQ(table.tableHeaderView()->frame(), QRectF(0, 0, 320, 44));
    EXPECT_EQ(table.tableFooterView()->frame(), QRectF(0, 266, 320, 30));
    EXPECT_EQ(table.rectForRowAtIndexPath({ 0, 1 }), QRectF(0, 44 + 26 + 40, 320, 50));
    EXPECT_EQ(table.rectForRowAtIndexPath({ 2, 0 }), QRectF(0, 44 + 128 + 18 + 26, 320, 30));
    EXPECT_EQ(table.rectForFooterInSection(0), QRectF(0, 44 + 26 + 90, 320, 12));
    for (int s = 0; s < 3; ++s) {
        ui::View* header = table.headerViewForSection(s);
        ASSERT_NE(header, nullptr) << s;
        EXPECT_EQ(header->tag(), 100 + s);
        EXPECT_EQ(header->frame(), table.rectForHeaderInSection(s));
    }
    EXPECT_EQ(table.numberOfRowsInSection(1), 0);
    EXPECT_EQ(table.indexPathForRowAtPoint(QPointF(5, 44 + 128 + 4)), std::nullopt); // in a header gap

    // Cells know where they stand in their section; the grouped look insets the content on the glossy look.
    ui::TableViewCell* first = table.cellForRowAtIndexPath({ 0, 0 });
    ui::TableViewCell* last = table.cellForRowAtIndexPath({ 0, 1 });
    EXPECT_TRUE(first->placement().firstInSection);
    EXPECT_FALSE(first->placement().lastInSection);
    EXPECT_TRUE(last->placement().lastInSection);
    EXPECT_EQ(first->contentView()->frame().left(), 10);
    EXPECT_EQ(first->contentView()->frame().width(), 300);
}

TEST(TableView, TitledSectionsGetTheTablesOwnViewsAndPlainHeadersStayOnTop)
{
    Rows rows;
    rows.heights = { std::vector<double>(20, 44), std::vector<double>(20, 44) };
    rows.headerTitles = { { 0, QStringLiteral("最近对话") }, { 1, QStringLiteral("B") } };
    rows.footerTitles = { { 1, QStringLiteral("说明") } };
    ui::TableView table(QRectF(0, 0, 320, 300));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();

    ui::View* header = table.headerViewForSection(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->frame(), QRectF(0, 0, 320, 23));
    auto* label = header->findChild<ui::Label*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("最近对话"));
    EXPECT_EQ(table.rectForRowAtIndexPath({ 0, 0 }).top(), 23);

    // Scrolled into section 0, its header is pinned to the top of the view; near the section's end it is
    // pushed up by the next one.
    table.setContentOffset(QPointF(0, 200));
    EXPECT_EQ(table.headerViewForSection(0)->frame().top(), 200);
    double sectionEnd = 23 + 20 * 44; // no footer in section 0
    table.setContentOffset(QPointF(0, sectionEnd - 10));
    EXPECT_EQ(table.headerViewForSection(0)->frame().bottom(), sectionEnd);
    EXPECT_EQ(table.headerViewForSection(1)->frame().top(), sectionEnd);
    table.setContentOffset(QPointF(0, table.contentSize().height() - 300));
    EXPECT_EQ(table.headerViewForSection(0), nullptr);
    ASSERT_NE(table.footerViewForSection(1), nullptr);
    EXPECT_EQ(table.footerViewForSection(1)->frame().bottom(), table.contentSize().height());
}

// Scrolled to the bottom, then the content gets shorter or the view taller: the last row ends up at the
// bottom of the view, with no empty band below it.
TEST(TableView, FewerRowsOrATallerViewLeaveNoBandBelowTheLastRow)
{
    enum class Change { Reload, Update, TallerView, TallerViewWithEstimates };
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        { "reload with 20 rows", Change::Reload },
        { "update to 20 rows", Change::Update },
        { "view 700 high", Change::TallerView },
        { "view 700 high, estimated rows", Change::TallerViewWithEstimates },
    };
    for (const Case& c : cases) {
        Rows rows;
        rows.heights = { std::vector<double>(40, 50) };
        ui::TableView table(QRectF(0, 0, 320, 480));
        if (c.change == Change::TallerViewWithEstimates)
            table.setEstimatedRowHeight(30);
        table.setContentInset({ 0, 0, 44, 0 });
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
        table.reloadData();
        table.scrollToRowAtIndexPath({ 0, 39 }, ui::TableViewScrollPosition::Bottom, false);
        table.setContentOffset(table.maximumContentOffset());

        switch (c.change) {
        case Change::Reload:
            rows.heights = { std::vector<double>(20, 50) };
            table.reloadData();
            break;
        case Change::Update:
            rows.heights = { std::vector<double>(20, 50) };
            table.beginUpdates();
            table.endUpdates();
            break;
        case Change::TallerView:
        case Change::TallerViewWithEstimates:
            table.setFrame(QRectF(0, 0, 320, 700));
            break;
        }
        test::drainMainQueue();
        EXPECT_EQ(table.contentOffset(), table.maximumContentOffset()) << c.name;
        const int last = int(rows.heights[0].size()) - 1;
        ui::TableViewCell* cell = table.cellForRowAtIndexPath({ 0, last });
        EXPECT_TRUE(cell) << c.name;
        if (cell) {
            EXPECT_EQ(cell->frame().bottom() + 44, table.bounds().bottom()) << c.name;
        }
    }
}

TEST(TableView, EstimatedHeightsAreMeasuredWhenRowsComeIntoView)
{
    Rows rows;
    rows.heights = { Rows::varied(1000, 5) };
    ui::TableView table(QRectF(0, 0, 320, 480));
    table.setEstimatedRowHeight(80);
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();

    // Only rows in view were measured; the rest count at the estimate.
    std::set<int> measured;
    for (const IndexPath& path : rows.heightRequests)
        measured.insert(path.row);
    EXPECT_LT(measured.size(), 30u);
    double shown = 0;
    for (const IndexPath& path : table.indexPathsForVisibleRows()) {
        EXPECT_TRUE(measured.count(path.row)) << path.row;
        shown += rows.heights[0][size_t(path.row)];
    }
    EXPECT_GE(shown, 480.0);
    EXPECT_EQ(table.contentSize().height(), sum(rows.heights[0], measured.size()) + 80.0 * double(1000 - measured.size()));
    expectShows(table, rows.heights[0]);

    // Scrolling to the last row measures it and its neighbours, and puts it at the bottom of the view.
    table.scrollToRowAtIndexPath({ 0, 999 }, ui::TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(table.rectForRowAtIndexPath({ 0, 999 }).bottom(), table.contentSize().height());
    EXPECT_EQ(table.contentOffset().y() + 480, table.contentSize().height());
    EXPECT_NE(table.cellForRowAtIndexPath({ 0, 999 }), nullptr);
    EXPECT_LT(rows.heightRequests.size(), 80u);

    // A chat-style jump to just past the bottom, computed from a content height that still holds guesses,
    // lands just past the real bottom, animated or not.
    table.setContentInset({ 0, 0, 44, 0 });
    for (bool animated : { false, true }) {
        table.reloadData();
        table.setContentOffset(QPointF(0, 0));
        double y = table.contentSize().height() - 480 + 44 + 4;
        table.setContentOffset(QPointF(0, y), animated);
        ui::testing::finishAnimations();
        test::drainMainQueue();
        EXPECT_EQ(table.contentOffset().y(), table.contentSize().height() - 480 + 44 + 4) << animated;
        EXPECT_NE(table.cellForRowAtIndexPath({ 0, 999 }), nullptr) << animated;
    }

    // The same jump, played out step by step from the top of rows never shown, taller than their guess: the
    // rows it passes do not leave it short of the bottom.
    Rows tall;
    tall.heights = { std::vector<double>(60, 200) };
    ui::TableView fresh(QRectF(0, 0, 320, 480));
    fresh.setEstimatedRowHeight(80);
    fresh.setContentInset({ 0, 0, 44, 0 });
    fresh.setDataSource(&tall);
    fresh.setDelegate(&tall);
    fresh.show();
    fresh.reloadData();
    fresh.setContentOffset(QPointF(0, fresh.contentSize().height() - 480 + 44 + 4), true);
    EXPECT_TRUE(test::waitUntil([&] { return !fresh.isAnimatingScroll(); }, 10));
    test::drainMainQueue();
    EXPECT_EQ(fresh.contentSize().height(), 60 * 200);
    EXPECT_EQ(fresh.contentOffset().y(), 60 * 200 - 480 + 44 + 4);
    EXPECT_NE(fresh.cellForRowAtIndexPath({ 0, 59 }), nullptr);
}

TEST(TableView, ReloadingRowsAndSectionsAsksOnlyForThem)
{
    Rows rows;
    rows.heights = { { 44, 44, 44 }, { 44, 44 } };
    ui::TableView table(QRectF(0, 0, 320, 480));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();
    ui::TableViewCell* kept = table.cellForRowAtIndexPath({ 0, 0 });
    ui::TableViewCell* below = table.cellForRowAtIndexPath({ 1, 0 });
    rows.cellRequests.clear();
    rows.heightRequests.clear();

    rows.heights[0][1] = 100;
    for (auto animation : { ui::TableViewRowAnimation::None, ui::TableViewRowAnimation::Automatic }) {
        table.reloadRowsAtIndexPaths({ { 0, 1 } }, animation);
        EXPECT_EQ(rows.cellRequests, (std::vector<IndexPath> { { 0, 1 } }));
        EXPECT_EQ(rows.heightRequests, (std::vector<IndexPath> { { 0, 1 } }));
        rows.cellRequests.clear();
        rows.heightRequests.clear();
    }
    EXPECT_EQ(table.cellForRowAtIndexPath({ 0, 0 }), kept);
    EXPECT_EQ(table.cellForRowAtIndexPath({ 1, 0 }), below);
    EXPECT_EQ(below->frame().top(), 44 + 100 + 44);
    EXPECT_EQ(table.cellForRowAtIndexPath({ 0, 1 })->frame().height(), 100);

    // A section reload takes its new row count; the other section's cells stay.
    rows.heights[1] = { 30, 30, 30 };
    table.reloadSections({ 1 }, ui::TableViewRowAnimation::Fade);
    EXPECT_EQ(table.numberOfRowsInSection(1), 3);
    EXPECT_EQ(table.cellForRowAtIndexPath({ 0, 0 }), kept);
    EXPECT_EQ(rows.cellRequests, (std::vector<IndexPath> { { 1, 0 }, { 1, 1 }, { 1, 2 } }));
    EXPECT_EQ(table.contentSize().height(), 188 + 90);
    // The recycled cell of section 1 was handed out again rather than a new one made.
    EXPECT_TRUE(table.visibleCells().contains(below));
}

TEST(TableView, EmptyUpdateBlockMeasuresAgainWithoutRebuildingCells)
{
    Rows rows;
    rows.heights = { { 50, 60, 70 } };
    ui::TableView table(QRectF(0, 0, 320, 480));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();
    QList<ui::TableViewCell*> before = table.visibleCells();
    rows.cellRequests.clear();
    rows.heightRequests.clear();

    rows.heights[0][0] = 120;
    table.beginUpdates();
    table.beginUpdates();
    table.endUpdates();
    EXPECT_TRUE(rows.heightRequests.empty()); // nested: nothing until the outer end
    table.endUpdates();
    EXPECT_EQ(rows.heightRequests.size(), 3u);
    EXPECT_TRUE(rows.cellRequests.empty());
    EXPECT_EQ(table.visibleCells(), before);
    EXPECT_EQ(before[1]->frame().top(), 120);
    EXPECT_EQ(before[2]->frame().top(), 180);
    EXPECT_EQ(table.contentSize().height(), 250);

    // A reload inside a block is applied at its end.
    rows.heights[0][2] = 10;
    table.beginUpdates();
    table.reloadRowsAtIndexPaths({ { 0, 2 } }, ui::TableViewRowAnimation::None);
    table.endUpdates();
    EXPECT_EQ(table.contentSize().height(), 190);
    EXPECT_EQ(table.cellForRowAtIndexPath({ 0, 2 })->frame(), QRectF(0, 180, 320, 10));
    table.endUpdates(); // an unmatched end does nothing

    // With estimates, rows measured earlier and now out of view keep their height: the rows in view stay
    // where they are and only the one that grew moves what lies below it.
    Rows tall;
    tall.heights = { std::vector<double>(30, 200) };
    ui::TableView estimated(QRectF(0, 0, 320, 480));
    estimated.setEstimatedRowHeight(80);
    estimated.setDataSource(&tall);
    estimated.setDelegate(&tall);
    estimated.reloadData();
    for (double y = 0; y <= 2000; y += 400)
        estimated.setContentOffset(QPointF(0, y));
    const double height = estimated.contentSize().height();
    tall.heights[0][11] = 260;
    estimated.beginUpdates();
    estimated.endUpdates();
    EXPECT_EQ(estimated.contentOffset().y(), 2000);
    EXPECT_EQ(estimated.rectForRowAtIndexPath({ 0, 10 }).top(), 2000);
    EXPECT_EQ(estimated.cellForRowAtIndexPath({ 0, 10 })->frame().top(), 2000);
    EXPECT_EQ(estimated.contentSize().height(), height + 60);
}

TEST(TableView, ScrollsRowsToEachPositionWithinTheContent)
{
    Rows rows;
    rows.heights = { std::vector<double>(100, 40) };
    ui::TableView table(QRectF(0, 0, 320, 400));
    table.setContentInset({ 0, 0, 44, 0 });
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();
    struct Case {
        int row;
        ui::TableViewScrollPosition position;
        double offset;
    };
    const Case cases[] = {
        { 50, ui::TableViewScrollPosition::Top, 2000 },
        { 50, ui::TableViewScrollPosition::Middle, 2020 - 178 },
        { 50, ui::TableViewScrollPosition::Bottom, 2040 - 400 + 44 },
        { 50, ui::TableViewScrollPosition::None, 2040 - 400 + 44 }, // already in view: stays
        { 10, ui::TableViewScrollPosition::None, 400 },
        { 99, ui::TableViewScrollPosition::Top, 4000 + 44 - 400 }, // no further than the bottom allows
        { 0, ui::TableViewScrollPosition::Bottom, 0 },
    };
    for (const Case& c : cases) {
        table.scrollToRowAtIndexPath({ 0, c.row }, c.position, false);
        EXPECT_EQ(table.contentOffset().y(), c.offset) << c.row << " " << int(c.position);
        EXPECT_NE(table.cellForRowAtIndexPath({ 0, c.row }), nullptr);
    }
    table.scrollToRowAtIndexPath({ 0, 100 }, ui::TableViewScrollPosition::Top, false); // past the end: ignored
    EXPECT_EQ(table.contentOffset().y(), 0);

    table.scrollToRowAtIndexPath({ 0, 60 }, ui::TableViewScrollPosition::Top, true);
    EXPECT_TRUE(test::waitUntil([&] { return table.contentOffset().y() == 2400; }, 10));
    EXPECT_NE(table.cellForRowAtIndexPath({ 0, 60 }), nullptr);
}

TEST(TableView, ClickSelectsDragScrollsAndCodeDeselects)
{
    Rows rows;
    rows.heights = { std::vector<double>(50, 44) };
    ui::TableView table(QRectF(0, 0, 320, 440));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.show();
    table.reloadData();
    Mouse mouse(&table);

    mouse.press(QPointF(100, 44 * 2 + 10));
    EXPECT_TRUE(table.cellForRowAtIndexPath({ 0, 2 })->isHighlighted());
    EXPECT_EQ(table.cellForRowAtIndexPath({ 0, 2 })->textLabel()->textColor(), ui::Color::white());
    mouse.release(QPointF(100, 44 * 2 + 10));
    EXPECT_EQ(rows.selected, (std::vector<IndexPath> { { 0, 2 } }));
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath { 0, 2 }));
    EXPECT_TRUE(table.cellForRowAtIndexPath({ 0, 2 })->isSelected());
    EXPECT_FALSE(table.cellForRowAtIndexPath({ 0, 2 })->isHighlighted());

    mouse.click(QPointF(100, 44 * 5 + 1));
    EXPECT_EQ(rows.deselected, (std::vector<IndexPath> { { 0, 2 } }));
    EXPECT_FALSE(table.cellForRowAtIndexPath({ 0, 2 })->isSelected());
    EXPECT_EQ(table.cellForRowAtIndexPath({ 0, 2 })->textLabel()->textColor(), ui::Color::black());
    table.deselectRowAtIndexPath({ 0, 5 }, true);
    EXPECT_FALSE(table.indexPathForSelectedRow());
    EXPECT_FALSE(table.cellForRowAtIndexPath({ 0, 5 })->isSelected());
    EXPECT_EQ(rows.deselected.size(), 1u); // code tells the delegate nothing

    // A drag scrolls by the distance moved and selects nothing; the wheel scrolls too.
    mouse.drag(QPointF(100, 300), QPointF(100, 100));
    EXPECT_EQ(table.contentOffset().y(), 200);
    EXPECT_EQ(rows.selected.size(), 2u);
    mouse.wheel(QPointF(100, 100), -2);
    EXPECT_EQ(table.contentOffset().y(), 296);
    mouse.wheel(QPointF(100, 100), 100);
    EXPECT_EQ(table.contentOffset().y(), 0);

    // No selection while not allowed, nor for cells without a selection style's highlight on press.
    table.setAllowsSelection(false);
    mouse.click(QPointF(100, 10));
    EXPECT_EQ(rows.selected.size(), 2u);
    table.setAllowsSelection(true);
    table.selectRowAtIndexPath(IndexPath { 0, 40 }, false, ui::TableViewScrollPosition::Middle);
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath { 0, 40 }));
    EXPECT_TRUE(table.cellForRowAtIndexPath({ 0, 40 })->isSelected());
    table.reloadData();
    EXPECT_FALSE(table.indexPathForSelectedRow());
}

// A shown table of `count` rows of which every one but `locked` can be deleted.
std::unique_ptr<ui::TableView> deletableTable(Rows& rows, int count, int locked)
{
    rows.heights = { std::vector<double>(size_t(count), 44) };
    rows.deletable = true;
    rows.canEdit = [locked](const IndexPath& path) { return path.row != locked; };
    auto table = std::make_unique<ui::TableView>(QRectF(0, 0, 320, 400));
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->show();
    table->reloadData();
    return table;
}

TEST(TableView, SwipeOrRightClickOffersDeleteAndTheButtonCommits)
{
    Rows rows;
    auto owner = deletableTable(rows, 6, 0);
    ui::TableView& table = *owner;
    Mouse mouse(&table);

    // A horizontal drag on a row that cannot be edited scrolls nothing and offers nothing.
    mouse.drag(QPointF(250, 22), QPointF(120, 24));
    EXPECT_FALSE(table.deleteConfirmationIndexPath());

    mouse.drag(QPointF(250, 44 + 22), QPointF(120, 44 + 24));
    EXPECT_EQ(table.deleteConfirmationIndexPath(), (IndexPath { 0, 1 }));
    ui::TableViewCell* cell = table.cellForRowAtIndexPath({ 0, 1 });
    EXPECT_TRUE(cell->showingDeleteConfirmation());
    QRectF button = cell->deleteConfirmationFrame().translated(cell->frame().topLeft());
    ASSERT_FALSE(button.isEmpty());
    EXPECT_GT(button.left(), 200);
    EXPECT_TRUE(rows.selected.empty());

    // A click elsewhere only takes the button away.
    mouse.click(QPointF(100, 44 * 3 + 20));
    EXPECT_FALSE(table.deleteConfirmationIndexPath());
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_TRUE(rows.selected.empty());

    mouse.rightClick(QPointF(100, 44 * 2 + 20));
    ASSERT_EQ(table.deleteConfirmationIndexPath(), (IndexPath { 0, 2 }));
    cell = table.cellForRowAtIndexPath({ 0, 2 });
    button = cell->deleteConfirmationFrame().translated(cell->frame().topLeft());
    mouse.click(button.center());
    EXPECT_EQ(rows.committed, (std::vector<IndexPath> { { 0, 2 } }));
    EXPECT_EQ(table.numberOfRowsInSection(0), 5);
    EXPECT_FALSE(table.deleteConfirmationIndexPath());
    EXPECT_TRUE(rows.selected.empty());

    // Without a commit operation there is no delete at all.
    Rows fixed;
    fixed.heights = { { 44, 44 } };
    table.setDataSource(&fixed);
    table.setDelegate(&fixed);
    table.reloadData();
    mouse.rightClick(QPointF(100, 20));
    mouse.drag(QPointF(250, 20), QPointF(100, 20));
    EXPECT_FALSE(table.deleteConfirmationIndexPath());
    EXPECT_FALSE(table.showDeleteConfirmation({ 0, 0 }));
}

TEST(TableView, EditModeShowsDeleteControlsAndTheEditPathDeletes)
{
    Rows rows;
    auto owner = deletableTable(rows, 4, 3);
    ui::TableView& table = *owner;
    Mouse mouse(&table);
    QRectF contentBefore = table.cellForRowAtIndexPath({ 0, 0 })->contentView()->frame();

    table.setEditing(true, true);
    EXPECT_TRUE(table.isEditing());
    ui::TableViewCell* cell = table.cellForRowAtIndexPath({ 0, 1 });
    EXPECT_TRUE(cell->isEditing());
    EXPECT_FALSE(cell->deleteControlFrame().isEmpty());
    EXPECT_GT(cell->contentView()->frame().left(), contentBefore.left());
    EXPECT_FALSE(table.cellForRowAtIndexPath({ 0, 3 })->isEditing()); // not editable: no control

    // Selection is off while editing unless allowed; the control shows the delete button.
    mouse.click(QPointF(200, 44 + 22));
    EXPECT_TRUE(rows.selected.empty());
    mouse.click(cell->deleteControlFrame().translated(cell->frame().topLeft()).center());
    ASSERT_EQ(table.deleteConfirmationIndexPath(), (IndexPath { 0, 1 }));
    mouse.click(cell->deleteConfirmationFrame().translated(cell->frame().topLeft()).center());
    EXPECT_EQ(rows.committed, (std::vector<IndexPath> { { 0, 1 } }));
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    EXPECT_TRUE(table.cellForRowAtIndexPath({ 0, 0 })->isEditing()); // reloaded rows come back editing

    table.setEditing(false, false);
    EXPECT_FALSE(table.cellForRowAtIndexPath({ 0, 0 })->isEditing());
    EXPECT_EQ(table.cellForRowAtIndexPath({ 0, 0 })->contentView()->frame(), contentBefore);
}

// The press passes up from a label through the cell to the table; the cell's recogniser must see it once.
TEST(TableView, APressTakenByALongPressRecogniserSelectsNothing)
{
    Rows rows;
    rows.heights = { std::vector<double>(5, 44) };
    ui::TableView table(QRectF(0, 0, 320, 400));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.show();
    table.reloadData();
    int pressed = 0;
    table.cellForRowAtIndexPath({ 0, 1 })->addGestureRecognizer(
        std::make_unique<ui::LongPressGestureRecognizer>([&](ui::GestureRecognizer* recognizer) {
            if (recognizer->state() == ui::GestureState::Began)
                ++pressed;
        }));

    ASSERT_TRUE(ui::testing::longPress(&table, QPointF(100, 44 + 22)));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(rows.selected.empty());
    EXPECT_FALSE(table.cellForRowAtIndexPath({ 0, 1 })->isHighlighted());
    // A plain tap on the same row still selects it.
    ASSERT_TRUE(ui::testing::tap(&table, QPointF(100, 44 + 22)));
    EXPECT_EQ(rows.selected, (std::vector<IndexPath> { { 0, 1 } }));
}

}

// Rows whose cells carry text fields kept by the data source (as a form keeps its fields across reloads),
// and a delegate that stores and reloads when a field's editing ends.
class FieldRows : public Rows, public ui::TextFieldDelegate {
public:
    std::vector<ui::TextField*> fields;
    int endings { 0 };
    ui::TableView* table { nullptr };

    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* view, const IndexPath& path) override
    {
        auto cell = Rows::cellForRowAtIndexPath(view, path);
        for (ui::View* child : cell->contentView()->subviews()) {
            if (qobject_cast<ui::TextField*>(child))
                child->removeFromSuperview();
        }
        if (size_t(path.row) < fields.size())
            cell->contentView()->addSubview(std::unique_ptr<ui::TextField>(fields[size_t(path.row)]));
        return cell;
    }
    void textFieldDidEndEditing(ui::TextField*) override
    {
        ++endings;
        table->reloadData();
    }
};

// A reload while a field edits: the field's end of editing reloads again from inside the first reload,
// yet every row in view keeps its cell, and the keyboard focus does not wander into the next field.
TEST(TableView, AReloadFromAFieldsEndOfEditingKeepsEveryRow)
{
    QWidget window;
    window.resize(320, 480);
    FieldRows rows;
    rows.heights = { std::vector<double>(8, 44) };
    ui::TableView* table = new ui::TableView(QRectF(0, 0, 320, 480));
    table->setParent(&window);
    rows.table = table;
    for (int i = 0; i < 3; ++i) {
        auto field = std::make_unique<ui::TextField>(QRectF(100, 7, 200, 30));
        field->setDelegate(&rows);
        rows.fields.push_back(field.release());
    }
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    window.show();
    table->reloadData();
    ASSERT_TRUE(rows.fields[0]->becomeFirstResponder());

    table->reloadData();

    EXPECT_EQ(rows.endings, 1);
    for (ui::TextField* field : rows.fields)
        EXPECT_FALSE(field->isFirstResponder());
    for (int row = 0; row < 8; ++row) {
        ui::TableViewCell* cell = table->cellForRowAtIndexPath({ 0, row });
        ASSERT_NE(cell, nullptr) << row;
        EXPECT_TRUE(cell->isVisibleTo(table)) << row;
        EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("0.%1").arg(row));
    }
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
    for (ui::TextField* field : rows.fields)
        field->setDelegate(nullptr);
}

namespace {

// Records the content view's width that each row is built at, as screens that place controls from it read it.
class WidthRecordingRows : public Rows {
public:
    std::vector<double> builtWidths;
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override
    {
        std::unique_ptr<ui::TableViewCell> cell = Rows::cellForRowAtIndexPath(table, path);
        builtWidths.push_back(cell->contentView()->bounds().width());
        return cell;
    }
};

}

// A row is built at the width it will show at, new or reused, in a table narrower or wider than a cell's
// default and after the table changed its width.
TEST(TableView, RowsAreBuiltAtTheTablesWidth)
{
    for (ui::TableViewStyle style : { ui::TableViewStyle::Plain, ui::TableViewStyle::Grouped }) {
        WidthRecordingRows rows;
        rows.heights = { std::vector<double>(30, 44) };
        ui::TableView table(QRectF(0, 0, 260, 300), style);
        table.registerCellClass(rows.identifier, {});
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        for (double width : { 260.0, 480.0, 200.0 }) {
            SCOPED_TRACE(width);
            table.setFrame(QRectF(0, 0, width, 300));
            rows.builtWidths.clear();
            table.reloadData();
            table.setContentOffset(QPointF(0, 600)); // new rows beside reused ones
            table.layoutIfNeeded();
            ASSERT_FALSE(rows.builtWidths.empty());
            const double shown = table.cellForRowAtIndexPath({ 0, 15 })->contentView()->frame().width();
            for (double built : rows.builtWidths)
                EXPECT_EQ(built, shown);
        }
    }
}
