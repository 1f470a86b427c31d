// A damaged file that is put aside or skipped leaves one line in the log: its name and why, never what it held.

#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "support/TestUtil.h"
#include "sys/Keychain.h"
#include "sys/Paths.h"
#include "sys/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Placed inside each damaged file; this marker must never appear in the log.
const QByteArray Secret = "sk-SECRET-4f1c9e";

// Makes the parent directories first. The ASSERT only ends this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// For each file, writes a cut-short property list and runs the load that reads it. Then exactly
// one log line must name the file, and that line must carry the " [W] " level.
TEST(DamagedFileLog, EachFileSetAsideOrSkippedLeavesOneLineWithoutItsContent)
{
    struct Case {
        const char* name;
        QString path;
        std::function<void()> load;
    };
    // Each name is the file's name as it appears in the log. Each load reloads preferences, reads
    // a key through the keychain, or resets the conversation store.
    const Case cases[] = {
        { "Preferences.plist", sys::Paths::preferencesFile(), [] { sys::UserDefaults::standard().reloadForTesting(); } },
        { "Credentials.plist", sys::Paths::credentialsFile(),
            [] {
                // The keychain variable is "file" only for this read, then set back to "memory".
                qputenv("VELMORA_KEYCHAIN", "file");
                sys::Keychain::string(QStringLiteral("apiKey"));
                qputenv("VELMORA_KEYCHAIN", "memory");
            } },
        { "broken.conv", ConversationStore::sharedStore().conversationsDirectory() + QStringLiteral("/broken.conv"),
            [] { ConversationStore::resetForTesting(); } },
    };
    Logger& logger = Logger::sharedLogger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Damaged: a property list cut short inside a value that holds the secret.
        writeFile(c.path, "<?xml version=\"1.0\"?><plist><dict><key>apiKey</key><string>" + Secret);
        c.load();
        // Waits until queued writes reach the log, so readAllLog includes this case's line.
        logger.waitForPendingWritesForTesting();
        const QString log = logger.readAllLog();
        EXPECT_FALSE(log.contains(QString::fromLatin1(Secret))) << log.toStdString();
        QStringList naming;
        for (const QString& line : log.split(u'\n')) {
            if (line.contains(QString::fromLatin1(c.name)))
                naming.append(line);
        }
        EXPECT_EQ(naming.size(), 1) << log.toStdString();
        EXPECT_TRUE(naming.value(0).contains(QStringLiteral(" [W] "))) << naming.value(0).toStdString();
    }
    // Preferences and credentials must be set aside under a ".corrupt" name. The conversation file
    // is checked only through its log line.
    EXPECT_TRUE(QFile::exists(sys::Paths::preferencesFile() + QStringLiteral(".corrupt")));
    EXPECT_TRUE(QFile::exists(sys::Paths::credentialsFile() + QStringLiteral(".corrupt")));
}

}
