#pragma once

#include <QString>

namespace sys {

// Facts about the machine, standing in for the phone's device object.
class Device final {
public:
    // The host name stands in for the device name.
    static QString name();
    // The hardware identifier (uname's machine, e.g. "x86_64"); "unknown" when it cannot be read.
    static QString machine();
    static QString model();
    static QString systemName();
    // $VELMORA_SYSTEM_VERSION, default "6.1".
    static QString systemVersion();
    // True when systemVersion() is 7.0 or later.
    static bool systemVersionAtLeast(int major, int minor = 0);
    // The flat look of version 7 and later, in place of the glossy one.
    static bool flatLook() { return systemVersionAtLeast(7, 0); }
};

}
