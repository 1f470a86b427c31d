// Feeds arbitrary text to the conversation import's reader, as if pasted; every conversation it accepts must
// archive again and carry an ID usable as a file name.
#include "Controllers/ConversationExportFile.h"
#include "sys/Paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const ConversationExportFile::Contents contents = ConversationExportFile::read(text);
    for (const ConversationPtr& conversation : contents.conversations) {
        if (!sys::Paths::isPlainFileName(conversation->conversationID()))
            std::abort();
        for (const MessagePtr& message : conversation->messages()) {
            if (message->messageID().isEmpty())
                std::abort();
        }
        conversation->archivedData();
    }
    // The exporter's output of what was read must read back to as many conversations.
    if (!contents.conversations.isEmpty()) {
        const auto again = ConversationExportFile::read(QString::fromUtf8(ConversationExportFile::jsonData(contents.conversations)));
        if (again.conversations.size() != contents.conversations.size())
            std::abort();
    }
    return 0;
}
