/*
 * Forward declarations of the ui namespace's views, controls, delegates and geometry structs, so
 * headers can name them by pointer or reference without their definitions.
 */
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
class Control;
class Button;
class Switch;
class SegmentedControl;
class Stepper;
class Slider;
class TextField;
class SearchBar;
class SearchBarDelegate;
class TextFieldDelegate;
class TextView;
class TextViewDelegate;
class FirstResponder;
struct IndexPath;
struct EdgeInsets;
}
