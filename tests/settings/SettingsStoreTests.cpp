/*
 * Checks how SettingsViewController reads and writes settings against the real UserDefaults store
 * and sys::Keychain. loadSettings returns a map of every setting. It fills each absent or unusable
 * stored value with a default, clamps numbers that are out of range, and converts values stored as
 * the wrong kind. The template lookups map base URLs, formats and provider ids to names, defaults
 * and model lists without touching the store. Credential settings go only to the keychain.
 * Plain-text copies found in UserDefaults are moved there on read, and stay where they are while
 * keychain writes fail.
 */
#include "Controllers/SettingsViewController.h"
#include "SettingsFixture.h"
#include "sys/Error.h"

#include <QDateTime>
#include <limits>

using namespace settingsTest;

TEST(SettingsStore, EmptyStoreReadsEveryDefault)
{
    // EmptyStoreReadsEveryDefault needs a store with nothing in it. Every value below therefore
    // comes from loadSettings' defaults.
    QVariantMap s = SettingsViewController::loadSettings();
    // The count pins the whole set: the thirteen keys checked below are all that loadSettings
    // returns. A new setting has to raise this number.
    EXPECT_EQ(13, s.size());
    EXPECT_EQ(QMetaType::Bool, s.value("darkMode").typeId());
    EXPECT_FALSE(s.value("darkMode").toBool());
    EXPECT_EQ(0, s.value("fontSize").toInt());
    EXPECT_FALSE(s.value("useTransit").toBool());
    EXPECT_EQ(QStringLiteral("https://relay.velmora.invalid"), s.value("transitURL").toString());
    EXPECT_EQ(QStringLiteral("openai"), s.value("provider").toString());
    EXPECT_EQ(QStringLiteral("https://api.openai.com"), s.value("baseURL").toString());
    EXPECT_EQ(QStringLiteral(""), s.value("apiKey").toString());
    // The default key is an empty string, not a null QString, so isNull on it is false.
    EXPECT_FALSE(s.value("apiKey").toString().isNull());
    EXPECT_EQ(QStringLiteral("gpt-4o-mini"), s.value("model").toString());
    // Temperature comes back as a float, not a double. That is why comparing it exactly with the
    // literal 0.7f holds.
    EXPECT_EQ(QMetaType::Float, s.value("temperature").typeId());
    EXPECT_EQ(0.7f, s.value("temperature").toFloat());
    EXPECT_EQ(QStringLiteral("You are a helpful assistant."), s.value("systemPrompt").toString());
    EXPECT_FALSE(s.value("webSearchEnabled").toBool());
    EXPECT_EQ(QStringLiteral(""), s.value("tavilyAPIKey").toString());
    EXPECT_EQ(4, s.value("tavilyMaxResults").toInt());
    // Reading writes nothing.
    EXPECT_TRUE(defaults().dictionaryRepresentation().isEmpty());
}

