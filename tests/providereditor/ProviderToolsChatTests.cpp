// What the editor stores reaches a chat turn: the provider's key and its own search tool in the request,
// and the search endpoint and key when the model calls that tool. Loopback servers play the provider and
// its search endpoint.

#include "modelscreens/ModelScreensSupport.h"
#include "support/TestUtil.h"

#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ProviderEditViewController.h"
#include "Services/ConversationStore.h"
#include "Views/ComposerView.h"
#include "support/LaunchedApp.h"
#include "support/LoopbackServer.h"
#include "sys/UserDefaults.h"
#include "ui/Button.h"
#include "ui/FirstResponder.h"
#include "ui/Switch.h"
#include "ui/TextField.h"
#include "ui/TextView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <ostream>

using E = ProviderEditViewController;
using M = ModelManagementViewController;

namespace {

// Builds one streamed chunk whose delta holds a single tool call at index 0 with the fixed id
// "call-1". The arguments go in as a JSON string rather than an object, as in the OpenAI chat
// format. The chunk carries no finish reason; the test sends that in a separate empty chunk.
QJsonObject toolCallChunk(const char* name, const QString& arguments)
{
    const QJsonObject call { { "index", 0 }, { "id", "call-1" }, { "type", "function" },
        { "function", QJsonObject { { "name", QString::fromLatin1(name) }, { "arguments", arguments } } } };
    return test::events::openAIChunk(QJsonObject { { "tool_calls", QJsonArray { call } } });
}

// Collects function.name from each entry of the request's "tools" array. A body without "tools"
// gives an empty list, so the absence checks also pass when no tools are sent at all.
QStringList toolNames(const QJsonObject& body)
{
    QStringList names;
    for (const QJsonValue& tool : body.value("tools").toArray())
        names << tool.toObject().value("function").toObject().value("name").toString();
    return names;
}

// Edits the provider as a user would: types into the fields and flips the switches.
void editProvider(const QVariantMap& entry, const QString& apiKey, const QString& searchURL, const QString& searchKey, bool search, bool read)
{
    modeltest::Screen<E> editor(std::make_unique<E>(entry));
    // Clears focus left over from earlier screens so each field below gains and loses focus only
    // through this loop.
    ui::FirstResponder::resignCurrent();
    // Connection row 1 holds the API key, and tools rows 1 and 2 hold the search URL and the
    // search key. Tools rows 0 and 3 hold the two switches set below.
    const std::pair<std::pair<int, int>, QString> fields[] = {
        { { E::ConnectionSection, 1 }, apiKey },
        { { E::ToolsSection, 1 }, searchURL },
        { { E::ToolsSection, 2 }, searchKey },
    };
    // Each text is set between gaining and giving up focus, as typing would be. The screen settles
    // before the next cell is read.
    for (const auto& [row, text] : fields) {
        ui::TextField* field = editor.cell(editor->tableView(), row.first, row.second)->contentView()->findChild<ui::TextField*>();
        // A failed ASSERT here returns only from this helper, not from the calling test, which
        // then goes on with a partly edited provider.
        ASSERT_TRUE(field);
        field->becomeFirstResponder();
        field->setText(text);
        field->resignFirstResponder();
        editor.settle();
    }
    // Row 0 is the search switch and row 3 the read switch. setOn is followed by a ValueChanged
    // action, as a real flip would send.
    for (const auto& [row, on] : { std::pair { 0, search }, std::pair { 3, read } }) {
        ui::Switch* toggle = editor.cell(editor->tableView(), E::ToolsSection, row)->contentView()->findChild<ui::Switch*>();
        ASSERT_TRUE(toggle);
        toggle->setOn(on);
        toggle->sendActions(ui::ControlEvent::ValueChanged);
    }
}

}

