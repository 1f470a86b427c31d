#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace sys {
struct Error;
}

// Helpers shared by the class-level stores (settings, registry, characters, composer toggles): value
// kinds as the stores read them, JSON text in the preference store, and logging without secrets.
namespace ClassLevelStore {

bool isString(const QVariant& value);
bool isNonEmptyString(const QVariant& value);
bool isNumberOrBool(const QVariant& value);
bool isMap(const QVariant& value);
bool isList(const QVariant& value);
// A boolean or a number read as a boolean (non-zero is true); anything else is false.
bool truthOf(const QVariant& value);
// The string itself, or a null QString when the value is not a string.
QString stringOf(const QVariant& value);

// A preference read as a string setting: the stored string, a stored number as its decimal text, and
// null (absent) for every other kind.
QString preferenceString(const QString& key);

// The array held as JSON text: nothing when the text is empty, does not parse or is not an array.
std::optional<QVariantList> parseJSONArray(const QString& text);
// Compact UTF-8 JSON text of the array.
QString compactJSON(const QVariantList& list);

// A warning for the log. The text must never hold a secret.
void logWarning(const QString& message);
void logInfo(const QString& message);

}
