/*
 * Tests the registry of providers and their models kept by ModelManagementViewController. It
 * covers which preference setActiveModel writes, adding, removing, replacing, folding and
 * starring, and the flat view that savedModelEntries gives and saveModelEntries and saveModelList
 * take back. It also covers the relay provider that addTransitModels manages. Tests go through
 * saveProviders and savedProviders and read raw preferences with the helpers below.
 * storeTwoProviders gives a fixed start where "shared" sits in both providers, so the first-holder
 * rules can be checked.
 */
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "SettingsFixture.h"
#include "sys/Error.h"

using namespace settingsTest;
using M = ModelManagementViewController;

namespace {

// Model record with "starred" always present, so normalisation has nothing to add for it.
QVariantMap model(const QString& id, const QString& kind = QStringLiteral("chat"), bool starred = false)
{
    return { { "id", id }, { "kind", kind }, { "starred", starred } };
}

// Provider record with template "openai". QVariantMap::insert replaces existing keys, so `extra`
// can override the template or add a base URL and key.
QVariantMap provider(const QString& id, const QVariantList& models, const QVariantMap& extra = {})
{
    QVariantMap entry { { "id", id }, { "template", "openai" }, { "models", models } };
    entry.insert(extra);
    return entry;
}

// Returns the first saved provider with this id, or an empty map when none has it. Each call reads
// the registry afresh.
QVariantMap providerWithID(const QString& id)
{
    for (const QVariant& p : M::savedProviders()) {
        if (p.toMap().value("id").toString() == id)
            return p.toMap();
    }
    return {};
}

// Raw preference text, read without parsing.
QString stored(const char* key)
{
    return defaults().string(QString::fromLatin1(key));
}

// Two providers; "shared" is held by both, "img" is an image model of the second.
void storeTwoProviders()
{
    // Replaces any stored list, so tests that call this again start from the same two providers.
    ASSERT_TRUE(M::saveProviders({
        provider("A", { model("chat-a"), model("shared") }),
        provider("B", { model("shared"), model("img", "image") }, { { "template", "zhipu" } }),
    }));
}

}

// setActiveModel writes "imageGenModel" for an image model and "model" for everything else.
TEST(ModelRegistry, ActiveModelKeyFollowsTheModelKind)
{
    storeTwoProviders();
    // A model held by no provider is treated as a chat model.
    M::setActiveModel(QStringLiteral("nowhere"));
    EXPECT_EQ(QStringLiteral("nowhere"), stored("model"));
    M::setActiveModel(QStringLiteral("img"));
    EXPECT_EQ(QStringLiteral("img"), stored("imageGenModel"));
    EXPECT_EQ(QStringLiteral("nowhere"), stored("model"));
    // An empty id writes nothing, so "model" keeps its value.
    M::setActiveModel(QString());
    EXPECT_EQ(QStringLiteral("nowhere"), stored("model"));
    EXPECT_TRUE(preferencesFileBytes().contains("nowhere"));
}

TEST(ModelRegistry, AddingModels)
{
    storeTwoProviders();
    // "IMAGE" in capitals is not recognised, so the model is stored as "chat". Kind matching is
    // case-sensitive, and any unknown kind becomes chat.
    ASSERT_TRUE(M::addModel(QStringLiteral("pic"), QStringLiteral("IMAGE"), QStringLiteral("A")));
    EXPECT_EQ(QStringLiteral("chat"), providerWithID("A").value("models").toList().last().toMap().value("kind").toString());
    ASSERT_TRUE(M::addModel(QStringLiteral("pic2"), QStringLiteral("image"), QStringLiteral("A")));
    EXPECT_TRUE(M::modelIsImageKind(providerWithID("A").value("models").toList().last()));

    // Already held by that provider: nothing is saved, not even a rewrite.
    defaults().setString(QStringLiteral("providerList"), defaults().string(QStringLiteral("providerList")) + QStringLiteral(" "));
    const QString before = stored("providerList");
    ASSERT_TRUE(M::addModel(QStringLiteral("chat-a"), QStringLiteral("chat"), QStringLiteral("A")));
    // An unknown provider id is accepted as a no-op and still returns true.
    ASSERT_TRUE(M::addModel(QStringLiteral("x"), QStringLiteral("chat"), QStringLiteral("missing")));
    // Without a provider, "shared" is found already held, so again nothing is written.
    ASSERT_TRUE(M::addModel(QStringLiteral("shared")));
    EXPECT_EQ(before, stored("providerList"));
    // The same id under another provider is accepted.
    ASSERT_TRUE(M::addModel(QStringLiteral("chat-a"), QStringLiteral("chat"), QStringLiteral("B")));
    // The new model is appended after B's existing ones.
    EXPECT_EQ((QStringList { "shared", "img", "chat-a" }), modelIDs(providerWithID("B")));
}

