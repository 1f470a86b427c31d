// Importing the relay's own models against a loopback relay: what is stored and said on success, each
// failure's alert, the cancel, and the guard against a second import while one runs.

#include "ModelScreensSupport.h"

#include "Services/Logger.h"
#include "support/LoopbackServer.h"
#include "sys/UserDefaults.h"

#include <gtest/gtest.h>

using modeltest::Screen;
using test::LoopbackResponse;
using test::LoopbackServer;
using M = ModelManagementViewController;

namespace {

const QString ProgressTitle = QStringLiteral("搜索中转自带模型…");

// Returns the ids of the first saved provider whose displayName is the relay provider's name, in
// stored order. It returns an empty list when no such provider is saved, which is what the failure
// and cancel tests expect.
QStringList relayModelIDs()
{
    for (const QVariant& entry : M::savedProviders()) {
        if (entry.toMap().value("displayName").toString() == QStringLiteral("中转自带")) {
            QStringList ids;
            for (const QVariant& item : entry.toMap().value("models").toList())
                ids.append(item.toMap().value("id").toString());
            return ids;
        }
    }
    return {};
}

// Runs one import on the screen and answers its result alert; returns {title, message}.
std::pair<QString, QString> importOnce(M* screen)
{
    // Each result alert must replace the progress alert. A null result means none came, and the
    // empty pair then makes the caller's comparison fail with both strings blank.
    screen->searchTransitBundledModels();
    ui::AlertView* result = modeltest::waitForAlertAfter(ProgressTitle);
    if (!result)
        return {};
    // Success and failure alerts alike must carry TransitResultAlertTag, a single button and no
    // delegate.
    EXPECT_EQ(M::TransitResultAlertTag, result->tag());
    EXPECT_EQ(1, result->numberOfButtons());
    EXPECT_EQ("好", result->buttonTitleAtIndex(0));
    EXPECT_EQ(nullptr, result->delegate());
    // Title and message are copied out before the alert is dismissed on the next line.
    std::pair<QString, QString> said { result->title(), result->message() };
    result->dismissWithClickedButtonIndex(0, false);
    // Drains the main queue briefly so the dismissal has finished before the caller checks storage
    // or starts another import.
    test::drainMainQueue(0.05);
    return said;
}

}

// Two replies are queued. The first import consumes one. The second reply has the same ids in
// reverse order and is used by importOnce at the end, which shows that known ids are skipped and
// the stored order stays that of the first reply.
TEST(RelayImport, StoresTheRelaysModelsAndCountsEveryIDOfTheReply)
{
    LoopbackServer relay;
    relay.enqueue(LoopbackResponse::withBody(200, R"({"enabled":true,"models":["relay-a","relay-b"]})"));
    relay.enqueue(LoopbackResponse::withBody(200, R"({"enabled":true,"models":["relay-b","relay-a"]})"));
    // The screen reads the relay address from user defaults. With a trailing slash here, the
    // request target checked below must still be exactly /v1/transit/models.
    sys::UserDefaults::standard().setString(SettingsKeyTransitURL, relay.url("/"));
    Screen<M> screen;
    // Three sections before the import; a fourth appears once the relay provider is stored.
    ASSERT_EQ(3, screen->tableView()->numberOfSections());

    screen->searchTransitBundledModels();
    // The progress alert is already shown when the call returns, before any reply has arrived.
    ui::AlertView* progress = ui::AlertView::shownAlert();
    ASSERT_TRUE(progress);
    EXPECT_EQ(ProgressTitle, progress->title());
    EXPECT_EQ("正在连接中转服务器", progress->message());
    EXPECT_EQ(M::TransitProgressAlertTag, progress->tag());
    EXPECT_EQ(1, progress->numberOfButtons());
    EXPECT_EQ("取消", progress->buttonTitleAtIndex(progress->cancelButtonIndex()));
    // A second call while the first runs does nothing.
    screen->searchTransitBundledModels();
    // Still one dialog: the guarded second call opened no second progress alert.
    EXPECT_EQ(1, ui::DialogView::shownDialogs().size());

    ui::AlertView* result = modeltest::waitForAlertAfter(ProgressTitle);
    ASSERT_TRUE(result);
    EXPECT_EQ("搜索到的模型已存储至模型管理", result->title());
    EXPECT_EQ("已添加 2 个模型", result->message());
    result->dismissWithClickedButtonIndex(0, false);
    test::drainMainQueue(0.05);
    // One request only, so the guarded call sent nothing.
    EXPECT_EQ(1, relay.requestCount());
    EXPECT_EQ("/v1/transit/models", relay.requests().first().target);
    EXPECT_EQ((QStringList { "relay-a", "relay-b" }), relayModelIDs());
    // A last-search record is written only on success; the failure test checks that it stays
    // absent.
    EXPECT_TRUE(sys::UserDefaults::standard().contains(SettingsKeyTransitModelsLastSearch));
    // The screen shows the relay provider with its models at once.
    ui::TableView* table = screen->tableView();
    ASSERT_EQ(4, table->numberOfSections());
    // Section 1 header: the provider name with its model count, after the expand marker.
    EXPECT_EQ("▼  中转自带 (2)", screen->titleForHeaderInSection(table, 1));
    EXPECT_EQ("relay-a", screen.cell(table, 1, 0)->textLabel()->text());

    // Every id is already there: nothing is added, yet the message counts the reply.
    EXPECT_EQ(std::make_pair(QStringLiteral("搜索到的模型已存储至模型管理"), QStringLiteral("已添加 2 个模型")), importOnce(screen.get()));
    EXPECT_EQ((QStringList { "relay-a", "relay-b" }), relayModelIDs());
    // Still one provider: the second import merged into the stored relay provider instead of
    // adding another.
    EXPECT_EQ(1, M::savedProviders().size());
}

