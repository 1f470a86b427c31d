// The class side of ModelManagementViewController, part one: the stored provider list, its
// normalisation, the credentials kept apart from it, and the migration from the older flat list.
#include "Controllers/ModelManagementViewController.h"

#include "Controllers/SettingsViewController.h"
#include "Services/ClassLevelStore.h"
#include "sys/Error.h"
#include "sys/Keychain.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"

#include <QSet>

using namespace ClassLevelStore;

namespace {

// The keys of a provider that hold secrets typed by the user.
const QStringList& credentialFields()
{
    // withoutCredentials, filledWithCredentials and saveProviders all walk this list, so each
    // field named here is blanked in the stored text and kept in the credential store under its
    // own item.
    static const QStringList fields { QStringLiteral("apiKey"), QStringLiteral("autonomousSearchKey"), QStringLiteral("autonomousFetchKey") };
    return fields;
}

// saveProviders tells provider items apart from every other credential-store item by this prefix,
// through providerIDOfItem.
const QString kItemPrefix = QStringLiteral("provider/");

// "provider/<escaped id>/<field>": the id is escaped, so it can never reach past its own slash, and
// no provider item can be named like a settings item.
QString credentialItemName(const QString& providerID, const QString& field)
{
    return kItemPrefix + sys::Keychain::escapedComponent(providerID) + QLatin1Char('/') + field;
}

// Inverse of credentialItemName: it takes the text between the prefix and the first slash after
// it, so for a name built from (id, "apiKey") it gives back id. A name without the prefix, or with
// nothing after it but the id, yields a null string, which saveProviders reads as "not a provider
// item".
QString providerIDOfItem(const QString& name)
{
    if (!name.startsWith(kItemPrefix))
        return {};
    QString rest = name.mid(kItemPrefix.size());
    qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return sys::Keychain::unescapedComponent(rest.left(slash));
}

QString providerListKey()
{
    return QString::fromLatin1(SettingsKeyProviderList);
}

// Forces the given id onto the model and coerces starred to a plain bool, so any non-number,
// non-bool value becomes false. kind defaults to "chat". A displayName that is empty or not text
// is dropped rather than kept blank.
QVariantMap normalizedModel(QVariantMap item, const QString& id)
{
    item.insert(QStringLiteral("id"), id);
    QVariant starred = item.value(QStringLiteral("starred"));
    item.insert(QStringLiteral("starred"), isNumberOrBool(starred) ? truthOf(starred) : false);
    if (!isNonEmptyString(item.value(QStringLiteral("kind"))))
        item.insert(QStringLiteral("kind"), QStringLiteral("chat"));
    if (!isNonEmptyString(item.value(QStringLiteral("displayName"))))
        item.remove(QStringLiteral("displayName"));
    return item;
}

// Every stored list passes through here before it is written. Non-map entries are dropped,
// defaults are filled in, and provider and model ids are made unique.
QVariantList normalizedProviders(const QVariantList& providers)
{
    QSet<QString> seenProviders;
    QVariantList output;
    for (const QVariant& element : providers) {
        if (!isMap(element))
            continue;
        QVariantMap entry = element.toMap();
        QVariant idValue = entry.value(QStringLiteral("id"));
        // A provider without a usable id gets a fresh one, so the same unnormalised entry saved
        // twice ends up with two different ids.
        QString id = isNonEmptyString(idValue) ? idValue.toString() : ModelManagementViewController::newProviderUUID();
        // When two entries share an id, only the first is kept, credentials included; later ones
        // are dropped whole.
        if (seenProviders.contains(id))
            continue;
        seenProviders.insert(id);
        entry.insert(QStringLiteral("id"), id);
        if (!isNonEmptyString(entry.value(QStringLiteral("format"))))
            entry.insert(QStringLiteral("format"), QString::fromLatin1(ProviderFormatOpenAI));
        if (!isNonEmptyString(entry.value(QStringLiteral("template"))))
            entry.insert(QStringLiteral("template"), QString::fromLatin1(ProviderTemplateCustom));
        // This must follow the template default above: an entry with neither template nor
        // displayName gets the name of the custom template.
        if (!isNonEmptyString(entry.value(QStringLiteral("displayName"))))
            entry.insert(QStringLiteral("displayName"), SettingsViewController::displayNameForTemplate(entry.value(QStringLiteral("template")).toString()));
        if (!isString(entry.value(QStringLiteral("baseURL"))))
            entry.insert(QStringLiteral("baseURL"), QStringLiteral(""));
        // Only apiKey is defaulted to ""; a missing search or fetch key stays absent, and
        // withoutCredentials leaves absent fields alone.
        if (!isString(entry.value(QStringLiteral("apiKey"))))
            entry.insert(QStringLiteral("apiKey"), QStringLiteral(""));
        QVariant collapsed = entry.value(QStringLiteral("collapsed"));
        entry.insert(QStringLiteral("collapsed"), isNumberOrBool(collapsed) ? truthOf(collapsed) : false);

        QVariantList models;
        QVariant storedModels = entry.value(QStringLiteral("models"));
        // A models value that is not a list becomes an empty list.
        if (isList(storedModels)) {
            QSet<QString> seenModels;
            for (const QVariant& item : storedModels.toList()) {
                if (!isMap(item))
                    continue;
                QVariantMap model = item.toMap();
                QVariant modelID = model.value(QStringLiteral("id"));
                // seenModels is rebuilt for each provider, so the same model id may sit under two
                // providers but only once within one.
                if (!isNonEmptyString(modelID) || seenModels.contains(modelID.toString()))
                    continue;
                seenModels.insert(modelID.toString());
                models.append(normalizedModel(model, modelID.toString()));
            }
        }
        entry.insert(QStringLiteral("models"), models);
        output.append(entry);
    }
    return output;
}

// The list as it is written into the preference store: every credential that is text is blanked, so
// the text keeps the shape of each record but never a secret.
QVariantList withoutCredentials(const QVariantList& providers)
{
    // Elements that are not maps pass through unchanged. Credential fields that are absent or not
    // text are left as they are.
    QVariantList stripped;
    for (const QVariant& element : providers) {
        if (!isMap(element)) {
            stripped.append(element);
            continue;
        }
        QVariantMap entry = element.toMap();
        for (const QString& field : credentialFields()) {
            if (isString(entry.value(field)))
                entry.insert(field, QStringLiteral(""));
        }
        stripped.append(entry);
    }
    return stripped;
}

// Code 1 marks a failed write; saveProviders uses code 2 for a list that could not be encoded.
sys::Error preferenceWriteError()
{
    return sys::Error(QStringLiteral("VelmoraPreferences"), 1, QStringLiteral("The preference file could not be written."));
}

// Stores the text and synchronises; on failure the previous value is put back in memory.
bool storeProviderText(const QString& text, sys::Error* error)
{
    auto& defaults = sys::UserDefaults::standard();
    // Whatever the store held before, of any type, is kept so that a failed synchronize can put
    // exactly that value back.
    QVariant previous = defaults.object(providerListKey());
    defaults.setString(providerListKey(), text);
    if (defaults.synchronize())
        return true;
    defaults.setObject(providerListKey(), previous);
    if (error)
        *error = preferenceWriteError();
    return false;
}

// Reads the list with its credentials filled in. Keys still held inside the text move into the
// credential store, and the text is rewritten without them once they are safely there.
QVariantList filledWithCredentials(const QVariantList& stored)
{
    // First pass. An empty text credential means "look it up"; a non-empty one means the text
    // still holds a secret, which is scheduled to move. Only the first record with a given id is
    // considered.
    QStringList lookups;
    QList<sys::Keychain::Change> moves;
    QSet<QString> seen;
    for (const QVariant& element : stored) {
        if (!isMap(element))
            continue;
        QVariantMap entry = element.toMap();
        QVariant id = entry.value(QStringLiteral("id"));
        if (!isNonEmptyString(id) || seen.contains(id.toString()))
            continue;
        seen.insert(id.toString());
        for (const QString& field : credentialFields()) {
            QVariant value = entry.value(field);
            if (!isString(value))
                continue;
            QString name = credentialItemName(id.toString(), field);
            if (value.toString().isEmpty())
                lookups.append(name);
            else
                moves.append({ name, value.toString() });
        }
    }

    // All lookups are read in one batch. A name with no item is simply absent from the hash, so
    // its field stays "".
    QHash<QString, QString> values = sys::Keychain::strings(lookups);
    QVariantList filled;
    for (const QVariant& element : stored) {
        if (!isMap(element)) {
            filled.append(element);
            continue;
        }
        QVariantMap entry = element.toMap();
        QVariant id = entry.value(QStringLiteral("id"));
        if (isNonEmptyString(id)) {
            for (const QString& field : credentialFields()) {
                QVariant value = entry.value(field);
                // Only blank fields are filled. A key still inside the text is returned as it
                // stands, so callers see it even if the move below fails.
                if (isString(value) && value.toString().isEmpty()) {
                    auto it = values.constFind(credentialItemName(id.toString(), field));
                    if (it != values.constEnd())
                        entry.insert(field, it.value());
                }
            }
        }
        filled.append(entry);
    }

    // The order keeps every key somewhere at all times. The credential store is written first; the
    // text is rewritten without keys only after that succeeds. Both failures are just logged, and
    // the filled list is returned either way.
    if (!moves.isEmpty()) {
        sys::Error error;
        if (!sys::Keychain::apply(moves, &error))
            logWarning(QStringLiteral("ModelMgmt keys in the stored provider list could not be moved to the credential store: %1").arg(error.localizedDescription));
        else if (!storeProviderText(compactJSON(withoutCredentials(stored)), &error))
            logWarning(QStringLiteral("ModelMgmt provider list could not be rewritten without its keys: %1").arg(error.localizedDescription));
    }
    return filled;
}

QString modelListKey()
{
    return QString::fromLatin1(SettingsKeyModelList);
}

// "modelList/<position>/apiKey": the key of the flat record at that position, once it left the text.
QString flatKeyItemName(qsizetype position)
{
    return QStringLiteral("modelList/%1/apiKey").arg(position);
}

// Keys still inside the older flat list move into the credential store whenever they are found, whether or
// not the registry exists yet (credential first, then the text loses them); a migration finds them there.
void moveFlatListKeys()
{
    auto& defaults = sys::UserDefaults::standard();
    QVariant raw = defaults.object(modelListKey());
    // Nothing is moved when the flat list is absent, not text, or not a JSON array.
    if (!isString(raw))
        return;
    std::optional<QVariantList> flat = parseJSONArray(raw.toString());
    if (!flat)
        return;
    QList<sys::Keychain::Change> moves;
    QVariantList withoutKeys;
    bool hadKeys = false;
    for (qsizetype i = 0; i < flat->size(); ++i) {
        QVariant element = flat->at(i);
        // Any apiKey field is removed from the text, whatever its type, but only a non-empty text
        // key is moved. An empty or non-text key is simply dropped.
        if (isMap(element) && element.toMap().contains(QStringLiteral("apiKey"))) {
            QVariantMap record = element.toMap();
            if (isNonEmptyString(record.value(QStringLiteral("apiKey"))))
                moves.append({ flatKeyItemName(i), record.value(QStringLiteral("apiKey")).toString() });
            record.remove(QStringLiteral("apiKey"));
            element = record;
            hadKeys = true;
        }
        withoutKeys.append(element);
    }
    // With no apiKey field anywhere, nothing is written at all.
    if (!hadKeys)
        return;
    sys::Error error;
    // Returning before the rewrite leaves the keys in the text, so the next call tries the move
    // again.
    if (!sys::Keychain::apply(moves, &error)) {
        logWarning(QStringLiteral("ModelMgmt keys in the flat model list could not be moved to the credential store: %1").arg(error.localizedDescription));
        return;
    }
    // If this rewrite fails, the keys sit in both places. The next call finds them in the text
    // again and repeats the move.
    defaults.setString(modelListKey(), compactJSON(withoutKeys));
    if (!defaults.synchronize())
        logWarning(QStringLiteral("ModelMgmt flat model list could not be rewritten without its keys"));
}

// A migration that found no flat list gives an empty list.
QVariantList migratedOrEmpty()
{
    std::optional<QVariantList> migrated = ModelManagementViewController::_migrateLegacyFlatEntries();
    return migrated ? *migrated : QVariantList();
}

}

