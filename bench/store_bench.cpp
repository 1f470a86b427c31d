// The conversation history on disk: loading a store of 2,000 conversations of 20 messages (every tenth with
// one 100 KB photo data URL), as a launch does, measured side by side with a plain read of the same files
// (time ratio, and peak memory over their bytes); and the keyed-archive encode and decode throughput of one
// conversation with and without a photo.
#include "Models/Conversation.h"
#include "Services/Base64.h"
#include "Services/ConversationStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const int kConversations = 2000;
const int kMessagesPerConversation = 20;
const qsizetype kPhotoBytes = 100 * 1024;

QString prose(int seed, qsizetype length)
{
    static const QString words = QString::fromUtf8(
        "The renderer walks each line once 所以成本随文本线性增长 while the parser keeps its state explicit. "
        "网络请求在后台线程运行，主线程只负责界面。 Variants keep earlier answers so a user can compare them. ");
    QString text;
    text.reserve(length + words.size());
    for (int i = seed % 7; text.size() < length; ++i)
        text += words.mid((i * 13) % 40) + QString::number(i);
    text.truncate(length);
    return text;
}

QString photoDataURL(int seed)
{
    QByteArray jpeg(kPhotoBytes, Qt::Uninitialized);
    QRandomGenerator random { quint32(seed) };
    for (char& b : jpeg)
        b = char(random.bounded(256));
    return QStringLiteral("data:image/jpeg;base64,") + Base64::base64String(jpeg);
}

ConversationPtr makeConversation(int n, bool withPhoto)
{
    auto conversation = Conversation::newConversation();
    for (int m = 0; m < kMessagesPerConversation; m += 2) {
        auto user = Message::messageWithRole(Message::User, prose(n + m, 120));
        if (withPhoto && m == 0)
            user->setImages({ photoDataURL(n) });
        conversation->appendMessage(user);
        auto answer = Message::messageWithRole(Message::Assistant, prose(n * 3 + m, 1500));
        answer->setThinking(prose(n * 5 + m, 500));
        if (m == 2)
            answer->setVariants(Message::pushCurrentLiveSnapshotIntoVariants({}, prose(m, 800), prose(m, 200)));
        conversation->appendMessage(answer);
    }
    conversation->setUpdatedAt(conversation->updatedAt().addSecs(n));
    return conversation;
}

// Writes the store's folder once for the whole run.
qint64 prepareStore()
{
    static qint64 totalBytes = -1;
    if (totalBytes >= 0)
        return totalBytes;
    totalBytes = 0;
    const QString dir = ConversationStore::sharedStore().conversationsDirectory();
    for (int n = 0; n < kConversations; ++n) {
        ConversationPtr conversation = makeConversation(n, n % 10 == 0);
        const QByteArray archive = conversation->archivedData();
        QFile file(dir + QLatin1Char('/') + conversation->conversationID() + QStringLiteral(".conv"));
        if (file.open(QIODevice::WriteOnly))
            totalBytes += file.write(archive);
    }
    return totalBytes;
}

// Processor time of every thread of the process so far, in seconds.
double processorSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads every archive whole, one after another, and drops the bytes: what the load costs at the least.
qint64 plainRead(const QString& dir)
{
    qint64 total = 0;
    std::vector<char> buffer;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        QFile file(dir + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        total += bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    return total;
}

// Resident set and its high-water mark (kB) from /proc/self/status; the mark is reset by clear_refs.
qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// What a launch does, in a fresh process (a fresh heap, as at a real start): a plain read of every archive,
// then the shared store's creation, which loads the same files; both from the page cache. Prints the wall and
// processor seconds of each, the load's peak and kept memory over the resident set before it, and the count.
int measureLaunchLoad()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("VELMORA_HOME")) + QStringLiteral("/Documents/Conversations");
    auto start = std::chrono::steady_clock::now();
    double processorStart = processorSeconds();
    const qint64 bytes = plainRead(dir);
    const double plain = secondsSince(start);
    const double plainProcessor = processorSeconds() - processorStart;

    malloc_trim(0);
    const qint64 baseline = statusKilobytes("VmRSS:");
    const bool peakKnown = resetPeakMemory();
    start = std::chrono::steady_clock::now();
    processorStart = processorSeconds();
    ConversationStore& store = ConversationStore::sharedStore();
    const double load = secondsSince(start);
    const double loadProcessor = processorSeconds() - processorStart;
    const qint64 peak = peakKnown ? statusKilobytes("VmHWM:") - baseline : -1;
    const qint64 kept = statusKilobytes("VmRSS:") - baseline;
    std::printf("%.6f %.6f %.6f %.6f %lld %lld %lld %lld\n", plain, load, plainProcessor, loadProcessor,
        (long long)peak * 1024, (long long)kept * 1024, (long long)bytes, (long long)store.numberOfConversations());
    return 0;
}

