// The class side of ModelManagementViewController, part two: step-by-step registry changes, the active
// models, the flat model view and the relay provider. Every change reads the list, changes a copy and
// saves the whole list, so each one passes the normalisation of the save.
#include "Controllers/ModelManagementViewController.h"

#include "Controllers/SettingsViewController.h"
#include "Services/ClassLevelStore.h"
#include "sys/Error.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"

#include <functional>

using namespace ClassLevelStore;

namespace {

// Key of the identifier inside both a provider entry and a model item; every lookup below matches
// on it.
const QString kID = QStringLiteral("id");
const QString kModels = QStringLiteral("models");

// Linear search in saved order, so the first of several providers sharing an id wins; an element
// that is not a map, or whose id is not a string, never matches; -1 when nothing matches.
qsizetype indexOfProvider(const QVariantList& providers, const QString& providerID)
{
    for (qsizetype i = 0; i < providers.size(); ++i) {
        const QVariant id = providers.at(i).toMap().value(kID);
        if (isString(id) && id.toString() == providerID)
            return i;
    }
    return -1;
}

// Returns a copy, so a caller that changes the list must insert it back into the provider; a
// missing or non-list "models" value reads as an empty list.
QVariantList modelsOf(const QVariantMap& provider)
{
    QVariant models = provider.value(kModels);
    return isList(models) ? models.toList() : QVariantList();
}

// Same first-match rule as indexOfProvider, applied to one provider's model items; -1 when absent.
qsizetype indexOfModel(const QVariantList& models, const QString& modelID)
{
    for (qsizetype i = 0; i < models.size(); ++i) {
        const QVariant id = models.at(i).toMap().value(kID);
        if (isString(id) && id.toString() == modelID)
            return i;
    }
    return -1;
}

// Changes the provider with this id in a copy of the saved list, then saves the whole list when `change`
// asks for it. An unknown id changes nothing and counts as success.
bool changeProvider(const QString& providerID, sys::Error* error, const std::function<bool(QVariantMap&)>& change)
{
    // Fresh read on every change, so the saved list is the only state shared between calls.
    QVariantList providers = ModelManagementViewController::savedProviders();
    qsizetype index = indexOfProvider(providers, providerID);
    // Unknown id: nothing is saved, and no error is reported.
    if (index < 0)
        return true;
    QVariantMap provider = providers.at(index).toMap();
    // `change` returning false means nothing to write (for example a duplicate add), so the save
    // is skipped and the result is still success.
    if (!change(provider))
        return true;
    // toMap() gave a copy, so the changed map has to be written back into the list before saving.
    providers[index] = provider;
    return ModelManagementViewController::saveProviders(providers, error);
}

QString transitDisplayName()
{
    // Relay providers are recognised by comparing their displayName with this localized text
    // (removeAllTransitModels, sourceForModel), so entries saved under another localization will
    // not match.
    return sys::localized(QStringLiteral("中转自带"));
}

QString relayURL()
{
    // An empty stored value counts as unset and falls back to the built-in relay URL.
    QString stored = preferenceString(QString::fromLatin1(SettingsKeyTransitURL));
    return stored.isEmpty() ? QString::fromLatin1(SettingsBuiltInTransitURL) : stored;
}

// Removes the key when it names the model, synchronising after the removal.
void clearActiveKeyNaming(const char* key, const QString& modelID)
{
    auto& defaults = sys::UserDefaults::standard();
    QVariant stored = defaults.object(QString::fromLatin1(key));
    // Only a string value equal to the id is removed; synchronize runs only when something was
    // removed.
    if (isString(stored) && stored.toString() == modelID) {
        defaults.removeObject(QString::fromLatin1(key));
        defaults.synchronize();
    }
}

}

// Scans providers in saved order and returns the first entry whose models hold the id; an empty
// map means no provider has it or the id was empty.
QVariantMap ModelManagementViewController::providerEntryContainingModel(const QString& modelID)
{
    if (modelID.isEmpty())
        return {};
    for (const QVariant& provider : savedProviders()) {
        QVariantMap entry = provider.toMap();
        if (indexOfModel(modelsOf(entry), modelID) >= 0)
            return entry;
    }
    return {};
}

