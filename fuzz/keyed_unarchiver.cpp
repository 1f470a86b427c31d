// Feeds arbitrary bytes to the keyed-archive reader, with a registered class that reads every kind of value.
#include "Models/Conversation.h"
#include "sys/KeyedArchiver.h"
#include "sys/KeyedUnarchiver.h"

#include <cstddef>
#include <cstdint>

namespace {

class AnyObject final : public sys::ArchivedObject {
public:
    QString archiveClassName() const override { return QStringLiteral("AnyObject"); }
    void encodeWithCoder(sys::KeyedArchiver&) const override { }
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sys::KeyedUnarchiver unarchiver(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    auto readAll = [](sys::KeyedUnarchiver& coder) -> sys::ArchivedObjectPtr {
        // One kind of read per key, so a failed read does not hide the others.
        coder.decodeObject(QStringLiteral("a"));
        coder.decodeString(QStringLiteral("b"));
        coder.decodeInteger(QStringLiteral("c"));
        coder.decodeDate(QStringLiteral("d"));
        coder.decodeDouble(QStringLiteral("e"));
        coder.decodeBool(QStringLiteral("f"));
        coder.containsValueForKey(QStringLiteral("g"));
        return std::make_shared<AnyObject>();
    };
    unarchiver.registerClass(QStringLiteral("AnyObject"), readAll);
    unarchiver.registerClass(QStringLiteral("Sample"), readAll);
    Conversation::registerArchiveClasses(unarchiver);
    QVariant root = unarchiver.decodeRootObject();
    // Archiving what came out must work too.
    if (root.isValid())
        sys::KeyedArchiver::archivedData(root);
    if (auto conversation = Conversation::fromArchivedData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)))) {
        conversation->displayTitle();
        for (const MessagePtr& message : conversation->messages())
            Message::displayedContentForMessage(message);
        conversation->copy()->archivedData();
    }
    return 0;
}
