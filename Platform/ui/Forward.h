#pragma once

namespace ui {
class Color;
class Image;
class ImageContext;
class Painter;
class Path;
class View;
class Label;
struct EdgeInsets;
}