// Empty id is a no-op success; otherwise the change always asks for a save, even when the flag
// ends up matching a stored default.
bool ModelManagementViewController::toggleCollapsedForProviderID(const QString& providerID, sys::Error* error)
{
    if (providerID.isEmpty())
        return true;
    return changeProvider(providerID, error, [](QVariantMap& provider) {
        // The flag is stored back as a plain bool, whatever type it had before.
        provider.insert(QStringLiteral("collapsed"), !truthOf(provider.value(QStringLiteral("collapsed"))));
        return true;
    });
}

// Both ids are required; the model is looked up only inside that provider, not across the whole
// list.
bool ModelManagementViewController::toggleStarredForModel(const QString& modelID, const QString& providerID, sys::Error* error)
{
    if (modelID.isEmpty() || providerID.isEmpty())
        return true;
    return changeProvider(providerID, error, [&](QVariantMap& provider) {
        QVariantList models = modelsOf(provider);
        qsizetype modelIndex = indexOfModel(models, modelID);
        if (modelIndex >= 0) {
            QVariantMap model = models.at(modelIndex).toMap();
            model.insert(QStringLiteral("starred"), !truthOf(model.value(QStringLiteral("starred"))));
            models[modelIndex] = model;
            provider.insert(kModels, models);
        }
        // Returning true even when the model is absent still saves the unchanged list, which puts
        // it through the save's normalisation.
        return true;
    });
}

// Stores the id under the chat key, or under the image key when the model's kind is "image"; an id
// no provider holds still goes under the chat key.
void ModelManagementViewController::setActiveModel(const QString& modelID)
{
    if (modelID.isEmpty())
        return;
    const char* key = SettingsKeyModel;
    QVariantMap provider = providerEntryContainingModel(modelID);
    if (!provider.isEmpty()) {
        QVariantList models = modelsOf(provider);
        // The index cannot be -1 here: providerEntryContainingModel picked this provider because
        // indexOfModel found the id in the same models list.
        if (modelIsImageKind(models.at(indexOfModel(models, modelID))))
            key = SettingsKeyImageGenModel;
    }
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(QString::fromLatin1(key), modelID);
    defaults.synchronize();
}

// Adds a model to one named provider; any kind other than "image" is saved as "chat".
bool ModelManagementViewController::addModel(const QString& modelID, const QString& kind, const QString& providerID, sys::Error* error)
{
    if (modelID.isEmpty() || providerID.isEmpty())
        return true;
    return changeProvider(providerID, error, [&](QVariantMap& provider) {
        QVariantList models = modelsOf(provider);
        if (indexOfModel(models, modelID) >= 0)
            return false;
        models.append(QVariantMap {
            { kID, modelID },
            { QStringLiteral("starred"), false },
            { QStringLiteral("kind"), kind == QLatin1String("image") ? QStringLiteral("image") : QStringLiteral("chat") },
        });
        provider.insert(kModels, models);
        return true;
    });
}

// Adds an id to no chosen provider: when any provider already holds it nothing happens; otherwise
// a record built from the global settings goes through saveModelEntries, which files it under the
// provider matching its template, base URL and key.
bool ModelManagementViewController::addModel(const QString& modelID, sys::Error* error)
{
    if (modelID.isEmpty() || !providerEntryContainingModel(modelID).isEmpty())
        return true;
    QString templateID = preferenceString(QString::fromLatin1(SettingsKeyProvider));
    // Only an unset preference (null string) falls back to OpenAI; an empty stored string is kept
    // here and turned into OpenAI by saveModelEntries.
    if (templateID.isNull())
        templateID = QString::fromLatin1(ProviderIDOpenAI);
    QString baseURL = preferenceString(QString::fromLatin1(SettingsKeyBaseURL));
    if (baseURL.isEmpty())
        baseURL = SettingsViewController::defaultBaseURLForProvider(templateID);
    QString apiKey = SettingsViewController::loadSettings().value(QStringLiteral("apiKey")).toString();
    QVariantMap record {
        { kID, modelID },
        { QStringLiteral("provider"), templateID },
        { QStringLiteral("baseURL"), baseURL },
        { QStringLiteral("apiKey"), apiKey },
        { QStringLiteral("kind"), QStringLiteral("chat") },
        { QStringLiteral("source"), QStringLiteral("user") },
    };
    return saveModelEntries({ record }, error);
}

