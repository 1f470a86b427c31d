/*
 * Tests the small platform services one by one. Notifications are delivered on the main thread,
 * and observers are dropped when their context dies or their token is removed. The tests also
 * cover path layout under the test home, rules for plain file names, UUID text shape, date pattern
 * letters, shortest float text and localization lookup, and device facts that an environment
 * variable can override.
 */
#include "support/TestUtil.h"
#include "sys/Device.h"
#include "sys/Dispatch.h"
#include "sys/NotificationCenter.h"
#include "sys/Paths.h"
#include "sys/Text.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

using namespace sys;

TEST(NotificationCenter, DeliversOnMainThreadAndDropsDeadObservers)
{
    auto& center = NotificationCenter::defaultCenter();
    int hits = 0;
    bool onMain = false;
    QVariantMap seen;
    auto context = std::make_unique<QObject>();
    // The observer is tied to context, and the lambda captures the locals by reference, so each
    // delivery updates hits, onMain and seen in place.
    center.addObserver(QStringLiteral("TestNote"), context.get(), [&](const QVariantMap& info) {
        ++hits;
        onMain = Dispatch::isMainThread();
        seen = info;
    });
    // With a null context, only the returned token can end this observer; a leaked delivery would
    // add 100 and show at once in the final count.
    auto token = center.addObserver(QStringLiteral("Other"), nullptr, [&](const QVariantMap&) { hits += 100; });

    // Posting from the main thread runs the observer before post returns, which is why hits can be
    // checked without waiting.
    center.post(QStringLiteral("TestNote"), { { QStringLiteral("k"), 7 } });
    EXPECT_EQ(1, hits); // synchronous on the main thread
    // Posting from a global queue still runs the observer on the main thread, so the test spins
    // until the main loop delivers it; this post carries no info, which is why seen ends up empty.
    Dispatch::global([&] { center.post(QStringLiteral("TestNote")); });
    ASSERT_TRUE(test::waitUntil([&] { return hits == 2; }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(seen.isEmpty());

    // Destroying the context drops its observer, so the next TestNote post must leave hits at 2.
    context.reset();
    center.post(QStringLiteral("TestNote"));
    center.removeObserver(token);
    center.post(QStringLiteral("Other"));
    EXPECT_EQ(2, hits);
}

TEST(Paths, HomeComesFromEnvironmentAndDocumentsIsInside)
{
    // Home is compared after cleanPath, so trailing or doubled separators in the test home don't
    // matter.
    EXPECT_EQ(QDir::cleanPath(test::home()), Paths::home());
    EXPECT_EQ(Paths::home() + QStringLiteral("/Documents"), Paths::documents());
    EXPECT_TRUE(QDir(Paths::documents()).exists());
    EXPECT_EQ(QStringList { Paths::documents() }, Paths::documentDirectories());
    // The trailing slash lets callers append a file name directly.
    EXPECT_TRUE(Paths::temporary().endsWith(QLatin1Char('/')));
}

TEST(Paths, PlainFileNames)
{
    // Each case pairs a name with whether it must be accepted as a single plain file name.
    struct Case {
        QString name;
        bool plain;
    } cases[] = {
        { QStringLiteral("0F8E2C1A-AAAA-BBBB-CCCC-123456789ABC"), true },
        { QStringLiteral("a.conv"), true },
        { QString(), false },
        { QStringLiteral(""), false },
        { QStringLiteral("."), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("../x"), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false },
        { QString(200, QLatin1Char('x')), true },
        { QString(201, QLatin1Char('x')), false },
        { QString(100, QChar(0x4E2D)), false }, // 300 bytes in UTF-8
    };
    // The 200 and 201 x cases put the length limit between them, and the 100-character CJK case
    // (300 UTF-8 bytes) is rejected, so the limit counts bytes rather than characters.
    for (const auto& c : cases)
        EXPECT_EQ(c.plain, Paths::isPlainFileName(c.name)) << c.name.toStdString();
}

TEST(Text, UuidIsUpperCaseAndUnique)
{
    // Requires upper-case hex in 8-4-4-4-12 groups with no braces.
    QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QString a = uuidString(), b = uuidString();
    EXPECT_TRUE(shape.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(Text, DateFormatterUsesPlatformPatternLetters)
{
    // SSS gives milliseconds padded to three digits (45 becomes 045), and quoted text is copied
    // through unchanged.
    QDateTime date(QDate(2024, 3, 5), QTime(7, 8, 9, 45), Qt::LocalTime);
    EXPECT_EQ(QStringLiteral("2024-03-05 07:08:09.045"), DateFormatter(QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS")).string(date));
    EXPECT_EQ(QStringLiteral("at 07h"), DateFormatter(QStringLiteral("'at' HH'h'")).string(date));
}

TEST(Text, ShortestFloatAndLocalization)
{
    // The shortest text that reads back as the same float is expected, so 0.7f prints as 0.7
    // rather than the digits of its double widening.
    EXPECT_EQ(QStringLiteral("0.7"), shortestFloatText(0.7f));
    EXPECT_EQ(QStringLiteral("1"), shortestFloatText(1.0f));
    EXPECT_EQ(QStringLiteral("0.1"), shortestFloatText(0.1f));
    // With no table, a key is its own translation; the table is emptied afterwards so later tests
    // see plain keys again.
    EXPECT_EQ(QStringLiteral("New Chat"), localized(QStringLiteral("New Chat")));
    setLocalizationTableForTesting({ { QStringLiteral("New Chat"), QStringLiteral("新对话") } });
    EXPECT_EQ(QStringLiteral("新对话"), localized(QStringLiteral("New Chat")));
    setLocalizationTableForTesting({});
}

TEST(Device, FactsFromThisMachine)
{
    EXPECT_FALSE(Device::name().isEmpty());
    EXPECT_FALSE(Device::machine().isEmpty());
    // The variable overrides the reported version: 6.1 is below 7 and 7.0 meets it.
    qputenv("VELMORA_SYSTEM_VERSION", "6.1");
    EXPECT_FALSE(Device::systemVersionAtLeast(7));
    qputenv("VELMORA_SYSTEM_VERSION", "7.0");
    EXPECT_TRUE(Device::systemVersionAtLeast(7));
    qunsetenv("VELMORA_SYSTEM_VERSION");
    EXPECT_EQ(QStringLiteral("6.1"), Device::systemVersion());
}
