/*
 * Tests how the provider list is stored under the "providerList" preference. It covers reads with
 * nothing stored, the one-time move from the older flat "modelList", normalisation on save, and
 * keeping every key in sys::Keychain with the stored text blanked. It also covers naming keychain
 * items after provider ids, what happens when the credential store refuses writes, and a run of
 * every operation checking that no secret stays in the preference file. The helpers read and parse
 * the raw stored text, so tests can set it against what savedProviders returns.
 */
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "SettingsFixture.h"
#include "sys/Error.h"

#include <QRegularExpression>
#include <functional>

using namespace settingsTest;
using M = ModelManagementViewController;

namespace {

// Raw text of the provider list as stored.
QString storedText()
{
    return defaults().string(QStringLiteral("providerList"));
}

QVariantList storedList()
{
    return parseJSON(storedText()).toList();
}

// Out of range, QList::value gives an empty QVariant, so this returns an empty map.
QVariantMap at(const QVariantList& list, int i)
{
    return list.value(i).toMap();
}

}

TEST(ProviderRegistry, ReadingWithNothingStoredWritesNothing)
{
    // With nothing stored, a read returns empty and writes nothing back.
    EXPECT_TRUE(M::savedProviders().isEmpty());
    EXPECT_FALSE(defaults().contains(QStringLiteral("providerList")));
    // No flat list exists, so the migration reports that it had nothing to do.
    EXPECT_FALSE(M::_migrateLegacyFlatEntries().has_value());
    // Empty text, an empty array, an object and unparsable text all yield no providers and no
    // write.
    for (const char* flat : { "", "[]", "{}", "not json" }) {
        storeJSON("modelList", flat);
        EXPECT_TRUE(M::savedProviders().isEmpty()) << flat;
        EXPECT_FALSE(defaults().contains(QStringLiteral("providerList"))) << flat;
    }
}

// A stored empty array counts as a present list, so the flat list is not migrated and the text is
// left alone.
TEST(ProviderRegistry, StoredEmptyListBlocksTheMigration)
{
    storeJSON("modelList", R"(["gpt-4o"])");
    storeJSON("providerList", "[]");
    EXPECT_TRUE(M::savedProviders().isEmpty());
    EXPECT_EQ(QStringLiteral("[]"), storedText());

    // An unreadable list counts as missing: the migration runs and replaces it.
    storeJSON("providerList", R"({"id":"x"})");
    QVariantList migrated = M::savedProviders();
    ASSERT_EQ(1, migrated.size());
    EXPECT_EQ(QStringList { QStringLiteral("gpt-4o") }, modelIDs(at(migrated, 0)));
    EXPECT_EQ(1, storedList().size());
}

// The migration groups flat records by template, base URL and key in order of first appearance.
// Plain ids and records without a template go to the default group, and the empty id and the
// number 42 are dropped.
TEST(ProviderRegistry, MigrationGroupsFlatRecordsByConnection)
{
    storeJSON("modelList", R"([
        "plain-id",
        {"id":"glm","provider":"zhipu","starred":true,"displayName":"GLM"},
        {"id":"third","kind":"image"},
        {"id":"", "provider":"kimi"},
        42,
        {"id":"other-base","baseURL":"https://a.example"},
        {"id":"plain-id"}
    ])");
    // A different base URL makes a third group even though its template matches the first.
    QVariantList providers = M::savedProviders();
    ASSERT_EQ(3, providers.size());
    EXPECT_EQ(QStringLiteral("OpenAI"), at(providers, 0).value("displayName").toString());
    EXPECT_EQ(QStringLiteral("openai"), at(providers, 0).value("template").toString());
    // Repeats are dropped by the save, not the migration.
    EXPECT_EQ((QStringList { "plain-id", "third", "plain-id" }), modelIDs(at(providers, 0)));
    EXPECT_EQ(QStringLiteral("智谱"), at(providers, 1).value("displayName").toString());
    EXPECT_EQ(QStringList { QStringLiteral("glm") }, modelIDs(at(providers, 1)));
    // The migration keeps a record's display name but not its starred flag.
    QVariantMap glm = at(providers, 1).value("models").toList().value(0).toMap();
    EXPECT_FALSE(glm.value("starred").toBool());
    EXPECT_EQ(QStringLiteral("GLM"), glm.value("displayName").toString());
    EXPECT_EQ(QStringLiteral("OpenAI"), at(providers, 2).value("displayName").toString());
    EXPECT_EQ(QStringLiteral("https://a.example"), at(providers, 2).value("baseURL").toString());

    // The stored text went through a save, so the repeated "plain-id" is gone there but still
    // present in what the first read returned.
    QVariantList stored = storedList();
    ASSERT_EQ(3, stored.size());
    EXPECT_EQ((QStringList { "plain-id", "third" }), modelIDs(at(stored, 0)));
    EXPECT_EQ(QStringLiteral("image"), at(stored, 0).value("models").toList().value(1).toMap().value("kind").toString());
    // Generated ids in the returned list match the stored ones, so later reads address the same
    // providers.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at(providers, i).value("id"), at(stored, i).value("id"));
    // The older list stays.
    EXPECT_TRUE(defaults().contains(QStringLiteral("modelList")));
}

