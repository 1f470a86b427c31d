/*
 * Gives the stores one way to read loosely typed values from the preference store and from parsed
 * JSON. Type tests compare exact QVariant type IDs, so a string of digits is not a number and a
 * number is not a string. Coercions turn such values into booleans or setting strings. JSON arrays
 * go to and from compact text for storage, and two logging calls pass messages on to the shared
 * logger.
 */
#include "Services/ClassLevelStore.h"

#include "Services/Logger.h"
#include "sys/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace ClassLevelStore {

bool isString(const QVariant& value)
{
    // Only a QString counts; a QByteArray or a null QVariant does not.
    return value.typeId() == QMetaType::QString;
}

bool isNonEmptyString(const QVariant& value)
{
    return isString(value) && !value.toString().isEmpty();
}

bool isNumberOrBool(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool isMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList;
}

bool truthOf(const QVariant& value)
{
    // A bool is taken as it is. A number is true when non-zero, e.g. 0.5 is true and 0 is false. A
    // string such as "1" is false.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumberOrBool(value))
        return value.toDouble() != 0.0;
    return false;
}

QString stringOf(const QVariant& value)
{
    return isString(value) ? value.toString() : QString();
}

QString preferenceString(const QString& key)
{
    QVariant value = sys::UserDefaults::standard().object(key);
    if (isString(value))
        return value.toString();
    // Doubles use the shortest exact form, e.g. 2.5 gives "2.5" and 3.0 gives "3".
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    // This branch has to come before the general number test, which would also accept a Bool.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumberOrBool(value))
        return QString::number(value.toLongLong());
    return {};
}

std::optional<QVariantList> parseJSONArray(const QString& text)
{
    // Empty text gives nothing without parsing. Valid JSON that is an object, such as "{}", gives
    // nothing too.
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array().toVariantList();
}

QString compactJSON(const QVariantList& list)
{
    // Compact output keeps the stored preference string on one line with no spaces.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact));
}

void logWarning(const QString& message)
{
    Logger::sharedLogger().warn(message);
}

void logInfo(const QString& message)
{
    Logger::sharedLogger().info(message);
}

}
