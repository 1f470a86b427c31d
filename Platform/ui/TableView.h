#pragma once

#include "ui/IndexPath.h"
#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class TableView;

enum class TableViewRowAnimation { None, Fade, Right, Left, Top, Bottom, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

// Supplies a table's rows. The two row operations are required; the others are optional. Called on the
// main thread; not owned by the table.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInSection(TableView*, int section) = 0;
    // A cell for the row: one taken from dequeueReusableCell, or a new one. The table owns it from then on.
    virtual std::unique_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath&) = 0;
    virtual int numberOfSectionsInTableView(TableView*) { return 1; }
    // A section title shown in the table's own header or footer look, when the delegate gives no view.
    virtual std::optional<QString> titleForHeaderInSection(TableView*, int) { return std::nullopt; }
    virtual std::optional<QString> titleForFooterInSection(TableView*, int) { return std::nullopt; }
    // Whether a row may be edited (deleted); every row may when the data source does not say.
    virtual std::optional<bool> canEditRowAtIndexPath(TableView*, const IndexPath&) { return std::nullopt; }
    // Rows can be deleted (by a swipe, a right-click or the edit mode) only when this answers true; the
    // delete button then calls commitEditingStyle, which changes the data and reloads the table.
    virtual bool answersCommitEditingStyle() const { return false; }
    virtual void commitEditingStyle(TableView*, TableViewCellEditingStyle, const IndexPath&) { }
};

// Shapes a table and hears of its rows being chosen; every operation is optional (an empty optional or a
// null view means "not answered"). Called on the main thread; not owned by the table.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // A row's height; the table's rowHeight when not answered.
    virtual std::optional<double> heightForRowAtIndexPath(TableView*, const IndexPath&) { return std::nullopt; }
    // A cheap guess for a row not yet shown; with a guess (or an estimatedRowHeight above 0) the real height
    // is asked only when the row comes into view.
    virtual std::optional<double> estimatedHeightForRowAtIndexPath(TableView*, const IndexPath&) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView*, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView*, int) { return std::nullopt; }
    // A section's header or footer view, made for the table's width; the table owns it.
    virtual std::unique_ptr<View> viewForHeaderInSection(TableView*, int) { return nullptr; }
    virtual std::unique_ptr<View> viewForFooterInSection(TableView*, int) { return nullptr; }
    virtual void willDisplayCell(TableView*, TableViewCell*, const IndexPath&) { }
    virtual void didEndDisplayingCell(TableView*, TableViewCell*, const IndexPath&) { }
    virtual void didSelectRowAtIndexPath(TableView*, const IndexPath&) { }
    virtual void didDeselectRowAtIndexPath(TableView*, const IndexPath&) { }
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView*, const IndexPath&) { }
    // The edit-mode style of a row; Delete for an editable row when not answered.
    virtual std::optional<TableViewCellEditingStyle> editingStyleForRowAtIndexPath(TableView*, const IndexPath&)
    {
        return std::nullopt;
    }
    // The delete button's text; the platform's "删除" when not answered.
    virtual std::optional<QString> titleForDeleteConfirmationButtonForRowAtIndexPath(TableView*, const IndexPath&)
    {
        return std::nullopt;
    }
};

// A vertical list of rows in sections, in the plain or the grouped style, with section headers and footers,
// a table header and footer view, selection, edit mode and delete. Only the rows in view have cells:
// heights are asked once per reload (or, with estimates, when a row first comes into view) and kept as
// prefix sums, so a table of thousands of rows of varied heights scrolls at the cost of the rows shown.
// Cells that leave the view wait, by reuse identifier, for dequeueReusableCell. Main thread only.
class TableView final : public ScrollView {
    Q_OBJECT
public:
    explicit TableView(const QRectF& frame = {}, TableViewStyle style = TableViewStyle::Plain, QWidget* parent = nullptr);
    ~TableView() override;

    TableViewStyle style() const { return m_style; }
    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(TableViewDelegate* delegate);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return m_estimatedRowHeight; }
    void setEstimatedRowHeight(double height);
    // Whether the platform offers estimated row heights (later systems only), for callers that set them
    // only where they exist.
    static bool supportsEstimatedRowHeight();
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height);

    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    Color separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const Color& color);
    // Behind the rows, filling the view and not scrolling; the table owns it.
    View* backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::unique_ptr<View> view);
    // Above the first section and below the last, as wide as the table; the table owns them.
    View* tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(std::unique_ptr<View> view);
    View* tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(std::unique_ptr<View> view);

    // Cells: a cell waiting under the identifier (after prepareForReuse), a new one from the registered
    // maker, or null.
    std::unique_ptr<TableViewCell> dequeueReusableCell(const QString& identifier);
    template<typename T>
    std::unique_ptr<T> dequeueReusableCell(const QString& identifier)
    {
        std::unique_ptr<TableViewCell> cell = dequeueReusableCell(identifier);
        if (auto* typed = dynamic_cast<T*>(cell.get())) {
            cell.release();
            return std::unique_ptr<T>(typed);
        }
        return nullptr;
    }
    // Makes dequeueReusableCell never null for the identifier; without a maker, default-style cells.
    void registerCellClass(const QString& identifier, std::function<std::unique_ptr<TableViewCell>()> maker = {});

    // Asks the data source and delegate for everything again and rebuilds the rows in view. Clears the
    // selection and ends a delete confirmation.
    void reloadData();
    // The rows' heights are asked again and their cells rebuilt (when in view).
    void reloadRowsAtIndexPaths(const QList<IndexPath>& paths, TableViewRowAnimation animation);
    // The sections' row counts, heights, headers, footers and cells are asked again.
    void reloadSections(const QList<int>& sections, TableViewRowAnimation animation);
    // Between these, reloads wait; at the outer end every height is asked again and the rows in view move
    // to their new places without being rebuilt.
    void beginUpdates();
    void endUpdates();

    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    // The visible row's cell, or null.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(const QPointF& point) const;
    // In order from the top.
    QList<TableViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    // In content coordinates.
    QRectF rectForRowAtIndexPath(const IndexPath& path);
    QRectF rectForHeaderInSection(int section) const;
    QRectF rectForFooterInSection(int section) const;
    // The header or footer view in view, or null.
    View* headerViewForSection(int section) const;
    View* footerViewForSection(int section) const;

    // Brings the row to the position, within what the content allows.
    void scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated);

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    // Selecting from code tells the delegate nothing, as on the platform.
    void selectRowAtIndexPath(const std::optional<IndexPath>& path, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& path, bool animated);
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows) { m_allowsSelectionDuringEditing = allows; }

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated);
    // The row whose delete button shows, if any.
    std::optional<IndexPath> deleteConfirmationIndexPath() const { return m_confirming; }
    // What a swipe or a right-click on the row does: shows its delete button when the row can be deleted.
    // False when it cannot.
    bool showDeleteConfirmation(const IndexPath& path);
    void hideDeleteConfirmation();

