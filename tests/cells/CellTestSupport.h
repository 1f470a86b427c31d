#pragma once

#include "Models/Message.h"
#include "theme/ThemeTestSupport.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace celltest {

// A message with a fresh ID, so that no test meets another test's entries in the process-wide caches.
MessagePtr message(int role, const QString& content, const QString& thinking = QString());

// An "image/png" data URL of a w × h picture in one colour.
QString pngDataURL(int width, int height);

// The reasoning text of successive tool-call turns, joined as the chat client joins them.
QString joinedTurns(const QStringList& turns);

// An answer with reasoning blocks written the way the tool-call loop writes them.
QString answerWithThinkingBlocks();

// Writes a w × h picture under Documents/genimg and returns the file name to store in a message.
QString writeGeneratedImage(const QString& name, int width, int height);

// Every kind of row the chat screen shows. Streaming fixtures are marked streaming; the caller marks them
// done when it is finished with them (markDone).
struct Fixture {
    QString name;
    MessagePtr message;
    bool streaming { false };
};
std::vector<Fixture> fixtures();
void markDone(const std::vector<Fixture>& fixtures);

}
