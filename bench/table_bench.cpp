// The table with 1,000 rows of varied heights: scrolling through it a frame at a time (layout alone, and
// layout with each frame drawn), reloading it, and the per-refresh work of a streaming chat (one row
// reloaded, an empty update block).
#include "ui/Label.h"
#include "ui/TableView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 1000;
constexpr double kFrameStep = 24; // points per frame: a brisk scroll

class Rows final : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit Rows(bool estimated)
        : m_estimated(estimated)
    {
        for (int i = 0; i < kRows; ++i)
            m_heights.push_back(44 + (i * 53) % 160);
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return kRows; }
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override
    {
        auto cell = table->dequeueReusableCell(QStringLiteral("Row"));
        if (!cell) {
            cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, QStringLiteral("Row"));
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        cell->textLabel()->setText(QStringLiteral("对话 %1 · conversation title").arg(path.row));
        cell->detailTextLabel()->setText(QStringLiteral("最后一条消息的开头，the start of the last message…"));
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override
    {
        return m_heights[size_t(path.row)];
    }
    std::optional<double> estimatedHeightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override
    {
        return m_estimated ? std::optional<double>(80) : std::nullopt;
    }

private:
    bool m_estimated;
    std::vector<double> m_heights;
};

struct Fixture {
    explicit Fixture(bool estimated)
        : rows(estimated)
        , table(QRectF(0, 0, 320, 568))
    {
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
        table.reloadData();
    }
    Rows rows;
    ui::TableView table;
};

// Top to bottom a frame at a time; state.range(0) draws every frame when 1.
void BM_ScrollThrough1000Rows(benchmark::State& state)
{
    Fixture f(false);
    bool draw = state.range(0) != 0;
    QImage frame(640, 1136, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    int frames = 0;
    for (auto _ : state) {
        double bottom = f.table.maximumContentOffset().y();
        for (double y = 0; y <= bottom; y += kFrameStep) {
            f.table.setContentOffset(QPointF(0, y));
            if (draw)
                f.table.render(&frame);
            ++frames;
        }
        state.PauseTiming();
        f.table.setContentOffset(QPointF(0, 0));
        state.ResumeTiming();
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cells"] = double(f.table.visibleCells().size());
}
BENCHMARK(BM_ScrollThrough1000Rows)->ArgName("draw")->Arg(0)->Unit(benchmark::kMillisecond);
// Every frame drawn at 2x: about 5,000 frames, so one pass is enough.
BENCHMARK(BM_ScrollThrough1000Rows)->ArgName("draw")->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// reloadData in the middle of the table: every height asked (or guessed), the rows in view rebuilt.
void BM_Reload1000Rows(benchmark::State& state)
{
    Fixture f(state.range(0) != 0);
    f.table.setContentOffset(QPointF(0, 30000));
    for (auto _ : state)
        f.table.reloadData();
}
BENCHMARK(BM_Reload1000Rows)->ArgName("estimated")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One streaming refresh at the bottom: the last row reloaded, or re-measured through an empty update block.
void BM_StreamingRefreshAtBottom(benchmark::State& state)
{
    Fixture f(false);
    f.table.scrollToRowAtIndexPath({ 0, kRows - 1 }, ui::TableViewScrollPosition::Bottom, false);
    bool emptyBlock = state.range(0) != 0;
    for (auto _ : state) {
        if (emptyBlock) {
            f.table.beginUpdates();
            f.table.endUpdates();
        } else {
            f.table.reloadRowsAtIndexPaths({ { 0, kRows - 1 } }, ui::TableViewRowAnimation::None);
        }
    }
}
BENCHMARK(BM_StreamingRefreshAtBottom)->ArgName("emptyUpdateBlock")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
