/*
 * Tests how ModelManagementViewController picks the connection for chat and for image generation,
 * and how it builds the starred-model lists. Each test seeds the global connection, meaning the
 * "provider" and "baseURL" preferences plus an API key in the credential store. It saves a
 * provider list with saveProviders, sets the "model" or "imageGenModel" preference and compares
 * the resolved map. A provider that holds the active model overrides the globals with its
 * non-empty values, and a model held by no provider uses the globals alone.
 */
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "SettingsFixture.h"

using namespace settingsTest;
using M = ModelManagementViewController;

namespace {

// Builds one model record for a provider's "models" list. The "displayName" key is added only when
// the argument is non-null, so the default value leaves it out and lets tests check the fallback
// to the model id.
QVariantMap item(const QString& id, const QString& kind = QStringLiteral("chat"), bool starred = false, const QString& displayName = {})
{
    QVariantMap m { { "id", id }, { "kind", kind }, { "starred", starred } };
    // isNull rather than isEmpty: passing an empty but non-null string still inserts an empty
    // "displayName".
    if (!displayName.isNull())
        m.insert("displayName", displayName);
    return m;
}

// Base URL and template are plain preferences, but the key goes through setCredentialSetting so it
// sits in the credential store. As a fatal gtest assertion inside a void helper, a failure here
// returns only from this helper, not from the calling test.
void setGlobals()
{
    defaults().setString(QStringLiteral("provider"), QStringLiteral("deepseek"));
    defaults().setString(QStringLiteral("baseURL"), QStringLiteral("https://global.example"));
    ASSERT_TRUE(SettingsViewController::setCredentialSetting(QStringLiteral("apiKey"), QStringLiteral("sk-global")));
}

}

// "loose" is not in P's models, so none of P's values apply, including its template and its
// web-search flag.
TEST(Connection, ChatModelHeldByNoProviderUsesTheSettingsAlone)
{
    setGlobals();
    defaults().setString(QStringLiteral("model"), QStringLiteral("loose"));
    // P holds only "other", never the active model.
    ASSERT_TRUE(M::saveProviders({ QVariantMap { { "id", "P" }, { "template", "kimi" }, { "autonomousWebSearch", true }, { "models", QVariantList { item("other") } } } }));
    // The whole map is compared, so the result must have exactly these eleven keys. Format
    // defaults to "openai", the template comes from the "provider" preference, and every
    // autonomous field is reset to false or empty.
    EXPECT_EQ((QVariantMap {
                  { "format", "openai" }, { "template", "deepseek" }, { "baseURL", "https://global.example" }, { "apiKey", "sk-global" }, { "model", "loose" },
                  { "autonomousWebSearch", false }, { "autonomousURLRead", false }, { "autonomousSearchURL", "" }, { "autonomousSearchKey", "" },
                  { "autonomousFetchURL", "" }, { "autonomousFetchKey", "" },
              }),
        M::resolvedConnectionForChat());
}

