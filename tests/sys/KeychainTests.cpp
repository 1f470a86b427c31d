/*
 * Exercises the credential store through its memory, file and Secret Service backends, chosen by
 * the VELMORA_KEYCHAIN environment variable. ScopedEnv changes one variable for a scope. modeOf
 * and credentialFileContents look at the disk directly, so tests can check modes and raw contents
 * without going through the store. The tests cover private file and directory modes, name escaping
 * that keeps distinct names apart, failed writes that leave stored values as they were, damaged
 * files moved aside, memory stores bound to one home, and which backend is picked when no session
 * bus is present.
 */
#include "support/TestUtil.h"
#include "sys/Error.h"
#include "sys/Keychain.h"
#include "sys/Paths.h"
#include "sys/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sys;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv final {
public:
    // Whether the variable was set and its old value are both captured before the change; a null
    // value means unset, which an empty value can't express.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Restores the exact earlier state: a variable that was absent is removed again rather than
    // left set to an empty value.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Masks off the file-type bits and keeps the permission, setuid, setgid and sticky bits; a failed
// stat returns 0, so a missing file fails any mode comparison.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Reads the credential file without the store's own code; a missing or unparsable file gives an
// empty map.
QVariantMap credentialFileContents()
{
    QFile file(Paths::credentialsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    auto parsed = PropertyList::parse(file.readAll());
    return parsed ? parsed->toMap() : QVariantMap();
}

}

TEST(Keychain, FileBackendRoundTripsWithPrivateModes)
{
    ScopedEnv backend("VELMORA_KEYCHAIN", "file");
    ASSERT_EQ(Keychain::Backend::File, Keychain::backend());
    // A home made with a looser mode is tightened when a credential is written into it.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(test::home()).constData(), 0755));

    // Before any write, an unknown name reads as a null string, not an empty one.
    EXPECT_TRUE(Keychain::string(QStringLiteral("apiKey")).isNull());
    Error error;
    ASSERT_TRUE(Keychain::setString(QStringLiteral("apiKey"), QStringLiteral("sk-密钥"), &error)) << error.localizedDescription.toStdString();
    // An empty value is stored as a real entry, so later it reads as empty but not null.
    ASSERT_TRUE(Keychain::setString(QStringLiteral("empty"), QStringLiteral("")));

    // The file is written owner-only, and the home chmodded to 0755 above has been tightened to
    // 0700.
    EXPECT_EQ(mode_t(0600), modeOf(Paths::credentialsFile()));
    EXPECT_EQ(mode_t(0700), modeOf(test::home()));
    EXPECT_EQ(QStringLiteral("sk-密钥"), Keychain::string(QStringLiteral("apiKey")));
    EXPECT_FALSE(Keychain::string(QStringLiteral("empty")).isNull());
    EXPECT_TRUE(Keychain::string(QStringLiteral("empty")).isEmpty());
    // Names come back sorted, matching the sorted comparison in the escaping test.
    EXPECT_EQ((QStringList { QStringLiteral("apiKey"), QStringLiteral("empty") }), Keychain::names());
    // A plain name like apiKey is stored under the same key in the raw file.
    EXPECT_EQ(QStringLiteral("sk-密钥"), credentialFileContents().value(QStringLiteral("apiKey")).toString());

    // Removal rewrites the file, and the rewrite keeps the 0600 mode.
    ASSERT_TRUE(Keychain::remove(QStringLiteral("apiKey")));
    EXPECT_TRUE(Keychain::string(QStringLiteral("apiKey")).isNull());
    EXPECT_FALSE(credentialFileContents().contains(QStringLiteral("apiKey")));
    EXPECT_EQ(mode_t(0600), modeOf(Paths::credentialsFile()));
    // No temporary files are left beside it.
    EXPECT_EQ(QStringList { QStringLiteral("Credentials.plist") },
        QDir(test::home()).entryList({ QStringLiteral("Credentials*") }, QDir::Files | QDir::Hidden));
}

