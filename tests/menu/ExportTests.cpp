// The readable export: the file read back (with Python's json module when it is installed) and a failed write.

#include "MenuTestSupport.h"

#include "Controllers/ReadableConversationExport.h"
#include "sys/Paths.h"
#include "ui/AlertView.h"
#include "ui/TableViewCell.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using menutest::Launched;

namespace {

// One fixed instant used for the full conversation and both of its messages, so its line from the
// Python reader can be compared with a literal text.
const QDateTime Created = QDateTime::fromString(QStringLiteral("2024-05-01T13:45:10Z"), Qt::ISODate);

// Each test may pin the clock and save conversations to the shared store, so TearDown undoes both
// before the next test starts.
class ExportTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Returns the clock to real time after the failed-write test pinned it.
        sys::Clock::restoreForTesting();
        // Lets queued saves finish so they don't land while a later test is running.
        ConversationStore::sharedStore().waitForPendingWritesForTesting();
    }
};

// Each conversation as a line "title|messages|role:content:thinking:variants:index;..." as Python reads it.
const char* const PythonReader = R"(
import json, sys
data = json.load(open(sys.argv[1], encoding='utf-8'))
for c in data:
    assert sorted(c) == ['createdAt', 'id', 'messages', 'title', 'updatedAt'], sorted(c)
    parts = []
    for m in c['messages']:
        assert sorted(m) == ['content', 'createdAt', 'currentVariantIndex', 'messageID', 'role', 'thinking', 'variants'], sorted(m)
        vs = ','.join(v['content'] + '/' + v['thinking'] for v in m['variants'])
        parts.append('%d:%s:%s:%s:%d:%s' % (m['role'], m['content'], m['thinking'], vs, m['currentVariantIndex'], m['createdAt']))
    sys.stdout.write('%s|%s|%s\n' % (c['title'], c['createdAt'], ';'.join(parts)))
)";