QString ModelManagementViewController::newProviderUUID()
{
    return sys::uuidString();
}

// Flat-list keys are moved first, so that a migration in this same call finds them in the
// credential store. The parsed registry is not normalised here; only its credentials are filled
// in.
QVariantList ModelManagementViewController::savedProviders()
{
    moveFlatListKeys();
    QVariant raw = sys::UserDefaults::standard().object(providerListKey());
    QString text = isString(raw) ? raw.toString() : QString();
    // An absent, empty or unparsable registry falls back to migrating the flat list. Once that
    // migration's save succeeds, later calls take the parsed path instead.
    if (text.isEmpty())
        return migratedOrEmpty();
    std::optional<QVariantList> parsed = parseJSONArray(text);
    if (!parsed)
        return migratedOrEmpty();
    return filledWithCredentials(*parsed);
}

bool ModelManagementViewController::saveProviders(const QVariantList& providers, sys::Error* error)
{
    QVariantList output = normalizedProviders(providers);
    QString text = compactJSON(withoutCredentials(output));
    // An empty encoding is rejected with code 2 before anything in the credential store changes.
    if (text.isEmpty()) {
        if (error)
            *error = sys::Error(QStringLiteral("VelmoraPreferences"), 2, QStringLiteral("The provider list could not be encoded."));
        return false;
    }

    // What the credential store must hold afterwards: one item per non-empty key of a listed provider.
    QHash<QString, QString> wanted;
    // Every item name this save may touch: the three names of each listed provider, plus the items
    // of providers no longer listed.
    QSet<QString> relevant;
    QSet<QString> listedIDs;
    for (const QVariant& element : output) {
        QVariantMap entry = element.toMap();
        QString id = entry.value(QStringLiteral("id")).toString();
        listedIDs.insert(id);
        for (const QString& field : credentialFields()) {
            QString name = credentialItemName(id, field);
            relevant.insert(name);
            QVariant value = entry.value(field);
            // Empty keys never enter wanted, so wanted.value gives a null string for them, meaning
            // the item should not exist.
            if (isNonEmptyString(value))
                wanted.insert(name, value.toString());
        }
    }
    // An item whose owner id is no longer listed becomes relevant with no wanted value, so its
    // removal is part of the changes. Names outside the prefix give a null owner and are never
    // touched.
    for (const QString& name : sys::Keychain::names()) {
        QString owner = providerIDOfItem(name);
        if (!owner.isNull() && !listedIDs.contains(owner))
            relevant.insert(name);
    }
    QStringList relevantNames(relevant.begin(), relevant.end());
    QHash<QString, QString> current = sys::Keychain::strings(relevantNames);

    QList<sys::Keychain::Change> changes;
    QList<sys::Keychain::Change> undo;
    for (const QString& name : relevantNames) {
        QString want = wanted.value(name);
        QString have = current.value(name);
        // want is null when the item should be absent, and have is null when it is absent. Two
        // nulls are skipped. A stored empty item against a null want still differs, and gets a
        // change.
        if (want == have && want.isNull() == have.isNull())
            continue;
        changes.append({ name, want });
        // undo holds each item's previous value, pairing one-to-one with changes.
        undo.append({ name, have });
    }

    // The credential store is written first; if that fails, the text stays as it was and apply
    // supplies the error.
    if (!sys::Keychain::apply(changes, error))
        return false;
    if (!storeProviderText(text, error)) {
        // The undo's own result is not checked; the text-write error is what the caller receives.
        sys::Keychain::apply(undo);
        return false;
    }
    return true;
}

