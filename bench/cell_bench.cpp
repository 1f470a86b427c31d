// Message rows: the cost of one redraw of the last row while an answer streams (applyMessage, the row
// height and the layout, with a text that grew since the last redraw), and of measuring 500 finished rows cold and warm.
#include "Views/ChatMessageCell.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr float kWidth = 320;

// A realistic answer: Chinese and English prose with inline markup, lists, code and a table.
QString answerOfLength(qsizetype length)
{
    QString text;
    for (int n = 0; text.size() < length; ++n) {
        text += QStringLiteral("## 第 %1 节\n这一段讨论 **渲染** 与 `layout` 的关系，参见 [文档](https://example.com/%1)。"
                               "The cost grows *linearly* with the text.\n\n")
                    .arg(n);
        text += QStringLiteral("1. 第一步：准备数据\n2. 第二步：计算结果\n\n```cpp\nint total = %1;\nfor (int i = 0; i < total; ++i) sum += i;\n```\n\n")
                    .arg(n);
        text += QStringLiteral("| 指标 | 值 |\n|---|---|\n| 行 %1 | %2 ms |\n\n").arg(n).arg(n * 3);
    }
    text.truncate(length);
    return text;
}

// Each redraw sees a text that has grown by a few characters since the last one, as a streaming answer does,
// so the rendered-text and height caches miss while the paragraphs before the last one stay as they were. The
// text grows through a window of 64 steps up to the length under test (so 8,000 is still Markdown) and starts
// again; a fresh ID per redraw keeps the caches from recognising an earlier step.
void BM_StreamingLastRowRedraw(benchmark::State& state)
{
    const qsizetype length = state.range(0);
    const QString text = answerOfLength(length);
    MessagePtr message = Message::messageWithRole(Message::Assistant, QString());
    ChatMessageCell cell;
    cell.setFrame(QRectF(0, 0, kWidth, 400));
    quint64 redraw = 0;
    for (auto _ : state) {
        ++redraw;
        message->setContent(text.left(length - 63 * 7 + qsizetype(redraw % 64) * 7));
        message->setMessageID(QStringLiteral("stream-%1").arg(redraw));
        ChatMessageCell::markMessageStreaming(message->messageID());
        cell.applyMessage(message);
        const float height = ChatMessageCell::heightForMessage(message, kWidth);
        cell.setFrame(QRectF(0, 0, kWidth, height));
        cell.layoutIfNeeded();
        benchmark::DoNotOptimize(height);
        ChatMessageCell::markMessageDone(message->messageID());
    }
}

std::vector<MessagePtr> finishedConversation(int rows)
{
    std::vector<MessagePtr> messages;
    for (int i = 0; i < rows; ++i) {
        if (i % 2 == 0) {
            messages.push_back(Message::messageWithRole(Message::User, QStringLiteral("问题 %1：这段代码为什么慢？").arg(i)));
            continue;
        }
        MessagePtr answer = Message::messageWithRole(Message::Assistant, answerOfLength(300 + (i * 37) % 1500));
        if (i % 6 == 1)
            answer->setThinking(QStringLiteral("先想一想。\n\n──────────\n\n再检查一遍 %1。").arg(i));
        messages.push_back(answer);
    }
    return messages;
}

void BM_MeasureFinishedRows(benchmark::State& state)
{
    const bool warm = state.range(0) != 0;
    const std::vector<MessagePtr> messages = finishedConversation(500);
    ChatMessageCell::flushCaches();
    for (const MessagePtr& m : messages)
        ChatMessageCell::heightForMessage(m, kWidth);
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            ChatMessageCell::flushCaches();
            state.ResumeTiming();
        }
        for (const MessagePtr& m : messages)
            benchmark::DoNotOptimize(ChatMessageCell::heightForMessage(m, kWidth));
    }
    state.SetItemsProcessed(state.iterations() * qint64(messages.size()));
}

}

BENCHMARK(BM_StreamingLastRowRedraw)->ArgName("chars")->Arg(1000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureFinishedRows)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("VELMORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