// With no providers stored, the first addModel makes a provider from the global "provider"
// template, with that template's base URL and the global key copied in. The second call finds and
// reuses it, so only one provider exists.
TEST(ModelRegistry, AddingUnderTheGlobalConnectionFindsOrMakesItsProvider)
{
    defaults().setString(QStringLiteral("provider"), QStringLiteral("deepseek"));
    ASSERT_TRUE(SettingsViewController::setCredentialSetting(QStringLiteral("apiKey"), QStringLiteral("sk-global")));
    ASSERT_TRUE(M::addModel(QStringLiteral("deepseek-chat")));
    ASSERT_TRUE(M::addModel(QStringLiteral("deepseek-coder")));
    QVariantList providers = M::savedProviders();
    ASSERT_EQ(1, providers.size());
    QVariantMap made = providers.value(0).toMap();
    EXPECT_EQ(QStringLiteral("deepseek"), made.value("template").toString());
    EXPECT_EQ(QStringLiteral("https://api.deepseek.com"), made.value("baseURL").toString());
    EXPECT_EQ(QStringLiteral("sk-global"), made.value("apiKey").toString());
    EXPECT_EQ((QStringList { "deepseek-chat", "deepseek-coder" }), modelIDs(made));
    // The copied key is still kept out of the preference file.
    expectNoSecretInPreferences({ "sk-global" });
}

TEST(ModelRegistry, RemovalsClearTheActiveKeysThatNamedThem)
{
    storeTwoProviders();
    defaults().setString(QStringLiteral("model"), QStringLiteral("shared"));
    defaults().setString(QStringLiteral("imageGenModel"), QStringLiteral("img"));

    // Cleared even though provider B still holds the same id.
    ASSERT_TRUE(M::removeModel(QStringLiteral("shared"), QStringLiteral("A")));
    EXPECT_EQ(QStringList { QStringLiteral("chat-a") }, modelIDs(providerWithID("A")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("model")));
    EXPECT_EQ(QStringLiteral("img"), stored("imageGenModel"));

    // B held "img", so removing B clears "imageGenModel".
    ASSERT_TRUE(M::removeProviderWithID(QStringLiteral("B")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("imageGenModel")));
    EXPECT_EQ(1, M::savedProviders().size());

    // An unknown id still rewrites (and so normalises) the list.
    storeJSON("providerList", R"([{"id":"raw"}])");
    ASSERT_TRUE(M::removeProviderWithID(QStringLiteral("unknown")));
    EXPECT_EQ(QStringLiteral("custom"), providerWithID("raw").value("template").toString());

    // removeModel without a provider takes the first holder.
    storeTwoProviders();
    // Only A loses "shared". B keeps its copy and its model order.
    ASSERT_TRUE(M::removeModel(QStringLiteral("shared")));
    EXPECT_EQ(QStringList { QStringLiteral("chat-a") }, modelIDs(providerWithID("A")));
    EXPECT_EQ((QStringList { "shared", "img" }), modelIDs(providerWithID("B")));
}

TEST(ModelRegistry, ReplaceFoldAndStar)
{
    storeTwoProviders();
    // A keeps its id and its place in the list, even though the new map carries id "other".
    ASSERT_TRUE(M::replaceProviderWithID(QStringLiteral("A"), { { "id", "other" }, { "displayName", "Renamed" } }));
    QVariantList providers = M::savedProviders();
    ASSERT_EQ(2, providers.size());
    EXPECT_EQ(QStringLiteral("A"), providers.value(0).toMap().value("id").toString());
    EXPECT_EQ(QStringLiteral("Renamed"), providers.value(0).toMap().value("displayName").toString());
    // An id that no provider has is appended as a new provider with that id.
    ASSERT_TRUE(M::replaceProviderWithID(QStringLiteral("C"), { { "template", "kimi" } }));
    EXPECT_EQ(QStringLiteral("C"), M::savedProviders().value(2).toMap().value("id").toString());

    // A provider with no "collapsed" key counts as not collapsed, so one toggle sets it to true.
    ASSERT_TRUE(M::toggleCollapsedForProviderID(QStringLiteral("B")));
    EXPECT_TRUE(providerWithID("B").value("collapsed").toBool());
    ASSERT_TRUE(M::toggleStarredForModel(QStringLiteral("img"), QStringLiteral("B")));
    // "img" is at index 1 of B's models.
    EXPECT_TRUE(providerWithID("B").value("models").toList().value(1).toMap().value("starred").toBool());
    // A model that the provider does not hold: the list is saved unchanged.
    const QVariantList before = M::savedProviders();
    ASSERT_TRUE(M::toggleStarredForModel(QStringLiteral("chat-a"), QStringLiteral("B")));
    EXPECT_EQ(before, M::savedProviders());
}

