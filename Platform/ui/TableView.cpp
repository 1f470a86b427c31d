/*
 * Lays out a scrolling table of sections and rows. Rows are numbered flat across sections; their
 * heights live in a Fenwick tree, and each section records its first flat row, its header and
 * footer heights and the total of those heights before it. Row positions come from these. Setters
 * only mark the data stale. `layoutSubviews` then reloads, which rebuilds the sections, sizes the
 * content and runs `layoutRows`. That method measures guessed rows coming into view, places
 * visible cells (reused from the pool or made by the data source), recycles the rest and positions
 * section views. `m_inLayout` blocks re-entry, `m_reloadAfterLayout` defers reloads, and
 * `m_offsetCheckPending` defers keeping the offset in range. Mouse presses are sorted into tap,
 * scroll or swipe.
 */
#include "ui/TableView.h"

#include "sys/Device.h"
#include "ui/Font.h"
#include "ui/Label.h"

#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Points of horizontal movement, with the move mostly sideways, that turn a press on a deletable
// row into a swipe.
constexpr double SwipeThreshold = 12.0;

Color defaultSeparatorColor(TableViewStyle style, bool flat)
{
    if (flat)
        return Color(200 / 255.0, 199 / 255.0, 204 / 255.0);
    return style == TableViewStyle::Grouped ? Color::fromWhite(0.67) : Color::fromWhite(0.88);
}

// The built-in look of a titled section header or footer.
class SectionTitleView final : public View {
public:
    SectionTitleView(const QString& title, TableViewStyle style, bool header, bool flat)
        : m_style(style)
        , m_header(header)
        , m_flat(flat)
    {
        auto label = std::make_unique<Label>();
        label->setText(title);
        // Grouped footers wrap to any number of lines (0). Every other title is one line.
        label->setNumberOfLines(style == TableViewStyle::Grouped && !header ? 0 : 1);
        if (style == TableViewStyle::Plain) {
            label->setFont(Font::boldSystemFont(flat ? 17 : 18));
            label->setTextColor(flat ? Color::fromWhite(0.13) : Color::white());
            if (!flat) {
                label->setShadowColor(Color::fromWhite(0, 0.45));
                label->setShadowOffset(QSizeF(0, 1));
            }
        } else {
            label->setFont(flat ? Font::systemFont(14) : (header ? Font::boldSystemFont(17) : Font::systemFont(15)));
            label->setTextColor(flat ? Color(109 / 255.0, 109 / 255.0, 114 / 255.0) : Color(76 / 255.0, 86 / 255.0, 108 / 255.0));
            if (!flat) {
                label->setShadowColor(Color::white());
                label->setShadowOffset(QSizeF(0, 1));
            }
            if (!header)
                label->setTextAlignment(flat ? TextAlignment::Left : TextAlignment::Center);
        }
        m_label = addSubview(std::move(label));
    }

protected:
    // Grouped headers place a 24-high label whose bottom is 6 above the view's bottom, so extra
    // height goes above the text.
    void layoutSubviews() override
    {
        QRectF b(QPointF(), bounds().size());
        if (m_style == TableViewStyle::Plain)
            m_label->setFrame(b.adjusted(12, 0, -12, 0));
        else if (m_header)
            m_label->setFrame(QRectF(m_flat ? 15 : 19, b.height() - 30, b.width() - (m_flat ? 30 : 38), 24));
        else
            m_label->setFrame(b.adjusted(m_flat ? 15 : 19, 4, m_flat ? -15 : -19, -4));
    }
    void paintEvent(QPaintEvent*) override
    {
        // Only plain sections paint a bar. Grouped titles draw over the table's background.
        if (m_style != TableViewStyle::Plain)
            return;
        QPainter p(this);
        QRectF b(QPointF(), bounds().size());
        if (m_flat) {
            p.fillRect(b, QColor(247, 247, 247));
            return;
        }
        // The glossy bar: a grey-blue gradient between a lighter top line and a darker bottom line.
        QLinearGradient fill(b.topLeft(), b.bottomLeft());
        fill.setColorAt(0, QColor(144, 159, 170));
        fill.setColorAt(1, QColor(183, 192, 199));
        p.fillRect(b, fill);
        p.fillRect(QRectF(0, 0, b.width(), 1), QColor(113, 125, 133));
        p.fillRect(QRectF(0, b.height() - 1, b.width(), 1), QColor(153, 158, 165));
    }

private:
    TableViewStyle m_style;
    bool m_header;
    bool m_flat;
    Label* m_label { nullptr };
};

}

// ---- HeightTree: a Fenwick tree over the flat row heights.

void TableView::HeightTree::assign(const std::vector<double>& heights)
{
    // The tree is built in linear time: each node adds its total to its parent, i plus its lowest
    // set bit. For heights [10, 20, 30], tree[1]=10, tree[2]=30, tree[3]=30, and prefix(3) =
    // tree[3] + tree[2] = 60.
    m_heights = heights;
    m_tree.assign(heights.size() + 1, 0.0);
    for (size_t i = 1; i <= heights.size(); ++i) {
        m_tree[i] += heights[i - 1];
        // `~i + 1` is the two's-complement negation of i, so `i & (~i + 1)` is i's lowest set bit.
        size_t parent = i + (i & (~i + 1));
        if (parent <= heights.size())
            m_tree[parent] += m_tree[i];
    }
}

