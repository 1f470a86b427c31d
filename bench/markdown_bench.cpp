// Markdown rendering speed: our renderer against Qt's Markdown import on the same long answers at the same
// width, and the cost of re-rendering a 20,000-character answer (done at every refresh while it streams).
#include "App/iOS6Theme.h"
#include "Services/Base64.h"
#include "Services/MarkdownParser.h"
#include "ui/TextLayout.h"

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <optional>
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

// A realistic answer: headings, prose mixing Chinese and English with inline markup, bullet and numbered
// lists, code, a table and a quote, every line drawn from a seeded generator so that no two lines repeat.
QString realisticAnswer(quint32 seed, qsizetype length)
{
    static const char* const kChinese[] = { "渲染", "性能", "我们", "需要", "注意", "这个", "函数", "数据", "结构", "线程",
        "缓存", "布局", "文本", "段落", "模型", "回答", "用户", "配置", "网络", "请求", "结果", "问题", "方法", "简单",
        "复杂", "首先", "然后", "最后", "因为", "所以", "可以", "应该", "测试", "版本", "内存", "时间" };
    static const char* const kEnglish[] = { "layout", "paragraph", "render", "cache", "thread", "widget", "stream",
        "token", "answer", "model", "width", "height", "font", "glyph", "shape", "line", "buffer", "queue", "value",
        "index", "QTextLayout", "QString", "std::vector", "O(n)", "UTF-16", "HTTP/1.1", "JSON", "TLS" };
    quint32 state = seed * 2654435761u + 1;
    auto next = [&](quint32 bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    auto words = [&](int count) {
        QString out;
        for (int i = 0; i < count; ++i) {
            if (next(3) == 0) {
                out += QString::fromLatin1(kEnglish[next(std::size(kEnglish))]);
                out += QLatin1Char(' ');
            } else {
                out += QString::fromUtf8(kChinese[next(std::size(kChinese))]);
            }
            switch (next(14)) {
            case 0: out += QStringLiteral("，"); break;
            case 1: out += QStringLiteral("**%1**").arg(QString::fromUtf8(kChinese[next(std::size(kChinese))])); break;
            case 2: out += QStringLiteral(" `%1` ").arg(QString::fromLatin1(kEnglish[next(std::size(kEnglish))])); break;
            case 3: out += QStringLiteral("*%1*").arg(QString::fromLatin1(kEnglish[next(std::size(kEnglish))])); break;
            default: break;
            }
        }
        return out;
    };
    QString text;
    while (text.size() < length) {
        text += QStringLiteral("## %1\n").arg(words(3 + int(next(3))));
        for (int p = 0; p < 2 + int(next(2)); ++p)
            text += words(25 + int(next(40))) + QStringLiteral("。\n\n");
        for (int i = 0; i < 3 + int(next(3)); ++i)
            text += QStringLiteral("- %1\n").arg(words(6 + int(next(12))));
        text += QStringLiteral("\n```cpp\n");
        for (int i = 0; i < 4 + int(next(6)); ++i)
            text += QStringLiteral("auto %1 = compute(%2, %3); // %4\n")
                        .arg(QString::fromLatin1("v") + QString::number(next(1000)))
                        .arg(next(100))
                        .arg(QString::fromLatin1(kEnglish[next(std::size(kEnglish))]).remove(QLatin1Char(':')))
                        .arg(words(3));
        text += QStringLiteral("```\n| 项目 | Value | 说明 |\n|---|---|---|\n");
        for (int i = 0; i < 3 + int(next(3)); ++i)
            text += QStringLiteral("| %1 | %2 ms | %3 |\n").arg(words(2)).arg(next(500)).arg(words(4));
        for (int i = 1; i <= 3; ++i)
            text += QStringLiteral("%1. %2\n").arg(i).arg(words(8 + int(next(10))));
        text += QStringLiteral("> %1\n\n").arg(words(10));
    }
    text.truncate(length);
    return text;
}

const std::vector<QString>& realisticCorpus()
{
    static const std::vector<QString> answers = [] {
        std::vector<QString> out;
        for (quint32 i = 0; i < 8; ++i)
            out.push_back(realisticAnswer(i + 1, 2000 + 1000 * qsizetype(i)));
        return out;
    }();
    return answers;
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Finished answers, side by side in one loop so that both sides see the same machine load: our rendering and
// layout against the platform's Markdown import and layout of the same text at the same width. "qt_over_ours"
// is how many times faster ours is. With a cold paragraph cache, or as in the app, where the answer was laid
// out while it streamed (its streaming form, untimed) before it is rendered finished. The two sides take
// turns at going first, and both have run over the corpus once before timing (fonts loaded, glyphs known),
// so that neither is timed on caches the other has warmed.
void BM_FinishedAnswersOursAgainstQt(benchmark::State& state)
{
    const std::vector<QString>& answers = state.range(0) == 0 ? realisticCorpus() : corpus();
    const bool afterStreaming = state.range(1) != 0;
    // Each side's result is freed after its time is taken (ours keeps its paragraphs in the cache anyway).
    std::optional<ui::TextLayout> oursKept;
    std::optional<QTextDocument> qtKept;
    auto renderOurs = [&](const QString& answer) {
        oursKept.emplace(MarkdownParser::attributedStringFromMarkdown(answer, baseFont(), kWidth), kWidth);
        benchmark::DoNotOptimize(oursKept->boundingRect());
    };
    auto renderQt = [&](const QString& answer) {
        QTextDocument& document = qtKept.emplace();
        document.setDefaultFont(baseFont().toQFont());
        document.setMarkdown(answer);
        document.setTextWidth(kWidth);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    };
    for (const QString& answer : answers) {
        renderQt(answer);
        renderOurs(answer);
    }
    oursKept.reset();
    qtKept.reset();
    double ours = 0;
    double qt = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (const QString& answer : answers) {
            ui::TextLayout::clearCache();
            if (afterStreaming) {
                ui::TextLayout streamed(MarkdownParser::attributedStringFromMarkdown(answer, baseFont(), kWidth, true), kWidth);
                benchmark::DoNotOptimize(streamed.boundingRect());
            }
            for (int turn = 0; turn < 2; ++turn) {
                const bool timingOurs = (turn == 0) == oursFirst;
                const Clock::time_point start = Clock::now();
                if (timingOurs)
                    renderOurs(answer);
                else
                    renderQt(answer);
                (timingOurs ? ours : qt) += millisecondsSince(start);
            }
            oursKept.reset();
            qtKept.reset();
            oursFirst = !oursFirst;
        }
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["qt_ms"] = qt / n;
    state.counters["qt_over_ours"] = qt / ours;
}

// A streaming answer is laid out again at every redraw while it grows at its end (past 8,000 characters as
// plain text, as the cell shows it). Side by side: a redraw of an answer of `length` characters against one of
// 1,000; "long_over_short" is the ratio of their costs.
void BM_StreamingRedrawOursAgainstShort(benchmark::State& state)
{
    const QString source = realisticAnswer(99, state.range(0) + 2000);
    const qsizetype length = state.range(0);
    const ui::TextAttributes plain { baseFont(), iOS6Theme::textColor() };
    // The texts as they arrive, seven characters more at every redraw (made beforehand, as the stream does).
    std::vector<QString> longTexts;
    std::vector<QString> shortTexts;
    for (qsizetype grown = 0; grown < 1400; grown += 7) {
        longTexts.push_back(source.left(length + grown));
        shortTexts.push_back(source.left(1000 + grown));
    }
    auto redraw = [&](const QString& text) {
        ui::TextLayout layout(ui::AttributedString(text, plain), kWidth);
        benchmark::DoNotOptimize(layout.boundingRect());
    };
    double longer = 0;
    double shorter = 0;
    size_t step = 0;
    for (auto _ : state) {
        step = (step + 1) % longTexts.size();
        Clock::time_point start = Clock::now();
        redraw(longTexts[step]);
        longer += millisecondsSince(start);
        start = Clock::now();
        redraw(shortTexts[step]);
        shorter += millisecondsSince(start);
    }
    const double n = double(state.iterations());
    state.counters["long_ms"] = longer / n;
    state.counters["short_ms"] = shorter / n;
    state.counters["long_over_short"] = longer / shorter;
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
    for (auto _ : state) {
        ui::TextLayout::clearCache(); // the line is laid out, not taken from the paragraph cache
        benchmark::DoNotOptimize(ui::TextLayout::boundingRect(text, kWidth));
    }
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

BENCHMARK(BM_FinishedAnswersOursAgainstQt)
    ->ArgNames({ "repetitive", "after_streaming" })
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingRedrawOursAgainstShort)->ArgName("length")->Arg(8000)->Arg(50000)->Unit(benchmark::kMillisecond);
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
