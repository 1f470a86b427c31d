// The log viewer: the cut of a long log, the coalesced live refresh (on an injected clock), emptying and the
// logging switch, reached through the menu sheet as a user would.

#include "MenuTestSupport.h"

#include "Controllers/LogViewController.h"
#include "Services/Logger.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

#include <QFile>
#include <QScrollBar>
#include <QTextEdit>
#include <gtest/gtest.h>

using menutest::Launched;

namespace {

// displayedLogText keeps at most 80000 UTF-16 units from the end of the log and appends a note
// naming the path when it cuts.
TEST(LogViewer, LongLogsAreCutFromTheFrontWithANote)
{
    const QString path = QStringLiteral("/p/Velmora.log");
    const QString note = QStringLiteral("…\n(truncated — full log: /p/Velmora.log)");
    const QString exact(80000, u'a');
    // Exactly 80000 units is returned unchanged, with no note.
    EXPECT_EQ(LogViewController::displayedLogText(exact, path), exact);

    const QString over = QStringLiteral("b") + exact;
    // 80001 units: the leading "b" is dropped, leaving the last 80000 plus the note.
    EXPECT_EQ(LogViewController::displayedLogText(over, path), exact + note);

    // The cut would fall between the halves of a pair: the half is dropped, never shown alone.
    QString pairs;
    // 40000 emoji make 80000 units; with 'y' that is 80001. The last 80000 would begin with a low
    // surrogate, so that unit goes too, leaving pairs.mid(2) plus y, 79999 units that start on a
    // high surrogate.
    for (int i = 0; i < 40000; ++i)
        pairs += QStringLiteral("😀");
    const QString shown = LogViewController::displayedLogText(pairs + u'y', path);
    EXPECT_EQ(shown, pairs.mid(2) + u'y' + note);
    EXPECT_TRUE(shown.at(0).isHighSurrogate());
}

// SetUp enables logging and clears the log, then writes any extra lines and launches the app. It
// opens the menu, taps row (1,2), and waits until the log screen is the second controller on the
// stack.
class LogViewerScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logger::sharedLogger().setEnabled(true);
        Logger::sharedLogger().clearLog();
        for (int i = 0; i < linesBeforeOpening(); ++i)
            Logger::sharedLogger().info(QStringLiteral("earlier line %1 ").arg(i) + QString(i % 90, u'w'));
        // The file must hold every line before the screen first reads it.
        Logger::sharedLogger().waitForPendingWritesForTesting();
        app = std::make_unique<Launched>();
        DrawerViewController* drawer = app->drawer();
        drawer->openSidebar();
        app->settle();
        ASSERT_EQ(app->cell(1, 2)->textLabel()->text(), QStringLiteral("日志"));
        ASSERT_TRUE(ui::testing::tap(app->cell(1, 2)));
        ASSERT_TRUE(test::waitUntil([&] {
            const auto stack = drawer->mainNavigationController()->viewControllers();
            return stack.size() == 2 && dynamic_cast<LogViewController*>(stack.back());
        }, menutest::WaitSeconds));
        app->settle(0.1);
        screen = dynamic_cast<LogViewController*>(drawer->mainNavigationController()->viewControllers().back());
        ASSERT_TRUE(screen->logView());
    }
    void TearDown() override
    {
        sys::Clock::restoreForTesting();
        // The logger is shared and ClearingAndTheSwitch turns it off and on, so it is re-enabled
        // for later tests.
        Logger::sharedLogger().setEnabled(true);
        ConversationStore::sharedStore().waitForPendingWritesForTesting();
    }
    // Overridden by LogViewerOpenedOnALongLog to fill the log before the screen opens.
    virtual int linesBeforeOpening() const { return 0; }
    // Logs a line and lets its did-write notification arrive.
    void logLine(const QString& line)
    {
        Logger::sharedLogger().info(line);
        Logger::sharedLogger().waitForPendingWritesForTesting();
        // Draining the main queue delivers the did-write notification that schedules a reload.
        test::drainMainQueue(0.05);
    }
    QString shown() const { return screen->logView()->text(); }
    ui::TableViewCell* cell(int section, int row) const
    {
        return screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, section));
    }

    std::unique_ptr<Launched> app;
    LogViewController* screen { nullptr };
};