// Removes the model from one provider, then clears any active-model key naming it.
bool ModelManagementViewController::removeModel(const QString& modelID, const QString& providerID, sys::Error* error)
{
    if (modelID.isEmpty() || providerID.isEmpty())
        return true;
    // Checked before changing anything because changeProvider treats an unknown provider as
    // success, and the active keys below would then be cleared for a model never removed.
    if (indexOfProvider(savedProviders(), providerID) < 0)
        return true;
    bool saved = changeProvider(providerID, error, [&](QVariantMap& provider) {
        QVariantList models = modelsOf(provider);
        qsizetype modelIndex = indexOfModel(models, modelID);
        if (modelIndex >= 0) {
            models.removeAt(modelIndex);
            provider.insert(kModels, models);
        }
        return true;
    });
    // On a failed save the active keys stay as they were.
    if (!saved)
        return false;
    // The default keys follow the model even when another provider still holds the same id.
    clearActiveKeyNaming(SettingsKeyModel, modelID);
    clearActiveKeyNaming(SettingsKeyImageGenModel, modelID);
    return true;
}

// Resolves the provider as the first one holding the id, so copies under later providers remain.
bool ModelManagementViewController::removeModel(const QString& modelID, sys::Error* error)
{
    if (modelID.isEmpty())
        return true;
    QVariantMap provider = providerEntryContainingModel(modelID);
    if (provider.isEmpty())
        return true;
    return removeModel(modelID, provider.value(kID).toString(), error);
}

// Upserts: the entry's own id is overwritten with providerID, the first provider with that id is
// replaced in place, otherwise the entry goes to the end.
bool ModelManagementViewController::replaceProviderWithID(const QString& providerID, const QVariantMap& entry, sys::Error* error)
{
    if (providerID.isEmpty())
        return true;
    QVariantMap copy = entry;
    copy.insert(kID, providerID);
    QVariantList providers = savedProviders();
    qsizetype index = indexOfProvider(providers, providerID);
    if (index >= 0)
        providers[index] = copy;
    else
        providers.append(copy);
    return saveProviders(providers, error);
}

// Drops every provider with this id, duplicates included, and saves even when none matched so the
// list is still normalised.
bool ModelManagementViewController::removeProviderWithID(const QString& providerID, sys::Error* error)
{
    if (providerID.isEmpty())
        return true;
    QVariantList kept;
    QVariantList removed;
    for (const QVariant& provider : savedProviders()) {
        const QVariant id = provider.toMap().value(kID);
        if (isString(id) && id.toString() == providerID)
            removed.append(provider);
        else
            kept.append(provider);
    }
    if (!saveProviders(kept, error))
        return false;
    // Nothing was removed, so no active key can name a removed model.
    if (removed.isEmpty())
        return true;
    auto& defaults = sys::UserDefaults::standard();
    const QString modelKey = QString::fromLatin1(SettingsKeyModel);
    const QString imageKey = QString::fromLatin1(SettingsKeyImageGenModel);
    // Both active ids are read once before the loop; removing a key twice is harmless, and one
    // synchronize follows all removals.
    const QVariant activeChat = defaults.object(modelKey);
    const QVariant activeImage = defaults.object(imageKey);
    for (const QVariant& provider : removed) {
        for (const QVariant& model : modelsOf(provider.toMap())) {
            const QVariant id = model.toMap().value(kID);
            if (!isString(id))
                continue;
            if (isString(activeChat) && activeChat.toString() == id.toString())
                defaults.removeObject(modelKey);
            if (isString(activeImage) && activeImage.toString() == id.toString())
                defaults.removeObject(imageKey);
        }
    }
    defaults.synchronize();
    return true;
}

