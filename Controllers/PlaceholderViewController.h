#pragma once

#include "ui/ViewController.h"

#include <QString>

// Stands in for a management screen that this program does not have yet: titled as its menu entry, it says
// so and offers nothing else.
class PlaceholderViewController final : public ui::ViewController {
    Q_OBJECT
public:
    explicit PlaceholderViewController(const QString& title);

protected:
    void viewDidLoad() override;
};