// Each case gets its own TLS loopback server and a fresh screen. After every case nothing may be
// stored and no last-search record may exist, so each case also starts from the empty state.
TEST(RelayImport, EachFailureHasItsAlertAndStoresNothing)
{
    struct Case {
        const char* name;
        LoopbackServer::Identity identity;
        QByteArray status;
        QByteArray body;
        QString title;
        QString message;
    };
    // The untrusted case serves valid JSON behind a certificate the client rejects, so its message
    // is the transport's error text. A body that is not JSON gets a fixed connection message
    // instead of its content. A models value that is not a list is treated like an empty list.
    const QList<Case> cases {
        { "an error reply", LoopbackServer::Identity::Localhost, "502", R"({"error":{"message":"upstream down"}})", "搜索失败",
            "HTTP 502: upstream down" },
        { "an untrusted relay", LoopbackServer::Identity::Untrusted, "200", R"({"enabled":true,"models":["x"]})", "搜索失败",
            "The certificate for this server is invalid." },
        { "not JSON", LoopbackServer::Identity::Localhost, "200", "<html>relay</html>", "搜索失败", "无法连接中转服务器" },
        { "switched off", LoopbackServer::Identity::Localhost, "200", R"({"enabled":false,"models":["x"]})", "此中转服务器不含自带模型",
            "请在中转服务器配置 TRANSIT_MODELS_ENABLED=1 后重试" },
        { "no models", LoopbackServer::Identity::Localhost, "200", R"({"enabled":true,"models":[]})", "中转服务器未配置任何模型",
            "服务端 TRANSIT_MODELS 为空，请联系运维" },
        { "models not a list", LoopbackServer::Identity::Localhost, "200", R"({"enabled":true,"models":"x"})", "中转服务器未配置任何模型",
            "服务端 TRANSIT_MODELS 为空，请联系运维" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer relay(LoopbackServer::Transport::Tls, c.identity);
        relay.enqueue(LoopbackResponse::withBody(c.status.toInt(), c.body));
        sys::UserDefaults::standard().setString(SettingsKeyTransitURL, relay.url());
        // As its only caller does: a screen that is never shown.
        M screen;
        EXPECT_EQ(std::make_pair(c.title, c.message), importOnce(&screen));
        EXPECT_TRUE(M::savedProviders().isEmpty());
        EXPECT_FALSE(sys::UserDefaults::standard().contains(SettingsKeyTransitModelsLastSearch));
    }
    // Waits for pending log writes so the lines from the loop above can be read.
    Logger::sharedLogger().waitForPendingWritesForTesting();
    const QString log = Logger::sharedLogger().readAllLog();
    EXPECT_TRUE(log.contains("Transit bundled model search failed - HTTP 502: upstream down"));
    // Some other case in the loop must be logged with the no-response wording, distinct from the
    // HTTP error line.
    EXPECT_TRUE(log.contains("Transit bundled model search failed - no response"));
}

// The first reply is held by the server until release(), so the import is still in flight when its
// progress alert is cancelled.
TEST(RelayImport, ACancelledImportDropsItsResultAndTheNextOneRuns)
{
    LoopbackServer relay;
    const QByteArray body = R"({"enabled":true,"models":["late"]})";
    // The held reply is written raw: head plus body, with a Content-Length that matches the body.
    relay.enqueue(LoopbackResponse().hold().send(LoopbackResponse::head(200,
        { { "Content-Type", "application/json" }, { "Content-Length", QByteArray::number(body.size()) } }) + body));
    relay.enqueue(LoopbackResponse::withBody(200, R"({"enabled":true,"models":["next"]})"));
    sys::UserDefaults::standard().setString(SettingsKeyTransitURL, relay.url());
    M screen;

    screen.searchTransitBundledModels();
    // The cancel must come while the request is open, so the test waits until the server has seen
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return relay.requestCount() == 1; }, 30));
    ui::AlertView* progress = ui::AlertView::shownAlert();
    ASSERT_TRUE(progress);
    progress->pressButtonAtIndex(progress->cancelButtonIndex());
    test::drainMainQueue(0.05);
    EXPECT_EQ(nullptr, ui::AlertView::shownAlert());
    // The request still runs: no second import, no second alert.
    screen.searchTransitBundledModels();
    // No alert: the cancelled import still counts as running for the guard.
    EXPECT_EQ(nullptr, ui::AlertView::shownAlert());

    // Once the first request has ended a new import starts; the dropped result showed and stored nothing.
    relay.release();
    // The call is retried on every poll because the guard only lifts once the held request has
    // ended. The first call that shows an alert is the new import.
    ASSERT_TRUE(test::waitUntil([&] {
        screen.searchTransitBundledModels();
        return ui::AlertView::shownAlert() != nullptr;
    }, 30));
    EXPECT_EQ(ProgressTitle, ui::AlertView::shownAlert()->title());
    // Nothing from the dropped first reply was stored.
    EXPECT_TRUE(relayModelIDs().isEmpty());

    ui::AlertView* result = modeltest::waitForAlertAfter(ProgressTitle);
    ASSERT_TRUE(result);
    EXPECT_EQ("已添加 1 个模型", result->message());
    result->dismissWithClickedButtonIndex(0, false);
    // Only the second reply's id is stored.
    EXPECT_EQ(QStringList { "next" }, relayModelIDs());
    EXPECT_EQ(2, relay.requestCount());
}
