// The probes of the management screen and the add form against a loopback provider: what the connection
// test reports for each kind of reply, the model search's sheet, and where a quick pick is filed.

#include "ModelScreensSupport.h"

#include "Services/Logger.h"
#include "Services/NetworkServiceSide.h"
#include "support/LoopbackServer.h"
#include "sys/UserDefaults.h"
#include "ui/ActionSheet.h"
#include "ui/Button.h"
#include "ui/TextField.h"

#include <gtest/gtest.h>

using modeltest::model;
using modeltest::modelsReply;
using modeltest::provider;
using modeltest::Screen;
using test::LoopbackResponse;
using test::LoopbackServer;
using M = ModelManagementViewController;

namespace {

const QString GlobalKey = QStringLiteral("sk-global-probe-key");

// The test (8888) or search (8889) button of the management screen's chat row.
ui::Button* chatRowButton(Screen<M>& screen, int tag)
{
    ui::TableViewCell* row = screen.cell(screen->tableView(), 0, 0);
    if (!row)
        return nullptr;
    for (ui::Button* button : row->contentView()->findChildren<ui::Button*>()) {
        if (button->tag() == tag)
            return button;
    }
    return nullptr;
}

ui::ActionSheet* waitForSheet()
{
    test::waitUntil([] { return ui::ActionSheet::shownActionSheet() != nullptr; }, 30);
    return ui::ActionSheet::shownActionSheet();
}

QStringList offeredTitles(ui::ActionSheet* sheet)
{
    QStringList titles;
    for (int index = 1; index < sheet->numberOfButtons(); ++index)
        titles.append(sheet->buttonTitleAtIndex(index));
    return titles;
}

QStringList modelIDs(const QVariant& providerEntry)
{
    QStringList ids;
    for (const QVariant& item : providerEntry.toMap().value("models").toList())
        ids.append(item.toMap().value("id").toString());
    return ids;
}

QStringList twentyIDs(const QString& first)
{
    QStringList ids { first };
    for (int i = 1; i < 20; ++i)
        ids.append(QStringLiteral("m-%1").arg(i));
    return ids;
}

}

