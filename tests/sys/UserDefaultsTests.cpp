/*
 * Tests UserDefaults::standard() against its preferences file. The tests write typed values,
 * synchronize, reload and compare them. They check that readers convert or fall back to defaults
 * when the stored kind differs, and that damaged files are set aside under .corrupt names. They
 * also check that writes reach the file without synchronize, even from many threads, and that
 * integer reads clamp out-of-range numbers. Every test shares the one standard store and the file
 * at Paths::preferencesFile(). reloadForTesting drops what is held in memory, so later reads
 * reflect what was written to disk.
 */
#include "support/TestUtil.h"
#include "sys/Dispatch.h"
#include "sys/Paths.h"
#include "sys/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>
#include <QPointF>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace sys;

TEST(UserDefaults, TypedValuesSurviveTheFile)
{
    auto& d = UserDefaults::standard();
    // The XML form keeps whole seconds, as the platform's does.
    QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // Quotes, angle brackets and non-ASCII text check that the XML writer escapes them and reads
    // them back unchanged.
    d.setString(QStringLiteral("s"), QStringLiteral("文本 \"quoted\" <xml>"));
    d.setBool(QStringLiteral("b"), false);
    d.setInteger(QStringLiteral("i"), -1);
    // 1LL << 40 is 1099511627776, which does not fit in 32 bits, so this checks that integers keep
    // all 64 bits.
    d.setInteger(QStringLiteral("big"), 1LL << 40);
    d.setReal(QStringLiteral("r"), 0.7);
    d.setObject(QStringLiteral("d"), when);
    // The bytes include a zero and 0xff, so data has to go through a binary-safe encoding.
    d.setObject(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    d.setObject(QStringLiteral("a"), QVariantList { 1, QStringLiteral("x"), QVariantMap { { QStringLiteral("k"), true } } });
    // An empty string has to come back as stored and non-null, which keeps it distinct from a
    // missing key after the reload.
    d.setObject(QStringLiteral("empty"), QStringLiteral(""));
    ASSERT_TRUE(d.synchronize());

    d.reloadForTesting();
    EXPECT_EQ(QStringLiteral("文本 \"quoted\" <xml>"), d.string(QStringLiteral("s")));
    EXPECT_TRUE(d.contains(QStringLiteral("b")));
    // The false flag must come back typed as Bool, not as an integer 0.
    EXPECT_EQ(QMetaType::Bool, d.object(QStringLiteral("b")).typeId());
    EXPECT_FALSE(d.boolValue(QStringLiteral("b")));
    EXPECT_EQ(-1, d.integer(QStringLiteral("i")));
    EXPECT_EQ(1LL << 40, d.integer(QStringLiteral("big")));
    EXPECT_DOUBLE_EQ(0.7, d.real(QStringLiteral("r")));
    EXPECT_EQ(when, d.date(QStringLiteral("d")));
    EXPECT_EQ(QByteArray("\x00\x01\xff", 3), d.data(QStringLiteral("data")));
    QVariantList list = d.array(QStringLiteral("a"));
    ASSERT_EQ(3, list.size());
    EXPECT_EQ(1, list[0].toLongLong());
    EXPECT_TRUE(list[2].toMap().value(QStringLiteral("k")).toBool());
    EXPECT_TRUE(d.contains(QStringLiteral("empty")));
    EXPECT_FALSE(d.string(QStringLiteral("empty")).isNull());
    EXPECT_TRUE(d.string(QStringLiteral("empty")).isEmpty());
}

TEST(UserDefaults, AbsentIsDistinctFromStoredAndWrongKindsReadAsDefaults)
{
    auto& d = UserDefaults::standard();
    EXPECT_FALSE(d.contains(QStringLiteral("missing")));
    EXPECT_FALSE(d.object(QStringLiteral("missing")).isValid());
    EXPECT_TRUE(d.string(QStringLiteral("missing")).isNull());

    d.setObject(QStringLiteral("when"), QDateTime::currentDateTime());
    // Readers do not convert from dates: a date read as a real gives 0.0, and read as a string
    // gives null.
    EXPECT_EQ(0.0, d.real(QStringLiteral("when")));
    EXPECT_TRUE(d.string(QStringLiteral("when")).isNull());
    // The padded string reads as 3.5 as a real and 3 as an integer, so numeric strings are
    // trimmed, parsed and then truncated.
    d.setString(QStringLiteral("numeric"), QStringLiteral(" 3.5 "));
    EXPECT_DOUBLE_EQ(3.5, d.real(QStringLiteral("numeric")));
    EXPECT_EQ(3, d.integer(QStringLiteral("numeric")));
    d.setString(QStringLiteral("yes"), QStringLiteral("YES"));
    EXPECT_TRUE(d.boolValue(QStringLiteral("yes")));

    d.removeObject(QStringLiteral("yes"));
    EXPECT_FALSE(d.contains(QStringLiteral("yes")));
    // A QPointF has no stored form, so setObject returns false and leaves no key behind.
    EXPECT_FALSE(d.setObject(QStringLiteral("bad"), QVariant::fromValue(QPointF(1, 2))));
    EXPECT_FALSE(d.contains(QStringLiteral("bad")));
}

TEST(UserDefaults, DamagedFileReadsEmptyAndIsKeptAside)
{
    QFile file(Paths::preferencesFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The unterminated string makes the parse fail. The load then gives an empty store and keeps
    // the bytes in a .corrupt file, and the next write creates a fresh, readable file.
    file.write("<?xml version=\"1.0\"?><plist><dict><key>a</key><string>unterminated");
    file.close();
    auto& d = UserDefaults::standard();
    d.reloadForTesting();
    EXPECT_TRUE(d.dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(QFile::exists(Paths::preferencesFile() + QStringLiteral(".corrupt")));
    d.setString(QStringLiteral("after"), QStringLiteral("ok"));
    EXPECT_TRUE(d.synchronize());
    d.reloadForTesting();
    EXPECT_EQ(QStringLiteral("ok"), d.string(QStringLiteral("after")));
}

TEST(UserDefaults, ChangesReachTheFileWithoutSynchronizeAndFromManyThreads)
{
    auto& d = UserDefaults::standard();
    std::vector<std::thread> writers;
    // Each of the 8 threads writes its own key 50 times with values 0 to 49, so after the joins
    // every key must hold 49.
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&d, t] {
            for (int i = 0; i < 50; ++i)
                d.setInteger(QStringLiteral("k%1").arg(t), i);
        });
    }
    for (auto& w : writers)
        w.join();
    // No synchronize call is made, so the test polls the file until the key k7 shows up before it
    // reloads.
    ASSERT_TRUE(test::waitUntil([] {
        QFile f(Paths::preferencesFile());
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("<key>k7</key>");
    }));
    d.reloadForTesting();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(49, d.integer(QStringLiteral("k%1").arg(t)));
}

