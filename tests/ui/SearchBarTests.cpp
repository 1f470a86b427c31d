#include "theme/ThemeTestSupport.h"
#include "ui/SearchBar.h"
#include "ui/Testing.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

class RecordingSearchDelegate final : public ui::SearchBarDelegate {
public:
    QStringList events;
    void textDidChange(ui::SearchBar*, const QString& text) override { events.append(QStringLiteral("change:") + text); }
    void searchBarSearchButtonClicked(ui::SearchBar*) override { events.append(QStringLiteral("search")); }
};

TEST(SearchBar, UserEditsAndTheSearchKeyReachTheDelegate)
{
    ui::SearchBar bar(QRectF(0, 0, 320, 44));
    bar.setPlaceholder(QStringLiteral("搜索对话"));
    RecordingSearchDelegate delegate;
    bar.setDelegate(&delegate);
    EXPECT_EQ(bar.textField()->placeholder(), QStringLiteral("搜索对话"));
    EXPECT_EQ(bar.textField()->returnKeyType(), ui::ReturnKeyType::Search);

    bar.setText(QStringLiteral("from code")); // not announced
    bar.setText(QString());
    ASSERT_TRUE(bar.becomeFirstResponder());
    ui::testing::typeText(QStringLiteral("ab"), bar.textField()->editor());
    ui::testing::pressKey(Qt::Key_Backspace, bar.textField()->editor());
    ui::testing::typeText(QStringLiteral("\n"), bar.textField()->editor());
    EXPECT_TRUE(bar.isFirstResponder()) << "the Search key leaves the keyboard to the delegate";
    ui::testing::typeText(QStringLiteral("z"), bar.textField()->editor());

    // The clear button inside the field empties it, and that is a change too.
    const QRectF clear = bar.textField()->clearButtonRect();
    ASSERT_FALSE(clear.isEmpty());
    ui::testing::tap(bar.textField(), clear.center());
    EXPECT_EQ(bar.text(), QStringLiteral(""));
    EXPECT_EQ(delegate.events,
        (QStringList { "change:a", "change:ab", "change:a", "search", "change:az", "change:" }));

    // A bar freed with its delegate still set tells nobody when its field lets the keyboard go.
    bar.setDelegate(nullptr);
    EXPECT_TRUE(bar.resignFirstResponder());
}

// The field sits inside the bar in both looks and the text starts right of the magnifying glass; the
// glossy bar takes its tint, the flat one keeps its own grey.
TEST(SearchBar, LooksFollowTheSystemVersionAndTint)
{
    const ui::Color red = ui::Color(0.8, 0.1, 0.1);
    for (const char* version : { "6.1", "7.0" }) {
        SCOPED_TRACE(version);
        test::ScopedSystemVersion pinned(version);
        ui::SearchBar bar(QRectF(0, 0, 320, 44));
        bar.setTintColor(red);
        bar.layoutIfNeeded();
        const QRectF field = bar.fieldRect();
        EXPECT_TRUE(QRectF(0, 0, 320, 44).contains(field));
        EXPECT_GT(bar.textField()->frame().left(), field.left() + 16);
        EXPECT_LE(bar.textField()->frame().right(), field.right());

        const QImage shot = ui::testing::snapshot(&bar, 1.0).convertToFormat(QImage::Format_RGB32);
        const QColor edge = shot.pixelColor(2, 22); // bar face, left of the field
        const QColor inside = shot.pixelColor(int(field.center().x()), int(field.center().y()));
        EXPECT_GT(inside.lightness(), 240) << "white field";
        if (QByteArray(version) == "6.1")
            EXPECT_GT(edge.red(), edge.blue() + 60) << "tinted glossy face";
        else
            EXPECT_LT(std::abs(edge.red() - edge.blue()), 12) << "flat grey face";
    }
}

}
