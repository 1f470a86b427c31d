/*
 * Drives the shared logger through its public calls and checks the bytes it leaves on disk under a
 * fixed clock. The fixture counts the logger's write notifications. A test's figure therefore
 * covers only the lines that test wrote. The tests cover several things: the line format and level
 * tags, the persisted on/off switch, rotation to a ".old" file and what readAllLog returns around
 * rotation and clearing. In the crash tests a forked child installs the crash handlers and dies,
 * and the parent reads the record that child left in the log file.
 */
#include "Services/Logger.h"

#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "sys/NotificationCenter.h"
#include "sys/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class LoggerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // With the clock pinned, every line's stamp is the same known text, so whole file contents
        // can be compared exactly; 89 ms prints as ".089".
        sys::Clock::setManualForTesting(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)));
        // Notifications of lines that earlier tests queued must not count here.
        settle();
        // The observer asserts each post carries an empty info map and counts it; m_token is kept
        // so TearDown can unregister it.
        m_token = sys::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(iOS6LoggerDidWriteNotification), &m_context, [this](const QVariantMap& info) {
                EXPECT_TRUE(info.isEmpty());
                ++m_notifications;
            });
    }
    void TearDown() override
    {
        // Writes are flushed and the main queue run before the observer is removed, so
        // notifications for this test's lines arrive here and not in a later test.
        logger().waitForPendingWritesForTesting();
        test::drainMainQueue();
        sys::NotificationCenter::defaultCenter().removeObserver(m_token);
        sys::Clock::restoreForTesting();
    }

    static Logger& logger() { return Logger::sharedLogger(); }
    // An unopenable or missing file yields an empty array, the same as an empty file.
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Waits for queued writes to reach the file, then runs the main queue so work posted there
    // happens before the checks.
    void settle()
    {
        logger().waitForPendingWritesForTesting();
        test::drainMainQueue();
    }

    QObject m_context;
    sys::NotificationCenter::Token m_token { 0 };
    int m_notifications { 0 };
};

// Eight calls make six lines: the null and empty messages write nothing, levels 7 and -1 are
// tagged [?], and an embedded newline is written as is.
TEST_F(LoggerTest, WritesOneLinePerCallWithLevelTags)
{
    EXPECT_EQ(logger().logFilePath(), test::home() + QStringLiteral("/Documents/Velmora.log"));
    logger().debug(QStringLiteral("d"));
    logger().info(QStringLiteral("消息"));
    logger().warn(QStringLiteral("two\nlines"));
    logger().error(QStringLiteral("e"));
    logger().logWithLevel(7, QStringLiteral("odd"));
    logger().logWithLevel(-1, QStringLiteral("neg"));
    logger().info(QString());
    logger().info(QStringLiteral(""));
    settle();

    const QString stamp = QStringLiteral("2026-03-04 05:06:07.089");
    const QString expected = stamp + " [D] d\n" + stamp + " [I] 消息\n" + stamp + " [W] two\nlines\n" + stamp
        + " [E] e\n" + stamp + " [?] odd\n" + stamp + " [?] neg\n";
    EXPECT_EQ(QString::fromUtf8(fileBytes(logger().logFilePath())), expected);
    // With no ".old" file, readAllLog returns exactly the current file's text.
    EXPECT_EQ(logger().readAllLog(), expected);
    // One notification per written line, none for the two empty messages.
    EXPECT_TRUE(test::waitUntil([&] { return m_notifications == 6; }));
}

