// Feeds arbitrary bytes to the chat reply parser: the first byte picks how the input is cut into pieces
// and whether reasoning is allowed, the rest is the body. The texts must only ever grow.
#include "Services/StreamParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class CheckingSink final : public StreamParserSink {
public:
    qsizetype textLength { 0 };
    qsizetype thinkingLength { 0 };

    bool streamParserDidUpdateText(const QString& fullText) override
    {
        if (fullText.size() < textLength)
            std::abort();
        textLength = fullText.size();
        return true;
    }
    bool streamParserDidUpdateThinking(const QString& thinkingText) override
    {
        if (thinkingText.size() < thinkingLength)
            std::abort();
        thinkingLength = thinkingText.size();
        return true;
    }
    bool streamParserDidReceiveToolCall(const QString& toolName) override { return !toolName.isNull(); }
    bool streamParserDidReceiveError(const QString& message) override { return !message.isEmpty(); }
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const char* body = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = static_cast<qsizetype>(size - 1);
    const qsizetype step = 1 + (mode & 0x3F);

    StreamParser parser;
    parser.setThinkingAllowed(mode & 0x40);
    CheckingSink sink;
    for (qsizetype offset = 0; offset < length; offset += step)
        parser.feed(body + offset, std::min(step, length - offset), sink);
    parser.finish(sink);
    if (!parser.buffer().isEmpty())
        std::abort();
    if (mode & 0x80)
        parser.readNonStreamReply(QByteArray(body, length));
    return 0;
}
