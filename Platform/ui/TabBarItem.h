#pragma once

#include "ui/Color.h"
#include "ui/Control.h"
#include "ui/Image.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

namespace ui {

// The platform's system tab items.
enum class TabBarSystemItem { More, Favorites, Featured, TopRated, Recents, Contacts, History, Bookmarks, Search,
    Downloads, MostRecent, MostViewed };

// One tab of a tab bar: a title, an image or a system item, a tag, and per-state title colours.
class TabBarItem final : public QObject {
    Q_OBJECT
public:
    TabBarItem(const QString& title, ImagePtr image, int tag);
    TabBarItem(TabBarSystemItem systemItem, int tag);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    ImagePtr image() const { return m_image; }
    std::optional<TabBarSystemItem> systemItem() const { return m_system; }
    int tag() const { return m_tag; }

    // The title's text colour for a control state (Normal or Selected); none: the bar's default.
    std::optional<Color> titleTextColor(ControlStates state) const;
    void setTitleTextColor(const std::optional<Color>& color, ControlStates state);

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    ImagePtr m_image;
    std::optional<TabBarSystemItem> m_system;
    int m_tag { 0 };
    QMap<ControlStates, Color> m_titleColors;
};

}
