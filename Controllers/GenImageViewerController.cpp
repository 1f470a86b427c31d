/*
 * Shows one image alone on black, scaled to fit the screen, and dismisses itself, animated, on a
 * tap anywhere. setImage may come before or after loadView: it stores the image and passes it on
 * once an image view exists.
 */
#include "Controllers/GenImageViewerController.h"

#include "ui/ImageView.h"
#include "ui/Screen.h"
#include "ui/TapGestureRecognizer.h"

void GenImageViewerController::setImage(ui::ImagePtr image)
{
    m_image = std::move(image);
    // Before loadView there is no image view yet; loadView then picks up the stored image.
    if (m_imageView)
        m_imageView->setImage(m_image);
}

void GenImageViewerController::loadView()
{
    auto root = std::make_unique<ui::View>(ui::Screen::bounds());
    root->setBackgroundColor(ui::Color::black());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    auto imageView = std::make_unique<ui::ImageView>(root->bounds());
    imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    imageView->setBackgroundColor(ui::Color::black());
    imageView->setImage(m_image);
    m_imageView = root->addSubview(std::move(imageView));

    root->addGestureRecognizer(std::make_unique<ui::TapGestureRecognizer>([this](ui::GestureRecognizer*) { _dismissTapped(); }));
    setView(std::move(root));
}

void GenImageViewerController::_dismissTapped()
{
    dismissViewController(true);
}