TEST(ProviderRegistry, NormalisationFillsDefaultsAndKeepsUnknownKeys)
{
    // Tests normalisation on save: an empty id gets a new id, entries that are not maps are
    // dropped, and for a repeated provider id only the first entry is kept.
    ASSERT_TRUE(M::saveProviders({
        QVariantMap { { "id", "" } },
        QVariant(QStringLiteral("not a provider")),
        QVariantMap { { "id", "dup" }, { "format", "anthropic" }, { "template", "anthropic" }, { "collapsed", 1 }, { "future", QVariantMap { { "a", 1 } } },
            { "models", QVariantList {
                            QVariantMap { { "id", "m" }, { "displayName", "" }, { "starred", "YES" }, { "vendorTag", "t" } },
                            QVariantMap { { "id", "m" }, { "kind", "image" } },
                            QVariantMap { { "id", "" } },
                            QVariant(7),
                            QVariantMap { { "id", "img" }, { "kind", "image" }, { "starred", true }, { "displayName", "Pic" } },
                        } } },
        QVariantMap { { "id", "dup" }, { "template", "zhipu" } },
        QVariantMap { { "id", "bad-models" }, { "template", 5 }, { "models", "none" }, { "baseURL", 3 } },
    }));
    // Three providers remain: the fresh one, the first "dup" and "bad-models".
    QVariantList stored = storedList();
    ASSERT_EQ(3, stored.size());

    QVariantMap fresh = at(stored, 0);
    // A generated id is an uppercase UUID without braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(fresh.value("id").toString()).hasMatch());
    // Defaults are filled in for every field, and the display name comes from the custom
    // template's name.
    EXPECT_EQ((QVariantMap { { "id", fresh.value("id") }, { "format", "openai" }, { "template", "custom" }, { "displayName", "自定义" }, { "baseURL", "" }, { "apiKey", "" }, { "collapsed", false }, { "models", QVariantList() } }), fresh);

    QVariantMap dup = at(stored, 1);
    EXPECT_EQ(QStringLiteral("anthropic"), dup.value("template").toString());
    // A missing display name is filled from the template's name. "collapsed" stored as 1 becomes
    // true, and the unknown key "future" is kept.
    EXPECT_EQ(QStringLiteral("Anthropic"), dup.value("displayName").toString());
    EXPECT_EQ(true, dup.value("collapsed"));
    EXPECT_EQ((QVariantMap { { "a", 1 } }), dup.value("future").toMap());
    QVariantList models = dup.value("models").toList();
    ASSERT_EQ(2, models.size());
    // The repeated "m", the empty id and the 7 are dropped. The empty display name is removed,
    // "YES" is stored as false and the unknown "vendorTag" is kept.
    EXPECT_EQ((QVariantMap { { "id", "m" }, { "starred", false }, { "kind", "chat" }, { "vendorTag", "t" } }), models.value(0).toMap());
    EXPECT_EQ((QVariantMap { { "id", "img" }, { "starred", true }, { "kind", "image" }, { "displayName", "Pic" } }), models.value(1).toMap());

    QVariantMap bad = at(stored, 2);
    // A template, base URL or models list of the wrong type is replaced by its default.
    EXPECT_EQ(QStringLiteral("custom"), bad.value("template").toString());
    EXPECT_EQ(QStringLiteral(""), bad.value("baseURL").toString());
    EXPECT_EQ(QVariantList(), bad.value("models").toList());

    // A read hands back what was saved.
    EXPECT_EQ(stored, M::savedProviders());
}