TEST(ModelProbeScreens, ConnectionTestReportsEachOutcomeWithTheGlobalKey)
{
    ASSERT_TRUE(SettingsViewController::setCredentialSetting(QString::fromLatin1(SettingsKeyAPIKey), GlobalKey));
    struct Outcome {
        const char* name;
        LoopbackServer::Identity identity;
        std::function<LoopbackResponse()> reply;
        QString title;
        QString message;
        int requests;
    };
    const QList<Outcome> outcomes {
        { "three models", LoopbackServer::Identity::Localhost,
            [] { return LoopbackResponse::withBody(200, modelsReply({ "a", "b", "c" })); }, "连接成功", "服务器返回 3 个可用模型。", 1 },
        { "refused key", LoopbackServer::Identity::Localhost,
            [] { return LoopbackResponse::withBody(401, R"({"error":{"message":"Invalid API key"}})"); }, "连接失败",
            "HTTP 401: Invalid API key", 1 },
        { "empty list", LoopbackServer::Identity::Localhost, [] { return LoopbackResponse::withBody(200, modelsReply({})); },
            "连接失败", "无返回,请检查 BaseURL / API Key / 中转 URL", 1 },
        { "time-out", LoopbackServer::Identity::Localhost, [] { return LoopbackResponse().hold(); }, "连接失败",
            "The request timed out.", 1 },
        { "untrusted certificate", LoopbackServer::Identity::Untrusted,
            [] { return LoopbackResponse::withBody(200, modelsReply({ "a" })); }, "连接失败",
            "The certificate for this server is invalid.", 0 },
    };
    for (const Outcome& outcome : outcomes) {
        for (const bool management : { false, true }) {
            SCOPED_TRACE(std::string(outcome.name) + (management ? " on the management screen" : " on the add form"));
            LoopbackServer server(LoopbackServer::Transport::Tls, outcome.identity);
            server.setHandler([&](const test::LoopbackRequest&) { return outcome.reply(); });
            if (outcome.reply().steps().front().kind == LoopbackResponse::Step::Hold)
                side::setListTimeoutForTesting(1.0);

            // Neither screen has a key of its own: the provider's is empty, the form's field blank.
            std::unique_ptr<Screen<M>> screen;
            std::unique_ptr<Screen<ModelAddViewController>> form;
            if (management) {
                ASSERT_TRUE(M::saveProviders({ provider("p1", "custom", server.url("/v1"), { model("m-default") }) }));
                sys::UserDefaults::standard().setString(SettingsKeyModel, QStringLiteral("m-default"));
                screen = std::make_unique<Screen<M>>();
                ASSERT_TRUE(ui::testing::tap(chatRowButton(*screen, 8888)));
            } else {
                form = std::make_unique<Screen<ModelAddViewController>>();
                modeltest::stopEditing(form->get());
                (*form)->_makeBaseURLField()->setText(server.url("/v1"));
                (*form)->_makeAPIKeyField()->setText(QStringLiteral("  "));
                (*form)->didSelectRowAtIndexPath((*form)->formTable(), { ModelAddViewController::TestSection, 0 });
            }
            ui::AlertView* progress = ui::AlertView::shownAlert();
            ASSERT_TRUE(progress);
            EXPECT_EQ("测试中…", progress->title());
            EXPECT_EQ(0, progress->numberOfButtons()); // nothing to dismiss it with

            ui::AlertView* result = modeltest::waitForAlertAfter(QStringLiteral("测试中…"));
            side::setListTimeoutForTesting(0);
            ASSERT_TRUE(result);
            EXPECT_EQ(outcome.title, result->title());
            EXPECT_EQ(outcome.message, result->message());
            EXPECT_EQ(QStringList { "好" }, QStringList { result->buttonTitleAtIndex(0) });
            EXPECT_EQ(1, result->numberOfButtons());
            ASSERT_EQ(outcome.requests, server.requestCount());
            if (outcome.requests > 0) {
                EXPECT_EQ("/v1/models", server.requests().first().target);
                EXPECT_EQ("Bearer " + GlobalKey.toUtf8(), server.requests().first().header("Authorization"));
            }
            result->dismissWithClickedButtonIndex(0, false);
            test::drainMainQueue(0.05);
        }
    }
    Logger::sharedLogger().waitForPendingWritesForTesting();
    const QString log = Logger::sharedLogger().readAllLog();
    for (const char* line : { "ModelAdd test OK - 3 models", "ModelMgmt test connection OK - 3 models",
             "ModelAdd test FAIL - (no response)", "ModelMgmt test connection FAIL - The request timed out.",
             "ModelMgmt test connection - transit=0 template=custom" })
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    EXPECT_FALSE(log.contains(GlobalKey));
}