TEST(UserDefaults, StringsHoldingNulSurviveTheFile)
{
    auto& d = UserDefaults::standard();
    // Passing the length 13 keeps the embedded NUL and the text after it, instead of stopping at
    // the NUL.
    const QString text = QString::fromUtf16(u"shown\0in full", 13);
    d.setString(QStringLiteral("s"), text);
    d.setObject(QStringLiteral("list"), QVariantList { text });
    ASSERT_TRUE(d.synchronize());
    d.reloadForTesting();
    EXPECT_EQ(text, d.string(QStringLiteral("s")));
    EXPECT_EQ(text, d.array(QStringLiteral("list")).value(0).toString());
}

TEST(UserDefaults, EveryDamagedFileIsKept)
{
    auto& d = UserDefaults::standard();
    // Three damaged loads in a row must each leave their own .corrupt* file, so that no later
    // aside overwrites an earlier one.
    const QByteArray damaged[] = { "<plist><dict><key>first", "<plist><dict><key>second", "bplist00 third" };
    for (const QByteArray& bytes : damaged) {
        QFile file(Paths::preferencesFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        d.reloadForTesting();
        EXPECT_TRUE(d.dictionaryRepresentation().isEmpty());
    }
    QStringList kept;
    const QFileInfoList asides = QDir(test::home()).entryInfoList({ QStringLiteral("Preferences.plist.corrupt*") }, QDir::Files);
    for (const QFileInfo& info : asides) {
        QFile file(info.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        kept << QString::fromLatin1(file.readAll());
    }
    // Sorting makes the comparison independent of the names and order the asides were given.
    kept.sort();
    EXPECT_EQ((QStringList { QStringLiteral("<plist><dict><key>first"), QStringLiteral("<plist><dict><key>second"),
                  QStringLiteral("bplist00 third") }),
        kept);
}

TEST(UserDefaults, NumbersOutOfRangeReadClampedIntegers)
{
    auto& d = UserDefaults::standard();
    const struct {
        QVariant stored;
        qint64 expected;
    } cases[] = {
        { 1e300, std::numeric_limits<qint64>::max() },
        { -1e300, std::numeric_limits<qint64>::min() },
        { 9.3e18, std::numeric_limits<qint64>::max() },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<qint64>::max() },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { QStringLiteral("1e300"), std::numeric_limits<qint64>::max() },
        { QStringLiteral("-1e300"), std::numeric_limits<qint64>::min() },
        { QStringLiteral("nan"), 0 },
        { 3.9, 3 },
        { -3.9, -3 },
    };
    for (const auto& c : cases) {
        d.setObject(QStringLiteral("n"), c.stored);
        EXPECT_EQ(c.expected, d.integer(QStringLiteral("n"))) << c.stored.toString().toStdString();
    }
}

// The store keeps the home folder it was made for; a test moves it on only through the explicit reset.
TEST(UserDefaults, FollowsANewHomeOnlyWhenReset)
{
    auto& d = UserDefaults::standard();
    d.setString(QStringLiteral("k"), QStringLiteral("first home"));
    ASSERT_TRUE(d.synchronize());
    const QByteArray first = qgetenv("VELMORA_HOME");
    QTemporaryDir other;
    qputenv("VELMORA_HOME", other.path().toUtf8());
    // Changing the variable alone leaves the loaded store in place.
    EXPECT_EQ(QStringLiteral("first home"), d.string(QStringLiteral("k")));
    // The reload follows the new home, whose empty folder has no preferences file, so k is absent.
    d.reloadForTesting();
    EXPECT_FALSE(d.contains(QStringLiteral("k")));
    // After the variable is restored, a second reload finds the value that was synchronized
    // earlier.
    qputenv("VELMORA_HOME", first);
    d.reloadForTesting();
    EXPECT_EQ(QStringLiteral("first home"), d.string(QStringLiteral("k")));
}
