#include "ui/SearchBar.h"

#include "sys/Device.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace ui {

namespace {

// The magnifying glass and the gap after it, before the text starts.
constexpr double GlassWidth = 24.0;
constexpr double FieldFontSize = 14.0;

}

// The field's user edits and its return key, told to the bar's own delegate.
class SearchBar::FieldDelegate final : public TextFieldDelegate {
public:
    explicit FieldDelegate(SearchBar* bar)
        : m_bar(bar)
    {
    }

    bool textFieldShouldReturn(TextField*) override
    {
        if (SearchBarDelegate* delegate = m_bar->m_delegate)
            delegate->searchBarSearchButtonClicked(m_bar);
        // The search bar's return key never ends editing by itself.
        return false;
    }

private:
    SearchBar* m_bar;
};

SearchBar::SearchBar(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
    , m_fieldDelegate(std::make_unique<FieldDelegate>(this))
{
    auto field = std::make_unique<TextField>();
    field->setBorderStyle(TextBorderStyle::None);
    field->setBackgroundColor(Color::clear());
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setFont(Font::systemFont(FieldFontSize));
    field->setReturnKeyType(ReturnKeyType::Search);
    field->setDelegate(m_fieldDelegate.get());
    m_field = addSubview(std::move(field));
    // Editing-changed follows every user edit that went through, including the clear button.
    QPointer<SearchBar> self(this);
    m_field->addAction(ControlEvent::EditingChanged, [self] {
        if (self && self->m_delegate)
            self->m_delegate->textDidChange(self, self->m_field->text());
    });
    applyStyle();
    layoutSubviews();
}

SearchBar::~SearchBar()
{
    // The field goes with the children, after this bar: it must not call back into what is already gone.
    m_field->setDelegate(nullptr);
    m_field->removeAllActions();
}

void SearchBar::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    applyStyle();
}

void SearchBar::setTintColor(const std::optional<Color>& color)
{
    m_tint = color;
    update();
}

void SearchBar::applyStyle()
{
    // The glossy field stays white in both styles; the flat dark bar has a dark field with light text.
    const bool darkField = sys::Device::flatLook() && m_barStyle == BarStyle::Black;
    m_field->setTextColor(darkField ? Color::white() : Color::black());
    m_field->setKeyboardAppearance(m_barStyle == BarStyle::Black ? KeyboardAppearance::Dark : KeyboardAppearance::Default);
    update();
}

QRectF SearchBar::fieldRect() const
{
    const QRectF b = bounds();
    if (sys::Device::flatLook())
        return QRectF(8, (b.height() - 28) / 2, std::max(0.0, b.width() - 16), 28);
    return QRectF(6, (b.height() - 31) / 2, std::max(0.0, b.width() - 12), 31);
}

void SearchBar::layoutSubviews()
{
    const QRectF field = fieldRect();
    m_field->setFrame(QRectF(field.left() + GlassWidth, field.top() + 1, std::max(0.0, field.width() - GlassWidth - 4),
        field.height() - 2));
}

void SearchBar::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    layoutSubviews();
}

void SearchBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size()));
    const bool dark = m_barStyle == BarStyle::Black;
    const QRectF field = fieldRect();
    QColor glass;
    if (sys::Device::flatLook()) {
        p.fillRect(r, dark ? QColor(28, 28, 30) : QColor(201, 201, 206));
        p.fillRect(QRectF(0, r.height() - 0.5, r.width(), 0.5), dark ? QColor(0, 0, 0) : QColor(178, 178, 178));
        QPainterPath well;
        well.addRoundedRect(field, 5, 5);
        p.fillPath(well, dark ? QColor(58, 58, 60) : QColor(Qt::white));
        glass = dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
    } else {
        NavigationBar::paintGlossyFace(p, r, m_tint.value_or(NavigationBar::glossyTint(m_barStyle)));
        // The white pill with a soft inner shadow along its top and a dark rim.
        const double radius = field.height() / 2;
        QPainterPath pill;
        pill.addRoundedRect(field, radius, radius);
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.drawPath(pill.translated(0, 1));
        p.fillPath(pill, Qt::white);
        p.save();
        p.setClipPath(pill);
        QLinearGradient shadow(field.topLeft(), field.topLeft() + QPointF(0, 5));
        shadow.setColorAt(0, QColor(0, 0, 0, 70));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(field, shadow);
        p.restore();
        p.setPen(QPen(QColor(0, 0, 0, 110), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(pill);
        glass = QColor(128, 128, 128);
    }
    // The magnifying glass: a ring and a short handle towards the bottom right.
    const QPointF centre(field.left() + 13, field.center().y() - 1.5);
    const double ring = 4.6;
    p.setPen(QPen(glass, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, ring, ring);
    const QPointF from = centre + QPointF(ring * 0.72, ring * 0.72);
    p.setPen(QPen(glass, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, from + QPointF(3.3, 3.3));
}

}
