// Feeds arbitrary text to the lenient Base64 decoder and checks that whatever it decodes encodes and decodes
// back to the same bytes.
#include "Services/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray decoded = Base64::dataFromBase64Bytes(bytes);
    Base64::dataFromBase64String(QString::fromUtf8(bytes));
    if (decoded.isNull())
        return 0;
    const QString encoded = Base64::base64String(decoded);
    if (encoded.size() % 4 != 0 || Base64::dataFromBase64String(encoded) != decoded)
        std::abort();
    return 0;
}
