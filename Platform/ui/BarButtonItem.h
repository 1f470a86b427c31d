#pragma once

#include "ui/Color.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ui {

enum class BarButtonSystemItem { Done, Cancel, Edit, Save, Add, Refresh };
enum class BarButtonItemStyle { Plain, Bordered, Done };

// A button of a navigation bar: a system item (drawn with the platform's title or glyph) or a titled
// item, with an action, a tag and an enabled flag. The bar that shows it draws it and calls the action on a
// tap. Shared between the navigation item and the bar that shows it.
class BarButtonItem final : public QObject {
    Q_OBJECT
public:
    BarButtonItem(const QString& title, BarButtonItemStyle style, std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> systemItem(BarButtonSystemItem item, std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> titled(const QString& title, BarButtonItemStyle style, std::function<void()> action = {});

    std::optional<BarButtonSystemItem> systemItemKind() const { return m_system; }
    // The title shown: the item's own, or the system item's ("完成", "取消", "编辑", "存储"); empty for
    // the glyph items (Add, Refresh).
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    std::optional<Color> tintColor() const { return m_tint; }
    void setTintColor(const std::optional<Color>& color);
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // What a tap on the item does: the action, when the item is enabled.
    void trigger();

Q_SIGNALS:
    void changed();

private:
    std::optional<BarButtonSystemItem> m_system;
    QString m_title;
    BarButtonItemStyle m_style { BarButtonItemStyle::Plain };
    int m_tag { 0 };
    bool m_enabled { true };
    std::optional<Color> m_tint;
    std::function<void()> m_action;
};

}