TEST(ModelProbeScreens, ManagementPickIsFiledUnderTheProviderThatListedIt)
{
    LoopbackServer server;
    const QStringList ids = twentyIDs(QStringLiteral("deepseek-chat"));
    server.enqueue(LoopbackResponse::withBody(200, modelsReply(ids)));
    ASSERT_TRUE(M::saveProviders({
        provider("p-ds", "deepseek", server.url("/v1"), { model("deepseek-chat") }),
        provider("p-zp", "zhipu", "https://open.zhipu.invalid/api/paas/v4", { model("glm-4") }),
    }));
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(SettingsKeyModel, QStringLiteral("deepseek-chat"));
    Screen<M> screen;
    ASSERT_TRUE(ui::testing::tap(chatRowButton(screen, 8889)));
    ui::AlertView* progress = ui::AlertView::shownAlert();
    ASSERT_TRUE(progress);
    EXPECT_EQ("搜索中…", progress->title());
    EXPECT_EQ(0, progress->numberOfButtons());

    ui::ActionSheet* sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(nullptr, ui::AlertView::shownAlert());
    EXPECT_EQ("选模型 → 加入列表", sheet->title());
    EXPECT_EQ(M::ModelSheetTag, sheet->tag());
    EXPECT_EQ(ids.mid(0, 8), offeredTitles(sheet));

    // The default moves to the other provider while the sheet is open; the pick still goes where it was listed.
    M::setActiveModel(QStringLiteral("glm-4"));
    sheet->pressButtonAtIndex(3);
    screen.settle();
    EXPECT_EQ((QStringList { "deepseek-chat", "m-2" }), modelIDs(M::savedProviders().at(0)));
    EXPECT_EQ((QStringList { "glm-4" }), modelIDs(M::savedProviders().at(1)));
    EXPECT_EQ("m-2", defaults.string(SettingsKeyModel));
    ui::TableView* table = screen->tableView();
    ASSERT_EQ(2, table->numberOfRowsInSection(1));
    EXPECT_EQ(ui::TableViewCellAccessoryType::Checkmark, screen.cell(table, 1, 1)->accessoryType());

    // An id the provider holds already: no second entry, and it still becomes the default.
    screen->_presentModelSheet();
    sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    sheet->pressButtonAtIndex(1);
    screen.settle();
    EXPECT_EQ((QStringList { "deepseek-chat", "m-2" }), modelIDs(M::savedProviders().at(0)));
    EXPECT_EQ("deepseek-chat", defaults.string(SettingsKeyModel));

    // A search that lists nothing says so and keeps the earlier list.
    server.enqueue(LoopbackResponse::withBody(200, modelsReply({})));
    ASSERT_TRUE(ui::testing::tap(chatRowButton(screen, 8889)));
    ui::AlertView* failure = modeltest::waitForAlertAfter(QStringLiteral("搜索中…"));
    ASSERT_TRUE(failure);
    EXPECT_EQ("未拉到模型", failure->title());
    EXPECT_EQ("服务器无返回,请检查 BaseURL / API Key", failure->message());
    failure->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(ids.mid(0, 8), screen->availableModels);
}