// Precedence between a provider's own values and the globals, checked for two active models and
// for no stored model at all.
TEST(Connection, ProviderValuesWinAndEmptyOnesFallBack)
{
    setGlobals();
    defaults().setString(QStringLiteral("model"), QStringLiteral("m"));
    // Both C and D hold "m", and C comes first, so C is the one used while "m" is active. Only D
    // holds "n".
    ASSERT_TRUE(M::saveProviders({
        QVariantMap { { "id", "C" }, { "format", "anthropic" }, { "template", "custom" }, { "baseURL", "" }, { "apiKey", "" },
            { "autonomousWebSearch", true }, { "autonomousURLRead", 1 }, { "autonomousSearchURL", "https://s.example" }, { "autonomousSearchKey", "sk-search" },
            { "autonomousFetchKey", 5 }, { "models", QVariantList { item("m") } } },
        QVariantMap { { "id", "D" }, { "template", "zhipu" }, { "baseURL", "https://d.example" }, { "apiKey", "sk-d" }, { "models", QVariantList { item("m"), item("n") } } },
    }));
    // C's baseURL and apiKey are empty, so both fall back to the global values. autonomousURLRead
    // is stored as the number 1 and still reads as true.
    QVariantMap c = M::resolvedConnectionForChat();
    EXPECT_EQ(QStringLiteral("anthropic"), c.value("format").toString());
    EXPECT_EQ(QStringLiteral("custom"), c.value("template").toString());
    EXPECT_EQ(QStringLiteral("https://global.example"), c.value("baseURL").toString());
    EXPECT_EQ(QStringLiteral("sk-global"), c.value("apiKey").toString());
    EXPECT_TRUE(c.value("autonomousWebSearch").toBool());
    EXPECT_TRUE(c.value("autonomousURLRead").toBool());
    EXPECT_EQ(QStringLiteral("https://s.example"), c.value("autonomousSearchURL").toString());
    EXPECT_EQ(QStringLiteral("sk-search"), c.value("autonomousSearchKey").toString());
    // The fetch key was stored as the number 5 and reads back empty rather than as its text "5",
    // so only a text value counts as a key.
    EXPECT_EQ(QStringLiteral(""), c.value("autonomousFetchKey").toString());

    // "n" is held only by D. D has no "format", so the default "openai" applies; its template,
    // base URL and key win, and its missing web-search flag reads as false.
    defaults().setString(QStringLiteral("model"), QStringLiteral("n"));
    c = M::resolvedConnectionForChat();
    EXPECT_EQ(QStringLiteral("openai"), c.value("format").toString());
    EXPECT_EQ(QStringLiteral("zhipu"), c.value("template").toString());
    EXPECT_EQ(QStringLiteral("https://d.example"), c.value("baseURL").toString());
    EXPECT_EQ(QStringLiteral("sk-d"), c.value("apiKey").toString());
    EXPECT_FALSE(c.value("autonomousWebSearch").toBool());

    // Nothing stored under "model": the global provider's default model, found in the registry.
    defaults().removeObject(QStringLiteral("model"));
    // Adding under D makes D the holder of the model that the resolver now falls back to, so D's
    // base URL is used.
    ASSERT_TRUE(M::addModel(QStringLiteral("deepseek-chat"), QStringLiteral("chat"), QStringLiteral("D")));
    c = M::resolvedConnectionForChat();
    EXPECT_EQ(QStringLiteral("deepseek-chat"), c.value("model").toString());
    EXPECT_EQ(QStringLiteral("https://d.example"), c.value("baseURL").toString());
    // Chat resolution does not write the chosen model back, unlike image resolution below.
    EXPECT_FALSE(defaults().contains(QStringLiteral("model")));
    // Each key used in this test must be absent from the preference file.
    expectNoSecretInPreferences({ "sk-global", "sk-search", "sk-d" });
}

// Image resolution picks a stored image model, falls back to the first one in list order, and
// writes the choice back.
TEST(Connection, ImageModelIsChosenAndStored)
{
    ASSERT_TRUE(M::saveProviders({
        QVariantMap { { "id", "A" }, { "template", "openai" }, { "models", QVariantList { item("chat") } } },
        QVariantMap { { "id", "B" }, { "format", "" }, { "template", "" }, { "baseURL", "" }, { "apiKey", "sk-b" }, { "models", QVariantList { item("cogview", "image"), item("second", "image") } } },
    }));
    // "deleted" names no model any provider holds.
    defaults().setString(QStringLiteral("imageGenModel"), QStringLiteral("deleted"));
    // No provider holds "deleted", so the first image model in list order, B's "cogview", is
    // chosen. B's empty format and template become "openai" and "custom", and the map has only
    // five keys, with no autonomous fields.
    QVariantMap c = M::resolvedConnectionForImageGen();
    EXPECT_EQ((QVariantMap { { "format", "openai" }, { "template", "custom" }, { "baseURL", "" }, { "apiKey", "sk-b" }, { "model", "cogview" } }), c);
    // The fallback choice is saved under "imageGenModel" and reaches the preference file.
    EXPECT_EQ(QStringLiteral("cogview"), defaults().string(QStringLiteral("imageGenModel")));
    EXPECT_TRUE(preferencesFileBytes().contains("cogview"));

    // A stored name that is a held image model is kept as it is, even though it is not the first.
    defaults().setString(QStringLiteral("imageGenModel"), QStringLiteral("second"));
    EXPECT_EQ(QStringLiteral("second"), M::resolvedConnectionForImageGen().value("model").toString());

    // No image model anywhere: nothing from the settings, and the stored key is left alone.
    ASSERT_TRUE(M::removeProviderWithID(QStringLiteral("B")));
    defaults().setString(QStringLiteral("imageGenModel"), QStringLiteral("gone"));
    setGlobals();
    // With no image model held, the map is built from fixed values, not from the globals just set:
    // its template differs from the "provider" preference and its base URL and key are empty.
    EXPECT_EQ((QVariantMap { { "format", "openai" }, { "template", "zhipu" }, { "baseURL", "" }, { "apiKey", "" }, { "model", "" } }), M::resolvedConnectionForImageGen());
    EXPECT_EQ(QStringLiteral("gone"), defaults().string(QStringLiteral("imageGenModel")));
}

