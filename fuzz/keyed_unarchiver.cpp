// Feeds arbitrary bytes to the keyed-archive reader, with a registered class that reads every kind of value.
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
        for (const char* key : { "a", "b", "c", "name", "root", "NS.objects", "$class" }) {
            const QString k = QString::fromLatin1(key);
            if (!coder.containsValueForKey(k))
                continue;
            coder.decodeObject(k);
            coder.decodeString(k);
            coder.decodeDate(k);
            coder.decodeInteger(k);
            coder.decodeDouble(k);
            coder.decodeBool(k);
        }
        return std::make_shared<AnyObject>();
    };
    unarchiver.registerClass(QStringLiteral("AnyObject"), readAll);
    unarchiver.registerClass(QStringLiteral("Sample"), readAll);
    QVariant root = unarchiver.decodeRootObject();
    // Archiving what came out must work too.
    if (root.isValid())
        sys::KeyedArchiver::archivedData(root);
    return 0;
}
