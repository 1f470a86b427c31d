#pragma once

// Pointer and keyboard input for the control tests, sent straight to the widget as the desktop would
// deliver it, and a small board of controls that the tests render.
#include <QImage>
#include <QPointF>
#include <QString>
#include <memory>

class QWidget;

namespace ui {
class View;
}

namespace controls_test {

void press(QWidget* widget, QPointF point);
void move(QWidget* widget, QPointF point);
void release(QWidget* widget, QPointF point);
// Press and release at the same point: a tap.
void click(QWidget* widget, QPointF point);
void clickCentre(QWidget* widget);

// The widget and its children drawn at a scale into a transparent bitmap of that scale.
QImage render(QWidget* widget, double scale = 2.0);
// Writes the image under the build folder ($VELMORA_BINARY_DIR, else the working folder) and returns the path.
QString savePicture(const QImage& image, const QString& name);

// A board with one of each control in typical states, in the current look, 320 points wide.
std::unique_ptr<ui::View> makeControlBoard();

}