TEST_F(ExportTest, TheMenuEntryWritesEveryConversationAndReportsTheFile)
{
    // A stored conversation with no messages, updated 500 seconds ago. Its Python line ends right
    // after the created-at field, because joining no parts gives an empty string.
    ConversationPtr empty = menutest::storedConversation(QStringLiteral("Empty"), {}, 500);
    ConversationPtr full = Conversation::newConversation();
    // A lone high surrogate in the title. The expected Python line shows U+FFFD in its place, so
    // the export writes a replacement character, not an unpaired half.
    full->setTitle(QStringLiteral("Bad ") + QChar(0xD800) + QStringLiteral(" title"));
    full->setCreatedAt(Created);
    MessagePtr question = Message::messageWithRole(Message::User, QStringLiteral("Q \"quoted\"\t"));
    question->setCreatedAt(Created);
    // An image on the user message. Later checks assert that neither the key "images" nor its
    // base64 payload reaches the file.
    question->setImages({ QStringLiteral("data:image/jpeg;base64,AAAA") });
    MessagePtr answer = Message::messageWithRole(Message::Assistant, QStringLiteral("live answer"));
    answer->setCreatedAt(Created);
    answer->setThinking(QStringLiteral("hmm"));
    // The second variant has null thinking, and Python expects "second/", so it is written as an
    // empty string.
    answer->setVariants({ { QStringLiteral("first"), QStringLiteral("t1") }, { QStringLiteral("second"), QString() } });
    // Only the answer gets an index. The question's is never set, and it reads -1 in the expected
    // output.
    answer->setCurrentVariantIndex(0);
    full->messages() = { question, answer };
    full->setUpdatedAt(sys::Clock::now());
    ConversationStore::sharedStore().saveConversation(full);

    Launched app;
    // Counted after launch, because launching adds an empty chat; total covers the two stored
    // conversations plus that one.
    const int total = int(ConversationStore::sharedStore().numberOfConversations()); // with the launch's empty chat
    app.drawer()->openSidebar();
    app.settle();
    ASSERT_EQ(app.cell(1, 4)->textLabel()->text(), QStringLiteral("导出对话"));
    ASSERT_TRUE(ui::testing::tap(app.cell(1, 4)));
    // The alert appears asynchronously, so this polls for up to WaitSeconds.
    ASSERT_TRUE(test::waitUntil([] { return ui::AlertView::shownAlert(); }, menutest::WaitSeconds));
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_EQ(alert->title(), QStringLiteral("导出成功"));
    const QStringList lines = alert->message().split(u'\n');
    ASSERT_EQ(lines.size(), 4) << alert->message().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("已导出 %1 个对话到").arg(total));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Velmora-export-")) && lines[1].endsWith(QStringLiteral(".json")));
    EXPECT_EQ(lines[3], QStringLiteral("通过 iTunes/Finder 文件共享可访问。"));
    alert->pressButtonAtIndex(0);

    // The alert shows only the file name, so it is joined to the documents folder to find the
    // file.
    const QString path = sys::Paths::documents() + u'/' + lines[1];
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("images")) << "no images";
    EXPECT_FALSE(bytes.contains("AAAA"));
    const QJsonArray list = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(list.size(), total);
    QJsonObject first;
    // Keeps the entry whose id matches the full conversation. If none matches, first stays an
    // empty object and the next check fails.
    for (const QJsonValue& entry : list)
        first = entry.toObject()[QStringLiteral("id")].toString() == full->conversationID() ? entry.toObject() : first;
    // The answer's messageID must come through unchanged in the export.
    EXPECT_EQ(first[QStringLiteral("messages")].toArray()[1].toObject()[QStringLiteral("messageID")].toString(), answer->messageID());

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The test skips rather than fails here; the Qt-side checks above have already run.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed: the JSON was read by Qt only";
    QProcess process;
    // The script runs through -c, and the export path becomes sys.argv[1].
    process.start(python, { QStringLiteral("-c"), QString::fromUtf8(PythonReader), path });
    ASSERT_TRUE(process.waitForFinished(60000));
    // A nonzero exit means one of the script's key-set asserts failed; stderr carries the sorted
    // keys it found.
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList read = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(read.size(), total);
    // Role 0 is the user and 1 the assistant. The user message has empty thinking and no variants
    // (the two empty fields), and variants are joined as content/thinking.
    EXPECT_TRUE(read.contains(QStringLiteral("Bad \uFFFD title|2024-05-01 13:45:10 +0000|"
                                      "0:Q \"quoted\"\t:::-1:2024-05-01 13:45:10 +0000;"
                                      "1:live answer:hmm:first/t1,second/:0:2024-05-01 13:45:10 +0000")))
        << read.join(u'\n').toStdString();
    // The empty conversation's created date was never set by the test, so the expected text comes
    // from dateDescription itself.
    EXPECT_TRUE(read.contains(QStringLiteral("Empty|%1|").arg(ReadableConversationExport::dateDescription(empty->createdAt()))));
}

TEST_F(ExportTest, AFailedWriteIsReportedAndNothingClaimsSuccess)
{
    // Pins now so that the export's file name can be predicted exactly.
    sys::Clock::setManualForTesting(QDateTime::fromString(QStringLiteral("2024-06-02T08:09:10"), Qt::ISODate));
    const QString name = ReadableConversationExport::fileNameForDate(sys::Clock::now());
    // The name is the prefix, then the date and the time to the second, then .json.
    EXPECT_EQ(name, QStringLiteral("Velmora-export-2024-06-02-080910.json"));
    // A folder stands where the file would go.
    ASSERT_TRUE(QDir().mkpath(sys::Paths::documents() + u'/' + name));
    Launched app;
    // Called directly rather than through a tap. The alert is read at once, so the failure alert
    // must already be shown when this returns.
    app.drawer()->_exportConversationsAfterClose();
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("导出失败"));
    // The message must carry text after the write-error prefix, not the prefix alone.
    EXPECT_TRUE(alert->message().startsWith(QStringLiteral("写入文件错误: "))) << alert->message().toStdString();
    EXPECT_GT(alert->message().size(), QStringLiteral("写入文件错误: ").size());
    alert->pressButtonAtIndex(0);
}

}
