#pragma once

#include "ui/Color.h"
#include "ui/Image.h"

#include <QSizeF>
#include <optional>

namespace ui {
class Painter;
}

// The system's fifteen small icons, drawn at any size in one colour. Class-level operations only, no
// state; main thread.
class IconDrawing final {
public:
    IconDrawing() = delete;

    enum Type {
        Lightbulb = 0,
        Globe = 1,
        Camera = 2,
        SendArrow = 3,
        Gear = 4,
        ChatBubble = 5,
        Clock = 6,
        Refresh = 7,
        Copy = 8,
        Hamburger = 9,
        Layers = 10,
        Person = 11,
        Document = 12,
        Export = 13,
        ImageGeneration = 14,
    };

    // The icon at `size` points and the main screen's scale, transparent outside its shape; black for no
    // colour. Types 0, 2 and 3 use the resource images "lightbulb", "camera" and "send" in the colour when
    // they exist. An unknown type gives a transparent image; null only when no bitmap can be made.
    // Never cached: every call draws anew.
    static ui::ImagePtr imageForType(int type, const QSizeF& size, const std::optional<ui::Color>& color);

    // The image's shape (its alpha) redrawn at `size` in `color`.
    static ui::ImagePtr _tintImage(const ui::Image& image, const ui::Color& color, const QSizeF& size);

    // The drawing operations: each draws into `context` around the centre (cx, cy) of a w × h image, with
    // the fill and stroke colour and default line width that imageForType has set.
    static void _drawLightbulb(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawGlobe(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawCamera(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawSendArrow(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawGear(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawChatBubble(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawClock(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawRefresh(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawCopy(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawHamburger(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawLayers(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawPerson(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawDoc(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawExport(ui::Painter& context, double cx, double cy, double w, double h);
    static void _drawImageGen(ui::Painter& context, double cx, double cy, double w, double h);
};
