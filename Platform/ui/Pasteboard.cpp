/*
 * Sends the shared pasteboard's text either to the desktop clipboard or, once tests switch it
 * over, to a private string that also logs every write. Switching either way empties both the
 * string and the log.
 */
#include "ui/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ui {

Pasteboard& Pasteboard::general()
{
    static Pasteboard pasteboard;
    return pasteboard;
}

QString Pasteboard::string() const
{
    if (m_memory)
        return m_memoryString;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return {};
    QString text = clipboard->text();
    // Empty clipboard text comes back as a null string, so "no text" always reads as null.
    return text.isEmpty() ? QString() : text;
}

void Pasteboard::setString(const QString& string)
{
    if (m_memory) {
        m_memoryString = string;
        m_written.append(string);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(string);
}

void Pasteboard::useMemoryForTesting(bool memory)
{
    m_memory = memory;
    m_memoryString = QString();
    m_written.clear();
}

}
