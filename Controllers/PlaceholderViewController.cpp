/*
 * Builds the placeholder screen once its view loads: a pinstripe background and one centered,
 * wrapping label in the secondary text color saying the page is unfinished.
 */
#include "Controllers/PlaceholderViewController.h"

#include "App/iOS6Theme.h"
#include "ui/Label.h"

PlaceholderViewController::PlaceholderViewController(const QString& title)
{
    setTitle(title);
}

void PlaceholderViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setBackgroundColor(iOS6Theme::pinstripeBackground());
    // The label keeps 20-point side margins, and FlexibleWidth lets it widen with the root view.
    auto label = std::make_unique<ui::Label>(QRectF(20, 40, root->bounds().width() - 40, 60));
    label->setText(QStringLiteral("此页面尚未完成。"));
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(15)));
    label->setTextColor(iOS6Theme::secondaryTextColor());
    label->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(std::move(label));
}