TEST_F(LoggerTest, SwitchedOffWritesNothingAndPostsNothing)
{
    EXPECT_TRUE(logger().isEnabled());
    logger().setEnabled(false);
    EXPECT_FALSE(logger().isEnabled());
    // Reloading from storage shows the switch is persisted under loggingEnabled, not only held in
    // memory.
    sys::UserDefaults::standard().reloadForTesting();
    EXPECT_TRUE(sys::UserDefaults::standard().contains(QStringLiteral("loggingEnabled")));
    EXPECT_FALSE(logger().isEnabled());

    logger().error(QStringLiteral("hidden"));
    settle();
    // While off, not even an empty file is created and nothing is posted.
    EXPECT_FALSE(QFile::exists(logger().logFilePath()));
    EXPECT_EQ(m_notifications, 0);

    logger().setEnabled(true);
    logger().info(QStringLiteral("shown"));
    settle();
    EXPECT_TRUE(logger().readAllLog().endsWith(QStringLiteral("[I] shown\n")));
}

// The line is 33 bytes, so the file first reaches exactly 1048576 bytes and stays put; the next
// line takes it to 1048609, and the whole file then becomes ".old".
TEST_F(LoggerTest, RotatesOnlyAboveOneMebibyteAndReadsBothFiles)
{
    const QString path = logger().logFilePath();
    const QString oldPath = path + QStringLiteral(".old");
    const QByteArray line = "2026-03-04 05:06:07.089 [I] fill\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1048576 - line.size(), 'x'));
    }
    logger().info(QStringLiteral("fill"));
    settle();
    EXPECT_EQ(QFileInfo(path).size(), 1048576);
    EXPECT_FALSE(QFile::exists(oldPath));

    logger().info(QStringLiteral("fill"));
    settle();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(oldPath).size(), 1048576 + line.size());
    const QString previous = QString::fromUtf8(fileBytes(oldPath));
    // With only ".old" present, readAllLog returns its text alone; once a new file exists, the two
    // are joined by the rotated marker.
    EXPECT_EQ(logger().readAllLog(), previous);

    logger().warn(QStringLiteral("after"));
    settle();
    EXPECT_EQ(logger().readAllLog(),
        previous + QStringLiteral("\n---- (rotated) ----\n2026-03-04 05:06:07.089 [W] after\n"));
    EXPECT_TRUE(test::waitUntil([&] { return m_notifications == 3; }));
}

