#pragma once

#include "ui/Control.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

#include <QMap>
#include <QString>
#include <optional>

namespace ui {

class Label;

enum class ButtonType {
    // Nothing but what is set: titles, images and background images.
    Custom,
    // The platform's standard button: a white rounded rectangle with a blue title in the glossy look, a
    // tinted title alone in the flat look.
    System,
    // The round blue disclosure button with a chevron (an "i" in a ring in the flat look).
    DetailDisclosure,
};
inline constexpr ButtonType RoundedRectButton = ButtonType::System;

// A button: per-state title, title colour, title shadow colour, image and background image (stretchable
// images keep their caps), laid out as image then title in the content rectangle (the bounds less the
// content insets), the pair aligned by the content alignment and each moved by its own insets. Looks not
// given for the current state fall back to the Normal state's. While pressed, a custom button without a
// highlighted image draws its images darkened.
class Button final : public Control {
    Q_OBJECT
public:
    explicit Button(ButtonType type = ButtonType::Custom, const QRectF& frame = {}, QWidget* parent = nullptr);
    ~Button() override;

    ButtonType buttonType() const { return m_type; }

    void setTitle(const QString& title, ControlStates state = ControlState::Normal);
    QString title(ControlStates state = ControlState::Normal) const;
    QString currentTitle() const { return title(state()); }

    void setTitleColor(const std::optional<Color>& color, ControlStates state = ControlState::Normal);
    Color titleColor(ControlStates state = ControlState::Normal) const;
    Color currentTitleColor() const { return titleColor(state()); }

    void setTitleShadowColor(const std::optional<Color>& color, ControlStates state = ControlState::Normal);
    std::optional<Color> titleShadowColor(ControlStates state = ControlState::Normal) const;

    void setImage(const ImagePtr& image, ControlStates state = ControlState::Normal);
    ImagePtr image(ControlStates state = ControlState::Normal) const;
    ImagePtr currentImage() const { return image(state()); }

    void setBackgroundImage(const ImagePtr& image, ControlStates state = ControlState::Normal);
    ImagePtr backgroundImage(ControlStates state = ControlState::Normal) const;
    ImagePtr currentBackgroundImage() const { return backgroundImage(state()); }

    // The label that shows the title: set its font (and shadow offset) here; its text, colour and shadow
    // colour follow the state.
    Label* titleLabel() const { return m_titleLabel; }

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const EdgeInsets& insets);
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const EdgeInsets& insets);

    bool adjustsImageWhenHighlighted() const { return m_adjustsWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { m_adjustsWhenHighlighted = adjusts; }

    // Where the image and the title go for the current look, in the button's coordinates.
    QRectF imageRect() const;
    QRectF titleRect() const;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent* event) override;
    void stateDidChange() override;

private:
    template<typename T>
    static std::optional<T> lookup(const QMap<ControlStates, T>& table, ControlStates state);
    void refreshTitle();
    void layoutContent(QRectF* imageRect, QRectF* titleRect) const;
    void drawSystemLook(Painter& painter) const;
    void drawDisclosureLook(Painter& painter) const;
    bool darkensImages() const;

    ButtonType m_type;
    Label* m_titleLabel { nullptr };
    QMap<ControlStates, QString> m_titles;
    QMap<ControlStates, Color> m_titleColors;
    QMap<ControlStates, Color> m_titleShadowColors;
    QMap<ControlStates, ImagePtr> m_images;
    QMap<ControlStates, ImagePtr> m_backgroundImages;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    bool m_adjustsWhenHighlighted { true };
};

}
