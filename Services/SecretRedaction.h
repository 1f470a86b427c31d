#pragma once

#include <QString>
#include <QStringList>

// Texts that come from outside (server error bodies) may echo a key back. Before such a text is shown or
// logged, every configured credential is cut out of it.
namespace SecretRedaction {

// What stands in a text where a key was.
inline constexpr const char* RedactedMarker = "••••";

// Every credential the user has configured: the settings' API and Tavily keys and each saved provider's
// API, search and page-reading keys; empty ones left out. Main thread (reads the stores).
QStringList configuredSecrets();

// The text with every occurrence of each secret replaced by the marker, longest secrets first (so a key
// that contains another goes whole). Secrets shorter than four characters are left alone: such a "key"
// (a dummy like "x" for a local server) guards nothing, and cutting it out would wreck the text.
QString redact(const QString& text, const QStringList& secrets);

// redact() with configuredSecrets().
QString redactConfigured(const QString& text);

}
