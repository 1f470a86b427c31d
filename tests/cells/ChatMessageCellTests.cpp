// The message cell: what it shows for each kind of message, how tall its row is, its taps and toggles.
#include "App/iOS6Theme.h"
#include "CellTestSupport.h"
#include "Views/ChatBubbleView.h"
#include "Views/ChatMessageCell.h"
#include "support/TestUtil.h"
#include "sys/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/Testing.h"

#include <gtest/gtest.h>

using celltest::message;

namespace {

// True once every picture the cell asked for has come back (an image, or the failure background).
bool picturesSettled(ChatMessageCell& cell)
{
    const MessagePtr& m = cell.message();
    // A cell with no message has no pictures to wait for.
    if (!m)
        return true;
    for (ui::ImageView* tile : cell.imageViews()) {
        // A tile that has neither an image nor the failure background is still waiting on its
        // decode.
        if (!tile->image() && tile->backgroundColor() != iOS6Theme::secondaryTextColor())
            return false;
    }
    // The generated picture view counts only for image-generation results.
    if (m->isImageGenResult() && !cell.generatedImageView()->image()
        && cell.generatedImageView()->backgroundColor() != iOS6Theme::secondaryTextColor())
        return false;
    return true;
}

// Shows a message as the table would: the row's height first, then the cell at that size, pictures decoded,
// and the row measured again when a picture changed it.
float present(ChatMessageCell& cell, const MessagePtr& m, double width)
{
    // The first measurement comes before the message is applied, as a table sizes a row before
    // filling it.
    float height = ChatMessageCell::heightForMessage(m, float(width));
    cell.setFrame(QRectF(0, 0, width, height));
    cell.applyMessage(m);
    // Waits for every picture to decode or fail, then briefly drains the main queue so that
    // results posted there reach the cell.
    EXPECT_TRUE(test::waitUntil([&] { return picturesSettled(cell); }, 30));
    test::drainMainQueue(0.02);
    // The row is measured again because a decoded picture can change it, as the generated
    // picture's frame follows its pixel size; the second measurement is the one returned.
    height = ChatMessageCell::heightForMessage(m, float(width));
    cell.setFrame(QRectF(0, 0, width, height));
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    return height;
}

bool shown(const QWidget* view, const QWidget* top)
{
    // Walks from view up to top without checking top itself; any hidden widget on the way means
    // view is not shown.
    for (const QWidget* w = view; w && w != top; w = w->parentWidget()) {
        if (w->isHidden())
            return false;
    }
    return true;
}

// The lowest point of the row's visible parts, with the 3 points the row keeps below them.
double laidOutRowHeight(ChatMessageCell& cell)
{
    double bottom = cell.bubble()->frame().bottom();
    // Only direct subviews of the content view are considered, each taken by its frame in
    // content-view coordinates.
    for (ui::View* control : cell.contentView()->subviews()) {
        if (control != cell.bubble() && shown(control, cell.contentView()))
            bottom = std::max(bottom, control->frame().bottom());
    }
    return bottom + 3;
}

// Every visible part inside the bubble lies within its parent, and every text fits its frame.
void expectEverythingFits(ChatMessageCell& cell, const QString& what)
{
    // Walks the bubble's tree recursively, skipping hidden children and everything under them;
    // each frame is compared with its parent's bounds, allowing half a point for rounding.
    std::function<void(ui::View*)> check = [&](ui::View* parent) {
        for (ui::View* child : parent->subviews()) {
            if (child->isHidden())
                continue;
            const QRectF f = child->frame();
            EXPECT_LE(f.bottom(), parent->bounds().height() + 0.5) << what.toStdString() << ": " << child->metaObject()->className();
            EXPECT_LE(f.right(), parent->bounds().width() + 0.5) << what.toStdString() << ": " << child->metaObject()->className();
            // A label with numberOfLines 0 wraps without limit, so the height it needs at its own
            // width must fit within its frame.
            if (auto* label = qobject_cast<ui::Label*>(child); label && label->numberOfLines() == 0) {
                EXPECT_LE(label->sizeThatFits(f.width()).height(), f.height() + 0.5)
                    << what.toStdString() << ": " << label->text().left(20).toStdString();
            }
            check(child);
        }
    };
    check(cell.bubble());
    // The text view is checked separately, by the height it needs at its own frame size.
    if (shown(cell.textView(), cell.bubble())) {
        const QRectF f = cell.textView()->frame();
        EXPECT_LE(cell.textView()->sizeThatFits(f.size()).height(), f.height() + 0.5) << what.toStdString();
    }
}

TEST(ChatMessageCell, RowHeightIsTheLaidOutRowForEveryKindOfMessage)
{
    for (const char* version : { "6.1", "7.0" }) {
        test::ScopedSystemVersion os(version);
        // Caches are flushed after each version switch, so every height in the pass is measured
        // under the version just set.
        ChatMessageCell::flushCaches();
        // Fixtures are built again for each pass, giving fresh IDs whose streaming marks are
        // cleared by markDone at the end of that pass.
        const auto all = celltest::fixtures();
        for (double width : { 320.0, 768.0 }) {
            for (const auto& fixture : all) {
                // A new cell for every case, so nothing from the previous fixture can affect the
                // result.
                ChatMessageCell cell;
                const float height = present(cell, fixture.message, width);
                const QString what = QStringLiteral("%1 at %2 (%3)").arg(fixture.name).arg(width).arg(version);
                // The height a table would ask for must equal the point where the laid-out parts
                // actually end.
                EXPECT_EQ(height, float(laidOutRowHeight(cell))) << what.toStdString();
                expectEverythingFits(cell, what);
            }
        }
        celltest::markDone(all);
    }
}

TEST(ChatMessageCell, ShowsEachKindOfMessage)
{
    const auto all = celltest::fixtures();
    // Looks a fixture up by name; an unknown name yields a null message.
    auto find = [&](const char* name) {
        for (const auto& f : all)
            if (f.name == QLatin1String(name))
                return f.message;
        return MessagePtr();
    };
    // One cell is reused for every kind of message below, as a table reuses it.
    ChatMessageCell cell;

    present(cell, find("user"), 320);
    // The user bubble is role 0 with a tail, the answer panel is role 1 and the failed answer is
    // role 2.
    EXPECT_EQ(cell.bubble()->role(), 0);
    EXPECT_EQ(cell.bubble()->tailSize(), QSizeF(12, 6));
    EXPECT_EQ(cell.bubble()->cornerRadius(), 14);
    EXPECT_FALSE(cell.bubble()->documentPanel());
    EXPECT_FALSE(cell.editButton()->isHidden());
    EXPECT_TRUE(cell.regenerateButton()->isHidden());
    EXPECT_TRUE(cell.thinkingBlock()->isHidden());

    present(cell, find("assistant"), 320);
    EXPECT_EQ(cell.bubble()->role(), 1);
    EXPECT_TRUE(cell.bubble()->documentPanel());
    EXPECT_EQ(cell.bubble()->cornerRadius(), 8);
    EXPECT_EQ(cell.bubble()->tailSize(), QSizeF(0, 0));
    EXPECT_FALSE(cell.regenerateButton()->isHidden());
    EXPECT_FALSE(cell.clipboardButton()->isHidden());
    EXPECT_TRUE(cell.editButton()->isHidden());
    EXPECT_TRUE(cell.textView()->attributedText().string().contains("#include <stdio.h>"));

    present(cell, find("failed"), 320);
    EXPECT_EQ(cell.bubble()->role(), 2);
    EXPECT_EQ(cell.bubble()->cornerRadius(), 14);
    EXPECT_EQ(cell.bubble()->tailSize(), QSizeF(0, 0));

    present(cell, find("streaming, reasoning live"), 320);
    // In the live fixture the second turn is the placeholder, and the first turn's text is
    // visible.
    ASSERT_EQ(cell.thinkingSegments().size(), 2u);
    EXPECT_EQ(cell.thinkingSegments()[1].toggle->title(), "深度思考中…");
    EXPECT_FALSE(cell.thinkingSegments()[0].label->isHidden());

    present(cell, find("finished with reasoning"), 320);
    ASSERT_EQ(cell.thinkingSegments().size(), 2u);
    // The counts of 6 and 9 are the characters of the first and third turns. The blank second turn
    // is skipped, but the title #3 and the tag 2 keep its position.
    EXPECT_EQ(cell.thinkingSegments()[0].toggle->title(), "思考 #1 · 点击展开 — 6 字");
    EXPECT_EQ(cell.thinkingSegments()[1].toggle->title(), "思考 #3 · 点击展开 — 9 字");
    EXPECT_EQ(cell.thinkingSegments()[1].toggle->tag(), 2);
    EXPECT_TRUE(cell.thinkingSegments()[0].label->isHidden());

    present(cell, find("inline thinking blocks"), 320);
    EXPECT_TRUE(cell.textView()->isHidden());
    EXPECT_FALSE(cell.sectionsContainer()->isHidden());
    // With sections shown, the text view is hidden and the cell holds no single rendered string.
    EXPECT_FALSE(cell.renderedAttr());
    ASSERT_EQ(cell.inlineSections().size(), 5u);
    // Toggle tags are section indices, 1 and 3, not the ordinals of the thinking blocks.
    EXPECT_EQ(cell.inlineSections()[1].toggle->tag(), 1);
    EXPECT_EQ(cell.inlineSections()[3].toggle->tag(), 3);
    EXPECT_EQ(cell.inlineSections()[1].toggle->title(), "思考 (19 字) · 点击展开");

    present(cell, find("inline thinking blocks, streaming"), 320);
    // The streaming copy of the same answer shows as one text with substitute lines, and no
    // section views exist.
    EXPECT_TRUE(cell.sectionsContainer()->isHidden());
    EXPECT_TRUE(cell.inlineSections().empty());
    EXPECT_TRUE(cell.textView()->attributedText().string().contains("[思考] 思考 (19 字)"));

    present(cell, find("variants, live answer"), 320);
    EXPECT_FALSE(cell.variantPrevButton()->isHidden());
    EXPECT_EQ(cell.variantIndexLabel()->text(), "2/2");
    present(cell, find("variants, earlier answer"), 320);
    // Two earlier answers and the live one make three, with the first one selected.
    EXPECT_EQ(cell.variantIndexLabel()->text(), "1/3");
    EXPECT_EQ(cell.textView()->attributedText().string().trimmed(), "第一次的回答。");

    present(cell, find("user with pictures"), 320);
    ASSERT_EQ(cell.imageViews().size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Tiles are tagged from 9000 upward in order, and only three of the four pictures appear.
        EXPECT_EQ(cell.imageViews()[i]->tag(), 9000 + i);
        EXPECT_TRUE(cell.imageViews()[i]->image());
    }
    EXPECT_EQ(cell.imageViews()[2]->frame().x(), 196);

    present(cell, find("generated image"), 320);
    EXPECT_FALSE(cell.generatedImageView()->isHidden());
    ASSERT_TRUE(cell.generatedImageView()->image());
    // The 256 × 160 picture scaled to 272 points wide keeps its ratio: 160 × 272 / 256 = 170.
    EXPECT_EQ(cell.generatedImageView()->frame().size(), QSizeF(272, 170));

    // A null message shows a placeholder text instead of what the previous message showed.
    cell.applyMessage(nullptr);
    EXPECT_EQ(cell.textView()->text(), "⚠️ 消息为空");
    celltest::markDone(all);
}

TEST(ChatMessageCell, StreamingRedrawsRenderAgainAndFinishedOnesHitTheCache)
{
    ChatMessageCell cell;
    cell.setFrame(QRectF(0, 0, 320, 200));
    auto m = message(Message::Assistant, "开始");
    // While streaming, each apply renders again, so growing the text yields a new object that
    // starts with the new content.
    ChatMessageCell::markMessageStreaming(m->messageID());
    cell.applyMessage(m);
    auto first = cell.renderedAttr();
    m->setContent("开始写");
    cell.applyMessage(m);
    EXPECT_NE(cell.renderedAttr().get(), first.get());
    EXPECT_TRUE(cell.renderedAttr()->string().startsWith("开始写"));

    // Once the message is done, applying it twice returns the same cached object, and its height
    // is cached under the key for this message at width 320 and returned unchanged.
    ChatMessageCell::markMessageDone(m->messageID());
    cell.applyMessage(m);
    auto done = cell.renderedAttr();
    cell.applyMessage(m);
    EXPECT_EQ(cell.renderedAttr().get(), done.get());
    const float height = ChatMessageCell::heightForMessage(m, 320);
    EXPECT_TRUE(ChatMessageCell::_hasCachedHeight(ChatMessageCell::_heightKey(m, 320)));
    EXPECT_EQ(ChatMessageCell::heightForMessage(m, 320), height);
}

// A message whose text is replaced by another of the same length is drawn and measured from the new text,
// exactly as a message that always had it.
TEST(ChatMessageCell, ANewTextOfTheSameLengthIsDrawnAfresh)
{
    struct Case {
        const char* name;
        int role;
        QString before;
        QString after;
        bool streaming;
    };
    const Case cases[] = {
        { "picture turn stopped", Message::Assistant, "正在生成图片…", "（已停止生成）", false },
        { "picture prompt, Latin", Message::Assistant, "正在生成图片…", "abcdefg", false },
        { "picture prompt, Chinese", Message::Assistant, "正在生成图片…", "一只可爱的小猫", false },
        { "regenerated into paragraphs", Message::Assistant, "0123456789", "a\n\nb\n\nc\n\nd", false },
        { "edited question", Message::User, "1234567", "2\n\n3\n\n4", false },
        { "while streaming", Message::Assistant, "abc", "xyz", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case keeps the length unchanged, so the text is the only thing that differs.
        ASSERT_EQ(c.before.size(), c.after.size());
        auto m = message(c.role, c.before);
        auto fresh = message(c.role, c.after);
        if (c.streaming) {
            ChatMessageCell::markMessageStreaming(m->messageID());
            // The reference message is marked streaming too, so both messages render in the same
            // mode.
            ChatMessageCell::markMessageStreaming(fresh->messageID());
        }
        ChatMessageCell cell;
        // The cell shows the old text first, and then the same message object with its content
        // replaced.
        present(cell, m, 320);
        m->setContent(c.after);
        const float height = present(cell, m, 320);

        // The reference is a fresh message in a fresh cell that only ever had the new text.
        ChatMessageCell expected;
        const float expectedHeight = present(expected, fresh, 320);
        ASSERT_TRUE(cell.renderedAttr());
        EXPECT_EQ(cell.renderedAttr()->string(), expected.renderedAttr()->string());
        EXPECT_EQ(height, expectedHeight);
        // The marks are process-wide, so they are cleared at the end of each case.
        ChatMessageCell::markMessageDone(m->messageID());
        ChatMessageCell::markMessageDone(fresh->messageID());
    }
}

TEST(ChatMessageCell, ATurnTornDownWhileReasoningStopsShowingLive)
{
    ChatMessageCell cell;
    auto m = message(Message::Assistant, "…", celltest::joinedTurns({ "第一轮", "第二轮" }));
    ChatMessageCell::markMessageStreaming(m->messageID());
    const float liveHeight = present(cell, m, 320);
    EXPECT_EQ(cell.thinkingSegments().back().toggle->title(), "深度思考中…");
    ChatMessageCell::markMessageDone(m->messageID());
    // Once done, the second turn gets its count and the first turn's text is hidden, so the row
    // becomes shorter.
    const float stoppedHeight = present(cell, m, 320);
    EXPECT_EQ(cell.thinkingSegments().back().toggle->title(), "思考 #2 · 点击展开 — 3 字");
    EXPECT_TRUE(cell.thinkingSegments().front().label->isHidden());
    EXPECT_LT(stoppedHeight, liveHeight);
}

// Records each delegate call as a kind, a colon and the message ID, in call order, so a test can
// compare the whole sequence at once.
class RecordingDelegate final : public ChatMessageCellDelegate {
public:
    void didTapRegenerate(ChatMessageCell*, const MessagePtr& m) override { calls << "regenerate:" + m->messageID(); }
    void didTapCopy(ChatMessageCell*, const MessagePtr& m) override { calls << "copy:" + m->messageID(); }
    void didTapEditUserMessage(ChatMessageCell*, const MessagePtr& m) override { calls << "edit:" + m->messageID(); }
    void didTapVariantArrow(ChatMessageCell*, const MessagePtr& m, int direction) override
    {
        calls << QStringLiteral("arrow:%1:%2").arg(m->messageID()).arg(direction);
    }
    void chatCellDidTapGeneratedImage(ChatMessageCell*, const MessagePtr& m) override { calls << "image:" + m->messageID(); }
    QStringList calls;
};

TEST(ChatMessageCell, TapsReachTheDelegateWithTheMessage)
{
    RecordingDelegate delegate;
    ChatMessageCell cell;
    cell.setDelegate(&delegate);
    cell.show();

    auto answer = message(Message::Assistant, "答案");
    answer->setVariants({ { "旧答案", "" } });
    answer->setCurrentVariantIndex(0);
    present(cell, answer, 320);
    const QString id = answer->messageID();
    EXPECT_TRUE(ui::testing::tap(cell.regenerateButton()));
    EXPECT_TRUE(ui::testing::tap(cell.clipboardButton()));
    EXPECT_TRUE(ui::testing::tap(cell.variantPrevButton()));
    EXPECT_TRUE(ui::testing::tap(cell.variantNextButton()));
    // The previous arrow sends direction -1 and the next arrow sends 1, and every call carries the
    // message the cell shows.
    EXPECT_EQ(delegate.calls, QStringList({ "regenerate:" + id, "copy:" + id, "arrow:" + id + ":-1", "arrow:" + id + ":1" }));

    delegate.calls.clear();
    auto user = message(Message::User, "问题");
    present(cell, user, 320);
    EXPECT_TRUE(ui::testing::tap(cell.editButton()));
    auto generated = message(Message::Assistant, "猫");
    generated->setGeneratedImagePath(celltest::writeGeneratedImage("gen-tap.png", 64, 64));
    present(cell, generated, 320);
    // The picture's own tap recogniser sits on a subview deep inside the cell.
    EXPECT_TRUE(ui::testing::tap(cell.generatedImageView()));
    EXPECT_EQ(delegate.calls, QStringList({ "edit:" + user->messageID(), "image:" + generated->messageID() }));

    // Without a delegate a tap does nothing.
    cell.setDelegate(nullptr);
    // The tap still lands on the view when there is no delegate.
    EXPECT_TRUE(ui::testing::tap(cell.generatedImageView()));
}

TEST(ChatMessageCell, TogglesOpenSectionsRecordThemAndGrowTheRow)
{
    ChatMessageCell cell;
    cell.show();
    // The empty middle turn is skipped, leaving two segments. Tapping the second segment opens the
    // turn at index 2, which is recorded under the "_2" key.
    auto m = message(Message::Assistant, "答案", celltest::joinedTurns({ "甲", "", "乙的推理" }));
    const float closed = present(cell, m, 320);
    ASSERT_EQ(cell.thinkingSegments().size(), 2u);
    EXPECT_TRUE(ui::testing::tap(cell.thinkingSegments()[1].toggle));
    EXPECT_TRUE(ChatMessageCell::_isThinkingExpanded(m->messageID() + "_2"));
    EXPECT_EQ(cell.thinkingSegments()[1].toggle->title(), "思考 #3 · 点击收起");
    EXPECT_FALSE(cell.thinkingSegments()[1].label->isHidden());
    // Presenting again measures the open segment, so the row grows and still matches where its
    // laid-out parts end.
    const float open = present(cell, m, 320);
    EXPECT_GT(open, closed);
    EXPECT_EQ(open, float(laidOutRowHeight(cell)));

    auto inlineAnswer = message(Message::Assistant, celltest::answerWithThinkingBlocks());
    const float before = present(cell, inlineAnswer, 320);
    // Section 3 holds the second thinking block, so its key ends in "_inline_1" and its
    // six-character body gives "(6 字)".
    EXPECT_TRUE(ui::testing::tap(cell.inlineSections()[3].toggle));
    EXPECT_TRUE(ChatMessageCell::_isThinkingExpanded(inlineAnswer->messageID() + "_inline_1"));
    EXPECT_EQ(cell.inlineSections()[3].toggle->title(), "思考 (6 字) · 点击收起");
    const float after = present(cell, inlineAnswer, 320);
    EXPECT_GT(after, before);
    EXPECT_EQ(after, float(laidOutRowHeight(cell)));
    // The open state outlives the cell and a flush.
    ChatMessageCell::flushCaches();
    ChatMessageCell other;
    present(other, inlineAnswer, 320);
    EXPECT_FALSE(other.inlineSections()[3].collapsed);
}

TEST(ChatMessageCell, ReuseShowsNothingOfThePreviousMessage)
{
    ChatMessageCell cell;
    auto photos = celltest::fixtures();
    // These indices follow the order in which fixtures() adds rows: 11 is the user with pictures
    // and 12 is the generated image.
    present(cell, photos[11].message, 320); // user with pictures
    ASSERT_FALSE(cell.imageViews().isEmpty());
    present(cell, photos[12].message, 320); // generated image
    ASSERT_TRUE(cell.generatedImageView()->image());
    // After reuse no tiles, picture, message, text or controls remain, and the bubble falls back
    // to role 1.
    cell.prepareForReuse();
    EXPECT_TRUE(cell.imageViews().isEmpty());
    EXPECT_TRUE(cell.generatedImageView()->isHidden());
    EXPECT_FALSE(cell.generatedImageView()->image());
    EXPECT_FALSE(cell.message());
    EXPECT_TRUE(cell.textView()->attributedText().isEmpty());
    for (ui::View* control : { (ui::View*)cell.regenerateButton(), (ui::View*)cell.clipboardButton(), (ui::View*)cell.editButton(),
             (ui::View*)cell.variantPrevButton(), (ui::View*)cell.variantNextButton(), (ui::View*)cell.variantIndexLabel() })
        EXPECT_TRUE(control->isHidden());
    EXPECT_EQ(cell.bubble()->role(), 1);
    // Clears the streaming marks that fixtures() set on its streaming rows.
    celltest::markDone(photos);
}

TEST(ChatMessageCell, LatePictureForAnotherMessageIsDropped)
{
    ChatMessageCell cell;
    cell.setFrame(QRectF(0, 0, 320, 200));
    auto first = message(Message::User, "图");
    first->setImages({ celltest::pngDataURL(30, 30) });
    cell.applyMessage(first);
    auto second = message(Message::User, "没有图");
    // The second message replaces the first before the first picture has been decoded, and the
    // drain gives that decode time to finish.
    cell.applyMessage(second);
    test::drainMainQueue(0.3);
    // The late picture must add no tile, and the cell must still report the second message as the
    // one it shows.
    EXPECT_TRUE(cell.imageViews().isEmpty());
    EXPECT_EQ(cell.currentMessageKey(), second->messageID());
}

TEST(ChatMessageCell, ThemeChangeRestylesAndReappliesButKeepsControlColours)
{
    // The test starts and ends in light mode, because the theme setting outlives the test.
    iOS6Theme::setDarkMode(false);
    ChatMessageCell cell;
    auto m = message(Message::Assistant, "答案", "推理");
    present(cell, m, 320);
    const ui::ImagePtr icon = cell.regenerateButton()->image();
    const ui::Color lightPanel = cell.bubble()->fillColor();
    // Switching the theme alone, without applying the message again, restyles the panel, the text
    // and the reasoning block.
    iOS6Theme::setDarkMode(true);
    EXPECT_NE(cell.bubble()->fillColor(), lightPanel);
    EXPECT_EQ(cell.bubble()->fillColor(), iOS6Theme::assistantPanelColor());
    EXPECT_EQ(cell.textView()->textColor(), iOS6Theme::textColor());
    EXPECT_EQ(cell.thinkingBlock()->backgroundColor(), iOS6Theme::thinkingBackgroundColor());
    // The control icon is the very same image object after the switch.
    EXPECT_EQ(cell.regenerateButton()->image(), icon);
    iOS6Theme::setDarkMode(false);
}

}

namespace {

// A table of messages as the chat screen keeps one: cells by reuse identifier, heights from the cell.
class MessageTable final : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Keeps the messages in row order; the table asks this object for the row count, the cells and
    // the heights.
    explicit MessageTable(std::vector<MessagePtr> messages)
        : m_messages(std::move(messages))
    {
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return int(m_messages.size()); }
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override
    {
        // Reuses a cell when the table has one for this identifier, otherwise creates one, and
        // applies the row's message in either case.
        auto cell = table->dequeueReusableCell<ChatMessageCell>(ChatMessageCell::ReuseIdentifier);
        if (!cell)
            cell = std::make_unique<ChatMessageCell>();
        cell->applyMessage(m_messages.at(size_t(path.row)));
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override
    {
        // Heights come from the same static measurement the cell tests check, taken at the table's
        // width.
        return ChatMessageCell::heightForMessage(m_messages.at(size_t(path.row)), float(table->bounds().width()));
    }

private:
    std::vector<MessagePtr> m_messages;
};

TEST(ChatMessageCell, ToggleInATableMeasuresTheRowAgain)
{
    // A single long reasoning turn, so opening it clearly grows the row.
    auto reasoning = message(Message::Assistant, "答案", "一段很长的推理。" + QString("再想一想。").repeated(20));
    auto next = message(Message::User, "下一条");
    MessageTable source({ reasoning, next });
    ui::TableView table(QRectF(0, 0, 320, 568));
    table.setDataSource(&source);
    table.setDelegate(&source);
    table.show();
    table.reloadData();
    table.layoutIfNeeded();
    auto* cell = dynamic_cast<ChatMessageCell*>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    test::drainMainQueue(0.02);
    const double closed = table.rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).height();
    ASSERT_EQ(cell->thinkingSegments().size(), 1u);
    // Tapping the toggle must make the table measure row 0 again; animations are finished and the
    // queue drained before the new frames are read.
    EXPECT_TRUE(ui::testing::tap(cell->thinkingSegments()[0].toggle));
    ui::testing::finishAnimations();
    test::drainMainQueue(0.02);
    const QRectF open = table.rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    EXPECT_GT(open.height(), closed);
    // The new row height is exactly the static measurement for the open state.
    EXPECT_EQ(open.height(), ChatMessageCell::heightForMessage(reasoning, 320));
    // The next row moved down to make room.
    EXPECT_EQ(table.rectForRowAtIndexPath(ui::IndexPath::forRow(1, 0)).y(), open.bottom());
}

}