// Each name below would collide with another if stored unescaped; each gets its index as value,
// and every one must read back its own index.
TEST(Keychain, NamesAreEscapedSoNoNameAddressesAnother)
{
    ScopedEnv backend("VELMORA_KEYCHAIN", "file");
    // The pairs are a NUL name and its escaped spelling, A and %41, and a slashed name and its %2F
    // spelling, plus a non-ASCII name and the empty name.
    const QStringList names {
        QStringLiteral("a"),
        QString::fromUtf16(u"a\0b", 3), // libplist keys are C strings: unescaped, this would be "a"
        QStringLiteral("a%00b"),
        QStringLiteral("A"),
        QStringLiteral("%41"),
        QStringLiteral("provider/x/apiKey"),
        QStringLiteral("provider%2Fx%2FapiKey"),
        QStringLiteral("名字"),
        QStringLiteral(""),
    };
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE(Keychain::setString(names[i], QString::number(i)));
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(QString::number(i), Keychain::string(names[i])) << i;
    // The listing is sorted by the unescaped names, not by the stored keys.
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(sorted, Keychain::names());

    // Stored keys use only the escape alphabet.
    for (const QString& key : credentialFileContents().keys())
        EXPECT_FALSE(key.contains(QLatin1Char('/')) || key.contains(QChar(0))) << key.toStdString();
    // NUL is written as %00, and a literal percent becomes %25, so %41 is stored as %2541 and
    // stays distinct.
    EXPECT_EQ(QStringLiteral("a%00b"), Keychain::escapedComponent(names[1]));
    EXPECT_EQ(QStringLiteral("%2541"), Keychain::escapedComponent(QStringLiteral("%41")));
    EXPECT_EQ(names[7], Keychain::unescapedComponent(Keychain::escapedComponent(names[7])));
}

// The same failure rules are checked for the memory and the file backend.
TEST(Keychain, FailedWritesAreReportedAndChangeNothing)
{
    for (const char* which : { "memory", "file" }) {
        SCOPED_TRACE(which);
        ScopedEnv backend("VELMORA_KEYCHAIN", which);
        ASSERT_TRUE(Keychain::setString(QStringLiteral("k"), QStringLiteral("old")));

        // While writes are forced to fail, a two-item apply must fail as a whole, with the
        // keychain error domain and a readable description, and so must a remove.
        Keychain::setWritesFailForTesting(true);
        Error error;
        EXPECT_FALSE(Keychain::apply({ { QStringLiteral("k"), QStringLiteral("new") }, { QStringLiteral("k2"), QStringLiteral("v") } }, &error));
        EXPECT_EQ(QString::fromLatin1(KeychainErrorDomain), error.domain);
        EXPECT_FALSE(error.localizedDescription.isEmpty());
        EXPECT_FALSE(Keychain::remove(QStringLiteral("k")));
        Keychain::setWritesFailForTesting(false);

        // Neither item of the failed apply took effect: k keeps its old value and k2 was never
        // added.
        EXPECT_EQ(QStringLiteral("old"), Keychain::string(QStringLiteral("k")));
        EXPECT_TRUE(Keychain::string(QStringLiteral("k2")).isNull());
        // Removes k so the store is left without it after each backend's pass.
        ASSERT_TRUE(Keychain::remove(QStringLiteral("k")));
    }
}

TEST(Keychain, FileThatCannotBeReplacedIsAnError)
{
    ScopedEnv backend("VELMORA_KEYCHAIN", "file");
    // A folder where the file belongs: the rename fails whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(Paths::credentialsFile()));
    // The failure is reported as KeychainErrorWriteFailed, nothing becomes readable, and the only
    // Credentials entry left is the folder itself, so no temporary file stays behind.
    Error error;
    EXPECT_FALSE(Keychain::setString(QStringLiteral("k"), QStringLiteral("v"), &error));
    EXPECT_EQ(int(KeychainErrorWriteFailed), error.code);
    EXPECT_TRUE(Keychain::string(QStringLiteral("k")).isNull());
    EXPECT_EQ(QStringList { QStringLiteral("Credentials.plist") }, QDir(test::home()).entryList({ QStringLiteral("Credentials*") }, QDir::AllEntries | QDir::Hidden));
}

