/*
 * Tests the stored character list, the system prompt built from the character and "my info"
 * settings, and the composer toggles, all of which live in user defaults. storeJSON writes raw
 * text under a key, defaults() reads and writes values directly, and preferencesFileBytes shows
 * what reached the preferences file. Expectations such as identity being on by default assume each
 * test starts with no stored values.
 */
#include "Controllers/CharacterManagementViewController.h"
#include "SettingsFixture.h"
#include "Views/ComposerView.h"
#include "sys/Device.h"

using namespace settingsTest;
using C = CharacterManagementViewController;

namespace {

// Builds a map with exactly the two keys that loadCharacters returns for each character.
QVariantMap character(const QString& name, const QString& prompt)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("prompt"), prompt } };
}

}

TEST(CharacterStore, ReadingKeepsOnlyWellFormedCharacters)
{
    // A is kept without its extra key. B has no prompt, the third has an empty name, and "x" is
    // not an object, so all three are dropped. D shows that an empty prompt is allowed.
    storeJSON("characterList", R"([{"name":"A","prompt":"a","extra":1},{"name":"B"},{"name":"","prompt":"c"},"x",{"name":"D","prompt":""}])");
    EXPECT_EQ((QVariantList { character("A", "a"), character("D", "") }), C::loadCharacters());

    // An empty string, an object instead of an array, truncated JSON and null each read as no
    // characters.
    for (const char* bad : { "", "{\"name\":\"A\",\"prompt\":\"a\"}", "[1,", "null" }) {
        storeJSON("characterList", bad);
        EXPECT_TRUE(C::loadCharacters().isEmpty()) << bad;
    }
    // A number stored instead of text also reads as empty.
    defaults().setObject(QStringLiteral("characterList"), qint64(3));
    EXPECT_TRUE(C::loadCharacters().isEmpty());
}

TEST(CharacterStore, SavingFiltersAndWritesCompactJSON)
{
    // The entry with an empty name, the bare 5 and the number prompt are all dropped. Non-ASCII
    // text is written as is, in JSON without spaces.
    C::saveCharacters({ character("猫", "喵。"), character("", "dropped"), QVariant(5), QVariantMap { { "name", "N" }, { "prompt", 3 } } });
    EXPECT_EQ(QStringLiteral(R"([{"name":"猫","prompt":"喵。"}])"), defaults().string(QStringLiteral("characterList")));
    // An empty list is stored as "[]" rather than removing the key.
    C::saveCharacters({});
    EXPECT_EQ(QStringLiteral("[]"), defaults().string(QStringLiteral("characterList")));
    EXPECT_TRUE(preferencesFileBytes().contains("characterList"));
}

TEST(CharacterStore, SwitchesAndActiveCharacter)
{
    EXPECT_TRUE(C::injectUserIdentity());
    EXPECT_FALSE(C::myInfoEnabled());
    EXPECT_EQ(QStringLiteral(""), C::activeCharacterName());
    EXPECT_FALSE(C::activeCharacterName().isNull());
    // A null name is stored as an empty string, and the key then exists.
    C::setActiveCharacterName(QString());
    EXPECT_TRUE(defaults().contains(QStringLiteral("activeCharacter")));
    EXPECT_EQ(QStringLiteral(""), defaults().string(QStringLiteral("activeCharacter")));

    // With two characters of the same name, the first one wins. The lookup is case-sensitive, so
    // "twin" finds nothing and gives an empty prompt.
    C::saveCharacters({ character("Twin", "first"), character("Twin", "second") });
    C::setActiveCharacterName(QStringLiteral("Twin"));
    EXPECT_EQ(QStringLiteral("first"), C::activeCharacterPrompt());
    C::setActiveCharacterName(QStringLiteral("twin"));
    EXPECT_EQ(QStringLiteral(""), C::activeCharacterPrompt());
}

