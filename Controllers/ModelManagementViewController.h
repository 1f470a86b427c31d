#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace sys {
struct Error;
}

// Records (maps with string keys, JSON values; unknown keys are carried along):
//  ProviderEntry: "id", "format", "template", "displayName", "baseURL", "apiKey", "collapsed", "models",
//    "autonomousWebSearch", "autonomousURLRead", "autonomousSearchURL", "autonomousSearchKey",
//    "autonomousFetchURL", "autonomousFetchKey". "apiKey", "autonomousSearchKey" and "autonomousFetchKey"
//    live in the credential store; the stored list text never holds them.
//  ProviderModelItem: "id", "starred", "kind" ("chat" or "image"), optional "displayName".
//  ModelEntry: the flat view of one model with its provider's "provider" (template), "baseURL",
//    "apiKey", "providerUUID", "kind", "displayName", "starred" and "source".
//  ResolvedConnection: "format", "template", "baseURL", "apiKey", "model", and for chat the six
//    provider-side tool values.
//  StarredModelItem: "id", "displayName", "providerDisplayName", "active".
class ModelManagementViewController final {
public:
    // ---- Class-level provider registry (Services/ProviderRegistry.cpp, Services/ModelRegistry.cpp,
    //      Services/ConnectionRegistry.cpp) --------------------------------------------------------------
    // Main thread. No state besides the preference and credential stores: every call reads the list
    // afresh. Operations that save return false (with error) only when the save failed; a failed save
    // changes nothing, neither the stored list text nor any credential item.

    // The stored providers with their keys filled in from the credential store; migrates the older flat
    // list when no readable list is stored. Keys still found inside the stored text move into the
    // credential store on this read.
    static QVariantList savedProviders();
    // Normalises every entry and stores the list: keys into the credential store (items of providers
    // no longer listed are removed), the rest as compact JSON text, then synchronises.
    static bool saveProviders(const QVariantList& providers, sys::Error* error = nullptr);
    static QString newProviderUUID();
    // The providers built from the older flat model list, stored; nothing when there is nothing to migrate.
    static std::optional<QVariantList> _migrateLegacyFlatEntries();

    // An empty map when the id is empty or no provider holds the model.
    static QVariantMap providerEntryContainingModel(const QString& modelID);
    static bool toggleCollapsedForProviderID(const QString& providerID, sys::Error* error = nullptr);
    static bool toggleStarredForModel(const QString& modelID, const QString& providerID, sys::Error* error = nullptr);
    static void setActiveModel(const QString& modelID);
    static bool addModel(const QString& modelID, const QString& kind, const QString& providerID, sys::Error* error = nullptr);
    // Adds a chat model under the provider of the global connection settings.
    static bool addModel(const QString& modelID, sys::Error* error = nullptr);
    static bool removeModel(const QString& modelID, const QString& providerID, sys::Error* error = nullptr);
    static bool removeModel(const QString& modelID, sys::Error* error = nullptr);
    static bool replaceProviderWithID(const QString& providerID, const QVariantMap& entry, sys::Error* error = nullptr);
    static bool removeProviderWithID(const QString& providerID, sys::Error* error = nullptr);
    // Never empty: seeds a provider from the global provider setting when no provider holds a model.
    static QVariantList savedModelEntries();
    static QStringList savedModelList();
    static bool saveModelEntries(const QVariantList& entries, sys::Error* error = nullptr);
    static bool saveModelList(const QVariantList& modelIDs, sys::Error* error = nullptr);
    static bool addModelEntry(const QVariant& entry, sys::Error* error = nullptr);
    static bool modelIsImageKind(const QVariant& item);
    static bool entryIsImageKind(const QVariant& entry);
    static bool addTransitModels(const QVariantList& modelIDs, sys::Error* error = nullptr);
    static bool removeAllTransitModels(sys::Error* error = nullptr);
    static QString sourceForModel(const QString& modelID);

    static QVariantMap resolvedConnectionForChat();
    // May store the image model it picks as the default.
    static QVariantMap resolvedConnectionForImageGen();
    static QVariantList starredChatModels();
    static QVariantList starredImageModels();
    static QVariantList _starredModelsOfKind(const QString& kind);
    // ---- End of the class-level store ------------------------------------------------------------------
};
