#pragma once

#include "ui/Control.h"

#include <QString>

namespace ui {

// A button of an alert or an action sheet, drawn in the dialog's look. Internal to the dialogs.
class DialogButton final : public Control {
    Q_OBJECT
public:
    enum class Kind { AlertCancel, AlertOther, SheetNormal, SheetDestructive, SheetCancel };

    DialogButton(Kind kind, const QString& title, QWidget* parent);

    QString title() const { return m_title; }
    // Flat look: hairlines on the top edge and, for the right one of a pair, on the left edge.
    void setFlatSeparators(bool top, bool left)
    {
        m_topLine = top;
        m_leftLine = left;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    QString m_title;
    bool m_topLine { false };
    bool m_leftLine { false };
};

}