TEST_F(LogViewerScreen, ABurstOfLinesReloadsOnce0Point4SecondsAfterTheLast)
{
    EXPECT_EQ(screen->title(), QStringLiteral("日志"));
    EXPECT_EQ(cell(0, 2)->textLabel()->text(), Logger::sharedLogger().logFilePath());
    // With a manual clock, the reload delay passes only through advanceForTesting.
    sys::Clock::setManualForTesting(QDateTime::currentDateTime());
    for (int i = 0; i < 5; ++i) {
        logLine(QStringLiteral("burst line %1").arg(i));
        // Each 0.3 s step stays under 0.4 s, so every new line pushes the reload back and nothing
        // appears yet.
        sys::Clock::advanceForTesting(0.3);
        EXPECT_FALSE(shown().contains(QStringLiteral("burst line"))) << i;
    }
    // 0.3 + 0.11 = 0.41 s after the last line passes the 0.4 s mark, and a single reload shows all
    // five lines.
    sys::Clock::advanceForTesting(0.11);
    test::drainMainQueue(0.05);
    EXPECT_TRUE(shown().contains(QStringLiteral("burst line 0")));
    EXPECT_TRUE(shown().contains(QStringLiteral("burst line 4")));
}

TEST_F(LogViewerScreen, ClearingAndTheSwitch)
{
    logLine(QStringLiteral("before clearing"));
    const QString path = Logger::sharedLogger().logFilePath();
    ASSERT_TRUE(QFile::exists(path));
    // Row (0,1) clears the log: the view shows the placeholder and the file is removed.
    ASSERT_TRUE(ui::testing::tap(cell(0, 1)));
    EXPECT_EQ(shown(), QStringLiteral("(no log yet)"));
    EXPECT_FALSE(QFile::exists(path));

    sys::Clock::setManualForTesting(QDateTime::currentDateTime());
    ui::Switch* toggle = nullptr;
    for (ui::View* subview : cell(0, 0)->contentView()->subviews())
        toggle = toggle ? toggle : dynamic_cast<ui::Switch*>(subview);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn());
    ASSERT_TRUE(ui::testing::tap(toggle));
    EXPECT_FALSE(Logger::sharedLogger().isEnabled());
    ASSERT_TRUE(ui::testing::tap(toggle));
    EXPECT_TRUE(Logger::sharedLogger().isEnabled());
    Logger::sharedLogger().waitForPendingWritesForTesting();
    test::drainMainQueue(0.05);
    // Turning logging back on logs a line; 0.41 s later the coalesced reload has shown it.
    sys::Clock::advanceForTesting(0.41);
    test::drainMainQueue(0.05);
    EXPECT_TRUE(shown().contains(QStringLiteral("Logging enabled by user")));
}

// The log row takes the room the screen has also after the window is made taller or shorter.
TEST_F(LogViewerScreen, TheLogRowFollowsTheWindowHeight)
{
    for (int height : { 800, 568, 420 }) {
        SCOPED_TRACE(height);
        app->window()->resize(320, height);
        app->settle();
        // Expected row height is the view height minus 212, or 300 when that leaves 200 or less. A
        // 420-tall view gives 208; a 400-tall view gives 188, so 300.
        const double available = screen->view()->bounds().height() - 212;
        ASSERT_TRUE(cell(1, 0));
        EXPECT_EQ(cell(1, 0)->frame().height(), available > 200 ? available : 300.0);
        // The log view must fill the row's content view exactly.
        EXPECT_EQ(screen->logView()->frame().size(), cell(1, 0)->contentView()->bounds().size());
        // Rows built again keep their titles.
        EXPECT_EQ(cell(0, 1)->textLabel()->text(), QStringLiteral("清空日志"));
        EXPECT_EQ(cell(0, 2)->textLabel()->text(), Logger::sharedLogger().logFilePath());
    }
}

class LogViewerOpenedOnALongLog : public LogViewerScreen {
protected:
    int linesBeforeOpening() const override { return 200; }
};

TEST_F(LogViewerOpenedOnALongLog, OpensScrolledToTheNewestLine)
{
    QTextEdit* editor = screen->logView()->editor();
    ASSERT_TRUE(editor);
    QTextCursor end(editor->document());
    end.movePosition(QTextCursor::End);
    const QRect last = editor->cursorRect(end);
    // The end of the text lies inside the viewport, and the scroll value above 0 shows the screen
    // moved off the top.
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), editor->viewport()->height());
    EXPECT_GT(editor->verticalScrollBar()->value(), 0);
}

TEST_F(LogViewerScreen, AnOverlongLogShowsItsTailAndThePath)
{
    // The log is cleared first, then written straight to the file, bypassing the logger.
    Logger::sharedLogger().clearLog();
    const QString path = Logger::sharedLogger().logFilePath();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 80001 single-byte ASCII characters, so byte and character counts match and only the leading
    // X is cut.
    file.write(QByteArray(1, 'X') + QByteArray(80000, 'z'));
    file.close();
    // Reloads at once instead of waiting for the coalesced timer.
    screen->_reloadLog();
    EXPECT_EQ(shown(), QString(80000, u'z') + QStringLiteral("…\n(truncated — full log: ") + path + u')');
}

}