void TableView::HeightTree::set(int index, double height)
{
    // Only the difference is pushed up the tree, and an unchanged height costs nothing. `index`
    // must be a valid flat row.
    double delta = height - m_heights[size_t(index)];
    if (delta == 0)
        return;
    m_heights[size_t(index)] = height;
    for (size_t i = size_t(index) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

double TableView::HeightTree::prefix(int index) const
{
    double sum = 0;
    // Sums the first `index` heights. The index is clamped to 0..size, so `prefix(size())` is the
    // total and a negative index gives 0.
    for (size_t i = size_t(std::clamp(index, 0, size())); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

// ---- Construction and properties.

TableView::TableView(const QRectF& frame, TableViewStyle style, QWidget* parent)
    : ScrollView(frame, parent)
    , m_style(style)
    , m_separatorStyle(style == TableViewStyle::Grouped && !sys::Device::flatLook()
              ? TableViewCellSeparatorStyle::SingleLineEtched
              : TableViewCellSeparatorStyle::SingleLine)
    , m_separatorColor(defaultSeparatorColor(style, sys::Device::flatLook()))
{
    bool flat = sys::Device::flatLook();
    if (style == TableViewStyle::Grouped)
        setBackgroundColor(flat ? Color(239 / 255.0, 239 / 255.0, 244 / 255.0) : Color(197 / 255.0, 204 / 255.0, 212 / 255.0));
    else
        setBackgroundColor(Color::white());
    setAlwaysBounceVertical(true);
}

TableView::~TableView()
{
    // Cells of the pool go first (they are owned twice over only in the sense that Qt would free them too).
    m_reusable.clear();
}

void TableView::invalidateData()
{
    // Nothing is rebuilt here. Several setter calls in a row add up to one reload, at the next
    // layout.
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setDataSource(TableViewDataSource* dataSource)
{
    m_dataSource = dataSource;
    invalidateData();
}

void TableView::setDelegate(TableViewDelegate* delegate)
{
    m_delegate = delegate;
    ScrollView::setDelegate(delegate);
    invalidateData();
}

void TableView::setRowHeight(double height)
{
    m_rowHeight = height;
    invalidateData();
}

void TableView::setEstimatedRowHeight(double height)
{
    // A negative estimate counts as 0, which means no estimate.
    m_estimatedRowHeight = std::max(0.0, height);
    invalidateData();
}

bool TableView::supportsEstimatedRowHeight()
{
    return sys::Device::systemVersionAtLeast(7);
}

void TableView::setSectionHeaderHeight(double height)
{
    m_sectionHeaderHeight = height;
    invalidateData();
}

void TableView::setSectionFooterHeight(double height)
{
    m_sectionFooterHeight = height;
    invalidateData();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    m_separatorStyle = style;
    // Only visible cells are re-placed now. Others take the new style when they are next placed.
    for (auto& [path, cell] : m_visible)
        cell->setPlacement(placementFor(path));
}

void TableView::setSeparatorColor(const Color& color)
{
    m_separatorColor = color;
    for (auto& [path, cell] : m_visible)
        cell->setPlacement(placementFor(path));
}

void TableView::setBackgroundView(std::unique_ptr<View> view)
{
    // The old view is deleted and the guarded pointer becomes null. A new one goes behind the
    // rows.
    delete m_backgroundView.data();
    m_backgroundView = view ? addSubview(std::move(view)) : nullptr;
    if (m_backgroundView) {
        m_backgroundView->setFrame(bounds());
        m_backgroundView->lower();
    }
}

void TableView::setTableHeaderView(std::unique_ptr<View> view)
{
    delete m_tableHeaderView.data();
    m_tableHeaderView = view ? addSubview(std::move(view)) : nullptr;
    // A table header's height shifts every section down, so the sizes and rows are redone.
    recomputeSectionOffsets();
    updateContentSize();
    layoutRows();
}

void TableView::setTableFooterView(std::unique_ptr<View> view)
{
    delete m_tableFooterView.data();
    m_tableFooterView = view ? addSubview(std::move(view)) : nullptr;
    updateContentSize();
    layoutRows();
}

// ---- Reuse.

std::unique_ptr<TableViewCell> TableView::dequeueReusableCell(const QString& identifier)
{
    // The most recently pooled cell for the identifier comes first. Otherwise a registered maker
    // builds one, and a registered empty maker gives a default cell. An identifier with neither
    // gives null.
    std::unique_ptr<TableViewCell> cell;
    auto it = m_reusable.find(identifier);
    if (it != m_reusable.end() && !it->second.empty()) {
        cell = std::move(it->second.back());
        it->second.pop_back();
    } else if (auto maker = m_makers.find(identifier); maker != m_makers.end()) {
        cell = maker->second ? maker->second() : std::make_unique<TableViewCell>(TableViewCellStyle::Default, identifier);
    }
    if (cell)
        fitForBuilding(cell.get());
    return cell;
}

// Screens place a row's controls from its content view's width as they build it, so the row is given the
// width and look it will show with first, also when the table is narrower or wider than a new cell.
void TableView::fitForBuilding(TableViewCell* cell)
{
    TableViewCell::Placement placement = cell->placement();
    placement.flat = sys::Device::flatLook();
    placement.style = m_style;
    placement.separatorStyle = m_separatorStyle;
    cell->setPlacement(placement);
    // Only the width changes; the cell's origin and height stay.
    cell->setFrame(QRectF(cell->frame().topLeft(), QSizeF(bounds().width(), cell->frame().height())));
    cell->layoutIfNeeded();
}

void TableView::registerCellClass(const QString& identifier, std::function<std::unique_ptr<TableViewCell>()> maker)
{
    // Registering an identifier again replaces its maker.
    m_makers[identifier] = std::move(maker);
}

void TableView::enqueue(std::unique_ptr<TableViewCell> cell)
{
    // A field editing in a cell that leaves ends its editing, and the focus does not wander to the next one.
    cell->resignFirstResponderWithin();
    cell->hide();
    cell->prepareForReuse();
    // The cell is destroyed when the function returns, because nothing takes it.
    if (cell->reuseIdentifier().isEmpty())
        return; // a cell nobody can ask for again
    m_reusable[cell->reuseIdentifier()].push_back(std::move(cell));
}

// Sends the visible cells whose rows `leaves` names back to the pool; the delegate hears of each after
// the bookkeeping is done.
void TableView::recycleCells(const std::function<bool(const IndexPath&)>& leaves)
{
    std::vector<std::pair<IndexPath, TableViewCell*>> leaving;
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (!leaves(it->first)) {
            ++it;
            continue;
        }
        leaving.emplace_back(*it);
        // `erase` returns the next position, so the loop continues after each removal.
        it = m_visible.erase(it);
    }
    for (auto& [path, cell] : leaving) {
        if (m_delegate)
            m_delegate->didEndDisplayingCell(this, cell, path);
        // The pointer kept in `m_visible` is wrapped again so the pool takes ownership.
        enqueue(std::unique_ptr<TableViewCell>(cell));
    }
}

void TableView::dropAllSectionViews()
{
    // Header and footer maps are handled alike, and their views are deleted directly.
    for (auto* views : { &m_headerViews, &m_footerViews }) {
        for (auto& [section, view] : *views)
            delete view;
        views->clear();
    }
}

void TableView::dropSectionViews(int section)
{
    for (auto* views : { &m_headerViews, &m_footerViews }) {
        auto it = views->find(section);
        if (it != views->end()) {
            delete it->second;
            views->erase(it);
        }
    }
}

// ---- Measuring.

double TableView::measuredRowHeight(const IndexPath& path)
{
    // A delegate height wins over `m_rowHeight`. Negative heights become 0.
    std::optional<double> height = m_delegate ? m_delegate->heightForRowAtIndexPath(this, path) : std::nullopt;
    return std::max(0.0, height.value_or(m_rowHeight));
}

// NaN when the row has no guess and must be measured.
double TableView::guessedRowHeight(const IndexPath& path)
{
    // A guess comes from the delegate, then from a positive table estimate. With an estimate of 44
    // and no delegate guess, the row starts at 44 and unmeasured.
    std::optional<double> guess = m_delegate ? m_delegate->estimatedHeightForRowAtIndexPath(this, path) : std::nullopt;
    if (guess)
        return std::max(0.0, *guess);
    if (m_estimatedRowHeight > 0)
        return m_estimatedRowHeight;
    return std::nan("");
}

bool TableView::usesEstimates() const
{
    // True while any row still has a guessed height.
    return std::find(m_measured.begin(), m_measured.end(), false) != m_measured.end();
}

void TableView::measureHeadersAndFooters(int section)
{
    Section& s = m_sections[size_t(section)];
    auto headerTitle = m_dataSource ? m_dataSource->titleForHeaderInSection(this, section) : std::nullopt;
    auto footerTitle = m_dataSource ? m_dataSource->titleForFooterInSection(this, section) : std::nullopt;
    bool grouped = m_style == TableViewStyle::Grouped;
    auto header = m_delegate ? m_delegate->heightForHeaderInSection(this, section) : std::nullopt;
    auto footer = m_delegate ? m_delegate->heightForFooterInSection(this, section) : std::nullopt;
    bool hasHeaderTitle = headerTitle && !headerTitle->isEmpty();
    bool hasFooterTitle = footerTitle && !footerTitle->isEmpty();
    // An explicit positive section height comes first. Otherwise grouped sections use 36 with a
    // title and 10 without, and plain sections use 23 with a title and 0 without. A delegate
    // height overrides all of these; negatives become 0.
    double defaultHeader = m_sectionHeaderHeight > 0 ? m_sectionHeaderHeight : (grouped ? (hasHeaderTitle ? 36 : 10) : (hasHeaderTitle ? 23 : 0));
    double defaultFooter = m_sectionFooterHeight > 0 ? m_sectionFooterHeight : (grouped ? (hasFooterTitle ? 36 : 10) : (hasFooterTitle ? 23 : 0));
    s.headerHeight = std::max(0.0, header.value_or(defaultHeader));
    s.footerHeight = std::max(0.0, footer.value_or(defaultFooter));
}

// Rebuilds the sections from the data source. A section for which `remeasure` says no and whose row count
// did not change keeps its row heights (as guesses to check again where estimates are in use).
void TableView::rebuildSections(const std::function<bool(int)>& remeasure)
{
    // The old heights are copied out before the tree is reassigned below.
    std::vector<Section> old = std::move(m_sections);
    std::vector<double> oldHeights;
    oldHeights.reserve(size_t(m_heights.size()));
    for (int i = 0; i < m_heights.size(); ++i)
        oldHeights.push_back(m_heights.height(i));

    // Negative counts from the data source are treated as 0.
    int sections = m_dataSource ? std::max(0, m_dataSource->numberOfSectionsInTableView(this)) : 0;
    m_sections.assign(size_t(sections), Section {});
    std::vector<double> heights;
    std::vector<bool> measured;
    for (int s = 0; s < sections; ++s) {
        Section& section = m_sections[size_t(s)];
        section.rows = std::max(0, m_dataSource->numberOfRowsInSection(this, s));
        // For sections of 3 and 2 rows, `firstRow` is 0 and 3. An empty section shares the next
        // section's `firstRow`.
        section.firstRow = int(heights.size());
        measureHeadersAndFooters(s);
        // A section keeps its heights only when it is not remeasured, existed before, and has the
        // same row count.
        bool keep = !remeasure(s) && s < int(old.size()) && old[size_t(s)].rows == section.rows;
        for (int r = 0; r < section.rows; ++r) {
            IndexPath path { s, r };
            if (keep) {
                double previous = oldHeights[size_t(old[size_t(s)].firstRow + r)];
                double guess = guessedRowHeight(path);
                // A row with no guess is measured now. A row with a guess keeps its old height but
                // is marked unmeasured, so it is checked when it comes into view.
                if (std::isnan(guess)) {
                    heights.push_back(measuredRowHeight(path));
                    measured.push_back(true);
                } else {
                    heights.push_back(previous);
                    measured.push_back(false);
                }
                continue;
            }
            double guess = guessedRowHeight(path);
            // A fresh row takes its guess if there is one and is measured only if there is none.
            heights.push_back(std::isnan(guess) ? measuredRowHeight(path) : guess);
            measured.push_back(std::isnan(guess));
        }
    }
    m_heights.assign(heights);
    m_measured = std::move(measured);
    recomputeSectionOffsets();
    m_loaded = true;
}

void TableView::recomputeSectionOffsets()
{
    double sum = 0;
    for (Section& s : m_sections) {
        // `headersBefore` is the sum of header and footer heights of earlier sections. With the
        // row prefix sum, it gives a section's top.
        s.headersBefore = sum;
        sum += s.headerHeight + s.footerHeight;
    }
}

void TableView::updateContentSize()
{
    double headers = 0;
    for (const Section& s : m_sections)
        headers += s.headerHeight + s.footerHeight;
    double top = m_tableHeaderView ? m_tableHeaderView->frame().height() : 0.0;
    double bottom = m_tableFooterView ? m_tableFooterView->frame().height() : 0.0;
    // Content height is the table header, plus all section headers and footers, plus all rows,
    // plus the table footer.
    setContentSize(QSizeF(bounds().width(), top + headers + m_heights.prefix(m_heights.size()) + bottom));
}

double TableView::sectionTop(int section) const
{
    const Section& s = m_sections[size_t(section)];
    double top = m_tableHeaderView ? m_tableHeaderView->frame().height() : 0.0;
    return top + s.headersBefore + m_heights.prefix(s.firstRow);
}

IndexPath TableView::pathOfFlat(int flat) const
{
    // `upper_bound` finds the first section starting after `flat`, so one less is the last section
    // starting at or before it.
    auto it = std::upper_bound(m_sections.begin(), m_sections.end(), flat,
        [](int value, const Section& s) { return value < s.firstRow; });
    // The last section whose first row is at or before `flat` and that has rows.
    int section = int(it - m_sections.begin()) - 1;
    // This walks back over empty sections. Those are found here only when `flat` is at or past the
    // last row.
    while (section > 0 && m_sections[size_t(section)].rows == 0)
        --section;
    return IndexPath { section, flat - m_sections[size_t(section)].firstRow };
}

int TableView::flatOf(const IndexPath& path) const
{
    // There is no range check here; callers check with `isValid` first.
    return m_sections[size_t(path.section)].firstRow + path.row;
}

bool TableView::isValid(const IndexPath& path) const
{
    return path.section >= 0 && path.section < int(m_sections.size()) && path.row >= 0
        && path.row < m_sections[size_t(path.section)].rows;
}

double TableView::rowTop(int flat) const
{
    IndexPath path = pathOfFlat(flat);
    // A row's top is its section's top, plus the section header, plus the rows before it in that
    // section.
    return sectionTop(path.section) + m_sections[size_t(path.section)].headerHeight
        + (m_heights.prefix(flat) - m_heights.prefix(m_sections[size_t(path.section)].firstRow));
}

int TableView::firstFlatRowEndingAfter(double y) const
{
    // A binary search for the first row whose bottom is below `y`, which gives `size()` when none
    // is. With rows 44 high starting at 0, y = 100 gives row 2 (88–132).
    int low = 0;
    int high = m_heights.size();
    while (low < high) {
        int mid = (low + high) / 2;
        if (rowTop(mid) + m_heights.height(mid) > y)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// ---- Layout.

void TableView::layoutSubviews()
{
    // A new data source, delegate or height setting is taken up here, as the platform does at layout.
    if (!m_loaded) {
        // A reload runs its own layout, so this returns.
        reloadData();
        return;
    }
    updateContentSize();
    layoutRows();
}

void TableView::resizeEvent(QResizeEvent* event)
{
    ScrollView::resizeEvent(event);
    // The background view follows the bounds, which move with the scroll offset, so it stays still
    // on screen.
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
}

// Rows still at a guessed height around the destination are measured first, so an animation that heads
// for the bottom ends at the real bottom. On the way there the rows it passes would be measured as they come
// into view and push the bottom further down, so those are measured first as well.
QPointF TableView::animationTarget(const QPointF& offset)
{
    QPointF target = offset;
    // At most 8 passes, because each round of measuring can move the bottom again.
    for (int pass = 0; pass < 8 && m_loaded; ++pass) {
        double beyond = target.y() - maximumContentOffset().y();
        QRectF area(target, bounds().size());
        // When heading down towards the bottom, the area reaches back to the current offset so the
        // rows passed on the way are measured too.
        if (beyond > -0.5 && contentOffset().y() < target.y())
            area.setTop(contentOffset().y());
        if (!measureRowsIn(area))
            break;
        updateContentSize();
        // The target follows the moved bottom and keeps any overscroll past it.
        if (beyond > -0.5)
            target.setY(maximumContentOffset().y() + std::max(0.0, beyond));
    }
    // The animation about to start owns the offset, and heads for a place worked out from these heights.
    m_offsetCheckPending = false;
    return target;
}

// A size worked out on a reload or an update rests on estimates for the rows not measured yet: the offset is
// kept within the content once the rows in view have their real heights, at the end of the layout pass that
// follows every such change. Sizes changed by that pass itself are real and count at once.
void TableView::contentSizeDidChange()
{
    if (m_inLayout)
        keepOffsetWithinContent();
    else
        m_offsetCheckPending = true;
}

void TableView::keepOffsetWithinMeasuredContent()
{
    // This runs only when a change asked for it, and never from inside layout.
    if (!m_offsetCheckPending || m_inLayout)
        return;
    m_offsetCheckPending = false;
    keepOffsetWithinContent();
}

void TableView::contentOffsetDidChange()
{
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    layoutRows();
}

// Measures the rows with a guessed height inside `area` (content coordinates); true when any height changed.
bool TableView::measureRowsIn(const QRectF& area)
{
    bool changed = false;
    // Measuring moves the rows below, so the rows in the area can change. Passes repeat, at most
    // 8, until one changes nothing.
    for (int pass = 0; pass < 8; ++pass) {
        bool any = false;
        int first = firstFlatRowEndingAfter(area.top());
        for (int flat = first; flat < m_heights.size() && rowTop(flat) < area.bottom(); ++flat) {
            if (m_measured[size_t(flat)])
                continue;
            // The flag is set before measuring, so each row is measured only once until it is
            // guessed again.
            m_measured[size_t(flat)] = true;
            double height = measuredRowHeight(pathOfFlat(flat));
            if (height != m_heights.height(flat)) {
                m_heights.set(flat, height);
                any = true;
            }
        }
        if (!any)
            break;
        changed = true;
    }
    return changed;
}

TableViewCell::Placement TableView::placementFor(const IndexPath& path)
{
    TableViewCell::Placement placement;
    placement.flat = sys::Device::flatLook();
    placement.style = m_style;
    placement.firstInSection = path.row == 0;
    // Placement tells the cell whether it is first or last in its section. For example, row 2 of a
    // 3-row section is last.
    placement.lastInSection = path.row == m_sections[size_t(path.section)].rows - 1;
    placement.separatorStyle = m_separatorStyle;
    placement.separatorColor = m_separatorColor;
    placement.editingStyle = editingStyleFor(path);
    std::optional<QString> title = m_delegate ? m_delegate->titleForDeleteConfirmationButtonForRowAtIndexPath(this, path) : std::nullopt;
    // A fixed default title is used when the delegate gives none.
    placement.deleteConfirmationTitle = title.value_or(QStringLiteral("删除"));
    return placement;
}

void TableView::placeCell(TableViewCell* cell, const IndexPath& path)
{
    int flat = flatOf(path);
    cell->setPlacement(placementFor(path));
    cell->setFrame(QRectF(0, rowTop(flat), bounds().width(), m_heights.height(flat)));
    // Only rows with an editing style show the editing state.
    cell->setEditing(m_editing && cell->placement().editingStyle != TableViewCellEditingStyle::None);
    cell->setShowingDeleteConfirmation(m_confirming == path);
    cell->setSelected(m_selected == path);
    cell->setHighlighted(m_highlighted == path);
    cell->layoutIfNeeded();
}

void TableView::layoutRows()
{
    // Re-entry is blocked. An unloaded table waits for `layoutSubviews` to reload.
    if (m_inLayout || !m_loaded)
        return;
    m_inLayout = true;
    // Rows measured on coming into view change the content's height; a view that showed the bottom keeps
    // showing it.
    for (int pass = 0; pass < 4; ++pass) {
        double beyond = contentOffset().y() - maximumContentOffset().y();
        // A view counts as at the bottom only if it is still, scrolled past its top, and within
        // half a point of the bottom. A short table resting at the top does not count.
        bool atBottom = !isDragging() && !isAnimatingScroll() && contentOffset().y() > minimumContentOffset().y() && beyond > -0.5;
        if (!measureRowsIn(bounds()))
            break;
        updateContentSize();
        if (atBottom)
            setContentOffset(QPointF(contentOffset().x(), maximumContentOffset().y() + std::max(0.0, beyond)));
    }
    QRectF visible = bounds();

    if (m_tableHeaderView)
        m_tableHeaderView->setFrame(QRectF(0, 0, visible.width(), m_tableHeaderView->frame().height()));
    if (m_tableFooterView) {
        // The table footer sits at the very end of the content.
        double top = contentSize().height() - m_tableFooterView->frame().height();
        m_tableFooterView->setFrame(QRectF(0, top, visible.width(), m_tableFooterView->frame().height()));
    }

    // The visible rows are the flat range [first, last).
    int first = firstFlatRowEndingAfter(visible.top());
    int last = first;
    while (last < m_heights.size() && rowTop(last) < visible.bottom())
        ++last;
    // Rows that left the view go back to the pool.
    recycleCells([&](const IndexPath& path) {
        // Paths that are no longer valid count as leaving. `flatOf` is used only after the path is
        // checked.
        int flat = isValid(path) ? flatOf(path) : -1;
        return flat < first || flat >= last;
    });
    for (int flat = first; flat < last; ++flat) {
        IndexPath path = pathOfFlat(flat);
        auto found = m_visible.find(path);
        if (found != m_visible.end()) {
            placeCell(found->second, path);
            continue;
        }
        // The data source makes the cell, and a plain cell is made when it gives none. The table's
        // subviews own it, and `m_visible` keeps the pointer.
        std::unique_ptr<TableViewCell> made = m_dataSource ? m_dataSource->cellForRowAtIndexPath(this, path) : nullptr;
        if (!made)
            made = std::make_unique<TableViewCell>();
        TableViewCell* cell = addSubview(std::move(made));
        m_visible[path] = cell;
        placeCell(cell, path);
        if (m_delegate)
            m_delegate->willDisplayCell(this, cell, path);
    }
    layoutSectionViews();
    m_inLayout = false;
    // A reload asked for during layout runs here, after `m_inLayout` is cleared.
    if (m_reloadAfterLayout) {
        m_reloadAfterLayout = false;
        reloadData();
    }
    keepOffsetWithinMeasuredContent();
}

std::unique_ptr<View> TableView::makeSectionView(int section, bool header)
{
    std::unique_ptr<View> view;
    // The delegate's view comes first, then a built-in title view. A section with neither gets no
    // view.
    if (m_delegate)
        view = header ? m_delegate->viewForHeaderInSection(this, section) : m_delegate->viewForFooterInSection(this, section);
    if (view)
        return view;
    std::optional<QString> title;
    if (m_dataSource)
        title = header ? m_dataSource->titleForHeaderInSection(this, section) : m_dataSource->titleForFooterInSection(this, section);
    if (!title || title->isEmpty())
        return nullptr;
    return std::make_unique<SectionTitleView>(*title, m_style, header, sys::Device::flatLook());
}

QRectF TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || section >= int(m_sections.size()))
        return {};
    return QRectF(0, sectionTop(section), bounds().width(), m_sections[size_t(section)].headerHeight);
}

QRectF TableView::rectForFooterInSection(int section) const
{
    if (section < 0 || section >= int(m_sections.size()))
        return {};
    const Section& s = m_sections[size_t(section)];
    // The section's row height is the difference of two prefix sums.
    double rows = m_heights.prefix(s.firstRow + s.rows) - m_heights.prefix(s.firstRow);
    return QRectF(0, sectionTop(section) + s.headerHeight + rows, bounds().width(), s.footerHeight);
}

void TableView::layoutSectionViews()
{
    QRectF visible = bounds();
    bool floating = m_style == TableViewStyle::Plain;
    for (int s = 0; s < int(m_sections.size()); ++s) {
        QRectF header = rectForHeaderInSection(s);
        QRectF footer = rectForFooterInSection(s);
        QRectF whole(header.topLeft(), footer.bottomRight());
        // A plain table's header stays at the top while its section passes under it.
        if (floating && header.height() > 0) {
            double pinned = visible.top() + contentInset().top;
            // The header is clamped between its natural top and the footer's bottom less its own
            // height. With a header 23 high at 500, a footer ending at 700 and the visible top at
            // 600, it sits at 600; at 690 it stops at 677.
            header.moveTop(std::clamp(pinned, header.top(), std::max(header.top(), footer.bottom() - header.height())));
        }
        struct Part {
            std::map<int, View*>& views;
            QRectF rect;
            bool header;
        };
        for (Part part : { Part { m_headerViews, header, true }, Part { m_footerViews, footer, false } }) {
            // Besides its own rect being in view, the whole section must reach below the visible
            // top, so the pinned header of a section that has ended is hidden.
            bool shown = part.rect.height() > 0 && part.rect.bottom() > visible.top() && part.rect.top() < visible.bottom()
                && whole.bottom() > visible.top();
            auto it = part.views.find(s);
            if (!shown) {
                if (it != part.views.end()) {
                    delete it->second;
                    part.views.erase(it);
                }
                continue;
            }
            View* view = it != part.views.end() ? it->second : nullptr;
            if (!view) {
                std::unique_ptr<View> made = makeSectionView(s, part.header);
                // When no view is made, nothing is shown, and it is asked for again on the next
                // layout.
                if (!made)
                    continue;
                view = addSubview(std::move(made));
                part.views[s] = view;
            }
            view->setFrame(part.rect);
            view->layoutIfNeeded();
            // Raised so headers and footers stay over the cells.
            view->raise();
        }
    }
}

// ---- Reloading.

void TableView::reloadData()
{
    // Asked for while rows are being built (a field leaving its reused cell ends its editing, and the
    // handler reloads): the rows built so far would go to the pool and never come back, so it waits.
    if (m_inLayout) {
        m_reloadAfterLayout = true;
        return;
    }
    // Cells leaving may end an edit whose handler reloads again; the rest of this reload answers that.
    m_inLayout = true;
    // Every cell and section view goes. Selection, highlight and confirmation are cleared, since
    // their paths may now name other rows.
    recycleCells([](const IndexPath&) { return true; });
    dropAllSectionViews();
    m_inLayout = false;
    m_reloadAfterLayout = false;
    m_selected.reset();
    m_highlighted.reset();
    m_confirming.reset();
    // Every section is measured afresh.
    rebuildSections([](int) { return true; });
    updateContentSize();
    layoutRows();
}

void TableView::reloadRowsAtIndexPaths(const QList<IndexPath>& paths, TableViewRowAnimation)
{
    if (!m_loaded) {
        reloadData();
        return;
    }
    bool changed = false;
    for (const IndexPath& path : paths) {
        if (!isValid(path))
            continue;
        int flat = flatOf(path);
        double height = measuredRowHeight(path);
        // A reloaded row is measured now, replacing any guess.
        m_measured[size_t(flat)] = true;
        if (height != m_heights.height(flat)) {
            m_heights.set(flat, height);
            changed = true;
        }
    }
    // These cells go to the pool, so the layout below asks the data source for fresh ones.
    recycleCells([&](const IndexPath& path) { return paths.contains(path); });
    if (m_updateDepth > 0)
        return; // placed at the end of the update block
    if (changed)
        updateContentSize();
    layoutRows();
}

void TableView::reloadSections(const QList<int>& sections, TableViewRowAnimation)
{
    recycleCells([&](const IndexPath& path) { return sections.contains(path.section); });
    for (int section : sections)
        dropSectionViews(section);
    // Before the first load, every section is treated as new.
    rebuildSections([&](int s) { return !m_loaded || sections.contains(s); });
    if (m_selected && !isValid(*m_selected))
        m_selected.reset();
    // A delete confirmation in a reloaded section is dropped. Selection is kept while its path is
    // still valid.
    if (m_confirming && sections.contains(m_confirming->section))
        m_confirming.reset();
    if (m_updateDepth > 0)
        return;
    updateContentSize();
    layoutRows();
}

void TableView::beginUpdates()
{
    ++m_updateDepth;
}

void TableView::endUpdates()
{
    // Begin and end calls nest, and only the outermost end does the work. An end with no begin is
    // ignored.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    // Every height is asked again; the cells in view stay and only move. Where estimates are in use, the rows
    // out of view keep their last height as the guess until they come into view again: falling back to the
    // estimate would make the content jump under the reader and the bottom move at every update.
    rebuildSections([](int) { return false; });
    // Only cells whose paths are no longer valid are recycled. The rest are moved by the layout
    // below.
    recycleCells([&](const IndexPath& path) { return !isValid(path); });
    dropAllSectionViews();
    if (m_selected && !isValid(*m_selected))
        m_selected.reset();
    if (m_confirming && !isValid(*m_confirming))
        m_confirming.reset();
    updateContentSize();
    layoutRows();
}

// ---- Queries.

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || section >= int(m_sections.size()))
        return 0;
    return m_sections[size_t(section)].rows;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& path) const
{
    auto it = m_visible.find(path);
    return it == m_visible.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const
{
    for (const auto& [path, visible] : m_visible) {
        if (visible == cell)
            return path;
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPointF& point) const
{
    if (m_heights.size() == 0)
        return std::nullopt;
    int flat = firstFlatRowEndingAfter(point.y());
    // A point below the last row or in a header or footer gap hits no row.
    if (flat >= m_heights.size() || rowTop(flat) > point.y())
        return std::nullopt;
    return pathOfFlat(flat);
}

QList<TableViewCell*> TableView::visibleCells() const
{
    QList<TableViewCell*> cells;
    for (const auto& [path, cell] : m_visible)
        cells.append(cell);
    return cells;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> paths;
    for (const auto& [path, cell] : m_visible)
        paths.append(path);
    return paths;
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath& path)
{
    // A pending reload runs first, so the rect reflects the current data.
    if (!m_loaded)
        layoutSubviews();
    if (!isValid(path))
        return {};
    int flat = flatOf(path);
    // Asking for a guessed row's rect measures it, so the rect is real and the content size
    // follows.
    if (!m_measured[size_t(flat)]) {
        m_measured[size_t(flat)] = true;
        m_heights.set(flat, measuredRowHeight(path));
        updateContentSize();
        keepOffsetWithinMeasuredContent();
    }
    return QRectF(0, rowTop(flat), bounds().width(), m_heights.height(flat));
}

View* TableView::headerViewForSection(int section) const
{
    auto it = m_headerViews.find(section);
    return it == m_headerViews.end() ? nullptr : it->second;
}

View* TableView::footerViewForSection(int section) const
{
    auto it = m_footerViews.find(section);
    return it == m_footerViews.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated)
{
    // A null rect means the path is not valid, so nothing scrolls.
    if (rectForRowAtIndexPath(path).isNull())
        return;
    // Where estimates are in use, the rows around the destination are measured first, so the row ends up
    // where it was asked to be.
    QPointF target = contentOffset();
    for (int pass = 0; pass < 8; ++pass) {
        // The target is worked out again each pass, because measuring the rows around it moves the
        // row.
        target = clampedOffset(QPointF(contentOffset().x(), scrollTargetFor(path, position)));
        if (!measureRowsIn(QRectF(target, bounds().size())))
            break;
        updateContentSize();
    }
    setContentOffset(target, animated);
    keepOffsetWithinMeasuredContent();
}

double TableView::scrollTargetFor(const IndexPath& path, TableViewScrollPosition position)
{
    QRectF row = rectForRowAtIndexPath(path);
    QRectF visible = bounds();
    double y = visible.top();
    EdgeInsets inset = contentInset();
    double viewHeight = visible.height() - inset.top - inset.bottom;
    switch (position) {
    case TableViewScrollPosition::None:
        // None scrolls only when the row is outside the inset area, and then only to the nearer
        // edge. Otherwise the offset stays.
        if (row.top() < visible.top() + inset.top)
            y = row.top() - inset.top;
        else if (row.bottom() > visible.bottom() - inset.bottom)
            y = row.bottom() - visible.height() + inset.bottom;
        break;
    case TableViewScrollPosition::Top:
        y = row.top() - inset.top;
        break;
    case TableViewScrollPosition::Middle:
        // With a 480-high view, no insets and a row centred at 1000, y = 1000 − 240 = 760.
        y = row.center().y() - inset.top - viewHeight / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = row.bottom() - visible.height() + inset.bottom;
        break;
    }
    return y;
}

// ---- Selection.

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& path, bool animated, TableViewScrollPosition position)
{
    if (m_selected) {
        if (TableViewCell* cell = cellForRowAtIndexPath(*m_selected))
            cell->setSelected(false, animated);
    }
    // An invalid path clears the selection.
    m_selected = path && isValid(*path) ? path : std::nullopt;
    if (!m_selected)
        return;
    if (TableViewCell* cell = cellForRowAtIndexPath(*m_selected))
        cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(*m_selected, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated)
{
    if (TableViewCell* cell = cellForRowAtIndexPath(path)) {
        cell->setSelected(false, animated);
        cell->setHighlighted(false, animated);
    }
    if (m_selected == path)
        m_selected.reset();
}

void TableView::setHighlightedRow(const std::optional<IndexPath>& path)
{
    // Setting the same row again does nothing.
    if (m_highlighted == path)
        return;
    if (m_highlighted) {
        if (TableViewCell* cell = cellForRowAtIndexPath(*m_highlighted))
            cell->setHighlighted(false);
    }
    m_highlighted = path;
    if (m_highlighted) {
        if (TableViewCell* cell = cellForRowAtIndexPath(*m_highlighted))
            cell->setHighlighted(true);
    }
}

// ---- Editing.

bool TableView::canEditRow(const IndexPath& path)
{
    if (!m_dataSource || !m_dataSource->answersCommitEditingStyle() || !isValid(path))
        return false;
    // A row is editable only if the data source commits edits. If it does not answer
    // `canEditRowAtIndexPath`, the row is editable.
    return m_dataSource->canEditRowAtIndexPath(this, path).value_or(true);
}

TableViewCellEditingStyle TableView::editingStyleFor(const IndexPath& path)
{
    if (!canEditRow(path))
        return TableViewCellEditingStyle::None;
    std::optional<TableViewCellEditingStyle> style = m_delegate ? m_delegate->editingStyleForRowAtIndexPath(this, path) : std::nullopt;
    // Editable rows default to the delete style.
    return style.value_or(TableViewCellEditingStyle::Delete);
}

void TableView::setEditing(bool editing, bool animated)
{
    if (m_editing == editing)
        return;
    // Any change of editing closes an open delete confirmation. Entering editing also clears the
    // selection.
    hideDeleteConfirmation();
    m_editing = editing;
    if (editing && m_selected)
        deselectRowAtIndexPath(*m_selected, animated);
    for (auto& [path, cell] : m_visible)
        cell->setEditing(editing && cell->placement().editingStyle != TableViewCellEditingStyle::None, animated);
}

bool TableView::showDeleteConfirmation(const IndexPath& path)
{
    // Only delete-style rows get a confirmation. Asking for any other row closes an open one.
    if (editingStyleFor(path) != TableViewCellEditingStyle::Delete) {
        hideDeleteConfirmation();
        return false;
    }
    hideDeleteConfirmation();
    m_confirming = path;
    if (TableViewCell* cell = cellForRowAtIndexPath(path)) {
        cell->setHighlighted(false);
        cell->setShowingDeleteConfirmation(true);
    }
    return true;
}

void TableView::hideDeleteConfirmation()
{
    if (!m_confirming)
        return;
    if (TableViewCell* cell = cellForRowAtIndexPath(*m_confirming))
        cell->setShowingDeleteConfirmation(false);
    m_confirming.reset();
}

void TableView::commitDelete(const IndexPath& path)
{
    hideDeleteConfirmation();
    // Editability is checked again when the delete is committed.
    if (m_dataSource && canEditRow(path))
        m_dataSource->commitEditingStyle(this, TableViewCellEditingStyle::Delete, path);
}

// ---- Mouse: a click selects, a vertical drag scrolls, a horizontal drag or a right-click offers delete.

QPointF TableView::contentPoint(const QPointF& widgetPoint) const
{
    return widgetPoint + contentOffset();
}

void TableView::tapAt(const QPointF& point)
{
    std::optional<IndexPath> path = indexPathForRowAtPoint(point);
    TableViewCell* cell = path ? cellForRowAtIndexPath(*path) : nullptr;
    if (!cell)
        return;
    // Converted to cell coordinates for the cell's button and control frames.
    QPointF local = point - cell->frame().topLeft();
    // While a confirmation is shown, a tap either commits the delete (on that row's button) or
    // only dismisses it, and does nothing else.
    if (m_confirming) {
        bool onButton = m_confirming == path && cell->deleteConfirmationFrame().contains(local);
        IndexPath confirming = *m_confirming;
        if (onButton)
            commitDelete(confirming);
        else
            hideDeleteConfirmation();
        return;
    }
    if (m_editing && cell->deleteControlFrame().contains(local)) {
        showDeleteConfirmation(*path);
        return;
    }
    // Only the built-in detail button is hit-tested, with an 8-point margin on each side, and only
    // when there is no custom accessory view.
    if (cell->accessoryType() == TableViewCellAccessoryType::DetailDisclosureButton && !cell->accessoryView()
        && cell->accessoryFrame().adjusted(-8, -8, 8, 8).contains(local)) {
        if (m_delegate)
            m_delegate->accessoryButtonTappedForRowWithIndexPath(this, *path);
        return;
    }
    if (!m_allowsSelection || (m_editing && !m_allowsSelectionDuringEditing))
        return;
    // The earlier selection is cleared and the delegate told before the new row is selected.
    if (m_selected && m_selected != path) {
        IndexPath previous = *m_selected;
        deselectRowAtIndexPath(previous, false);
        if (m_delegate)
            m_delegate->didDeselectRowAtIndexPath(this, previous);
    }
    // Tapping the selected row again sends `didSelect` again.
    m_selected = path;
    cell->setSelected(true);
    if (m_delegate)
        m_delegate->didSelectRowAtIndexPath(this, *path);
}

void TableView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        offerDeleteAt(contentPoint(event->position()), event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_pressPoint = event->position();
    m_pressPath = indexPathForRowAtPoint(contentPoint(m_pressPoint));
    m_gesture = Gesture::Pending;
    beginTracking(m_pressPoint);
    // A press highlights only a selectable row with a selection style, and only while no
    // confirmation is shown.
    bool selectable = m_allowsSelection && (!m_editing || m_allowsSelectionDuringEditing) && !m_confirming;
    if (selectable && m_pressPath) {
        if (TableViewCell* cell = cellForRowAtIndexPath(*m_pressPath)) {
            if (cell->selectionStyle() != TableViewCellSelectionStyle::None)
                setHighlightedRow(m_pressPath);
        }
    }
}

void TableView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    QPointF moved = event->position() - m_pressPoint;
    if (m_gesture == Gesture::Pending) {
        // A swipe needs 12 points sideways and more than twice the vertical movement. dx 15, dy 5
        // swipes; dx 15, dy 8 does not.
        bool horizontal = std::abs(moved.x()) >= SwipeThreshold && std::abs(moved.x()) > 2 * std::abs(moved.y());
        if (horizontal && m_pressPath && !m_editing && !m_confirming && canEditRow(*m_pressPath)) {
            setHighlightedRow(std::nullopt);
            m_gesture = Gesture::Swiping;
            // Tracking ends so the swipe does not also scroll.
            endTracking();
            showDeleteConfirmation(*m_pressPath);
            return;
        }
    }
    if (m_gesture == Gesture::Pending || m_gesture == Gesture::Scrolling) {
        // Once `trackTo` reports true, the press becomes a scroll and stays one until release.
        if (trackTo(event->position())) {
            if (m_gesture == Gesture::Pending) {
                setHighlightedRow(std::nullopt);
                // A drag also dismisses a shown delete button, as a touch elsewhere does.
                hideDeleteConfirmation();
            }
            m_gesture = Gesture::Scrolling;
        }
    }
}

void TableView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    Gesture gesture = m_gesture;
    m_gesture = Gesture::None;
    setHighlightedRow(std::nullopt);
    // A scroll ends with no tap.
    if (gesture == Gesture::Scrolling) {
        endTracking();
        return;
    }
    endTracking();
    // A release outside the table is a touch cancelled (a recogniser took it): no tap.
    if (gesture == Gesture::Pending && QRectF(rect()).contains(event->position()))
        tapAt(contentPoint(event->position()));
}

void TableView::contextMenuEvent(QContextMenuEvent* event)
{
    offerDeleteAt(contentPoint(event->pos()), event);
}

// The desktop's stand-in for a swipe: a right-click on a row that can be deleted shows its delete button.
void TableView::offerDeleteAt(const QPointF& point, QEvent* event)
{
    std::optional<IndexPath> path = indexPathForRowAtPoint(point);
    // Rows that cannot be deleted, and any row while editing, ignore the event, so Qt passes it on
    // to the parent widget.
    if (!path || m_editing || !canEditRow(*path)) {
        event->ignore();
        return;
    }
    event->accept();
    // A row already showing its confirmation is not shown again.
    if (m_confirming != path)
        showDeleteConfirmation(*path);
}

}