// Each case writes one raw value of any kind straight into UserDefaults, bypassing saveSettings,
// and reads one setting back through loadSettings.
TEST(SettingsStore, RangesAndValuesOfTheWrongKind)
{
    // key is what gets written and setting is what gets read. They differ only in the provider
    // rows, where the stored provider changes the default of another setting.
    struct Case {
        const char* key;
        QVariant stored;
        const char* setting;
        QVariant expected;
    };
    // A date is a kind that no setting accepts. Its exact moment plays no part.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Rows read as worked examples. fontSize keeps 0 to 4, but 5, -1 or ±1e300 give 1 rather than
    // its empty-store default 0. tavilyMaxResults keeps 1 to 8, gives 4 for 9, 0 or huge values,
    // parses "6" and cuts 7.5 to 7. temperature clamps to ±float max and gives 0 for a date or
    // unparsable text, not 0.7. Any nonzero number or "YES" reads as true. An empty baseURL stays
    // empty. Numbers become text for systemPrompt.
    const Case cases[] = {
        { "fontSize", qint64(5), "fontSize", qint64(1) },
        { "fontSize", qint64(-1), "fontSize", qint64(1) },
        { "fontSize", qint64(0), "fontSize", qint64(0) },
        { "fontSize", qint64(4), "fontSize", qint64(4) },
        { "tavilyMaxResults", qint64(8), "tavilyMaxResults", qint64(8) },
        { "tavilyMaxResults", qint64(9), "tavilyMaxResults", qint64(4) },
        { "tavilyMaxResults", qint64(0), "tavilyMaxResults", qint64(4) },
        { "tavilyMaxResults", QStringLiteral("6"), "tavilyMaxResults", qint64(6) },
        // Far outside any integer: out of range, never a cast of a double that does not fit.
        { "fontSize", 1e300, "fontSize", qint64(1) },
        { "fontSize", -1e300, "fontSize", qint64(1) },
        { "fontSize", QStringLiteral("1e300"), "fontSize", qint64(1) },
        { "tavilyMaxResults", 1e300, "tavilyMaxResults", qint64(4) },
        { "tavilyMaxResults", QStringLiteral("-1e300"), "tavilyMaxResults", qint64(4) },
        { "tavilyMaxResults", 7.5, "tavilyMaxResults", qint64(7) },
        { "temperature", 1e300, "temperature", std::numeric_limits<float>::max() },
        { "temperature", QStringLiteral("-1e300"), "temperature", -std::numeric_limits<float>::max() },
        { "temperature", QStringLiteral("1.2"), "temperature", 1.2f },
        { "temperature", qint64(0), "temperature", 0.0f },
        { "temperature", 0.3, "temperature", 0.3f },
        { "temperature", date, "temperature", 0.0f },
        { "temperature", QStringLiteral("warm"), "temperature", 0.0f },
        { "darkMode", qint64(2), "darkMode", true },
        { "useTransit", QStringLiteral("YES"), "useTransit", true },
        { "baseURL", QStringLiteral(""), "baseURL", QStringLiteral("") },
        { "transitURL", date, "transitURL", QStringLiteral("https://relay.velmora.invalid") },
        { "systemPrompt", qint64(42), "systemPrompt", QStringLiteral("42") },
        { "systemPrompt", 1.5, "systemPrompt", QStringLiteral("1.5") },
        { "provider", QStringLiteral("deepseek"), "model", QStringLiteral("deepseek-chat") },
        { "provider", QStringLiteral("custom"), "model", QStringLiteral("gpt-4o-mini") },
        { "provider", QStringLiteral("zhipu"), "baseURL", QStringLiteral("https://api.openai.com") },
    };
    // The provider rows show the stored provider choosing the default model, with "custom" keeping
    // the global one. The "zhipu" row shows that baseURL still reads the global default.
    for (const Case& c : cases) {
        // The trace labels each failure with its key, setting and stored value, so the failing row
        // can be found.
        SCOPED_TRACE(std::string(c.key) + " -> " + c.setting + " " + c.stored.toString().toStdString());
        // setObject keeps the variant's own type, so the reader sees a number, string or date
        // exactly as given here.
        defaults().setObject(QString::fromLatin1(c.key), c.stored);
        QVariant value = SettingsViewController::loadSettings().value(QString::fromLatin1(c.setting));
        // Float results are checked by type first, so a double of the same value would fail. Only
        // then are the values compared.
        if (c.expected.typeId() == QMetaType::Float) {
            ASSERT_EQ(QMetaType::Float, value.typeId());
            EXPECT_EQ(c.expected.toFloat(), value.toFloat());
        } else {
            EXPECT_EQ(c.expected, value);
        }
        // Removing the key before the next row means each row reads every other setting at its
        // default. For example, each provider row starts with no stored model.
        defaults().removeObject(QString::fromLatin1(c.key));
    }
}