TEST(CharacterStore, SystemPromptIsComposedInItsFixedOrder)
{
    const QString device = sys::Device::name().isEmpty() ? QStringLiteral("(unknown device)") : sys::Device::name();
    struct Case {
        const char* what;
        bool identity;
        bool myInfo;
        const char* name;
        const char* bio;
        const char* active;
        QVariantList characters;
        const char* base;
        QString expected;
    };
    const QVariantList cat { character("Cat", "Meow.") };
    // The order is the identity line, then the name and bio sentences, then the role line, then
    // the base. With identity on, Cat active and base "B", the result is "User identity:
    // <device>\nYou are playing the role of \"Cat\". Meow.\nB". The user texts end in ". \n" with
    // a space, and "%1 %@" passes through unchanged.
    const Case cases[] = {
        { "defaults, no character", true, false, "N", "D", "", {}, "B", "User identity: " + device + "\nB" },
        { "identity, role, base", true, false, "", "", "Cat", cat, "B", "User identity: " + device + "\nYou are playing the role of \"Cat\". Meow.\nB" },
        { "bio only", false, true, "", "D", "", {}, "B", "About the user: D. \nB" },
        { "name and bio", false, true, "N", "D", "", {}, "", "The user's name is N. About the user: D. \n" },
        { "my info on but empty", false, true, "", "", "", {}, "B", "B" },
        { "my info off hides texts", false, false, "N", "D", "", {}, "B", "B" },
        { "empty prompt adds no role", false, false, "", "", "Mute", { character("Mute", "") }, "B", "B" },
        { "unknown active name", false, false, "", "", "Dog", cat, "B", "B" },
        { "empty base ends after the role", false, false, "", "", "Cat", cat, "", "You are playing the role of \"Cat\". Meow.\n" },
        { "nothing at all", false, false, "", "", "", {}, "", "" },
        { "texts are not format strings", false, true, "%1 %@", "", "", {}, "%2", "The user's name is %1 %@. \n%2" },
    };
    // Every case sets all inputs, so nothing left over from the previous case affects it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        C::setInjectUserIdentity(c.identity);
        C::setMyInfoEnabled(c.myInfo);
        defaults().setString(QStringLiteral("myInfoName"), QString::fromUtf8(c.name));
        defaults().setString(QStringLiteral("myInfoBio"), QString::fromUtf8(c.bio));
        C::saveCharacters(c.characters);
        C::setActiveCharacterName(QString::fromUtf8(c.active));
        EXPECT_EQ(c.expected, C::effectiveSystemPromptWithBase(QString::fromUtf8(c.base)));
    }
}

TEST(ComposerToggles, DefaultsCountAndTheImageFeatureSwitch)
{
    EXPECT_TRUE(ComposerView::deepThinkingEnabled());
    EXPECT_TRUE(ComposerView::segmentedReasoningEnabled());
    EXPECT_FALSE(ComposerView::webSearchEnabled());
    EXPECT_FALSE(ComposerView::imageGenEnabled());
    // Deep thinking alone gives 1, so segmented reasoning, though on, is not counted.
    EXPECT_EQ(1, ComposerView::activeToggleCount());

    ComposerView::setWebSearchEnabled(true);
    ComposerView::setImageGenEnabled(true);
    ComposerView::setSegmentedReasoningEnabled(false);
    // Deep thinking, web search and image generation make 3; segmented reasoning stays out of the
    // count.
    EXPECT_EQ(3, ComposerView::activeToggleCount());
    EXPECT_TRUE(preferencesFileBytes().contains("composer.webSearch"));
    EXPECT_FALSE(ComposerView::segmentedReasoningEnabled());

    // The feature switched off hides the stored mode without erasing it.
    defaults().setBool(QStringLiteral("imageGenFeatureEnabled"), false);
    EXPECT_FALSE(ComposerView::imageGenEnabled());
    // With image generation hidden, only deep thinking and web search remain.
    EXPECT_EQ(2, ComposerView::activeToggleCount());
    // Turning the mode off while the feature is off leaves the stored "composer.imageGen" value
    // true.
    ComposerView::setImageGenEnabled(false);
    EXPECT_TRUE(defaults().boolValue(QStringLiteral("composer.imageGen")));
    // With the feature key absent, the feature counts as on again.
    defaults().removeObject(QStringLiteral("imageGenFeatureEnabled"));
    EXPECT_TRUE(ComposerView::imageGenEnabled());
    defaults().setBool(QStringLiteral("imageGenFeatureEnabled"), true);
    ComposerView::setDeepThinkingEnabled(false);
    // Web search and image generation make 2 once deep thinking is off.
    EXPECT_EQ(2, ComposerView::activeToggleCount());
}
