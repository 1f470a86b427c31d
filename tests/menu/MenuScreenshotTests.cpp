// Writes screen-menu.png into the build folder: the menu sheet with recent rows and the show-more row, search
// results, the delete action sheet and the log viewer, light and dark, for a person to look at.

#include "MenuTestSupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/LogViewController.h"
#include "Services/Logger.h"
#include "ui/ActionSheet.h"
#include "ui/TableViewCell.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

TEST(MenuScreenshot, WritesScreenMenuPng)
{
    // Seven titles, stored 40, 5040, … 30040 seconds ago, so their recency order follows the list.
    const QStringList titles { "Sorting algorithms", "Trip to Kyoto", "周末的菜谱", "Fix the CI build", "Poem about rain",
        "Tax questions", "Old chat" };
    for (int i = 0; i < titles.size(); ++i)
        menutest::storedConversation(titles[i], { QStringLiteral("Hello, can you help with %1?").arg(titles[i]) }, 40 + i * 5000.0);
    // Gives the log viewer a line to show in its shots.
    Logger::sharedLogger().info(QStringLiteral("MenuSheet screenshot line"));
    Logger::sharedLogger().waitForPendingWritesForTesting();

    QList<QImage> shots;
    // One pass in light mode and one in dark, four shots each, for the eight checked below.
    for (bool dark : { false, true }) {
        iOS6Theme::setDarkMode(dark);
        menutest::Launched app;
        ASSERT_TRUE(app.launched);
        DrawerViewController* drawer = app.drawer();
        auto shoot = [&] {
            app.settle(0.2);
            shots.append(ui::testing::snapshot(app.window(), 2.0));
        };
        drawer->openSidebar();
        app.settle();
        // Scrolls row 6 of section 2 to the bottom, so the last recent rows and what follows are
        // in view.
        app.table()->scrollToRowAtIndexPath(ui::IndexPath::forRow(6, 2), ui::TableViewScrollPosition::Bottom, false);
        shoot();

        // Every stored conversation's message contains "help", so the shot shows a filled result
        // list; the query is cleared afterwards.
        drawer->_applySearchQuery(QStringLiteral("help"));
        shoot();
        drawer->_applySearchQuery(QString());

        app.table()->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 2), ui::TableViewScrollPosition::Middle, false);
        // A one-second long press on the first recent row brings up the delete action sheet.
        ASSERT_TRUE(ui::testing::longPress(app.cell(2, 0), std::nullopt, 1.0));
        shoot();
        ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
        ASSERT_TRUE(sheet);
        sheet->pressButtonAtIndex(1); // cancel
        app.settle();

        ASSERT_TRUE(ui::testing::tap(app.cell(1, 2)));
        ASSERT_TRUE(test::waitUntil([&] { return drawer->mainNavigationController()->viewControllers().size() == 2; },
            menutest::WaitSeconds));
        shoot();
    }
    // Dark mode is global, so it is reset for later tests.
    iOS6Theme::setDarkMode(false);

    ASSERT_EQ(shots.size(), 8);
    for (const QImage& shot : shots)
        ASSERT_FALSE(shot.isNull());
    const QSize cell = shots.first().size();
    const int gap = 16;
    // Four columns by two rows with a gap around each shot: light shots on the top row, dark on
    // the bottom (i / 4).
    QImage sheet(4 * cell.width() + 5 * gap, 2 * cell.height() + 3 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int i = 0; i < shots.size(); ++i) {
        // Drawn at ratio 1 so each shot covers its full pixel size, matching cell, which was taken
        // from the first shot's pixels.
        shots[i].setDevicePixelRatio(1);
        painter.drawImage(gap + (i % 4) * (cell.width() + gap), gap + (i / 4) * (cell.height() + gap), shots[i]);
    }
    painter.end();
    // Written to the folder named by the environment variable, or to the current folder when it is
    // unset.
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-menu.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
}

}