TEST(ModelProbeScreens, ManagementPickWhenNoProviderHoldsTheStoredDefault)
{
    LoopbackServer server;
    auto& defaults = sys::UserDefaults::standard();
    const QString fallbackModel = SettingsViewController::defaultModelForProvider(QStringLiteral("openai"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString listedProviderID; // empty: none of the saved providers listed the ids
    };
    const QList<Case> cases {
        // The chat goes to the global connection; the pick joins the models of the global settings.
        { "a stored default no provider holds",
            [&] {
                ASSERT_TRUE(M::saveProviders({ provider("p-zp", "zhipu", "https://open.zhipu.invalid/api/paas/v4", { model("glm-4") }) }));
                defaults.setString(SettingsKeyModel, QStringLiteral("orphan"));
                defaults.setString(SettingsKeyBaseURL, server.url("/v1"));
            },
            {} },
        // Nothing stored: the chat uses the settings' default model, and so the provider that holds it.
        { "no stored default",
            [&] {
                ASSERT_TRUE(M::saveProviders({ provider("p-oa", "openai", server.url("/v1"), { model(fallbackModel) }) }));
                defaults.removeObject(SettingsKeyModel);
                defaults.removeObject(SettingsKeyBaseURL);
            },
            QStringLiteral("p-oa") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        server.enqueue(LoopbackResponse::withBody(200, modelsReply({ "picked-model" })));
        Screen<M> screen;
        ASSERT_TRUE(ui::testing::tap(chatRowButton(screen, 8889)));
        ui::ActionSheet* sheet = waitForSheet();
        ASSERT_TRUE(sheet);
        sheet->pressButtonAtIndex(1);
        screen.settle();
        EXPECT_EQ("picked-model", defaults.string(SettingsKeyModel));
        const QVariantMap holder = M::providerEntryContainingModel(QStringLiteral("picked-model"));
        ASSERT_FALSE(holder.isEmpty());
        if (!c.listedProviderID.isEmpty()) {
            EXPECT_EQ(c.listedProviderID, holder.value("id").toString());
        }
        // The list on screen shows it under its provider.
        bool shown = false;
        for (const QVariant& entry : screen->providerEntries())
            shown = shown || modelIDs(entry).contains("picked-model");
        EXPECT_TRUE(shown);
    }
}

TEST(ModelProbeScreens, AddFormSearchOffersEightAndAPickTakesTheFormsKind)
{
    LoopbackServer server;
    const QStringList ids = twentyIDs(QStringLiteral("m-0"));
    server.enqueue(LoopbackResponse::withBody(200, modelsReply(ids)));
    Screen<ModelAddViewController> form;
    modeltest::stopEditing(form.get());
    modeltest::chooseKind(form.get(), 1);
    form->_makeBaseURLField()->setText(server.url("/v1"));
    form->didSelectRowAtIndexPath(form->formTable(), { ModelAddViewController::ModelsSection, 0 });
    ui::AlertView* progress = ui::AlertView::shownAlert();
    ASSERT_TRUE(progress);
    EXPECT_EQ("搜索中…", progress->title());
    EXPECT_EQ(ModelAddViewController::SearchAlertTag, progress->tag());
    EXPECT_EQ("取消", progress->buttonTitleAtIndex(progress->cancelButtonIndex()));

    ui::ActionSheet* sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ("选模型 → 加入供应商", sheet->title());
    EXPECT_EQ(ModelAddViewController::QuickPickSheetTag, sheet->tag());
    EXPECT_EQ(ids.mid(0, 8), offeredTitles(sheet));
    sheet->pressButtonAtIndex(2);
    form.settle();
    ASSERT_EQ(1, form->pendingModels().size());
    EXPECT_EQ((QVariantMap { { "id", "m-1" }, { "starred", false }, { "kind", "image" } }), form->pendingModels().at(0).toMap());

    // The same id again adds nothing.
    form->_presentQuickPickSheet();
    sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    sheet->pressButtonAtIndex(2);
    form.settle();
    EXPECT_EQ(1, form->pendingModels().size());
    EXPECT_TRUE(M::savedProviders().isEmpty()); // nothing stored before the save
}

TEST(ModelProbeScreens, AddFormSearchCancelDropsTheResultAndHoldsOffASecondSearch)
{
    LoopbackServer server;
    const QByteArray body = modelsReply({ "late-1", "late-2" });
    server.enqueue(LoopbackResponse().hold().send(LoopbackResponse::head(200,
        { { "Content-Type", "application/json" }, { "Content-Length", QByteArray::number(body.size()) } }) + body));
    Screen<ModelAddViewController> form;
    modeltest::stopEditing(form.get());
    form->_makeBaseURLField()->setText(server.url("/v1"));
    form->_searchModels();
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }, 30));
    ui::AlertView* progress = ui::AlertView::shownAlert();
    ASSERT_TRUE(progress);
    progress->pressButtonAtIndex(progress->cancelButtonIndex());
    form.settle();
    EXPECT_EQ(nullptr, ui::AlertView::shownAlert());

    // Still running: a second search neither starts nor shows anything.
    form->_searchModels();
    EXPECT_EQ(nullptr, ui::AlertView::shownAlert());
    EXPECT_TRUE(form->searchInProgress());
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return !form->searchInProgress(); }, 30));
    test::drainMainQueue(0.4); // past the sheet's delay
    EXPECT_EQ(nullptr, ui::ActionSheet::shownActionSheet());
    EXPECT_EQ(nullptr, ui::AlertView::shownAlert());
    EXPECT_TRUE(form->searchResults().isEmpty());
    EXPECT_EQ(1, server.requestCount());

    // The custom template without a BaseURL is refused before anything is sent; a later search still runs.
    form->_applyTemplate(QStringLiteral("custom"));
    form->_makeBaseURLField()->setText(QString());
    form->_searchModels();
    ui::AlertView* missing = ui::AlertView::shownAlert();
    ASSERT_TRUE(missing);
    EXPECT_EQ("缺少 BaseURL", missing->title());
    EXPECT_EQ("自定义模板需手动填写 BaseURL。", missing->message());
    EXPECT_FALSE(form->searchInProgress());
    missing->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(1, server.requestCount());

    server.enqueue(LoopbackResponse::withBody(200, modelsReply({ "next" })));
    form->_makeBaseURLField()->setText(server.url("/v1"));
    form->_searchModels();
    ui::ActionSheet* sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(QStringList { "next" }, offeredTitles(sheet));
    sheet->dismissWithClickedButtonIndex(0, false);
}
