/*
 * Checks the Base64 encoder and its two decoders (one taking a QString, one taking raw bytes)
 * three ways: against fixed vectors, against the system base64 tool on random data, and against a
 * table of lenient-decoding rules. The random-data test runs the tool through runCoreutilsBase64
 * and is skipped when no base64 executable is on the PATH. The rules test also checks that the
 * byte decoder, fed the UTF-8 form of each input, returns exactly what the string decoder returns,
 * null results included.
 */
#include "Services/Base64.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Writes the input to the system base64 tool, run with the given arguments, and returns what it
// printed. It returns an empty array if the process does not start within five seconds. The exit
// status is not checked, so a run that prints nothing fails the caller's comparison instead.
QByteArray runCoreutilsBase64(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral("base64"), arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

}

TEST(Base64, EncodesGroupsAndPadding)
{
    // Lengths 1, 2 and 0 modulo 3 give "==", "=" and no padding. The three high bytes are all ones
    // in every 6-bit group, which reaches the "/" digit.
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" }, { "\xff\xfe\xfd", "//79" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::base64String(QByteArray(c.bytes)), QString::fromLatin1(c.text)) << c.bytes;
        // The empty case is checked only for encoding; decoding "" is covered as a null result in
        // LenientDecoderRules.
        if (*c.bytes) {
            EXPECT_EQ(Base64::dataFromBase64String(QString::fromLatin1(c.text)), QByteArray(c.bytes)) << c.text;
        }
    }
    // An empty input must still give a non-null empty string.
    EXPECT_FALSE(Base64::base64String(QByteArray()).isNull());
}

TEST(Base64, MatchesCoreutilsOnRandomData)
{
    if (QStandardPaths::findExecutable(QStringLiteral("base64")).isEmpty())
        GTEST_SKIP() << "coreutils base64 is not installed";
    auto* random = QRandomGenerator::global();
    QList<qsizetype> lengths;
    // Lengths 1 to 70 cover every remainder modulo 3 many times, and they cross the 57-byte point
    // where the tool's 76-character wrap starts. 100001 ends with a remainder of 2.
    for (qsizetype n = 1; n <= 70; ++n)
        lengths << n;
    lengths << 1000 << 4096 << 100001;
    for (qsizetype length : lengths) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random->bounded(256));
        // With -w0 the tool does not wrap, so its output compares directly with base64String.
        const QByteArray reference = runCoreutilsBase64({ QStringLiteral("-w0") }, bytes);
        // ASSERT ends the test at the first length that encodes differently.
        ASSERT_EQ(Base64::base64String(bytes).toLatin1(), reference) << "length " << length;
        EXPECT_EQ(Base64::dataFromBase64String(QString::fromLatin1(reference)), bytes) << "length " << length;
        // The default output wraps every 76 characters; the line breaks are skipped.
        const QByteArray wrapped = runCoreutilsBase64({}, bytes);
        EXPECT_EQ(Base64::dataFromBase64String(QString::fromLatin1(wrapped)), bytes) << "length " << length;
        // The byte decoder gets the same wrapped output, line breaks included.
        EXPECT_EQ(Base64::dataFromBase64Bytes(wrapped), bytes) << "length " << length;
    }
}

TEST(Base64, LenientDecoderRules)
{
    // The cases show that characters outside the alphabet ("-", "_", ".", whitespace, non-ASCII)
    // are skipped and that decoding works in groups of four kept characters.
    const struct {
        QString text;
        QByteArray expected; // null: nothing
    } cases[] = {
        { QStringLiteral("Zm9v\nYm Fy"), "foobar" },
        { QStringLiteral("Z-m_9.v\tYg=\r\n="), "foob" },
        { QStringLiteral("Zm9vé中😀YmFy"), "foobar" },
        { QStringLiteral("Zm9vYm"), "foo" },            // a trailing group of two is ignored
        { QStringLiteral("QQ"), QByteArray() },         // no whole group
        { QStringLiteral("="), QByteArray() },
        { QStringLiteral("=="), QByteArray() },
        { QStringLiteral("====="), QByteArray() },
        { QStringLiteral("=QUJD"), QByteArray() },      // first retained character is "="
        { QStringLiteral("A===ABCD"), QByteArray() },   // a group whose second character is "="
        { QStringLiteral("QQ==QUJD"), QByteArray("A\0\0ABC", 6) }, // "=" inside ends only its own group
        { QStringLiteral(""), QByteArray() },
        { QString(), QByteArray() },
        { QStringLiteral(" \n\t"), QByteArray() },
    };
    for (const auto& c : cases) {
        QByteArray decoded = Base64::dataFromBase64String(c.text);
        // QByteArray's == treats null and empty as equal, so the null cases need isNull to tell
        // "nothing" from an empty result.
        if (c.expected.isNull()) {
            EXPECT_TRUE(decoded.isNull()) << c.text.toStdString();
        } else {
            EXPECT_EQ(decoded, c.expected) << c.text.toStdString();
        }
        EXPECT_EQ(Base64::dataFromBase64Bytes(c.text.toUtf8()), decoded) << c.text.toStdString();
    }
}
