/*
 * Shared helpers for the control tests. press, move and release build left-button mouse events and
 * send them straight to a widget, so a test can script a touch without a window. savePicture
 * writes a rendered image to disk and returns its path for the test report. makeControlBoard
 * builds one view holding buttons, switches, text fields, a text view, segmented controls, a
 * stepper and a slider, so that one snapshot renders them all.
 */
#include "ControlFixtures.h"

#include "ui/Button.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/Painter.h"
#include "ui/Path.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Stepper.h"
#include "ui/Switch.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/View.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>

namespace controls_test {

namespace {

void send(QWidget* widget, QEvent::Type type, QPointF point, Qt::MouseButtons buttons)
{
    // Only press and release name a changing button. A move carries NoButton there, while buttons
    // still reports what is held. The global position comes from the widget's own mapping.
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget->mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A stretchable glossy pill, for a custom button's background.
ui::ImagePtr pillImage(const ui::Color& top, const ui::Color& bottom)
{
    // The image is 40 × 30 points at scale 2, so 80 × 60 pixels. Starting transparent leaves the
    // corners outside the rounded clip clear.
    QImage bitmap(40 * 2, 30 * 2, QImage::Format_ARGB32_Premultiplied);
    bitmap.setDevicePixelRatio(2);
    bitmap.fill(Qt::transparent);
    {
        ui::Painter painter(bitmap);
        // A corner radius of 15, half the 30-point height, turns the rectangle into a pill. The
        // gradient runs top to bottom between the two colours.
        painter.clip(ui::Path::roundedRect(QRectF(0, 0, 40, 30), 15));
        painter.drawLinearGradient({ { 0, top }, { 1, bottom } }, QPointF(0, 0), QPointF(0, 30));
    }
    // The painter's scope closes before the bitmap is wrapped. Making the image stretchable lets
    // one pill fill buttons wider than 40 points, such as the 100-point buttons on the board.
    return std::make_shared<ui::Image>(bitmap, 2.0)->stretchable(19, 0);
}

}

void press(QWidget* widget, QPointF point)
{
    send(widget, QEvent::MouseButtonPress, point, Qt::LeftButton);
}

void move(QWidget* widget, QPointF point)
{
    send(widget, QEvent::MouseMove, point, Qt::LeftButton);
}

void release(QWidget* widget, QPointF point)
{
    send(widget, QEvent::MouseButtonRelease, point, Qt::NoButton);
}

QString savePicture(const QImage& image, const QString& name)
{
    // Pictures go to the folder named in the environment variable, or to the current directory
    // when it is unset. The save result is not checked, and the path is returned either way.
    QString folder = qEnvironmentVariable("VELMORA_BINARY_DIR", QDir::currentPath());
    QString path = QDir(folder).filePath(name);
    image.save(path);
    return path;
}

std::unique_ptr<ui::View> makeControlBoard()
{
    // Controls are stacked from y 10 down to the slider, which ends at 438, inside the 450-point
    // board.
    auto board = std::make_unique<ui::View>(QRectF(0, 0, 320, 450));
    board->setBackgroundColor(ui::Color(0.90, 0.91, 0.93));

    auto system = std::make_unique<ui::Button>(ui::ButtonType::System, QRectF(12, 10, 140, 30));
    system->setTitle(QStringLiteral("蓝色"));
    board->addSubview(std::move(system));
    // The board rendering test samples this highlighted button at (250, 14) and expects blue. It
    // samples the resting button beside it at (20, 14) and expects white.
    auto pressed = std::make_unique<ui::Button>(ui::ButtonType::System, QRectF(168, 10, 140, 30));
    pressed->setTitle(QStringLiteral("Pressed"));
    pressed->setHighlighted(true);
    board->addSubview(std::move(pressed));

    auto custom = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(12, 50, 100, 30));
    custom->setTitle(QStringLiteral("发送"));
    custom->setBackgroundImage(pillImage(ui::Color(0.35, 0.50, 0.67), ui::Color(0.23, 0.35, 0.47)));
    board->addSubview(std::move(custom));
    auto customPressed = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(120, 50, 100, 30));
    customPressed->setTitle(QStringLiteral("发送"));
    customPressed->setBackgroundImage(pillImage(ui::Color(0.35, 0.50, 0.67), ui::Color(0.23, 0.35, 0.47)));
    customPressed->setHighlighted(true);
    board->addSubview(std::move(customPressed));
    board->addSubview(std::make_unique<ui::Button>(ui::ButtonType::DetailDisclosure, QRectF(240, 53, 24, 24)));