// "(no log yet)" means neither file exists; an existing empty file reads as an empty string.
TEST_F(LoggerTest, ReadAllLogWithoutFilesAndAfterClear)
{
    const QString path = logger().logFilePath();
    EXPECT_EQ(logger().readAllLog(), QStringLiteral("(no log yet)"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(logger().readAllLog(), QStringLiteral(""));

    QFile::remove(path);
    QFile old(path + QStringLiteral(".old"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older\n");
    old.close();
    logger().info(QStringLiteral("queued before the clear"));
    EXPECT_TRUE(logger().clearLog());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".old")));
    // Straight after clearLog both files are gone, even though a line was queued before it.
    EXPECT_EQ(logger().readAllLog(), QStringLiteral("(no log yet)"));
}

// Crash records: the child installs the handlers and dies; the parent reads what it left.
[[gnu::noinline]] void throwRuntimeError()
{
    throw std::runtime_error("disk on fire");
}
[[gnu::noinline]] void throwInt()
{
    throw 42;
}
// An exception leaving a noexcept function calls std::terminate, so the terminate path sees it as
// uncaught.
void callWithoutUnwinding(void (*f)()) noexcept
{
    f();
}

// Read through volatile on every call, so the recursion cannot be proven endless or removed.
volatile int g_neverZero = 1;
// Each frame holds a 2048-byte pad, and pad[0] is used after the recursive call, so frames are not
// reused and the stack runs out quickly.
[[gnu::noinline]] int overflowStack(int depth)
{
    volatile char pad[2048];
    pad[0] = char(depth);
    if (g_neverZero == 0)
        return pad[0];
    return overflowStack(depth + 1) + pad[0];
}

// Forking keeps the crash in the child; _exit(0) runs only if the crash did not kill it, which
// makes the WIFSIGNALED assertions fail.
int crashInChild(const std::function<void()>& crash)
{
    pid_t child = fork();
    if (child == 0) {
        Logger::installCrashHandlers();
        crash();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Each crash record ends with this rule of 26 '=' characters.
const QByteArray kRule(26, '=');

// The record is written even with logging switched off, after the earlier line and a blank line.
// The child still dies by SIGSEGV. More newlines than the header's count plus two means at least
// one frame line was written.
TEST_F(LoggerTest, FatalSignalLeavesRecordEvenWhenLoggingIsOff)
{
    logger().info(QStringLiteral("before"));
    settle();
    logger().setEnabled(false);
    const QString path = logger().logFilePath();

    int status = crashInChild([] { raise(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const QByteArray text = fileBytes(path);
    const QByteArray header = "2026-03-04 05:06:07.089 [I] before\n\n=== FATAL SIGNAL 11: SIGSEGV (segmentation fault — bad "
                              "memory access) ===\ncallStack (raw frames):\n";
    EXPECT_TRUE(text.startsWith(header)) << text.constData();
    EXPECT_TRUE(text.endsWith("\n\n" + kRule + "\n")) << text.constData();
    EXPECT_EQ(text.count("=== FATAL SIGNAL"), 1);
    EXPECT_GT(text.count('\n'), header.count('\n') + 2); // at least one frame line
}

// The crash comes from exhausting the stack, and a record is still written; no line precedes it,
// so the file starts with the blank line.
TEST_F(LoggerTest, StackOverflowStillLeavesRecord)
{
    const QString path = logger().logFilePath();
    int status = crashInChild([] { overflowStack(0); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const QByteArray text = fileBytes(path);
    EXPECT_TRUE(text.startsWith("\n=== FATAL SIGNAL 11: SIGSEGV (segmentation fault — bad memory access) ===\n"))
        << text.constData();
    EXPECT_TRUE(text.endsWith(kRule + "\n")) << text.constData();
}

// The file is removed before each case, so each record is checked alone; the child ends with
// SIGABRT after the record.
TEST_F(LoggerTest, UncaughtExceptionRecordsTypeAndMessageOnce)
{
    const QString path = logger().logFilePath();
    const struct {
        void (*thrower)();
        QByteArray nameAndReason;
    } cases[] = {
        { throwRuntimeError, "name: std::runtime_error\nreason: disk on fire\ncallStack:\n" },
        { throwInt, "name: int\nreason: (no reason)\ncallStack:\n" },
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        auto thrower = c.thrower;
        int status = crashInChild([thrower] { callWithoutUnwinding(thrower); });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGABRT);
        const QByteArray text = fileBytes(path);
        EXPECT_TRUE(text.startsWith("\n=== UNCAUGHT EXCEPTION ===\n" + c.nameAndReason)) << text.constData();
        EXPECT_TRUE(text.endsWith("\n" + kRule + "\n")) << text.constData();
        // The abort that follows finds the first record written and adds nothing.
        EXPECT_FALSE(text.contains("FATAL SIGNAL")) << text.constData();
    }
}

// Signals outside the table, SIGTERM here, get "UNKNOWN SIGNAL".
TEST(LoggerSignalNames, Table)
{
    EXPECT_STREQ(iOS6LoggerSignalName(SIGILL), "SIGILL (illegal instruction)");
    EXPECT_STREQ(iOS6LoggerSignalName(SIGABRT), "SIGABRT (abort — uncaught exception or assert)");
    EXPECT_STREQ(iOS6LoggerSignalName(SIGFPE), "SIGFPE (arithmetic error)");
    EXPECT_STREQ(iOS6LoggerSignalName(SIGBUS), "SIGBUS (bus error — misaligned/bad address)");
    EXPECT_STREQ(iOS6LoggerSignalName(SIGSEGV), "SIGSEGV (segmentation fault — bad memory access)");
    EXPECT_STREQ(iOS6LoggerSignalName(SIGTERM), "UNKNOWN SIGNAL");
}

}
