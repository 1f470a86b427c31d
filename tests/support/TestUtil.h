#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <ostream>

// Readable QString values in failure messages.
void PrintTo(const QString& text, std::ostream* out);

namespace test {

// Runs the main event loop until the predicate holds or the time runs out; returns the predicate's
// last answer. Only for tests: the application itself never nests an event loop.
bool waitUntil(const std::function<bool()>& predicate, double timeoutSeconds = 5.0);

// Runs what the main queue holds now (and what those jobs post in turn) for a short while.
void drainMainQueue(double seconds = 0.05);

// The test's own home folder ($VELMORA_HOME).
QString home();

// Lays the pictures out as a sheet, one row of the list per row of the sheet, on grey with a gap between
// them, and writes it under the build folder ($VELMORA_BINARY_DIR, else the working folder) as `fileName`.
// Returns the path, or an empty string when a picture is missing or the file could not be written.
QString saveContactSheet(const QList<QList<QImage>>& rows, const QString& fileName);

}
