#pragma once

#include "ui/Color.h"
#include "ui/View.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace ui {

class ImageView;
class Label;
class TableView;

enum class TableViewCellStyle {
    // A left-aligned title with an optional image; no detail label.
    Default,
    // The title on the left and a detail on the right, in another colour.
    Value1,
    // A small blue caption right-aligned on the left, then the detail.
    Value2,
    // A title with a smaller grey detail line under it.
    Subtitle,
};

enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };
enum class TableViewStyle { Plain, Grouped };

// One row of a table: a content view that holds the row's own subviews, the style's text and detail
// labels and image view (made on first use, inside the content view), an accessory on the right, and
// background views. The table sizes the cell, tells it where it stands in its section and how the table
// draws, and switches its highlighted, selected and editing states. Main thread only.
class TableViewCell : public View {
    Q_OBJECT
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, const QString& reuseIdentifier = {},
        QWidget* parent = nullptr);
    ~TableViewCell() override;

    TableViewCellStyle style() const { return m_style; }
    const QString& reuseIdentifier() const { return m_reuseIdentifier; }

    View* contentView() const { return m_contentView; }
    // Made on first use. A label or image view taken out of the content view comes back into it at the
    // next layout while it has something to show.
    Label* textLabel();
    // Null in the default style.
    Label* detailTextLabel();
    ImageView* imageView();

    TableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // The colour of the checkmark accessory; none means the look's own (the glossy look's dark blue, the flat
    // look's system blue), both made for light rows.
    std::optional<Color> tintColor() const { return m_tintColor; }
    void setTintColor(const std::optional<Color>& color);
    // A custom accessory, shown instead of the accessory type's; the cell owns it.
    View* accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::unique_ptr<View> view);

    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    // Views behind the content; the cell owns them. Without a background view the cell paints its
    // background colour (white by default) in the table's style.
    View* backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::unique_ptr<View> view);
    View* selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::unique_ptr<View> view);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted, bool animated = false);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);
    bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }

    // Called by the table before the cell is handed out again: ends highlight, selection, editing and the
    // delete confirmation. Subclasses that override it call this first.
    virtual void prepareForReuse();

    // Frames of the built-in parts in the cell's own coordinates, for hit tests and tests.
    QRectF accessoryFrame() const;
    QRectF deleteControlFrame() const;
    QRectF deleteConfirmationFrame() const;

    // Where the table stands the cell; set by the table before each layout.
    struct Placement {
        // The flat look of later systems instead of the glossy one.
        bool flat { false };
        TableViewStyle style { TableViewStyle::Plain };
        bool firstInSection { true };
        bool lastInSection { true };
        TableViewCellSeparatorStyle separatorStyle { TableViewCellSeparatorStyle::SingleLine };
        Color separatorColor;
        TableViewCellEditingStyle editingStyle { TableViewCellEditingStyle::Delete };
        QString deleteConfirmationTitle;
    };
    void setPlacement(const Placement& placement);
    const Placement& placement() const { return m_placement; }
    void setShowingDeleteConfirmation(bool showing);

    // The side margins of a grouped section in the glossy look.
    static double groupedMargin(double tableWidth);
    // The width the default style gives its text label in a cell `width` wide (the table's width) placed in
    // `style` and the look, with the accessory type, no image and nothing beside the text: for measuring a
    // row's text before the row is built.
    static double defaultTextWidth(double width, TableViewStyle style, bool flat, TableViewCellAccessoryType accessory);

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF backgroundRect() const;
    void updateHighlightLook();
    void styleLabelsForState();
    void relayOutWhenSizeChanges(Label* label);
    bool showsSelectionLook() const;
    double separatorHeight() const;

    TableViewCellStyle m_style;
    QString m_reuseIdentifier;
    View* m_contentView { nullptr };
    QPointer<Label> m_textLabel;
    QPointer<Label> m_detailTextLabel;
    QPointer<ImageView> m_imageView;
    TableViewCellAccessoryType m_accessoryType { TableViewCellAccessoryType::None };
    std::optional<Color> m_tintColor;
    QPointer<View> m_accessoryView;
    View* m_accessory { nullptr };
    View* m_editControl { nullptr };
    View* m_deleteButton { nullptr };
    View* m_flatSeparators { nullptr };
    QPointer<View> m_backgroundView;
    QPointer<View> m_selectedBackgroundView;
    View* m_selectionLook { nullptr };
    TableViewCellSelectionStyle m_selectionStyle { TableViewCellSelectionStyle::Blue };
    bool m_highlighted { false };
    bool m_selected { false };
    bool m_editing { false };
    bool m_showingDeleteConfirmation { false };
    bool m_labelsInSelectionLook { false };
    Color m_savedTextColor;
    Color m_savedDetailColor;
    Placement m_placement;
};

}
