#include "support/TestUtil.h"
#include "sys/Dispatch.h"
#include "sys/Paths.h"
#include "sys/UserDefaults.h"

#include <QFile>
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
    d.setString(QStringLiteral("s"), QStringLiteral("文本 \"quoted\" <xml>"));
    d.setBool(QStringLiteral("b"), false);
    d.setInteger(QStringLiteral("i"), -1);
    d.setInteger(QStringLiteral("big"), 1LL << 40);
    d.setReal(QStringLiteral("r"), 0.7);
    d.setObject(QStringLiteral("d"), when);
    d.setObject(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    d.setObject(QStringLiteral("a"), QVariantList { 1, QStringLiteral("x"), QVariantMap { { QStringLiteral("k"), true } } });
    d.setObject(QStringLiteral("empty"), QStringLiteral(""));
    ASSERT_TRUE(d.synchronize());

    d.reloadForTesting();
    EXPECT_EQ(QStringLiteral("文本 \"quoted\" <xml>"), d.string(QStringLiteral("s")));
    EXPECT_TRUE(d.contains(QStringLiteral("b")));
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
    EXPECT_EQ(0.0, d.real(QStringLiteral("when")));
    EXPECT_TRUE(d.string(QStringLiteral("when")).isNull());
    d.setString(QStringLiteral("numeric"), QStringLiteral(" 3.5 "));
    EXPECT_DOUBLE_EQ(3.5, d.real(QStringLiteral("numeric")));
    EXPECT_EQ(3, d.integer(QStringLiteral("numeric")));
    d.setString(QStringLiteral("yes"), QStringLiteral("YES"));
    EXPECT_TRUE(d.boolValue(QStringLiteral("yes")));

    d.removeObject(QStringLiteral("yes"));
    EXPECT_FALSE(d.contains(QStringLiteral("yes")));
    EXPECT_FALSE(d.setObject(QStringLiteral("bad"), QVariant::fromValue(QPointF(1, 2))));
    EXPECT_FALSE(d.contains(QStringLiteral("bad")));
}

TEST(UserDefaults, DamagedFileReadsEmptyAndIsKeptAside)
{
    QFile file(Paths::preferencesFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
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
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&d, t] {
            for (int i = 0; i < 50; ++i)
                d.setInteger(QStringLiteral("k%1").arg(t), i);
        });
    }
    for (auto& w : writers)
        w.join();
    ASSERT_TRUE(test::waitUntil([] {
        QFile f(Paths::preferencesFile());
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("<key>k7</key>");
    }));
    d.reloadForTesting();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(49, d.integer(QStringLiteral("k%1").arg(t)));
}