// The provider server answers twice: first with a web_search call, then with plain text. The
// second reply can only be requested after the app has run the search.
TEST(ProviderEditorChat, ProviderSideToolValuesReachTheChatTurn)
{
    test::LoopbackServer providerServer;
    test::LoopbackServer searchServer(test::LoopbackServer::Transport::Plain);
    // One custom provider "p1" with "model-x" points at the loopback /v1 endpoint, and that model
    // is made current.
    ASSERT_TRUE(M::saveProviders({ modeltest::provider("p1", "custom", providerServer.url("/v1"), { modeltest::model("model-x") }) }));
    sys::UserDefaults::standard().setString(SettingsKeyModel, QStringLiteral("model-x"));
    // Leaves out the "User identity" line that is otherwise added to the system prompt.
    CharacterManagementViewController::setInjectUserIdentity(false);
    editProvider(M::savedProviders().first().toMap(), QStringLiteral("sk-provider-key"), searchServer.url("/search"),
        QStringLiteral("sk-search-key"), true, true);

    // A tool-call chunk for web_search with query "weather" is followed by an empty delta whose
    // finish reason is "tool_calls", which ends this turn with a pending call.
    providerServer.enqueue(test::LoopbackResponse::eventStream(test::events::openAI({
        toolCallChunk("web_search", QStringLiteral(R"({"query":"weather"})")),
        test::events::openAIChunk(QJsonObject {}, QStringLiteral("tool_calls")) })));
    providerServer.enqueue(test::LoopbackResponse::eventStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("Sunny.")) })));
    // The search result's content, "sunny all day", is later looked for in the provider's second
    // request.
    searchServer.enqueue(test::LoopbackResponse::withBody(200,
        R"({"search_result":[{"title":"Forecast","link":"https://weather.example","content":"sunny all day"}]})"));

    test::LaunchedApp app;
    ASSERT_TRUE(app.launched);
    ComposerView* composer = app.chat()->composer();
    ASSERT_TRUE(ui::testing::tap(composer->textView()));
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("Weather?"), composer->textView()));
    ASSERT_TRUE(ui::testing::tap(composer->sendButton()));
    // Two provider requests and a stopped stream mean the whole round trip through the tool has
    // finished.
    ASSERT_TRUE(test::waitUntil([&] { return providerServer.requestCount() == 2 && !composer->isStreaming(); }, modeltest::WaitSeconds));
    app.settle();

    const test::LoopbackRequest first = providerServer.requests().first();
    // The key typed in the editor must arrive as a bearer token on the chat request.
    EXPECT_EQ("Bearer sk-provider-key", first.header("Authorization"));
    const QStringList tools = toolNames(QJsonDocument::fromJson(first.body).object());
    EXPECT_TRUE(tools.contains("web_search")) << tools.join(u',').toStdString();
    EXPECT_TRUE(tools.contains("fetch_url")) << tools.join(u',').toStdString();
    // The provider's own search tool is offered, and tavily_search is not.
    EXPECT_FALSE(tools.contains("tavily_search"));

    // Exactly one search call, sent to the typed URL with the typed search key and the query taken
    // from the tool arguments.
    ASSERT_EQ(1, searchServer.requestCount());
    const test::LoopbackRequest search = searchServer.requests().first();
    EXPECT_EQ("/search", search.target);
    EXPECT_EQ("Bearer sk-search-key", search.header("Authorization"));
    EXPECT_EQ("weather", QJsonDocument::fromJson(search.body).object().value("query").toString());
    // The search text must be sent back to the model in the follow-up request.
    EXPECT_TRUE(providerServer.requests().at(1).body.contains("sunny all day"));
    // Lets queued conversation writes finish before the next test starts.
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
}

// Switched off, the provider's own tools are not offered.
TEST(ProviderEditorChat, SwitchedOffToolsAreNotOffered)
{
    test::LoopbackServer providerServer;
    ASSERT_TRUE(M::saveProviders({ modeltest::provider("p1", "custom", providerServer.url("/v1"), { modeltest::model("model-x") }) }));
    sys::UserDefaults::standard().setString(SettingsKeyModel, QStringLiteral("model-x"));
    // Empty search URL and key, with both switches off.
    editProvider(M::savedProviders().first().toMap(), QStringLiteral("sk-provider-key"), QString(), QString(), false, false);
    providerServer.enqueue(test::LoopbackResponse::eventStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("Hi.")) })));

    test::LaunchedApp app;
    ASSERT_TRUE(app.launched);
    ComposerView* composer = app.chat()->composer();
    ASSERT_TRUE(ui::testing::tap(composer->textView()));
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("Hello"), composer->textView()));
    ASSERT_TRUE(ui::testing::tap(composer->sendButton()));
    // A single request is expected because the reply has no tool call.
    ASSERT_TRUE(test::waitUntil([&] { return providerServer.requestCount() == 1 && !composer->isStreaming(); }, modeltest::WaitSeconds));
    const QStringList tools = toolNames(QJsonDocument::fromJson(providerServer.requests().first().body).object());
    EXPECT_FALSE(tools.contains("web_search"));
    EXPECT_FALSE(tools.contains("fetch_url"));
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
}
