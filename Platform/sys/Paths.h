#pragma once

#include <QString>

namespace sys {

// Where the application keeps its files. Read afresh on every call, so a test may point VELMORA_HOME
// somewhere else between cases.
class Paths final {
public:
    // $VELMORA_HOME, else $XDG_DATA_HOME/velmora, else ~/.local/share/velmora. Created (0700) on demand.
    static QString home();
    // <home>/Documents, created on demand; empty when it cannot be made.
    static QString documents();
    // The user's document folders, as the platform lists them (one entry here, or none).
    static QStringList documentDirectories();
    // The temporary folder, with a trailing "/".
    static QString temporary();
    static QString preferencesFile();
    static QString credentialsFile();
    // Folder of optional bundled resources (images that replace drawn icons): $VELMORA_RESOURCES, else
    // "resources" beside the executable.
    static QString resources();

    // A plain file name: not empty, no "/", no NUL, not "." or "..", at most 200 bytes in UTF-8.
    static bool isPlainFileName(const QString& name);
};

}