// Starred rows join each starred model with its provider's display name and an "active" flag.
TEST(Connection, StarredLists)
{
    ASSERT_TRUE(M::saveProviders({
        QVariantMap { { "id", "A" }, { "template", "kimi" }, { "displayName", "Mine" },
            { "models", QVariantList { item("fav", "chat", true, "Favourite"), item("odd", "audio", true), item("plain"), item("pic", "image", true) } } },
        QVariantMap { { "id", "B" }, { "template", "zhipu" }, { "models", QVariantList { item("fav", "chat", true) } } },
    }));
    // A display name that is not text falls back to the template's name.
    QVariantList raw = parseJSON(defaults().string(QStringLiteral("providerList"))).toList();
    // Index 1 is provider B. storeJSON writes the text directly, so the bad display name skips the
    // normalisation a save would apply.
    QVariantMap b = raw.value(1).toMap();
    b.insert("displayName", 7);
    raw[1] = b;
    storeJSON("providerList", QJsonDocument::fromVariant(raw).toJson());
    defaults().setString(QStringLiteral("model"), QStringLiteral("fav"));

    // Rows come in provider order, then model order. "odd" has kind "audio" and still counts as
    // chat, because every kind other than image goes to the chat list. "plain" is left out because
    // it is not starred, and "pic" because it is an image model.
    QVariantList chat = M::starredChatModels();
    ASSERT_EQ(3, chat.size());
    // The row's displayName is the model's own, falling back to its id in the next two rows. Both
    // "fav" rows are active, since matching against the "model" preference is by id, not by
    // provider.
    EXPECT_EQ((QVariantMap { { "id", "fav" }, { "displayName", "Favourite" }, { "providerDisplayName", "Mine" }, { "active", true } }), chat.value(0).toMap());
    EXPECT_EQ((QVariantMap { { "id", "odd" }, { "displayName", "odd" }, { "providerDisplayName", "Mine" }, { "active", false } }), chat.value(1).toMap());
    // B's display name 7 is not text, so the template's name is used.
    EXPECT_EQ((QVariantMap { { "id", "fav" }, { "displayName", "fav" }, { "providerDisplayName", "智谱" }, { "active", true } }), chat.value(2).toMap());

    QVariantList images = M::starredImageModels();
    ASSERT_EQ(1, images.size());
    EXPECT_EQ(QStringLiteral("pic"), images.value(0).toMap().value("id").toString());
    // Only a stored key makes a row active; the default model of the settings does not count.
    EXPECT_FALSE(images.value(0).toMap().value("active").toBool());
    // Any kind name other than image yields the chat list.
    EXPECT_EQ(M::starredChatModels(), M::_starredModelsOfKind(QStringLiteral("anything")));

    // "plain" is active but not starred, so no row shows as active.
    defaults().setString(QStringLiteral("model"), QStringLiteral("plain"));
    for (const QVariant& row : M::starredChatModels())
        EXPECT_FALSE(row.toMap().value("active").toBool());
}