// Flattens providers into one entry per model, in provider order, copying the provider's template,
// base URL and key onto each entry and the provider's id as "providerUUID"; when no provider
// yields an entry, it seeds and saves a provider with the default models.
QVariantList ModelManagementViewController::savedModelEntries()
{
    QVariantList providers = savedProviders();
    QVariantList entries;
    for (const QVariant& element : providers) {
        QVariantMap provider = element.toMap();
        QVariant templateID = provider.value(QStringLiteral("template"));
        QVariant baseURL = provider.value(QStringLiteral("baseURL"));
        QVariant apiKey = provider.value(QStringLiteral("apiKey"));
        QVariant providerUUID = provider.value(kID);
        for (const QVariant& item : modelsOf(provider)) {
            QVariantMap model = item.toMap();
            QVariant id = model.value(kID);
            // Models without a non-empty string id are left out of the flat view, although they
            // stay saved.
            if (!isNonEmptyString(id))
                continue;
            QVariantMap entry {
                { kID, id.toString() },
                { QStringLiteral("provider"), isNonEmptyString(templateID) ? templateID.toString() : QString::fromLatin1(ProviderIDOpenAI) },
                { QStringLiteral("providerUUID"), isString(providerUUID) ? providerUUID.toString() : QStringLiteral("") },
                { QStringLiteral("starred"), truthOf(model.value(QStringLiteral("starred"))) },
                { QStringLiteral("source"), QStringLiteral("user") },
            };
            if (isNonEmptyString(baseURL))
                entry.insert(QStringLiteral("baseURL"), baseURL.toString());
            if (isNonEmptyString(apiKey))
                entry.insert(QStringLiteral("apiKey"), apiKey.toString());
            if (isNonEmptyString(model.value(QStringLiteral("kind"))))
                entry.insert(QStringLiteral("kind"), model.value(QStringLiteral("kind")).toString());
            if (isNonEmptyString(model.value(QStringLiteral("displayName"))))
                entry.insert(QStringLiteral("displayName"), model.value(QStringLiteral("displayName")).toString());
            entries.append(entry);
        }
    }
    // Any model found means no seeding, so seeding happens only while every provider is empty or
    // none exists.
    if (!entries.isEmpty())
        return entries;

    // No provider holds a model: seed one from the global provider setting, beside any stored providers.
    QString templateID = preferenceString(QString::fromLatin1(SettingsKeyProvider));
    if (templateID.isNull())
        templateID = QString::fromLatin1(ProviderIDOpenAI);
    // The seeded provider's base URL comes from the template default only, not from the stored
    // base URL preference used by addModel.
    QString baseURL = SettingsViewController::defaultBaseURLForProvider(templateID);
    // The same UUID goes into each returned entry and into the new provider's id, so the entries
    // point at the provider being saved.
    QString providerUUID = newProviderUUID();
    QVariantList items;
    for (const QString& id : SettingsViewController::_defaultModelListForProvider(templateID)) {
        items.append(QVariantMap { { kID, id }, { QStringLiteral("starred"), false }, { QStringLiteral("kind"), QStringLiteral("chat") } });
        QVariantMap entry { { kID, id }, { QStringLiteral("provider"), templateID }, { QStringLiteral("providerUUID"), providerUUID }, { QStringLiteral("source"), QStringLiteral("user") } };
        if (!baseURL.isEmpty())
            entry.insert(QStringLiteral("baseURL"), baseURL);
        entries.append(entry);
    }
    // Appended beside the existing, model-less providers rather than replacing them.
    providers.append(QVariantMap {
        { kID, providerUUID },
        { QStringLiteral("format"), SettingsViewController::formatForTemplate(templateID) },
        { QStringLiteral("template"), templateID },
        { QStringLiteral("displayName"), SettingsViewController::displayNameForTemplate(templateID) },
        { QStringLiteral("baseURL"), baseURL },
        { QStringLiteral("apiKey"), QStringLiteral("") },
        { QStringLiteral("collapsed"), false },
        { kModels, items },
    });
    sys::Error error;
    // A failed save is only logged; the caller still gets the seeded entries, and the next call
    // would seed again since nothing was stored.
    if (!saveProviders(providers, &error))
        logWarning(QStringLiteral("ModelMgmt seeded provider could not be saved: %1").arg(error.localizedDescription));
    return entries;
}

// Ids in flat-view order; an id held by two providers appears twice.
QStringList ModelManagementViewController::savedModelList()
{
    QStringList ids;
    for (const QVariant& entry : savedModelEntries())
        ids.append(entry.toMap().value(kID).toString());
    return ids;
}

