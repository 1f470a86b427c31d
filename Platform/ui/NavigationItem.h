#pragma once

#include "ui/BarButtonItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace ui {

class View;

// What a navigation bar shows for one screen: a title (or a title view), left and right bar button
// items, and the title of the back button that screens pushed above it show.
class NavigationItem final : public QObject {
    Q_OBJECT
public:
    explicit NavigationItem(const QString& title = {});
    ~NavigationItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // Shown in place of the title; owned by the item until a bar shows it.
    View* titleView() const { return m_titleView; }
    void setTitleView(std::unique_ptr<View> view);

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);

    // The back button of the screen above: this title when set, else the item's title.
    QString backButtonTitle() const { return m_backTitle; }
    void setBackButtonTitle(const QString& title);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides);

Q_SIGNALS:
    void changed();

private:
    void watch(const std::shared_ptr<BarButtonItem>& item);

    QString m_title;
    QPointer<View> m_titleView;
    std::shared_ptr<BarButtonItem> m_left;
    std::shared_ptr<BarButtonItem> m_right;
    QString m_backTitle;
    bool m_hidesBackButton { false };
};

}
