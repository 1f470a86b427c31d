// Feeds arbitrary bytes to the property-list reader that opens Preferences.plist and Credentials.plist (XML
// and binary), and checks that whatever it reads writes back in both forms and reads again the same.
#include "sys/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<QVariant> value = sys::PropertyList::parse(bytes);
    if (!value)
        return 0;
    // Compared through the binary form, which keeps every bit (NaN included).
    const QByteArray binary = sys::PropertyList::serialize(*value, sys::PropertyList::Format::Binary);
    std::optional<QVariant> again = sys::PropertyList::parse(binary);
    if (!again || sys::PropertyList::serialize(*again, sys::PropertyList::Format::Binary) != binary)
        std::abort();
    const QByteArray xml = sys::PropertyList::serialize(*value, sys::PropertyList::Format::XML);
    if (xml.isEmpty() || !sys::PropertyList::parse(xml))
        std::abort();
    return 0;
}