// Keys are kept in the credential store, while the stored text keeps each key field, blanked.
TEST(ProviderRegistry, KeysLiveInTheCredentialStoreAndFollowTheirProvider)
{
    const QVariantMap withKeys {
        { "id", "p1" }, { "template", "openai" }, { "apiKey", "sk-p1-secret" },
        { "autonomousSearchKey", "search-secret" }, { "autonomousFetchKey", "" }, { "autonomousSearchURL", "https://s.example" },
    };
    ASSERT_TRUE(M::saveProviders({ withKeys, QVariantMap { { "id", "p2" }, { "apiKey", "sk-p2-secret" } } }));
    expectNoSecretInPreferences({ "sk-p1-secret", "search-secret", "sk-p2-secret" });
    // The stored text keeps each record's shape with the secrets blanked.
    EXPECT_EQ(QStringLiteral(""), at(storedList(), 0).value("autonomousSearchKey").toString());

    // A read fills the keys back in from the credential store. An empty key stays empty, and a key
    // field that was never given stays absent, as for p2.
    QVariantList read = M::savedProviders();
    EXPECT_EQ(QStringLiteral("sk-p1-secret"), at(read, 0).value("apiKey").toString());
    EXPECT_EQ(QStringLiteral("search-secret"), at(read, 0).value("autonomousSearchKey").toString());
    EXPECT_EQ(QStringLiteral(""), at(read, 0).value("autonomousFetchKey").toString());
    EXPECT_EQ(QStringLiteral("https://s.example"), at(read, 0).value("autonomousSearchURL").toString());
    EXPECT_EQ(QStringLiteral("sk-p2-secret"), at(read, 1).value("apiKey").toString());
    EXPECT_FALSE(at(read, 1).contains("autonomousSearchKey"));

    // Removing a provider and clearing a key remove their items.
    ASSERT_TRUE(M::removeProviderWithID(QStringLiteral("p2")));
    QVariantMap changed = at(M::savedProviders(), 0);
    changed.insert("autonomousSearchKey", "");
    ASSERT_TRUE(M::replaceProviderWithID(QStringLiteral("p1"), changed));
    // Removing p2 and clearing p1's search key delete their items, so only p1's API key item
    // remains, named after its provider id.
    EXPECT_EQ(QStringList { QStringLiteral("provider/p1/apiKey") }, sys::Keychain::names());
    EXPECT_EQ(QStringLiteral("sk-p1-secret"), at(M::savedProviders(), 0).value("apiKey").toString());
    // Saving an empty list removes every provider's item.
    ASSERT_TRUE(M::saveProviders({}));
    EXPECT_TRUE(sys::Keychain::names().isEmpty());
}

// Ids that look like item names, paths, escapes or contain a NUL each get their own item. None
// overwrites another or the global "apiKey" item.
TEST(ProviderRegistry, ProviderIDsCannotAddressOtherItems)
{
    ASSERT_TRUE(SettingsViewController::setCredentialSetting(QStringLiteral("apiKey"), QStringLiteral("global")));
    const QStringList ids { "apiKey", "p", "p/apiKey", "provider/p/apiKey", "p%2FapiKey", "../apiKey", QString::fromUtf16(u"p\0x", 3) };
    QVariantList providers;
    for (int i = 0; i < ids.size(); ++i)
        providers.append(QVariantMap { { "id", ids[i] }, { "apiKey", QStringLiteral("key-%1").arg(i) } });
    ASSERT_TRUE(M::saveProviders(providers));

    QVariantList read = M::savedProviders();
    ASSERT_EQ(ids.size(), read.size());
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], at(read, i).value("id").toString());
        EXPECT_EQ(QStringLiteral("key-%1").arg(i), at(read, i).value("apiKey").toString()) << i;
    }
    EXPECT_EQ(QStringLiteral("global"), sys::Keychain::string(QStringLiteral("apiKey")));
    // One item per provider plus the global key.
    EXPECT_EQ(ids.size() + 1, sys::Keychain::names().size());
}

TEST(ProviderRegistry, KeysInsideAnOlderStoredListMoveOnFirstRead)
{
    // Keys written inline by an older save are moved to the credential store on the first read.
    storeJSON("providerList", R"([{"id":"old","template":"deepseek","apiKey":"sk-inline","autonomousFetchKey":"fetch-inline","models":[],"custom":[1,2]}])");
    QVariantList read = M::savedProviders();
    ASSERT_EQ(1, read.size());
    EXPECT_EQ(QStringLiteral("sk-inline"), at(read, 0).value("apiKey").toString());
    EXPECT_EQ(QStringLiteral("fetch-inline"), at(read, 0).value("autonomousFetchKey").toString());
    expectNoSecretInPreferences({ "sk-inline", "fetch-inline" });
    // Nothing else about the record changed.
    EXPECT_EQ((QVariantList { 1, 2 }), at(storedList(), 0).value("custom").toList());
    // The move changes only the key fields; it adds no display name and does not normalise the
    // record.
    EXPECT_FALSE(at(storedList(), 0).contains("displayName"));
    // A second read returns the same list as the first.
    EXPECT_EQ(read, M::savedProviders());
}

