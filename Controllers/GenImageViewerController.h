#pragma once

#include "ui/Image.h"
#include "ui/ViewController.h"

namespace ui {
class ImageView;
}

// A generated picture alone on black, fitted to the screen with its shape kept; any single tap closes it.
// Presented modally by the chat screen. Main thread only.
class GenImageViewerController final : public ui::ViewController {
    Q_OBJECT
public:
    GenImageViewerController() = default;

    const ui::ImagePtr& image() const { return m_image; }
    // Set before presenting; a later change shows at once.
    void setImage(ui::ImagePtr image);
    ui::ImageView* imageView() const { return m_imageView; }

    bool wantsFullScreenLayout() const override { return true; }
    // Dismisses the viewer, animated.
    void _dismissTapped();

protected:
    void loadView() override;

private:
    ui::ImagePtr m_image;
    ui::ImageView* m_imageView { nullptr };
};