// Merges flat entries into the saved providers: each entry goes to the first provider whose
// template, base URL and key match exactly, or to a new provider built for that triple, and the
// whole list is saved once at the end.
bool ModelManagementViewController::saveModelEntries(const QVariantList& entries, sys::Error* error)
{
    QVariantList providers = savedProviders();
    for (const QVariant& element : entries) {
        QVariantMap record = element.toMap();
        QVariant id = record.value(kID);
        // A non-map element gives an empty record, so either test alone rejects it; such entries
        // are skipped rather than failing the save.
        if (!isMap(element) || !isNonEmptyString(id))
            continue;
        QVariant provider = record.value(QStringLiteral("provider"));
        QString templateID = isNonEmptyString(provider) ? provider.toString() : QString::fromLatin1(ProviderIDOpenAI);
        // Missing or non-string base URL and key become empty strings, so they match providers
        // that store empty strings, not ones lacking the keys.
        QString baseURL = isString(record.value(QStringLiteral("baseURL"))) ? record.value(QStringLiteral("baseURL")).toString() : QStringLiteral("");
        QString apiKey = isString(record.value(QStringLiteral("apiKey"))) ? record.value(QStringLiteral("apiKey")).toString() : QStringLiteral("");
        QVariant kind = record.value(QStringLiteral("kind"));
        bool starred = truthOf(record.value(QStringLiteral("starred")));

        qsizetype target = -1;
        for (qsizetype i = 0; i < providers.size(); ++i) {
            QVariantMap candidate = providers.at(i).toMap();
            // Example: entries {id "a", provider "x"} and {id "b", provider "x"} with no base URL
            // or key: the first creates a provider (template "x", "" URL, "" key), and the second
            // matches it here because `providers` already holds it.
            if (stringOf(candidate.value(QStringLiteral("template"))) == templateID
                && isString(candidate.value(QStringLiteral("baseURL"))) && candidate.value(QStringLiteral("baseURL")).toString() == baseURL
                && isString(candidate.value(QStringLiteral("apiKey"))) && candidate.value(QStringLiteral("apiKey")).toString() == apiKey) {
                target = i;
                break;
            }
        }
        if (target < 0) {
            providers.append(QVariantMap {
                { kID, newProviderUUID() },
                { QStringLiteral("format"), SettingsViewController::formatForTemplate(templateID) },
                { QStringLiteral("template"), templateID },
                { QStringLiteral("displayName"), SettingsViewController::displayNameForTemplate(templateID) },
                { QStringLiteral("baseURL"), baseURL },
                { QStringLiteral("apiKey"), apiKey },
                { QStringLiteral("collapsed"), false },
                { kModels, QVariantList() },
            });
            // The new provider is the last element, and later entries in the same call can match
            // it.
            target = providers.size() - 1;
        }
        QVariantMap targetProvider = providers.at(target).toMap();
        QVariantList models = modelsOf(targetProvider);
        // An id already in the target provider is skipped (first one wins); the same id may still
        // be added under another provider.
        if (indexOfModel(models, id.toString()) >= 0)
            continue;
        QVariantMap item {
            { kID, id.toString() },
            { QStringLiteral("starred"), starred },
            { QStringLiteral("kind"), isNonEmptyString(kind) ? kind.toString() : QStringLiteral("chat") },
        };
        if (isNonEmptyString(record.value(QStringLiteral("displayName"))))
            item.insert(QStringLiteral("displayName"), record.value(QStringLiteral("displayName")).toString());
        models.append(item);
        targetProvider.insert(kModels, models);
        providers[target] = targetProvider;
    }
    // Saves even when every entry was skipped, so the list is still normalised.
    return saveProviders(providers, error);
}

// Turns bare ids into records with no provider, base URL or key, so all of them land under an
// OpenAI provider with empty URL and key.
bool ModelManagementViewController::saveModelList(const QVariantList& modelIDs, sys::Error* error)
{
    QVariantList records;
    for (const QVariant& id : modelIDs) {
        if (isNonEmptyString(id))
            records.append(QVariantMap { { kID, id.toString() }, { QStringLiteral("source"), QStringLiteral("user") } });
    }
    return saveModelEntries(records, error);
}

bool ModelManagementViewController::addModelEntry(const QVariant& entry, sys::Error* error)
{
    // An invalid entry is ignored with success and no save.
    if (!isMap(entry) || !isNonEmptyString(entry.toMap().value(kID)))
        return true;
    return saveModelEntries({ entry }, error);
}

// Only a string kind equal to "image" counts; anything else, or a missing kind, is chat.
bool ModelManagementViewController::modelIsImageKind(const QVariant& item)
{
    if (!isMap(item))
        return false;
    QVariant kind = item.toMap().value(QStringLiteral("kind"));
    return isString(kind) && kind.toString() == QLatin1String("image");
}

