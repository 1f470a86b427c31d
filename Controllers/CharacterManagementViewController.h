#pragma once

#include <QString>
#include <QVariantList>

// Preference keys of the characters and the facts about the user.
inline constexpr const char* SettingsKeyCharacterList = "characterList";
inline constexpr const char* SettingsKeyActiveCharacter = "activeCharacter";
inline constexpr const char* SettingsKeyInjectUserIdentity = "injectUserIdentity";
inline constexpr const char* SettingsKeyMyInfoEnabled = "myInfoEnabled";
inline constexpr const char* SettingsKeyMyInfoName = "myInfoName";
inline constexpr const char* SettingsKeyMyInfoBio = "myInfoBio";

class CharacterManagementViewController final {
public:
    // ---- Class-level character store and system-prompt composition (Services/CharacterStore.cpp) -----
    // Main thread. No state: every call reads the preference store; every write synchronises it.

    // The characters (maps with exactly "name", a non-empty string, and "prompt", a string), in stored
    // order; malformed elements are skipped and unreadable text reads as no characters.
    static QVariantList loadCharacters();
    // Keeps what loadCharacters would keep and stores it as compact JSON text.
    static void saveCharacters(const QVariantList& characters);
    static QString activeCharacterName();
    // A null name is stored as "".
    static void setActiveCharacterName(const QString& name);
    static QString activeCharacterPrompt();
    static bool injectUserIdentity();
    static void setInjectUserIdentity(bool inject);
    static bool myInfoEnabled();
    static void setMyInfoEnabled(bool enabled);
    static QString myInfoName();
    static QString myInfoBio();
    // Identity line, facts about the user, the active character's role, then the base prompt.
    static QString effectiveSystemPromptWithBase(const QString& basePrompt);
    // ---- End of the class-level store ------------------------------------------------------------------
};