// Only static lookups are called here; nothing is stored.
TEST(SettingsStore, TemplateTables)
{
    using S = SettingsViewController;
    // Base URL matching ignores leading and trailing slashes. It still needs the exact host,
    // scheme, case and path: the host without "/v1" falls to "custom".
    EXPECT_EQ(QStringLiteral("kimi"), S::templateForBaseURL(QStringLiteral("https://api.moonshot.cn/v1/")));
    EXPECT_EQ(QStringLiteral("kimi"), S::templateForBaseURL(QStringLiteral("/https://api.moonshot.cn/v1//")));
    EXPECT_EQ(QStringLiteral("custom"), S::templateForBaseURL(QStringLiteral("https://api.moonshot.cn")));
    EXPECT_EQ(QStringLiteral("custom"), S::templateForBaseURL(QStringLiteral("https://API.openai.com")));
    EXPECT_EQ(QStringLiteral("custom"), S::templateForBaseURL(QStringLiteral("http://api.openai.com")));
    // Empty, null and slash-only input all give "custom".
    EXPECT_EQ(QStringLiteral("custom"), S::templateForBaseURL(QStringLiteral("")));
    EXPECT_EQ(QStringLiteral("custom"), S::templateForBaseURL(QString()));
    EXPECT_EQ(QStringLiteral("custom"), S::templateForBaseURL(QStringLiteral("///")));
    EXPECT_EQ(QStringLiteral("ollama"), S::templateForBaseURL(QStringLiteral("http://localhost:11434")));
    EXPECT_EQ(QStringLiteral("zhipu"), S::templateForBaseURL(QStringLiteral("https://open.bigmodel.cn/api/paas/v4/")));

    // A null id gets a fixed name, and an unknown id is returned unchanged.
    EXPECT_EQ(QStringLiteral("Custom"), S::displayNameForProvider(QString()));
    EXPECT_EQ(QStringLiteral("mystery"), S::displayNameForProvider(QStringLiteral("mystery")));
    EXPECT_EQ(QStringLiteral("智谱"), S::displayNameForProvider(QStringLiteral("zhipu")));
    // displayNameForTemplate has its own table: "custom" is named differently here than a null
    // provider above.
    EXPECT_EQ(QStringLiteral("自定义"), S::displayNameForTemplate(QStringLiteral("custom")));

    // The returned list is ordered, and the order is part of the check. Format names match
    // case-sensitively, so "OPENAI" finds nothing.
    EXPECT_EQ(QStringList { QStringLiteral("ollama") }, S::templatesForFormat(QStringLiteral("ollama")));
    EXPECT_EQ((QStringList { "zhipu", "deepseek", "kimi", "openai", "custom" }), S::templatesForFormat(QStringLiteral("openai")));
    EXPECT_TRUE(S::templatesForFormat(QStringLiteral("OPENAI")).isEmpty());
    // A null template falls back to the "openai" format, while "anthropic" maps to itself.
    EXPECT_EQ(QStringLiteral("openai"), S::formatForTemplate(QString()));
    EXPECT_EQ(QStringLiteral("anthropic"), S::formatForTemplate(QStringLiteral("anthropic")));

    // The template and provider tables disagree for "custom". The template has an empty default
    // base URL, while the provider falls back to the global default URL.
    EXPECT_EQ(QStringLiteral(""), S::defaultBaseURLForTemplate(QStringLiteral("custom")));
    EXPECT_EQ(QStringLiteral("https://api.openai.com"), S::defaultBaseURLForProvider(QStringLiteral("custom")));
    EXPECT_EQ(QStringLiteral("https://api.deepseek.com"), S::defaultBaseURLForProvider(QStringLiteral("deepseek")));
    EXPECT_EQ(QStringLiteral("gpt-4o-mini"), S::defaultModelForProvider(QString()));
    EXPECT_EQ(QStringList { QStringLiteral("gpt-4o-mini") }, S::_defaultModelListForProvider(QStringLiteral("custom")));
    // A known provider with an unlisted second argument yields an empty list.
    EXPECT_TRUE(S::commonModelsForProvider(QStringLiteral("deepseek"), QStringLiteral("image")).isEmpty());
}

TEST(SettingsStore, CredentialSettingsLiveOnlyInTheCredentialStore)
{
    const QString key = QStringLiteral("sk-global-1234");
    const QString tavily = QStringLiteral("tvly-5678");
    sys::Error error;
    // saveSettings takes a partial map. Credential keys go to the keychain and the rest to
    // UserDefaults.
    ASSERT_TRUE(SettingsViewController::saveSettings({ { "apiKey", key }, { "tavilyAPIKey", tavily }, { "model", QStringLiteral("m") }, { "temperature", 0.5 } }, &error));
    EXPECT_EQ(key, sys::Keychain::string(QStringLiteral("apiKey")));
    EXPECT_EQ(tavily, sys::Keychain::string(QStringLiteral("tavilyAPIKey")));
    // The plain store holds no apiKey entry at all, not even an empty one.
    EXPECT_FALSE(defaults().contains(QStringLiteral("apiKey")));
    EXPECT_EQ(QStringLiteral("m"), defaults().string(QStringLiteral("model")));
    QVariantMap s = SettingsViewController::loadSettings();
    EXPECT_EQ(key, s.value("apiKey").toString());
    EXPECT_EQ(tavily, s.value("tavilyAPIKey").toString());
    // Searching the written plist bytes also catches a secret stored under any other key.
    expectNoSecretInPreferences({ key, tavily });

    // An emptied field removes the item.
    ASSERT_TRUE(SettingsViewController::setCredentialSetting(QStringLiteral("apiKey"), QStringLiteral("")));
    // The item is deleted, so the keychain read returns a null string rather than an empty one.
    EXPECT_TRUE(sys::Keychain::string(QStringLiteral("apiKey")).isNull());
    // Keys that are not credential settings are refused with false.
    EXPECT_FALSE(SettingsViewController::setCredentialSetting(QStringLiteral("model"), QStringLiteral("x")));
}

