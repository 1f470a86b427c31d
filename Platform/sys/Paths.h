#pragma once

#include <QString>

namespace sys {

// Where the application keeps its files, from the environment at the time of the call. The stores fix their
// places when they are made; tests move them to a new home through their explicit resets.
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

    // Moves a damaged file out of the way, keeping every earlier one: to "<path>.corrupt", else the first free
    // "<path>.corrupt.N" (N from 2). Returns the new path, or an empty string when the file could not be moved.
    static QString setAside(const QString& path);
    // setAside, and the line that tells of it: the file's name, why it was found damaged (`why`, never taken
    // from the file's content) and the name it was kept under, or that it could not be moved.
    static QString setAsideAndDescribe(const QString& path, const QString& why);

    // A plain file name: not empty, no "/", no control character, not "." or "..", at most 200 bytes in UTF-8.
    static bool isPlainFileName(const QString& name);
};

}
