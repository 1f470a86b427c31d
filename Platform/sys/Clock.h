#pragma once

#include <QDateTime>
#include <functional>

namespace sys {

// The one source of time. Wall time ("now") and the monotonic time that drives delayed calls both come
// from here, so a test can replace them and move time by hand.
// Thread-safe: any thread may read; replacing the clock is meant for test set-up on the main thread.
class Clock final {
public:
    static QDateTime now();
    // Seconds on a monotonic scale; only differences mean anything.
    static double monotonicSeconds();

    // Test seam: freeze both clocks at the given wall time; advance() moves both and fires due delayed
    // calls (see Dispatch::after). restoreForTesting() returns to the real clocks.
    static void setManualForTesting(const QDateTime& start);
    static void advanceForTesting(double seconds);
    static void restoreForTesting();
    static bool isManual();
};

}
