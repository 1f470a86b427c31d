#pragma once

#include <QString>
#include <QStringList>

namespace ui {

// The general pasteboard: the desktop's clipboard (its text). Tests switch it to a private in-memory
// pasteboard that records every string written. Main thread only.
class Pasteboard final {
public:
    static Pasteboard& general();

    // Null when the pasteboard holds no text.
    QString string() const;
    void setString(const QString& string);

    // Test seam: a pasteboard of its own, empty, instead of the clipboard (off: back to the clipboard).
    void useMemoryForTesting(bool memory);
    // Every string written since the memory pasteboard was switched on.
    QStringList writtenForTesting() const { return m_written; }

private:
    Pasteboard() = default;

    bool m_memory { false };
    QString m_memoryString;
    QStringList m_written;
};

}
