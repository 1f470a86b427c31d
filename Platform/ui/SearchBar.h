#pragma once

#include "ui/NavigationBar.h"
#include "ui/TextField.h"
#include "ui/View.h"

#include <QString>
#include <optional>

namespace ui {

class SearchBar;

// Every operation is optional; the defaults do nothing.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;

    // The user changed the text: typing, deleting, pasting, an input method's commit or the clear button.
    // Text set by code is not announced.
    virtual void textDidChange(SearchBar*, const QString& /*searchText*/) { }
    // The keyboard's Search key was pressed. The bar keeps the keyboard; the delegate resigns it if it wants.
    virtual void searchBarSearchButtonClicked(SearchBar*) { }
};

// A bar with one search field: a magnifying glass, the text or a grey placeholder, and a clear button while
// editing with text. Before 7.0 it draws the glossy bar (a gradient from its tint, grey-blue by default,
// black for the black style) around a white pill-shaped field; from 7.0 on a flat light-grey (dark grey for
// the black style) bar with a rounded field, where the tint is not drawn. The keyboard's return key reads
// "Search".
// Main thread only.
class SearchBar final : public View {
    Q_OBJECT
public:
    explicit SearchBar(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~SearchBar() override;

    QString text() const { return m_field->text(); }
    void setText(const QString& text) { m_field->setText(text); }
    QString placeholder() const { return m_field->placeholder(); }
    void setPlaceholder(const QString& placeholder) { m_field->setPlaceholder(placeholder); }

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    std::optional<Color> tintColor() const { return m_tint; }
    void setTintColor(const std::optional<Color>& color);

    SearchBarDelegate* delegate() const { return m_delegate; }
    void setDelegate(SearchBarDelegate* delegate) { m_delegate = delegate; }

    bool isFirstResponder() const { return m_field->isFirstResponder(); }
    bool becomeFirstResponder() { return m_field->becomeFirstResponder(); }
    bool resignFirstResponder() { return m_field->resignFirstResponder(); }

    // The rounded field's outline in the bar's coordinates, and the text field inside it (for tests and
    // input-method plumbing).
    QRectF fieldRect() const;
    TextField* textField() const { return m_field; }

protected:
    void layoutSubviews() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class FieldDelegate;

    void applyStyle();

    TextField* m_field { nullptr };
    std::unique_ptr<FieldDelegate> m_fieldDelegate;
    SearchBarDelegate* m_delegate { nullptr };
    BarStyle m_barStyle { BarStyle::Default };
    std::optional<Color> m_tint;
};

}
