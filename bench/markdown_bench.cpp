// Markdown rendering speed: our renderer against Qt's Markdown import on the same long answers at the same
// width, and the cost of re-rendering a 20,000-character answer (done at every refresh while it streams).
#include "App/iOS6Theme.h"
#include "Services/Base64.h"
#include "Services/MarkdownParser.h"
#include "ui/TextLayout.h"

#include <QBuffer>
#include <QImage>
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

constexpr double kWidth = 242; // the bubble text width of a 320-point window

// One section of a realistic answer: mixed Chinese and English prose with inline markup, a table, code,
// maths and nested lists. `n` varies the content so that sections differ.
QString section(int n)
{
    QString s;
    s += QString("## 第 %1 部分：Performance notes\n").arg(n);
    s += QString::fromUtf8("在这一部分我们讨论 **渲染性能** 与 `QTextLayout` 的关系，参见 [文档](https://doc.qt.io/qt-6/qtextlayout.html)。"
                           "The renderer walks each line once, so the cost grows *linearly* with the text; 复杂度约为 $O(n)$。\n\n");
    s += QString::fromUtf8("| 指标 | Value | 说明 |\n|---|---|---|\n");
    for (int r = 0; r < 5; ++r)
        s += QString::fromUtf8("| 行 %1 | %2 ms | 中文与 English 混排 |\n").arg(r).arg(n * 3 + r);
    s += QString::fromUtf8("下面是示例代码：\n```cpp\n");
    for (int r = 0; r < 8; ++r)
        s += QString("for (int i = 0; i < %1; ++i) total += values[i] * %2; // step %3\n").arg(n + r).arg(r).arg(r);
    s += QString::fromUtf8("```\n1. 第一步：准备数据\n  - 读取 *输入*\n  - 校验 ~~旧的~~ 格式\n2. 第二步：计算结果\n"
                           "> 注意：==仅在主线程== 调用。\n\n");
    s += QString::fromUtf8("$$\n\\sum_{i=1}^{n} x_i = %1\n$$\n---\n").arg(n);
    return s;
}

QString answerOfLength(qsizetype length, int seed)
{
    QString text;
    for (int n = seed; text.size() < length; ++n)
        text += section(n);
    text.truncate(length);
    return text;
}

const std::vector<QString>& corpus()
{
    static const std::vector<QString> answers = [] {
        std::vector<QString> out;
        for (int i = 0; i < 8; ++i)
            out.push_back(answerOfLength(4000 + 1000 * i, i * 7));
        return out;
    }();
    return answers;
}

qsizetype corpusCharacters()
{
    qsizetype total = 0;
    for (const QString& answer : corpus())
        total += answer.size();
    return total;
}

const ui::Font& baseFont()
{
    static const ui::Font font = ui::Font::systemFont(15);
    return font;
}

void BM_CorpusOurRenderer(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& answer : corpus())
            benchmark::DoNotOptimize(MarkdownParser::attributedStringFromMarkdown(answer, baseFont(), kWidth));
    }
    state.SetBytesProcessed(state.iterations() * corpusCharacters() * 2);
}

void BM_CorpusOurRendererAndLayout(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& answer : corpus()) {
            ui::AttributedString text = MarkdownParser::attributedStringFromMarkdown(answer, baseFont(), kWidth);
            benchmark::DoNotOptimize(ui::TextLayout::boundingRect(text, kWidth));
        }
    }
    state.SetBytesProcessed(state.iterations() * corpusCharacters() * 2);
}

void BM_CorpusQtSetMarkdownAndLayout(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& answer : corpus()) {
            QTextDocument document;
            document.setDefaultFont(baseFont().toQFont());
            document.setMarkdown(answer);
            document.setTextWidth(kWidth);
            benchmark::DoNotOptimize(document.documentLayout()->documentSize());
        }
    }
    state.SetBytesProcessed(state.iterations() * corpusCharacters() * 2);
}

