#pragma once

#include <QRectF>

namespace ui {

// The main screen as the rest of the system sees it: its bounds in points and its scale.
class Screen final {
public:
    Screen() = delete;

    // Device pixels per point: $VELMORA_SCALE when it pins 1 or 2, else the primary screen's device pixel
    // ratio rounded up to 1 or 2 (1 without a screen). Read on every call.
    static double scale();

    // The bounds of the main screen in points: the phone-sized window, 320 × 568 unless the window
    // reports another size through setBounds. An empty rectangle stands for "no main screen".
    static QRectF bounds();
    static void setBounds(const QRectF& bounds);
};

}