TEST(ProviderRegistry, FlatListKeysMoveAndTheFlatListLosesThem)
{
    // Keys in the flat list move as well. The flat list keeps its other fields and loses only
    // "apiKey".
    storeJSON("modelList", R"([{"id":"a","provider":"deepseek","apiKey":"sk-flat","extra":true},"b"])");
    QVariantList read = M::savedProviders();
    ASSERT_EQ(2, read.size());
    EXPECT_EQ(QStringLiteral("sk-flat"), at(read, 0).value("apiKey").toString());
    // A second read, after the migration stored the list, still finds the key.
    EXPECT_EQ(QStringLiteral("sk-flat"), at(M::savedProviders(), 0).value("apiKey").toString());
    QVariantList flat = parseJSON(defaults().string(QStringLiteral("modelList"))).toList();
    EXPECT_EQ((QVariantList { QVariantMap { { "id", "a" }, { "provider", "deepseek" }, { "extra", true } }, "b" }), flat);
    expectNoSecretInPreferences({ "sk-flat" });
}

// A flat list left beside an existing registry is not migrated, but its keys still leave the preference file,
// and a later migration still finds them.
TEST(ProviderRegistry, FlatListKeysMoveEvenWhenTheRegistryExists)
{
    // A registry already exists, so the flat list is not migrated, but its keys are still moved
    // out.
    ASSERT_TRUE(M::saveProviders({ QVariantMap { { "id", "p" }, { "models", QVariantList { QVariantMap { { "id", "m" } } } } } }));
    storeJSON("modelList", R"([{"id":"a","provider":"deepseek","apiKey":"sk-left-behind"},"b"])");
    QVariantList read = M::savedProviders();
    ASSERT_EQ(1, read.size());
    EXPECT_EQ(QStringLiteral("p"), at(read, 0).value("id").toString());
    expectNoSecretInPreferences({ "sk-left-behind" });
    EXPECT_EQ((QVariantList { QVariantMap { { "id", "a" }, { "provider", "deepseek" } }, "b" }),
        parseJSON(defaults().string(QStringLiteral("modelList"))).toList());

    // With the registry gone, the migration runs and takes the moved key from the credential
    // store. The record that never had a key reads as empty.
    defaults().removeObject(QStringLiteral("providerList"));
    read = M::savedProviders();
    ASSERT_EQ(2, read.size());
    EXPECT_EQ(QStringLiteral("sk-left-behind"), at(read, 0).value("apiKey").toString());
    EXPECT_EQ(QStringLiteral(""), at(read, 1).value("apiKey").toString());
    expectNoSecretInPreferences({ "sk-left-behind" });
}

// When the credential store refuses writes, every save that touches a key fails and leaves the
// stored text unchanged.
TEST(ProviderRegistry, RefusedCredentialWriteChangesNothing)
{
    ASSERT_TRUE(M::saveProviders({ QVariantMap { { "id", "p" }, { "apiKey", "sk-before" }, { "models", QVariantList { QVariantMap { { "id", "m" } } } } } }));
    const QString textBefore = storedText();
    {
        // While `failing` is in scope, credential writes are refused, as the checks below show.
        FailingCredentialStore failing;
        sys::Error error;
        // The failed save reports an error in the keychain domain.
        EXPECT_FALSE(M::saveProviders({ QVariantMap { { "id", "p" }, { "apiKey", "sk-after" } }, QVariantMap { { "id", "q" }, { "apiKey", "sk-q" } } }, &error));
        EXPECT_EQ(QString::fromLatin1(sys::KeychainErrorDomain), error.domain);
        EXPECT_FALSE(M::removeProviderWithID(QStringLiteral("p")));
        EXPECT_FALSE(M::replaceProviderWithID(QStringLiteral("p"), { { "apiKey", "sk-other" } }));
        // A save that touches no key does not need the credential store.
        EXPECT_TRUE(M::toggleCollapsedForProviderID(QStringLiteral("p")));
        EXPECT_TRUE(M::toggleCollapsedForProviderID(QStringLiteral("p")));

        // Migration cannot store its keys: the flat list keeps them and nothing half-done is stored.
        defaults().removeObject(QStringLiteral("providerList"));
        storeJSON("modelList", R"([{"id":"x","apiKey":"sk-flat"}])");
        // The read still returns the migrated list with the key taken from the flat list, but
        // stores nothing, and the key stays in the flat text.
        EXPECT_EQ(QStringLiteral("sk-flat"), at(M::savedProviders(), 0).value("apiKey").toString());
        EXPECT_FALSE(defaults().contains(QStringLiteral("providerList")));
        EXPECT_TRUE(defaults().string(QStringLiteral("modelList")).contains("sk-flat"));
        // Puts back the text from before the block, so the checks after it compare against that.
        defaults().setString(QStringLiteral("providerList"), textBefore);
    }
    EXPECT_EQ(textBefore, storedText());
    // A registry now exists, so this read moves only the flat list's key and does not migrate.
    QVariantList read = M::savedProviders();
    ASSERT_EQ(1, read.size());
    EXPECT_EQ(QStringLiteral("sk-before"), at(read, 0).value("apiKey").toString());
    EXPECT_EQ(QStringList { QStringLiteral("m") }, modelIDs(at(read, 0)));
    // The flat list's key left the text on that first read with a working credential store.
    EXPECT_EQ((QStringList { QStringLiteral("modelList/0/apiKey"), QStringLiteral("provider/p/apiKey") }), sys::Keychain::names());
}