namespace {

TEST(ChatMessageCell, OnlyWebAndMailLinksCanBeTapped)
{
    test::ScopedSystemVersion flat("7.0");
    QStringList opened;
    // Replaces the URL opener so that taps record their URL instead of opening it; the opener is
    // reset to empty at the end.
    ui::TextView::setURLOpener([&](const QUrl& url) { opened << url.toString(); });
    ChatMessageCell cell;
    cell.show();
    auto m = message(Message::Assistant, "[网页](https://example.com/a) 和 [脚本](javascript:alert(1)) 和 [文件](file:///etc/passwd)");
    present(cell, m, 320);
    ui::TextView* text = cell.textView();
    // Every link the text view offers anywhere in its bounds, and a tap on each.
    QSet<QString> links;
    // Scans the text view's bounds on a 3-point grid and taps each link the first time it is
    // found.
    for (double y = 0; y < text->bounds().height(); y += 3) {
        for (double x = 0; x < text->bounds().width(); x += 3) {
            if (auto link = text->linkAt(QPointF(x, y)); link && !links.contains(*link)) {
                links.insert(*link);
                ui::testing::tap(text, QPointF(x, y));
            }
        }
    }
    // Only the web link is offered and opened; the script and file targets are neither links nor
    // tappable.
    EXPECT_EQ(links, QSet<QString>({ "https://example.com/a" }));
    EXPECT_EQ(opened, QStringList({ "https://example.com/a" }));
    ui::TextView::setURLOpener({});
}

}
