// The conversation history on disk: loading a store of 2,000 conversations of 20 messages (every tenth with
// one 100 KB photo data URL), as a launch does, and the keyed-archive encode and decode throughput of one
// conversation with and without a photo.
#include "Models/Conversation.h"
#include "Services/Base64.h"
#include "Services/ConversationStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

void BM_LoadStoreOf2000Conversations(benchmark::State& state)
{
    const qint64 bytes = prepareStore();
    ConversationStore& store = ConversationStore::sharedStore();
    for (auto _ : state) {
        store.reloadForTesting();
        benchmark::DoNotOptimize(store.numberOfConversations());
    }
    if (store.numberOfConversations() != kConversations)
        state.SkipWithError("not every conversation loaded");
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["conversations"] = double(store.numberOfConversations());
    state.counters["MiB_on_disk"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadStoreOf2000Conversations)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    QTemporaryDir home;
    qputenv("VELMORA_HOME", home.path().toUtf8());
    qputenv("VELMORA_NO_CRASH_HANDLERS", "1");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