// Each flat entry merges a model's fields with its provider's. The template is stored under
// "provider", the provider id under "providerUUID", and "source" is "user".
TEST(ModelRegistry, FlatViewJoinsModelsWithTheirProvider)
{
    ASSERT_TRUE(M::saveProviders({
        provider("P", { QVariantMap { { "id", "m1" }, { "displayName", "One" }, { "starred", true } } }, { { "baseURL", "" }, { "apiKey", "" } }),
        provider("Q", { model("m2", "image") }, { { "baseURL", "https://q.example" }, { "apiKey", "sk-q" }, { "template", "kimi" } }),
    }));
    QVariantList entries = M::savedModelEntries();
    ASSERT_EQ(2, entries.size());
    // P's base URL and key are empty, so the entry has no "baseURL" or "apiKey" keys.
    // "displayName" appears only where the model has one.
    EXPECT_EQ((QVariantMap { { "id", "m1" }, { "provider", "openai" }, { "providerUUID", "P" }, { "kind", "chat" }, { "displayName", "One" }, { "starred", true }, { "source", "user" } }),
        entries.value(0).toMap());
    EXPECT_EQ((QVariantMap { { "id", "m2" }, { "provider", "kimi" }, { "baseURL", "https://q.example" }, { "apiKey", "sk-q" }, { "providerUUID", "Q" }, { "kind", "image" }, { "starred", false }, { "source", "user" } }),
        entries.value(1).toMap());
    // savedModelList gives the ids of savedModelEntries in the same order.
    EXPECT_EQ((QStringList { "m1", "m2" }), M::savedModelList());
}

TEST(ModelRegistry, FlatViewSeedsFromTheGlobalProvider)
{
    defaults().setString(QStringLiteral("provider"), QStringLiteral("deepseek"));
    // Nothing is stored, so reading the flat view seeds and stores a provider built from the
    // global "provider" template, with that template's two default models.
    QVariantList entries = M::savedModelEntries();
    ASSERT_EQ(2, entries.size());
    QVariantList providers = M::savedProviders();
    ASSERT_EQ(1, providers.size());
    QVariantMap seeded = providers.value(0).toMap();
    EXPECT_EQ(QStringLiteral("deepseek"), seeded.value("template").toString());
    EXPECT_EQ(QStringLiteral("DeepSeek"), seeded.value("displayName").toString());
    EXPECT_EQ(QStringLiteral("openai"), seeded.value("format").toString());
    EXPECT_EQ(QStringLiteral("https://api.deepseek.com"), seeded.value("baseURL").toString());
    // Seeded entries have no "kind", "starred" or "apiKey" keys, so the match must be exact.
    EXPECT_EQ((QVariantMap { { "id", "deepseek-chat" }, { "provider", "deepseek" }, { "baseURL", "https://api.deepseek.com" }, { "providerUUID", seeded.value("id") }, { "source", "user" } }),
        entries.value(0).toMap());
    EXPECT_EQ((QStringList { "deepseek-chat", "deepseek-reasoner" }), modelIDs(seeded));

    // Providers without models stay beside the seeded one.
    ASSERT_TRUE(M::saveProviders({ provider("empty", {}) }));
    EXPECT_EQ((QStringList { "deepseek-chat", "deepseek-reasoner" }), M::savedModelList());
    EXPECT_EQ(2, M::savedProviders().size());
    EXPECT_EQ(QStringLiteral("empty"), M::savedProviders().value(0).toMap().value("id").toString());
}

