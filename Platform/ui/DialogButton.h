#pragma once

#include "ui/AttributedString.h"
#include "ui/Control.h"
#include "ui/Font.h"

#include <QString>

class QPainter;

namespace ui {

// A button of an alert or an action sheet, drawn in the dialog's look. Internal to the dialogs.
class DialogButton final : public Control {
    Q_OBJECT
public:
    enum class Kind { AlertCancel, AlertOther, SheetNormal, SheetDestructive, SheetCancel };

    DialogButton(Kind kind, const QString& title, QWidget* parent);

    QString title() const { return m_title; }
    // The title as drawn: whole when it fits, else in a font shrunk by up to a quarter, and if still too wide
    // cut with "…" at its end, so its start always shows.
    AttributedString displayedTitle() const;
    // Flat look: hairlines on the top edge and, for the right one of a pair, on the left edge.
    void setFlatSeparators(bool top, bool left)
    {
        m_topLine = top;
        m_leftLine = left;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isAlert() const { return m_kind == Kind::AlertCancel || m_kind == Kind::AlertOther; }
    Font titleFont() const;
    // The room for the title inside the button.
    QRectF titleBox() const;
    void drawTitle(QPainter& painter, const QRectF& box, const QColor& color) const;

    Kind m_kind;
    QString m_title;
    bool m_topLine { false };
    bool m_leftLine { false };
};

}