TEST(SettingsStore, LegacyPlainKeysMoveOnFirstRead)
{
    defaults().setString(QStringLiteral("apiKey"), QStringLiteral("sk-legacy"));
    defaults().setString(QStringLiteral("tavilyAPIKey"), QStringLiteral("tvly-legacy"));
    // This confirms the legacy secret really reached the plist file, so its absence after the read
    // proves the move.
    ASSERT_TRUE(preferencesFileBytes().contains("sk-legacy"));

    // The first read both returns the legacy values and moves them: the keychain gains them and
    // UserDefaults loses them.
    QVariantMap s = SettingsViewController::loadSettings();
    EXPECT_EQ(QStringLiteral("sk-legacy"), s.value("apiKey").toString());
    EXPECT_EQ(QStringLiteral("tvly-legacy"), s.value("tavilyAPIKey").toString());
    EXPECT_EQ(QStringLiteral("sk-legacy"), sys::Keychain::string(QStringLiteral("apiKey")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("apiKey")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("tavilyAPIKey")));
    expectNoSecretInPreferences({ QStringLiteral("sk-legacy"), QStringLiteral("tvly-legacy") });
    // The second read finds the key only in the keychain.
    EXPECT_EQ(QStringLiteral("sk-legacy"), SettingsViewController::loadSettings().value("apiKey").toString());

    // A stale plain copy beside a stored credential is dropped; the credential store wins.
    defaults().setString(QStringLiteral("apiKey"), QStringLiteral("sk-stale"));
    EXPECT_EQ(QStringLiteral("sk-legacy"), SettingsViewController::loadSettings().value("apiKey").toString());
    // The dropped stale copy is gone from the written file as well.
    expectNoSecretInPreferences({ QStringLiteral("sk-stale") });
}

TEST(SettingsStore, RefusedCredentialWriteIsReportedAndLosesNothing)
{
    // The old key is stored while writes still work, so there is something for the failed writes
    // to preserve.
    ASSERT_TRUE(SettingsViewController::setCredentialSetting(QStringLiteral("apiKey"), QStringLiteral("sk-old")));
    defaults().setString(QStringLiteral("tavilyAPIKey"), QStringLiteral("tvly-legacy"));
    {
        // The guard's destructor turns keychain writes back on at the closing brace.
        FailingCredentialStore failing;
        sys::Error error;
        // A refused write returns false and fills the error with a non-empty description.
        EXPECT_FALSE(SettingsViewController::setCredentialSetting(QStringLiteral("apiKey"), QStringLiteral("sk-new"), &error));
        EXPECT_FALSE(error.localizedDescription.isEmpty());
        // saveSettings reports the same failure. It does not fall back to plain storage, as the
        // later plist check shows.
        EXPECT_FALSE(SettingsViewController::saveSettings({ { "apiKey", QStringLiteral("sk-new") } }));
        // The legacy key cannot move yet: it is still read, and kept where it is rather than lost.
        EXPECT_EQ(QStringLiteral("tvly-legacy"), SettingsViewController::loadSettings().value("tavilyAPIKey").toString());
        EXPECT_EQ(QStringLiteral("tvly-legacy"), defaults().string(QStringLiteral("tavilyAPIKey")));
    }
    // Both failed writes left the earlier key untouched.
    EXPECT_EQ(QStringLiteral("sk-old"), SettingsViewController::loadSettings().value("apiKey").toString());
    EXPECT_FALSE(preferencesFileBytes().contains("sk-new"));
    // Once the store accepts writes again, the next read moves it.
    EXPECT_EQ(QStringLiteral("tvly-legacy"), SettingsViewController::loadSettings().value("tavilyAPIKey").toString());
    // The read above moved the tavily key, so neither secret remains in the file.
    expectNoSecretInPreferences({ QStringLiteral("tvly-legacy"), QStringLiteral("sk-old") });
}
