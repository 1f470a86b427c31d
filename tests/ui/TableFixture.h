/*
 * Test doubles for table tests. Rows answers the table's data source and delegate questions from
 * plain vectors and maps, and records every call so tests can check order and counts. Mouse turns
 * points in a root widget into Qt mouse, context menu and wheel events. Its press fixes a target
 * widget that later moves and the release keep, so a press must come first.
 */
#pragma once

// A scriptable data source and delegate for table tests, and mouse input as the desktop delivers it.
#include "ui/Label.h"
#include "ui/TableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <functional>
#include <map>
#include <vector>

namespace tabletest {

// Rows of given heights in sections; records every call the table makes.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Section and row counts are these sizes. Indexes are read unchecked, so the table must ask
    // only for existing paths.
    std::vector<std::vector<double>> heights; // per section, per row
    std::optional<double> estimate;           // answered by estimatedHeightForRowAtIndexPath when set
    bool deletable { false };
    // When empty, the answer is nullopt and the table decides.
    std::function<bool(const ui::IndexPath&)> canEdit;
    std::map<int, QString> headerTitles;
    std::map<int, QString> footerTitles;
    std::map<int, double> headerHeights;
    std::map<int, double> footerHeights;
    std::function<std::unique_ptr<ui::View>(int section)> headerView;
    // Used both to dequeue and to create cells.
    QString identifier { QStringLiteral("Row") };

    // Counts only cells built because the dequeue gave none. Set against cellRequests, it shows
    // how often cells were reused.
    int cellsMade { 0 };
    std::vector<ui::IndexPath> cellRequests;
    std::vector<ui::IndexPath> heightRequests;
    std::vector<ui::IndexPath> selected;
    std::vector<ui::IndexPath> deselected;
    std::vector<ui::IndexPath> displayed;
    std::vector<ui::IndexPath> committed;
    std::vector<ui::IndexPath> accessoryTaps;
    std::vector<ui::IndexPath> reloadOnCommit; // when set, a commit removes the row and reloads

    // Gives heights from 24 to 113: with seed 0 the first are 24, 61, 98, 45.
    static std::vector<double> varied(int count, int seed = 0)
    {
        std::vector<double> result;
        for (int i = 0; i < count; ++i)
            result.push_back(24 + ((i + seed) * 37) % 90);
        return result;
    }

    int numberOfSectionsInTableView(ui::TableView*) override { return int(heights.size()); }
    int numberOfRowsInSection(ui::TableView*, int section) override { return int(heights[size_t(section)].size()); }
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override
    {
        cellRequests.push_back(path);
        // A reused cell is taken first; the text "section.row", e.g. "1.3", is set either way.
        auto cell = table->dequeueReusableCell(identifier);
        if (!cell) {
            ++cellsMade;
            cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        }
        cell->textLabel()->setText(QStringLiteral("%1.%2").arg(path.section).arg(path.row));
        return cell;
    }
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override
    {
        // A section missing from the map answers nullopt; the footer lookup and both height
        // lookups below behave the same.
        auto it = headerTitles.find(section);
        return it == headerTitles.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::optional<QString> titleForFooterInSection(ui::TableView*, int section) override
    {
        auto it = footerTitles.find(section);
        return it == footerTitles.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::optional<bool> canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override
    {
        return canEdit ? std::optional<bool>(canEdit(path)) : std::nullopt;
    }
    // Only when true does the table learn that rows can be committed.
    bool answersCommitEditingStyle() const override { return deletable; }
    void commitEditingStyle(ui::TableView* table, ui::TableViewCellEditingStyle style, const ui::IndexPath& path) override
    {
        // Non-delete styles are ignored and not recorded.
        if (style != ui::TableViewCellEditingStyle::Delete)
            return;
        committed.push_back(path);
        // The row's height is removed before reloadData, so the reload sees the section one row
        // shorter.
        auto& rows = heights[size_t(path.section)];
        rows.erase(rows.begin() + path.row);
        table->reloadData();
    }

    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override
    {
        heightRequests.push_back(path);
        return heights[size_t(path.section)][size_t(path.row)];
    }
    std::optional<double> estimatedHeightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return estimate; }
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override
    {
        auto it = headerHeights.find(section);
        return it == headerHeights.end() ? std::nullopt : std::optional<double>(it->second);
    }
    std::optional<double> heightForFooterInSection(ui::TableView*, int section) override
    {
        auto it = footerHeights.find(section);
        return it == footerHeights.end() ? std::nullopt : std::optional<double>(it->second);
    }
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView*, int section) override
    {
        // Without a factory no header view is given.
        return headerView ? headerView(section) : nullptr;
    }
    void willDisplayCell(ui::TableView*, ui::TableViewCell*, const ui::IndexPath& path) override { displayed.push_back(path); }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override { selected.push_back(path); }
    void didDeselectRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override { deselected.push_back(path); }
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView*, const ui::IndexPath& path) override
    {
        accessoryTaps.push_back(path);
    }
};

// Mouse input at a point of `root` (in its own coordinates), delivered to the widget under the point
// and passed up from there as Qt passes it.
class Mouse {
public:
    explicit Mouse(QWidget* root)
        : m_root(root)
    {
    }
    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        // childAt returns the deepest visible child under the point. That widget gets this press
        // and every move and release until the next press, as a mouse grab would.
        QWidget* child = m_root->childAt(at.toPoint());
        m_target = child ? child : m_root;
        m_button = button;
        // The pressed button is both the event's button and the one held.
        send(QEvent::MouseButtonPress, at, button, button);
    }
    // Moves report no button of their own but keep the pressed one held; release reports it and
    // holds none.
    void move(QPointF to) { send(QEvent::MouseMove, to, Qt::NoButton, m_button); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, m_button, Qt::NoButton); }
    void click(QPointF at)
    {
        press(at);
        release(at);
    }
    // A drag in steps, as a hand moves the mouse.
    void drag(QPointF from, QPointF to, int steps = 8)
    {
        press(from);
        // Evenly spaced moves end exactly at `to`: with 8 steps from (0, 0) to (0, 80), each adds
        // 10.
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * (double(i) / steps));
        release(to);
    }
    void rightClick(QPointF at)
    {
        QWidget* child = m_root->childAt(at.toPoint());
        QWidget* target = child ? child : m_root;
        // Only the context menu event is sent, with no press or release. Its position is local to
        // the target and its global position comes from the root.
        QContextMenuEvent event(QContextMenuEvent::Mouse, target->mapFrom(m_root, at.toPoint()), m_root->mapToGlobal(at.toPoint()));
        QApplication::sendEvent(target, &event);
    }
    // Qt passes only wheel events that come from the system up to the parents, so this goes to the root.
    void wheel(QPointF at, int notches)
    {
        // Each notch is 120 units of vertical angle delta, with no pixel delta. The position stays
        // in root coordinates because the root receives it.
        QWheelEvent event(at, m_root->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_root, &event);
    }

private:
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The root point is mapped into the target's coordinates. The global position is taken
        // from the root so it names the same screen point.
        QPointF local = m_target->mapFrom(m_root, at);
        QMouseEvent event(type, local, m_root->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_target, &event);
    }

    QWidget* m_root;
    // Stays null until the first press.
    QWidget* m_target { nullptr };
    Qt::MouseButton m_button { Qt::LeftButton };
};

}