// saveModelEntries groups flat records by template, base URL and key, in order of first
// appearance, and drops records with an empty id.
TEST(ModelRegistry, MergingFlatRecordsGroupsByConnection)
{
    ASSERT_TRUE(M::saveModelEntries({
        QVariantMap { { "id", "a" }, { "provider", "zhipu" }, { "baseURL", "https://z.example" }, { "apiKey", "k" }, { "starred", true } },
        QVariantMap { { "id", "b" }, { "provider", "kimi" } },
        QVariantMap { { "id", "c" }, { "provider", "zhipu" }, { "baseURL", "https://z.example" }, { "apiKey", "k" }, { "kind", "image" }, { "displayName", "C" } },
        QVariantMap { { "id", "" } },
    }));
    QVariantList providers = M::savedProviders();
    ASSERT_EQ(2, providers.size());
    EXPECT_EQ((QStringList { "a", "c" }), modelIDs(providers.value(0).toMap()));
    // The group's display name comes from its template's name.
    EXPECT_EQ(QStringLiteral("智谱"), providers.value(0).toMap().value("displayName").toString());
    EXPECT_EQ(QStringList { QStringLiteral("b") }, modelIDs(providers.value(1).toMap()));
    QVariantList models = providers.value(0).toMap().value("models").toList();
    EXPECT_TRUE(models.value(0).toMap().value("starred").toBool());
    // The model keeps its starred flag, kind and display name, and drops the connection fields
    // that now live on its provider.
    EXPECT_EQ((QVariantMap { { "id", "c" }, { "starred", false }, { "kind", "image" }, { "displayName", "C" } }), models.value(1).toMap());

    // Bare ids land in a provider with template "openai" and empty base URL and key.
    ASSERT_TRUE(M::saveModelList({ "x", "", 3, "b" }));
    QVariantMap bare = M::savedProviders().value(2).toMap();
    EXPECT_EQ(QStringLiteral("openai"), bare.value("template").toString());
    EXPECT_EQ(QStringLiteral(""), bare.value("baseURL").toString());
    EXPECT_EQ((QStringList { "x", "b" }), modelIDs(bare));
    expectNoSecretInPreferences({});
}

// addTransitModels appends a relay provider for the stored relay address and reuses it on later
// calls.
TEST(ModelRegistry, RelayProvider)
{
    storeTwoProviders();
    // The empty id and the repeated "r1" are dropped.
    ASSERT_TRUE(M::addTransitModels({ "r1", "", "r2", "r1" }));
    QVariantMap relay = M::savedProviders().value(2).toMap();
    EXPECT_EQ(QStringLiteral("中转自带"), relay.value("displayName").toString());
    EXPECT_EQ(QStringLiteral("https://relay.velmora.invalid"), relay.value("baseURL").toString());
    EXPECT_EQ((QStringList { "r1", "r2" }), modelIDs(relay));
    // The second call adds to the same relay provider, so the count stays at three.
    ASSERT_TRUE(M::addTransitModels({ "r3" }));
    EXPECT_EQ(3, M::savedProviders().size());
    // sourceForModel gives "transit" for a model held by the relay provider, and "user" for any
    // other model and for the empty id.
    EXPECT_EQ(QStringLiteral("transit"), M::sourceForModel(QStringLiteral("r3")));
    EXPECT_EQ(QStringLiteral("user"), M::sourceForModel(QStringLiteral("img")));
    EXPECT_EQ(QStringLiteral("user"), M::sourceForModel(QString()));

    // A relay provider for another relay address stays while a different one is stored.
    defaults().setString(QStringLiteral("transitURL"), QStringLiteral("https://mine.example"));
    // A different relay address gets its own fourth provider.
    ASSERT_TRUE(M::addTransitModels({ "m1" }));
    ASSERT_EQ(4, M::savedProviders().size());
    // Only the provider for the current relay address is removed. The earlier relay provider stays
    // as an ordinary one, with its models.
    ASSERT_TRUE(M::removeAllTransitModels());
    QVariantList kept = M::savedProviders();
    ASSERT_EQ(3, kept.size());
    EXPECT_EQ(QStringLiteral("A"), kept.value(0).toMap().value("id").toString());
    EXPECT_EQ(QStringLiteral("B"), kept.value(1).toMap().value("id").toString());
    EXPECT_EQ((QStringList { "r1", "r2", "r3" }), modelIDs(kept.value(2).toMap()));
}