// Each iteration starts a fresh process that measures a launch's load beside a plain read of the same files
// (measureLaunchLoad). Reports the wall-time ratio (the goal: at most 3), the ratio of processor time summed
// over threads, and the load's peak memory over the bytes (the goal: at most 1.5), with what the history keeps.
void BM_LoadVersusPlainRead(benchmark::State& state)
{
    const qint64 bytes = prepareStore();
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
    const QByteArray self = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    double plainSeconds = 0, loadSeconds = 0, plainProcessor = 0, loadProcessor = 0;
    double peakBytes = 0, keptBytes = 0;
    long long conversations = 0;
    for (auto _ : state) {
        FILE* child = ::popen((QByteArray("'") + self + "' --launch-load").constData(), "r");
        double plain = 0, load = 0, plainCpu = 0, loadCpu = 0;
        long long peak = -1, kept = 0, read = 0, count = 0;
        const bool ok = child && std::fscanf(child, "%lf %lf %lf %lf %lld %lld %lld %lld", &plain, &load, &plainCpu, &loadCpu, &peak, &kept, &read, &count) == 8;
        if (child)
            ::pclose(child);
        if (!ok || read != bytes) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        state.SetIterationTime(load);
        plainSeconds += plain;
        loadSeconds += load;
        plainProcessor += plainCpu;
        loadProcessor += loadCpu;
        peakBytes = std::max(peakBytes, double(peak));
        keptBytes = std::max(keptBytes, double(kept));
        conversations = count;
    }
    if (conversations != kConversations)
        state.SkipWithError("not every conversation loaded");
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["conversations"] = double(conversations);
    state.counters["MiB_on_disk"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["plain_read_ms"] = plainSeconds * 1000.0 / double(state.iterations());
    state.counters["load_ms"] = loadSeconds * 1000.0 / double(state.iterations());
    state.counters["load_vs_plain_read"] = loadSeconds / plainSeconds;
    // The work itself, summed over threads: what a loaded machine cannot hide.
    state.counters["cpu_load_vs_plain_read"] = loadProcessor / plainProcessor;
    if (peakBytes >= 0) {
        state.counters["peak_MiB"] = peakBytes / (1024.0 * 1024.0);
        state.counters["peak_vs_bytes"] = peakBytes / double(bytes);
        state.counters["kept_MiB"] = keptBytes / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_LoadVersusPlainRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_EncodeConversation(benchmark::State& state)
{
    ConversationPtr conversation = makeConversation(7, state.range(0) != 0);
    qint64 size = 0;
    for (auto _ : state) {
        QByteArray archive = conversation->archivedData();
        size = archive.size();
        benchmark::DoNotOptimize(archive.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["archive_KiB"] = double(size) / 1024.0;
}
BENCHMARK(BM_EncodeConversation)->ArgName("photo")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DecodeConversation(benchmark::State& state)
{
    const QByteArray archive = makeConversation(7, state.range(0) != 0)->archivedData();
    for (auto _ : state) {
        ConversationPtr decoded = Conversation::fromArchivedData(archive);
        if (!decoded) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(decoded.get());
    }
    state.SetBytesProcessed(state.iterations() * archive.size());
    state.counters["archive_KiB"] = double(archive.size()) / 1024.0;
}
BENCHMARK(BM_DecodeConversation)->ArgName("photo")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What a save costs the caller (the main thread): the deep copy taken before the write is queued.
void BM_DeepCopyForSave(benchmark::State& state)
{
    ConversationPtr conversation = makeConversation(7, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(conversation->copy().get());
}
BENCHMARK(BM_DeepCopyForSave)->Unit(benchmark::kMicrosecond);

}

int main(int argc, char** argv)
{
    qputenv("VELMORA_NO_CRASH_HANDLERS", "1");
    if (argc == 2 && std::strcmp(argv[1], "--launch-load") == 0)
        return measureLaunchLoad(); // the parent's VELMORA_HOME
    QTemporaryDir home;
    qputenv("VELMORA_HOME", home.path().toUtf8());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