void BM_Answer20kOurRenderer(benchmark::State& state)
{
    const QString answer = answerOfLength(20000, 3);
    const bool fast = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownParser::attributedStringFromMarkdown(answer, baseFont(), kWidth, fast));
}

void BM_Answer20kOurRendererAndLayout(benchmark::State& state)
{
    const QString answer = answerOfLength(20000, 3);
    const bool fast = state.range(0) != 0;
    for (auto _ : state) {
        ui::AttributedString text = MarkdownParser::attributedStringFromMarkdown(answer, baseFont(), kWidth, fast);
        benchmark::DoNotOptimize(ui::TextLayout::boundingRect(text, kWidth));
    }
}

void BM_Answer20kQtSetMarkdownAndLayout(benchmark::State& state)
{
    const QString answer = answerOfLength(20000, 3);
    for (auto _ : state) {
        QTextDocument document;
        document.setDefaultFont(baseFont().toQFont());
        document.setMarkdown(answer);
        document.setTextWidth(kWidth);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
}

// Lines made of openers that are never closed: every opener used to search to the end of the line, so these
// took time quadratic in the line's length (a 200 KB line of "[" took 22 s). Linear: 8 times the length takes
// about 8 times as long.
QString unclosedLine(int kind, qsizetype length)
{
    static const char* const kUnits[] = { "[", "![", "<u>", "[a](", "![a](", "***", "~~x" };
    const QString unit = QString::fromLatin1(kUnits[kind]);
    QString line;
    line.reserve(length + unit.size());
    while (line.size() < length)
        line += unit;
    return line;
}

void BM_UnclosedMarkupLine(benchmark::State& state)
{
    const QString line = unclosedLine(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownParser::attributedStringFromMarkdown(line, baseFont(), kWidth));
    state.SetBytesProcessed(state.iterations() * line.size() * 2);
}

// One long line of many short runs (bold and plain words by turns): finding the line breaks must cost the
// run's length, not the rest of the line for every run.
void BM_LayoutLongLineOfManyRuns(benchmark::State& state)
{
    QString line;
    while (line.size() < state.range(0))
        line += QStringLiteral("**word** and ");
    const ui::AttributedString text = MarkdownParser::attributedStringFromMarkdown(line, baseFont(), kWidth);
    for (auto _ : state)
        benchmark::DoNotOptimize(ui::TextLayout::boundingRect(text, kWidth));
    state.counters["runs"] = static_cast<double>(text.runs().size());
}

// An answer holding a 2048 × 2048 picture as a data URL, rendered again and again as while it streams: the
// picture is decoded once (at the size it is shown), not at every rendering.
void BM_AnswerWithDataURLPicture(benchmark::State& state)
{
    const QByteArray oldVersion = qgetenv("VELMORA_SYSTEM_VERSION");
    qputenv("VELMORA_SYSTEM_VERSION", "7.0"); // pictures are attachments only where the platform has them
    iOS6Theme::resetOSVersionCacheForTesting();
    QImage picture(2048, 2048, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString answer = answerOfLength(2000, 5) + "\n![p](data:image/png;base64," + Base64::base64String(png) + ")\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownParser::attributedStringFromMarkdown(answer, baseFont(), kWidth, true));
    state.counters["url_kb"] = static_cast<double>(answer.size()) / 1024;
    if (oldVersion.isNull())
        qunsetenv("VELMORA_SYSTEM_VERSION");
    else
        qputenv("VELMORA_SYSTEM_VERSION", oldVersion);
    iOS6Theme::resetOSVersionCacheForTesting();
}

}

BENCHMARK(BM_AnswerWithDataURLPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutLongLineOfManyRuns)->ArgName("length")->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedMarkupLine)
    ->ArgNames({ "kind", "length" })
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6 }, { 25000, 200000 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusOurRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusOurRendererAndLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusQtSetMarkdownAndLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Answer20kOurRenderer)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Answer20kOurRendererAndLayout)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Answer20kQtSetMarkdownAndLayout)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
