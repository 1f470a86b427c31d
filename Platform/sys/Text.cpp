/*
 * Provides small text helpers. These are random UUID strings, a localisation lookup in a
 * process-wide table guarded by one mutex, date formatting that translates the platform's pattern
 * letters into a Qt format once at construction, and float-to-text that round-trips.
 */
#include "sys/Text.h"

#include <QHash>
#include <QUuid>
#include <charconv>
#include <mutex>

namespace sys {

QString uuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

namespace {
std::mutex s_tableLock;
// A function-local static, so the table is built on first use; every access goes through
// s_tableLock.
QHash<QString, QString>& table()
{
    static QHash<QString, QString> t;
    return t;
}

// Platform pattern letters to Qt's. Quoted text is kept; unknown letters pass through.
QString toQtFormat(const QString& pattern)
{
    QString out;
    int i = 0;
    while (i < pattern.size()) {
        QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            // An unterminated quote runs to the end of the pattern. The quoted text is copied with
            // its quotes, which Qt's format also reads as literal text.
            int end = pattern.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                end = pattern.size();
            out += pattern.mid(i, end - i + 1);
            i = end + 1;
            continue;
        }
        // Letters are handled in runs of the same letter. For example, "EEEE" maps to "dddd",
        // "EEE" to "ddd", and any run of 'S' to "zzz".
        int run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        QString piece = pattern.mid(i, run);
        switch (c.unicode()) {
        case 'S':
            piece = QStringLiteral("zzz");
            break;
        case 'E':
            piece = run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
            break;
        case 'a':
            piece = QStringLiteral("AP");
            break;
        case 'Z':
        case 'z':
            piece = QStringLiteral("t");
            break;
        default:
            break;
        }
        out += piece;
        i += run;
    }
    return out;
}
}

QString localized(const QString& key)
{
    std::lock_guard guard(s_tableLock);
    auto it = table().constFind(key);
    return it == table().constEnd() ? key : it.value();
}

void setLocalizationTableForTesting(const QHash<QString, QString>& t)
{
    std::lock_guard guard(s_tableLock);
    // Replaces the whole table, so keys absent from the new table fall back to themselves.
    table() = t;
}

DateFormatter::DateFormatter(const QString& pattern)
    : m_qtFormat(toQtFormat(pattern))
{
}

QString DateFormatter::string(const QDateTime& date) const
{
    return date.toLocalTime().toString(m_qtFormat);
}

QDateTime DateFormatter::date(const QString& text) const
{
    return QDateTime::fromString(text, m_qtFormat);
}

QString shortestFloatText(float value)
{
    char buffer[64];
    // With no format argument, to_chars gives the shortest text that parses back to the same
    // float; 64 bytes is more than any float needs.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

}
