#pragma once

namespace ui {
class Color;
class Image;
class ImageContext;
class Painter;
class Path;
class View;
class Label;
class ImageView;
class ScrollView;
class ScrollViewDelegate;
class TableView;
class TableViewCell;
class TableViewDataSource;
class TableViewDelegate;
struct IndexPath;
struct EdgeInsets;
}