std::optional<QVariantList> ModelManagementViewController::_migrateLegacyFlatEntries()
{
    QVariant raw = sys::UserDefaults::standard().object(modelListKey());
    std::optional<QVariantList> flat = parseJSONArray(isString(raw) ? raw.toString() : QString());
    // A missing, unparsable or empty flat list yields nullopt, which savedProviders turns into an
    // empty list.
    if (!flat || flat->isEmpty())
        return std::nullopt;

    // Keys that already left the text wait in the credential store under their record's position.
    QStringList movedKeyNames;
    // The moved keys for every position are read in one batch. Positions that never had a key just
    // have no entry.
    for (qsizetype i = 0; i < flat->size(); ++i)
        movedKeyNames.append(flatKeyItemName(i));
    const QHash<QString, QString> movedKeys = sys::Keychain::strings(movedKeyNames);

    QVariantList built;
    for (qsizetype position = 0; position < flat->size(); ++position) {
        const QVariant& element = flat->at(position);
        QVariant id;
        QString templateID = QString::fromLatin1(ProviderIDOpenAI);
        QString baseURL = QStringLiteral("");
        QString apiKey = QStringLiteral("");
        QString displayName = QStringLiteral("");
        QString kind = QStringLiteral("chat");
        if (isMap(element)) {
            QVariantMap record = element.toMap();
            id = record.value(QStringLiteral("id"));
            if (isNonEmptyString(record.value(QStringLiteral("provider"))))
                templateID = record.value(QStringLiteral("provider")).toString();
            if (isString(record.value(QStringLiteral("baseURL"))))
                baseURL = record.value(QStringLiteral("baseURL")).toString();
            // A key still in the record's text wins. Only a record with no text apiKey field takes
            // the moved key, falling back to "".
            if (isString(record.value(QStringLiteral("apiKey"))))
                apiKey = record.value(QStringLiteral("apiKey")).toString();
            else
                apiKey = movedKeys.value(flatKeyItemName(position), apiKey);
            if (isString(record.value(QStringLiteral("displayName"))))
                displayName = record.value(QStringLiteral("displayName")).toString();
            if (isNonEmptyString(record.value(QStringLiteral("kind"))))
                kind = record.value(QStringLiteral("kind")).toString();
        } else if (isString(element)) {
            id = element;
        }
        // Records without a usable id are skipped. position still advances, so later records keep
        // matching their moved keys.
        if (!isNonEmptyString(id))
            continue;

        // Records sharing template, base URL and key become models of one provider. For example,
        // three records with keys "k1", "k1" and "k2" and otherwise equal fields give two
        // providers, the first holding two models.
        qsizetype target = -1;
        for (qsizetype i = 0; i < built.size(); ++i) {
            QVariantMap provider = built.at(i).toMap();
            if (provider.value(QStringLiteral("template")).toString() == templateID
                && provider.value(QStringLiteral("baseURL")).toString() == baseURL
                && provider.value(QStringLiteral("apiKey")).toString() == apiKey) {
                target = i;
                break;
            }
        }
        if (target < 0) {
            built.append(QVariantMap {
                { QStringLiteral("id"), newProviderUUID() },
                { QStringLiteral("format"), SettingsViewController::formatForTemplate(templateID) },
                { QStringLiteral("template"), templateID },
                { QStringLiteral("displayName"), SettingsViewController::displayNameForTemplate(templateID) },
                { QStringLiteral("baseURL"), baseURL },
                { QStringLiteral("apiKey"), apiKey },
                { QStringLiteral("collapsed"), false },
                { QStringLiteral("models"), QVariantList() },
            });
            target = built.size() - 1;
        }
        QVariantMap provider = built.at(target).toMap();
        // Duplicate model ids are not removed here. saveProviders' normalisation drops them from
        // the stored text, but the returned list still holds them.
        QVariantMap item { { QStringLiteral("id"), id.toString() }, { QStringLiteral("starred"), false }, { QStringLiteral("kind"), kind } };
        if (!displayName.isEmpty())
            item.insert(QStringLiteral("displayName"), displayName);
        QVariantList models = provider.value(QStringLiteral("models")).toList();
        models.append(item);
        provider.insert(QStringLiteral("models"), models);
        built[target] = provider;
    }

    sys::Error error;
    // A failed save is only logged and the built list is still returned. The flat list is left in
    // place, so the next read migrates again, with new provider ids.
    if (!saveProviders(built, &error))
        logWarning(QStringLiteral("ModelMgmt migration of the flat model list could not be saved: %1").arg(error.localizedDescription));
    return built;
}