// Runs every operation in turn and checks after each that none of these secrets appears in the
// preference file.
TEST(ProviderRegistry, NoOperationLeavesASecretInThePreferenceFile)
{
    const QStringList secrets { "sk-legacy-global", "tvly-legacy", "sk-flat-1", "sk-inline-2", "sk-new-3", "search-4", "fetch-5" };
    // The global API key and the older search key are stored as plain preferences, as an older
    // version left them.
    defaults().setString(QStringLiteral("apiKey"), secrets[0]);
    defaults().setString(QStringLiteral("tavilyAPIKey"), secrets[1]);
    storeJSON("modelList", R"([{"id":"flat","provider":"kimi","apiKey":"sk-flat-1"}])");
    // Steps run in order and build on each other: "star", "remove model" and "remove provider" use
    // provider "in" from the inline step, and "fold" uses "new", made by "replace with keys".
    const std::pair<const char*, std::function<void()>> steps[] = {
        // Keys left in the clear by an older version move on the first read of their store.
        { "first reads", [] { SettingsViewController::loadSettings(); M::savedProviders(); } },
        { "older inline list", [] { storeJSON("providerList", R"([{"id":"in","apiKey":"sk-inline-2","models":[{"id":"m"}]}])"); M::savedProviders(); } },
        { "replace with keys", [] { M::replaceProviderWithID(QStringLiteral("new"), { { "apiKey", "sk-new-3" }, { "autonomousSearchKey", "search-4" }, { "autonomousFetchKey", "fetch-5" }, { "models", QVariantList { QVariantMap { { "id", "img" }, { "kind", "image" } } } } }); } },
        { "star", [] { M::toggleStarredForModel(QStringLiteral("m"), QStringLiteral("in")); } },
        { "fold", [] { M::toggleCollapsedForProviderID(QStringLiteral("new")); } },
        { "add under global", [] { M::addModel(QStringLiteral("g")); } },
        { "merge flat records", [] { M::saveModelEntries({ QVariantMap { { "id", "e" }, { "apiKey", "sk-new-3" } } }); } },
        { "flat view", [] { M::savedModelEntries(); } },
        { "chat connection", [] { M::resolvedConnectionForChat(); } },
        { "image connection", [] { M::resolvedConnectionForImageGen(); } },
        { "relay", [] { M::addTransitModels({ "r" }); M::removeAllTransitModels(); } },
        { "remove model", [] { M::removeModel(QStringLiteral("m"), QStringLiteral("in")); } },
        { "remove provider", [] { M::removeProviderWithID(QStringLiteral("in")); } },
        { "save settings", [] { SettingsViewController::saveSettings({ { "apiKey", "sk-new-3" }, { "model", "g" } }); } },
    };
    for (const auto& [what, step] : steps) {
        // Names the step in any failure reported while it runs.
        SCOPED_TRACE(what);
        step();
        expectNoSecretInPreferences(secrets);
    }
    // Every key is still reachable where it belongs.
    EXPECT_EQ(QStringLiteral("sk-new-3"), SettingsViewController::loadSettings().value("apiKey").toString());
    EXPECT_EQ(QStringLiteral("tvly-legacy"), SettingsViewController::loadSettings().value("tavilyAPIKey").toString());
    // The search key saved with provider "new" is found through its image model.
    EXPECT_EQ(QStringLiteral("search-4"), M::providerEntryContainingModel(QStringLiteral("img")).value("autonomousSearchKey").toString());
}