// Flat entries carry the model's kind copied over, so the same rule applies to them.
bool ModelManagementViewController::entryIsImageKind(const QVariant& entry)
{
    return modelIsImageKind(entry);
}

// Adds ids to the relay provider for the current relay URL (custom template with that base URL),
// creating it with an empty key and the localized relay name when none exists.
bool ModelManagementViewController::addTransitModels(const QVariantList& modelIDs, sys::Error* error)
{
    if (modelIDs.isEmpty())
        return true;
    const QString relay = relayURL();
    QVariantList providers = savedProviders();
    qsizetype target = -1;
    for (qsizetype i = 0; i < providers.size(); ++i) {
        QVariantMap provider = providers.at(i).toMap();
        if (stringOf(provider.value(QStringLiteral("template"))) == QLatin1String(ProviderTemplateCustom)
            && isString(provider.value(QStringLiteral("baseURL"))) && provider.value(QStringLiteral("baseURL")).toString() == relay) {
            target = i;
            break;
        }
    }
    if (target < 0) {
        providers.append(QVariantMap {
            { kID, newProviderUUID() },
            { QStringLiteral("format"), QString::fromLatin1(ProviderFormatOpenAI) },
            { QStringLiteral("template"), QString::fromLatin1(ProviderTemplateCustom) },
            { QStringLiteral("displayName"), transitDisplayName() },
            { QStringLiteral("baseURL"), relay },
            { QStringLiteral("apiKey"), QStringLiteral("") },
            { QStringLiteral("collapsed"), false },
            { kModels, QVariantList() },
        });
        target = providers.size() - 1;
    }
    QVariantMap provider = providers.at(target).toMap();
    QVariantList models = modelsOf(provider);
    for (const QVariant& id : modelIDs) {
        // `models` grows during the loop, so an id repeated in modelIDs is added only once.
        if (!isNonEmptyString(id) || indexOfModel(models, id.toString()) >= 0)
            continue;
        models.append(QVariantMap { { kID, id.toString() }, { QStringLiteral("starred"), false }, { QStringLiteral("kind"), QStringLiteral("chat") } });
    }
    // Saved even when nothing new was added.
    provider.insert(kModels, models);
    providers[target] = provider;
    return saveProviders(providers, error);
}

// Drops relay providers, recognised by custom template plus the localized relay name; when a relay
// URL is stored, only those whose base URL equals it go, and when none is stored every such
// provider goes.
bool ModelManagementViewController::removeAllTransitModels(sys::Error* error)
{
    auto& defaults = sys::UserDefaults::standard();
    const QString transitKey = QString::fromLatin1(SettingsKeyTransitURL);
    // Presence is tested separately because an absent key and a stored value can give different
    // answers for which providers to keep.
    const bool relayStored = defaults.contains(transitKey);
    const QString storedRelay = preferenceString(transitKey);
    QVariantList kept;
    qsizetype removedModels = 0;
    for (const QVariant& element : savedProviders()) {
        QVariantMap provider = element.toMap();
        bool relayProvider = stringOf(provider.value(QStringLiteral("template"))) == QLatin1String(ProviderTemplateCustom)
            && stringOf(provider.value(QStringLiteral("displayName"))) == transitDisplayName();
        // Example: stored relay "u1" keeps a relay provider with base URL "u2" but drops one with
        // "u1".
        bool otherRelay = relayStored && storedRelay != stringOf(provider.value(QStringLiteral("baseURL")));
        if (relayProvider && !otherRelay) {
            removedModels += modelsOf(provider).size();
            continue;
        }
        kept.append(element);
    }
    if (!saveProviders(kept, error))
        return false;
    // The count is logged only after a successful save.
    logInfo(QStringLiteral("ModelMgmt removeAllTransitModels - %1 models removed").arg(removedModels));
    return true;
}

// "transit" only when the first provider holding the id carries the localized relay name; an
// unknown or empty id is "user".
QString ModelManagementViewController::sourceForModel(const QString& modelID)
{
    if (modelID.isEmpty())
        return QStringLiteral("user");
    QVariantMap provider = providerEntryContainingModel(modelID);
    if (!provider.isEmpty() && stringOf(provider.value(QStringLiteral("displayName"))) == transitDisplayName())
        return QStringLiteral("transit");
    return QStringLiteral("user");
}
