#pragma once

#include "ui/ViewController.h"

#include <memory>
#include <vector>

namespace ui {

class TabBar;

// Screens side by side under a tab bar: the selected one fills the area above the bar; a tap on a tab
// selects its screen. The screens are owned, as children.
class TabBarController final : public ViewController {
    Q_OBJECT
public:
    TabBarController();
    ~TabBarController() override;

    TabBar* tabBar();
    std::vector<ViewController*> viewControllers() const { return childViewControllers(); }
    void setViewControllers(std::vector<std::unique_ptr<ViewController>> controllers);
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    ViewController* selectedViewController() const;

protected:
    void loadView() override;
    std::vector<ViewController*> appearanceChildren() const override;

private:
    void showSelected(int previous);

    QPointer<TabBar> m_tabBar;
    QPointer<View> m_content;
    int m_selected { -1 };
};

}
