// One long answer streamed through the whole chat screen.
//
//   velmora_bench_chat
//
// StreamThroughScreen: a 20,000-character Markdown answer arrives in 20-character deltas (1,000 chunk
//   callbacks, each with the whole text so far, as the chat client reports it) into the chat screen of the
//   started application, offscreen. The stream's clock advances 20 ms per delta, so the redraw throttle
//   (0.3 s) lets about every 15th callback redraw the last row (render and height); the main queue runs after
//   each delta, as between two network reads. The finish callback ends the turn with its forced redraw.
//   Counters: cpu_ms (process CPU time of one whole stream), worst_stall_ms (the longest single main-thread
//   step: one callback with whatever redraw it caused, or one turn of the main queue).
#include "App/AppDelegate.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Services/ConversationStore.h"
#include "sys/Clock.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

double processCPUSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString longAnswer(qsizetype length)
{
    const QString paragraph = QStringLiteral(
        "Streaming answers are **rendered as Markdown** while they grow. Each paragraph holds `code`, lists and "
        "CJK text 你好世界，流式输出。\n\n- first item of a list\n- second item with *emphasis*\n\n");
    QString text;
    while (text.size() < length)
        text += paragraph;
    return text.left(length);
}

void StreamThroughScreen(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("VELMORA_HOME", home.path().toUtf8());
    AppDelegate delegate;
    ui::Application::shared().setDelegate(&delegate);
    ui::Application::shared().launch();
    auto* drawer = dynamic_cast<DrawerViewController*>(delegate.window()->rootViewController());
    auto* chat = dynamic_cast<ChatViewController*>(drawer->mainNavigationController()->viewControllers().front());
    QCoreApplication::processEvents();

    const QString answer = longAnswer(20000);
    constexpr qsizetype Delta = 20;
    double worstStall = 0;
    double cpu = 0;
    int streams = 0;
    sys::Clock::setManualForTesting(QDateTime::currentDateTime());

    for (auto _ : state) {
        ConversationPtr conversation = ConversationStore::sharedStore().createNewConversation();
        conversation->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("Write a long answer.")));
        conversation->appendMessage(Message::messageWithRole(Message::Assistant, QStringLiteral("…")));
        chat->loadConversation(conversation);
        QCoreApplication::processEvents();
        const QString id = conversation->conversationID();
        NetworkService* service = &chat->networkService();

        const double cpuStart = processCPUSeconds();
        QElapsedTimer step;
        for (qsizetype end = Delta; end <= answer.size(); end += Delta) {
            sys::Clock::advanceForTesting(0.02);
            step.start();
            chat->turn().didReceiveChunkForConversationID(service, id, answer.left(end));
            worstStall = std::max(worstStall, step.nsecsElapsed() / 1e6);
            step.start();
            QCoreApplication::processEvents();
            worstStall = std::max(worstStall, step.nsecsElapsed() / 1e6);
        }
        step.start();
        chat->turn().didFinishForConversationID(service, id, answer);
        QCoreApplication::processEvents();
        worstStall = std::max(worstStall, step.nsecsElapsed() / 1e6);
        cpu += processCPUSeconds() - cpuStart;
        ++streams;
    }
    sys::Clock::restoreForTesting();
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000 / std::max(1, streams));
    state.counters["worst_stall_ms"] = benchmark::Counter(worstStall);
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
    ui::Application::shared().setDelegate(nullptr);
}
BENCHMARK(StreamThroughScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMORA_KEYCHAIN", "memory");
    qputenv("VELMORA_NO_CRASH_HANDLERS", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
