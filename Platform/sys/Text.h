#pragma once

#include <QDateTime>
#include <QString>

namespace sys {

// A new random UUID in its 36-character upper-case text form.
QString uuidString();

// The localisation lookup: the text itself is the key, so the text comes back when no table has it.
// No table ships; setLocalizationTableForTesting lets a test install one.
QString localized(const QString& key);
// For keys written in the source as UTF-8 literals.
inline QString localized(const char* key) { return localized(QString::fromUtf8(key)); }
void setLocalizationTableForTesting(const QHash<QString, QString>& table);

// Date formatting with the platform's pattern letters (yyyy MM dd HH mm ss SSS EEEE a Z …), in the
// local time zone unless the date carries another.
class DateFormatter final {
public:
    explicit DateFormatter(const QString& pattern);
    QString string(const QDateTime& date) const;
    QDateTime date(const QString& text) const;

private:
    QString m_qtFormat;
};

// A 32-bit float written as the shortest decimal that reads back as the same float ("0.7", not "0.699999988").
QString shortestFloatText(float value);

}
