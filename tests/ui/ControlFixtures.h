#pragma once

// The separate steps of a press for the control tests (taps, typing and pictures come from ui/Testing.h),
// and a small board of controls that the tests render.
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
// Writes the image under the build folder ($VELMORA_BINARY_DIR, else the working folder) and returns the path.
QString savePicture(const QImage& image, const QString& name);

// A board with one of each control in typical states, in the current look, 320 points wide.
std::unique_ptr<ui::View> makeControlBoard();

}