protected:
    void contentOffsetDidChange() override;
    QPointF animationTarget(const QPointF& offset) override;
    void contentSizeDidChange() override;
    void layoutSubviews() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Section {
        int rows { 0 };
        int firstRow { 0 }; // flat index of row 0
        double headerHeight { 0.0 };
        double footerHeight { 0.0 };
        double headersBefore { 0.0 }; // every header and footer height of the sections above
    };
    // Sums over flat row heights with point updates, so a newly measured row moves the rows below cheaply.
    class HeightTree {
    public:
        void assign(const std::vector<double>& heights);
        void set(int index, double height);
        double height(int index) const { return m_heights[size_t(index)]; }
        // The sum of the heights of rows [0, index).
        double prefix(int index) const;
        int size() const { return int(m_heights.size()); }
    private:
        std::vector<double> m_heights;
        std::vector<double> m_tree;
    };
    enum class Gesture { None, Pending, Scrolling, Swiping };

    bool usesEstimates() const;
    double measuredRowHeight(const IndexPath& path);
    double guessedRowHeight(const IndexPath& path);
    void rebuildSections(const std::function<bool(int)>& remeasure);
    void measureHeadersAndFooters(int section);
    void recomputeSectionOffsets();
    void updateContentSize();
    double sectionTop(int section) const;
    double rowTop(int flat) const;
    IndexPath pathOfFlat(int flat) const;
    int flatOf(const IndexPath& path) const;
    bool isValid(const IndexPath& path) const;
    int firstFlatRowEndingAfter(double y) const;
    bool measureRowsIn(const QRectF& area);
    double scrollTargetFor(const IndexPath& path, TableViewScrollPosition position);
    void layoutRows();
    void keepOffsetWithinMeasuredContent();
    void layoutSectionViews();
    void placeCell(TableViewCell* cell, const IndexPath& path);
    void fitForBuilding(TableViewCell* cell);
    void enqueue(std::unique_ptr<TableViewCell> cell);
    void invalidateData();
    void recycleCells(const std::function<bool(const IndexPath&)>& leaves);
    void dropSectionViews(int section);
    void dropAllSectionViews();
    std::unique_ptr<View> makeSectionView(int section, bool header);
    bool canEditRow(const IndexPath& path);
    TableViewCellEditingStyle editingStyleFor(const IndexPath& path);
    TableViewCell::Placement placementFor(const IndexPath& path);
    void tapAt(const QPointF& contentPoint);
    void setHighlightedRow(const std::optional<IndexPath>& path);
    void commitDelete(const IndexPath& path);
    void offerDeleteAt(const QPointF& point, QEvent* event);
    QPointF contentPoint(const QPointF& widgetPoint) const;

    TableViewStyle m_style;
    TableViewDataSource* m_dataSource { nullptr };
    TableViewDelegate* m_delegate { nullptr };
    double m_rowHeight { 44.0 };
    double m_estimatedRowHeight { 0.0 };
    double m_sectionHeaderHeight { 0.0 };
    double m_sectionFooterHeight { 0.0 };
    TableViewCellSeparatorStyle m_separatorStyle;
    Color m_separatorColor;
    QPointer<View> m_backgroundView;
    QPointer<View> m_tableHeaderView;
    QPointer<View> m_tableFooterView;
    bool m_loaded { false };
    bool m_inLayout { false };
    bool m_reloadAfterLayout { false };
    // The content size changed since the offset was last kept within it.
    bool m_offsetCheckPending { false };
    std::vector<Section> m_sections;
    HeightTree m_heights;
    std::vector<bool> m_measured;
    std::map<IndexPath, TableViewCell*> m_visible;
    std::map<QString, std::vector<std::unique_ptr<TableViewCell>>> m_reusable;
    std::map<QString, std::function<std::unique_ptr<TableViewCell>()>> m_makers;
    std::map<int, View*> m_headerViews;
    std::map<int, View*> m_footerViews;
    int m_updateDepth { 0 };
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_highlighted;
    std::optional<IndexPath> m_confirming;
    bool m_allowsSelection { true };
    bool m_allowsSelectionDuringEditing { false };
    bool m_editing { false };
    Gesture m_gesture { Gesture::None };
    QPointF m_pressPoint;
    std::optional<IndexPath> m_pressPath;
};

}
