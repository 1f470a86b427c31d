// The class side of CharacterManagementViewController: characters, the user's facts and the system prompt.
#include "Controllers/CharacterManagementViewController.h"

#include "Services/ClassLevelStore.h"
#include "sys/Device.h"
#include "sys/UserDefaults.h"

#include <QVariantMap>

using namespace ClassLevelStore;

namespace {

// Keeps only maps whose name is a non-empty string and whose prompt is a string, which may be
// empty. Each kept entry is rebuilt with just those two keys, so any other field is dropped.
// Duplicate names are all kept.
QVariantList keptCharacters(const QVariantList& elements)
{
    QVariantList kept;
    for (const QVariant& element : elements) {
        if (!isMap(element))
            continue;
        QVariantMap map = element.toMap();
        QVariant name = map.value(QStringLiteral("name"));
        QVariant prompt = map.value(QStringLiteral("prompt"));
        if (!isNonEmptyString(name) || !isString(prompt))
            continue;
        kept.append(QVariantMap { { QStringLiteral("name"), name.toString() }, { QStringLiteral("prompt"), prompt.toString() } });
    }
    return kept;
}

QString storedText(const char* name)
{
    QVariant value = sys::UserDefaults::standard().object(sys::defaultsKey(name));
    // Absent or non-string values read as an empty, not a null, string.
    return isString(value) ? value.toString() : QStringLiteral("");
}

bool storedBool(const char* name, bool absentValue)
{
    auto& defaults = sys::UserDefaults::standard();
    // The fallback applies only when the key is missing; a stored value of any kind is read
    // through boolValue.
    return defaults.contains(sys::defaultsKey(name)) ? defaults.boolValue(sys::defaultsKey(name)) : absentValue;
}

// Every write is synchronized at once, so a setter's value is on disk before it returns.
void storeAndSynchronize(const char* name, const QVariant& value)
{
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(sys::defaultsKey(name), value);
    defaults.synchronize();
}

}

QVariantList CharacterManagementViewController::loadCharacters()
{
    auto parsed = parseJSONArray(sys::UserDefaults::standard().string(sys::defaultsKey(SettingsKeyCharacterList)));
    // Missing or unparsable JSON gives an empty list. Loading applies the same filter as saving,
    // so entries edited by hand outside the app are screened too.
    return parsed ? keptCharacters(*parsed) : QVariantList();
}

void CharacterManagementViewController::saveCharacters(const QVariantList& characters)
{
    storeAndSynchronize(SettingsKeyCharacterList, compactJSON(keptCharacters(characters)));
}

QString CharacterManagementViewController::activeCharacterName()
{
    return storedText(SettingsKeyActiveCharacter);
}

void CharacterManagementViewController::setActiveCharacterName(const QString& name)
{
    // A null name is stored as "", so the getter reads a string back.
    storeAndSynchronize(SettingsKeyActiveCharacter, name.isNull() ? QStringLiteral("") : name);
}

QString CharacterManagementViewController::activeCharacterPrompt()
{
    QString name = activeCharacterName();
    if (name.isEmpty())
        return QStringLiteral("");
    // When names repeat, the first match wins. A missing name, or one that matches no character,
    // gives "".
    for (const QVariant& character : loadCharacters()) {
        QVariantMap map = character.toMap();
        if (map.value(QStringLiteral("name")).toString() == name)
            return map.value(QStringLiteral("prompt")).toString();
    }
    return QStringLiteral("");
}

bool CharacterManagementViewController::injectUserIdentity()
{
    // Identity injection is on when nothing is stored; the user-facts block below is off.
    return storedBool(SettingsKeyInjectUserIdentity, true);
}

void CharacterManagementViewController::setInjectUserIdentity(bool inject)
{
    storeAndSynchronize(SettingsKeyInjectUserIdentity, inject);
}

bool CharacterManagementViewController::myInfoEnabled()
{
    return storedBool(SettingsKeyMyInfoEnabled, false);
}

void CharacterManagementViewController::setMyInfoEnabled(bool enabled)
{
    storeAndSynchronize(SettingsKeyMyInfoEnabled, enabled);
}

QString CharacterManagementViewController::myInfoName()
{
    return storedText(SettingsKeyMyInfoName);
}

QString CharacterManagementViewController::myInfoBio()
{
    return storedText(SettingsKeyMyInfoBio);
}

QString CharacterManagementViewController::effectiveSystemPromptWithBase(const QString& basePrompt)
{
    // Plain concatenation: the inserted texts are the user's own and must not be read as format
    // directives (a name holding "%1" stays "%1").
    QString prompt;
    // The parts come in a fixed order: identity line, user facts, character role, base prompt.
    // E.g. with identity off, name "Ann", no bio, character "Bot" with prompt "Be brief" and base
    // "X", the result is "The user's name is Ann. \nYou are playing the role of \"Bot\". Be
    // brief\nX".
    if (injectUserIdentity()) {
        QString device = sys::Device::name();
        if (device.isEmpty())
            device = QStringLiteral("(unknown device)");
        prompt += QStringLiteral("User identity: ") + device + QStringLiteral("\n");
    }
    if (myInfoEnabled()) {
        QString name = myInfoName();
        QString bio = myInfoBio();
        if (!name.isEmpty())
            prompt += QStringLiteral("The user's name is ") + name + QStringLiteral(". ");
        if (!bio.isEmpty())
            prompt += QStringLiteral("About the user: ") + bio + QStringLiteral(". ");
        if (!name.isEmpty() || !bio.isEmpty())
            prompt += QStringLiteral("\n");
    }
    QString characterPrompt = activeCharacterPrompt();
    // activeCharacterPrompt gives text only for a non-empty active name, so the role sentence is
    // always added here.
    if (!characterPrompt.isEmpty()) {
        QString name = activeCharacterName();
        if (!name.isEmpty())
            prompt += QStringLiteral("You are playing the role of \"") + name + QStringLiteral("\". ");
        prompt += characterPrompt + QStringLiteral("\n");
    }
    if (!basePrompt.isEmpty())
        prompt += basePrompt;
    return prompt;
}