// A truncated XML file reads as empty and is renamed with a .corrupt suffix; the next write then
// starts a fresh file.
TEST(Keychain, DamagedFileIsKeptAsideAndReadsEmpty)
{
    ScopedEnv backend("VELMORA_KEYCHAIN", "file");
    QFile file(Paths::credentialsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>x");
    file.close();
    EXPECT_TRUE(Keychain::string(QStringLiteral("x")).isNull());
    EXPECT_TRUE(QFile::exists(Paths::credentialsFile() + QStringLiteral(".corrupt")));
    ASSERT_TRUE(Keychain::setString(QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_EQ(QStringLiteral("y"), Keychain::string(QStringLiteral("x")));
}

// Two damaged files in a row must both be kept, under distinct .corrupt names, so the second
// doesn't overwrite the first.
TEST(Keychain, EveryDamagedFileIsKeptAndNoneAborts)
{
    ScopedEnv backend("VELMORA_KEYCHAIN", "file");
    // A binary list whose key holds U+0000 (UTF-16) once aborted inside the property-list library.
    const unsigned char nulKey[] = { 'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02, 0x63, 0, 'a', 0, 0, 0, 'b',
        0x51, 'x', 8, 11, 18, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        20 };
    const QByteArray damaged[] = { "<plist><dict><key>first", "<plist><dict><key>second" };
    for (const QByteArray& bytes : damaged) {
        QFile file(Paths::credentialsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_TRUE(Keychain::names().isEmpty());
    }
    // Two kept copies show that each damaged file got its own name.
    EXPECT_EQ(2, QDir(test::home()).entryList({ QStringLiteral("Credentials.plist.corrupt*") }, QDir::Files).size());

    QFile file(Paths::credentialsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(nulKey), sizeof nulKey);
    file.close();
    // Read by pointer and length: the key is escaped text, so this one is simply no item of ours.
    EXPECT_TRUE(Keychain::string(QStringLiteral("a")).isNull());
}

// The memory backend writes no file, and its entries belong to the home they were written under.
TEST(Keychain, MemoryBackendBelongsToOneHome)
{
    ScopedEnv backend("VELMORA_KEYCHAIN", "memory");
    ASSERT_EQ(Keychain::Backend::Memory, Keychain::backend());
    ASSERT_TRUE(Keychain::setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(QFile::exists(Paths::credentialsFile()));
    {
        QTemporaryDir other;
        // Pointing VELMORA_HOME at another directory must show an empty store; this ScopedEnv is
        // declared after the directory, so the home is restored before the directory is deleted.
        ScopedEnv home("VELMORA_HOME", other.path().toUtf8());
        EXPECT_TRUE(Keychain::string(QStringLiteral("k")).isNull());
        EXPECT_TRUE(Keychain::names().isEmpty());
    }
}

TEST(Keychain, WithoutASessionBusTheFileIsChosen)
{
    // Clearing all three variables leaves the automatic choice with no bus to try, and the file
    // backend is expected.
    ScopedEnv backend("VELMORA_KEYCHAIN", QByteArray());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    EXPECT_EQ(Keychain::Backend::File, Keychain::backend());
}

// Runs where a Secret Service answers (a desktop session, or a test bus with a keyring daemon).
TEST(Keychain, SecretServiceRoundTripWhenOneAnswers)
{
    // auto lets the store pick its backend; the test runs only if it picks the Secret Service.
    ScopedEnv backend("VELMORA_KEYCHAIN", "auto");
    if (Keychain::backend() != Keychain::Backend::SecretService) {
        // CI runs this inside a session with a keyring daemon, where a skip would hide a broken path.
        if (qEnvironmentVariableIsSet("VELMORA_REQUIRE_SECRET_SERVICE"))
            FAIL() << "VELMORA_REQUIRE_SECRET_SERVICE is set but no Secret Service answers on the session bus";
        GTEST_SKIP() << "no Secret Service answers on the session bus";
    }

    // A name holding NUL checks that Secret Service items are told apart by the whole name.
    const QString nul = QString::fromUtf16(u"a\0b", 3);
    Error error;
    ASSERT_TRUE(Keychain::setString(QStringLiteral("a"), QStringLiteral("one"), &error)) << error.localizedDescription.toStdString();
    ASSERT_TRUE(Keychain::setString(nul, QStringLiteral("two")));
    // Writing a as a second time replaces the item, so names still lists exactly two.
    ASSERT_TRUE(Keychain::setString(QStringLiteral("a"), QStringLiteral("one again")));
    EXPECT_EQ(QStringLiteral("one again"), Keychain::string(QStringLiteral("a")));
    EXPECT_EQ(QStringLiteral("two"), Keychain::string(nul));
    EXPECT_EQ((QStringList { QStringLiteral("a"), nul }), Keychain::names());
    // strings returns only names that exist: two of the three asked for.
    EXPECT_EQ(2, Keychain::strings({ QStringLiteral("a"), nul, QStringLiteral("missing") }).size());
    EXPECT_FALSE(QFile::exists(Paths::credentialsFile()));

    // A null value in apply means removal, and both items go in one call.
    ASSERT_TRUE(Keychain::apply({ { QStringLiteral("a"), QString() }, { nul, QString() } }));
    EXPECT_TRUE(Keychain::string(QStringLiteral("a")).isNull());
    EXPECT_TRUE(Keychain::names().isEmpty());
}