    auto off = std::make_unique<ui::Switch>(QRectF(12, 92, 79, 27));
    board->addSubview(std::move(off));
    auto on = std::make_unique<ui::Switch>(QRectF(100, 92, 79, 27));
    on->setOn(true);
    board->addSubview(std::move(on));

    auto placeholder = std::make_unique<ui::TextField>(QRectF(12, 130, 296, 30));
    placeholder->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    placeholder->setFont(ui::Font::systemFont(14));
    placeholder->setPlaceholder(QStringLiteral("留空沿用全局 Key"));
    board->addSubview(std::move(placeholder));
    // A secure field with text and a clear button that is always shown covers masked-text drawing
    // next to the placeholder field above it.
    auto secure = std::make_unique<ui::TextField>(QRectF(12, 168, 296, 30));
    secure->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    secure->setFont(ui::Font::systemFont(14));
    secure->setSecureTextEntry(true);
    secure->setText(QStringLiteral("sk-secret"));
    secure->setClearButtonMode(ui::TextFieldViewMode::Always);
    board->addSubview(std::move(secure));

    auto note = std::make_unique<ui::TextView>(QRectF(12, 208, 296, 110));
    note->setEditable(false);
    note->setScrollEnabled(false);
    note->setBackgroundColor(ui::Color::white());
    note->setFont(ui::Font::systemFont(15));
    note->setDataDetectorTypes(ui::DataDetectorTypeLink);
    // The text mixes a plain URL for the link detector, a bold run, and a run carrying an explicit
    // link attribute.
    ui::AttributedString text(QStringLiteral("只读文字与链接 https://example.org/docs 会自动识别；"));
    text.append(QStringLiteral("粗体"), ui::TextAttributes { ui::Font::boldSystemFont(15) });
    text.append(QStringLiteral(" 和 "));
    ui::TextAttributes linked;
    linked.link = QStringLiteral("https://example.net/");
    text.append(QStringLiteral("显式链接"), linked);
    note->setAttributedText(text);
    board->addSubview(std::move(note));

    // The first control has five segments with the second selected. The next is a two-segment
    // bar-style control with the first selected.
    auto plain = std::make_unique<ui::SegmentedControl>(
        QStringList { QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"), QStringLiteral("XL"), QStringLiteral("XXL") },
        QRectF(12, 328, 165, 30));
    plain->setSelectedSegmentIndex(1);
    board->addSubview(std::move(plain));
    auto barStyle = std::make_unique<ui::SegmentedControl>(QStringList { QStringLiteral("聊天"), QStringLiteral("生图") },
        QRectF(185, 328, 123, 30));
    barStyle->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    barStyle->setSelectedSegmentIndex(0);
    board->addSubview(std::move(barStyle));
    auto stepper = std::make_unique<ui::Stepper>(QRectF(12, 368, 94, 29));
    stepper->setMinimumValue(1);
    stepper->setMaximumValue(8);
    // The stepper sits at its maximum of 8, and the slider value of 300 lies inside its 160 to
    // 1000 range.
    stepper->setValue(8);
    board->addSubview(std::move(stepper));
    auto slider = std::make_unique<ui::Slider>(QRectF(12, 408, 296, 30));
    slider->setMinimumValue(160);
    slider->setMaximumValue(1000);
    slider->setValue(300);
    board->addSubview(std::move(slider));
    return board;
}

}
