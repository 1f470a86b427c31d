#include "Services/ConversationStore.h"

#include "Services/Logger.h"
#include "sys/Dispatch.h"
#include "sys/KeyedUnarchiver.h"
#include "sys/Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<ConversationStore*> s_sharedStore { nullptr };

// No archive the unarchiver would accept is larger.
const qint64 kMaxArchiveBytes = sys::KeyedUnarchiver::Limits {}.maxBytes;

// The bytes of a regular file of at most kMaxArchiveBytes, read into the calling thread's buffer (valid until
// its next call); nothing for anything else. The kind and the size are checked before a byte is read, and the
// file is opened without blocking, so a pipe, a device or a link to one never stalls the caller.
std::optional<QByteArray> readRegularFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > kMaxArchiveBytes)
        return std::nullopt;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Replaced between the two looks: judge what was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxArchiveBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // One buffer per thread, kept: no allocation and no fresh pages per file.
    thread_local std::vector<char> buffer;
    if (buffer.size() < size_t(st.st_size))
        buffer.resize(size_t(st.st_size));
    qsizetype done = 0;
    while (done < st.st_size) {
        const ssize_t n = ::read(fd, buffer.data() + done, size_t(st.st_size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    // A large buffer is not kept for the life of the thread.
    if (buffer.size() > 16u * 1024 * 1024) {
        QByteArray copy(buffer.data(), done);
        std::vector<char>().swap(buffer);
        return copy;
    }
    return QByteArray::fromRawData(buffer.data(), done);
}

// A file name as a log line may carry it: control characters (a line break) would forge or break lines.
QString printableName(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control)
            c = QChar(u'?');
    }
    return out;
}

// While the decoders run, a new malloc arena starts with room for a decoder's share. Otherwise each worker's
// arena grows a page at a time, every step an mprotect that takes the address-space lock against the other
// threads' page faults, and with several decoders that lock, not the decoding, sets the pace of a launch.
class ArenaPaddingForParallelLoad {
public:
#if defined(__GLIBC__)
    ArenaPaddingForParallelLoad() { mallopt(M_TOP_PAD, 32 * 1024 * 1024); }
    ~ArenaPaddingForParallelLoad() { mallopt(M_TOP_PAD, 128 * 1024); } // the allocator's default
#else
    ArenaPaddingForParallelLoad() = default;
#endif
    Q_DISABLE_COPY_MOVE(ArenaPaddingForParallelLoad)
};
}

ConversationStore& ConversationStore::sharedStore()
{
    // Never destroyed: queued saves may still be running while the process ends.
    static ConversationStore* instance = [] {
        auto* store = new ConversationStore;
        s_sharedStore.store(store);
        return store;
    }();
    return *instance;
}

ConversationStore::ConversationStore()
    : m_saveQueue(std::make_unique<sys::SerialQueue>(QStringLiteral("com.brisvale.convsave")))
{
    useCurrentHome();
}

void ConversationStore::useCurrentHome()
{
    const QStringList documents = sys::Paths::documentDirectories();
    m_conversationsDir = documents.isEmpty() ? QString() : documents.last() + QStringLiteral("/Conversations");
    if (!m_conversationsDir.isEmpty())
        QDir().mkpath(m_conversationsDir);
    _loadAll();
}

QString ConversationStore::conversationsDirectory()
{
    return m_conversationsDir;
}

QString ConversationStore::archivePath(const QString& conversationID) const
{
    if (m_conversationsDir.isEmpty() || !sys::Paths::isPlainFileName(conversationID))
        return {};
    return m_conversationsDir + QLatin1Char('/') + conversationID + QStringLiteral(".conv");
}

ConversationPtr ConversationStore::readArchive(const QString& path, QString* whyNot)
{
    auto fail = [whyNot](const char* reason) -> ConversationPtr {
        if (whyNot)
            *whyNot = QString::fromLatin1(reason);
        return nullptr;
    };
    std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes)
        return fail("not a readable regular file of a plausible size");
    // The decoded conversation copies what it keeps; the bytes are not needed afterwards.
    ConversationPtr conversation = Conversation::fromArchivedData(*bytes);
    if (!conversation)
        return fail("no conversation archive");
    // A damaged record without an ID is kept: it is listed and exported, though nothing can open or delete it.
    // An ID that could not name its own file is not one the store can keep.
    const QString& id = conversation->conversationID();
    if (!id.isEmpty() && !sys::Paths::isPlainFileName(id))
        return fail("its conversation ID cannot name a file");
    return conversation;
}

void ConversationStore::_loadAll()
{
    QList<ConversationPtr> loaded;
    if (!m_conversationsDir.isEmpty()) {
        QDir dir(m_conversationsDir);
        QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        names.removeIf([](const QString& name) { return !name.endsWith(QLatin1String("conv")); });

        // Decoded in parallel on the global queue; the results are taken in the listing's order once all
        // are done, so the list is complete and ordered as a one-by-one load would make it.
        std::vector<ConversationPtr> decoded(size_t(names.size()));
        std::vector<QString> whyNot(size_t(names.size()));
        const int workers = int(std::min<qsizetype>(std::max(1, QThread::idealThreadCount()), names.size()));
        std::atomic<qsizetype> next { 0 };
        auto work = [&] {
            for (qsizetype i = next++; i < names.size(); i = next++)
                decoded[size_t(i)] = readArchive(dir.filePath(names[i]), &whyNot[size_t(i)]);
        };
        if (workers > 1) {
            ArenaPaddingForParallelLoad padding;
            sys::Semaphore done;
            for (int w = 0; w < workers; ++w) {
                sys::Dispatch::global([&] {
                    work();
                    done.signal();
                });
            }
            for (int w = 0; w < workers; ++w)
                done.wait();
        } else {
            work();
        }

        auto skipped = [](const QString& name, const QString& why) {
            Logger::sharedLogger().warn(QStringLiteral("ConversationStore skipped %1 at load: %2").arg(printableName(name), why));
        };
        struct Kept {
            qsizetype index;
            QString name;
        };
        QHash<QString, Kept> keptByID;
        for (qsizetype n = 0; n < names.size(); ++n) {
            const QString& name = names[n];
            ConversationPtr& conversation = decoded[size_t(n)];
            if (!conversation) {
                skipped(name, whyNot[size_t(n)]);
                continue;
            }
            // Records without an ID are distinct records, each kept.
            const QString& id = conversation->conversationID();
            if (id.isEmpty()) {
                loaded.append(conversation);
                continue;
            }
            // Two files with one ID: the file named after the ID wins, so the list keeps one entry per ID.
            auto existing = keptByID.find(id);
            if (existing == keptByID.end()) {
                keptByID.insert(id, Kept { loaded.size(), name });
                loaded.append(conversation);
            } else if (name == id + QStringLiteral(".conv")) {
                skipped(existing->name, QStringLiteral("%1 holds the same conversation").arg(printableName(name)));
                loaded[existing->index] = conversation;
                existing->name = name;
            } else {
                skipped(name, QStringLiteral("%1 holds the same conversation").arg(printableName(existing->name)));
            }
        }
    }
    m_conversations = loaded;
    _sortByUpdated();
}

void ConversationStore::_sortByUpdated()
{
    std::stable_sort(m_conversations.begin(), m_conversations.end(),
        [](const ConversationPtr& a, const ConversationPtr& b) { return a->updatedAt() > b->updatedAt(); });
}

QList<ConversationPtr> ConversationStore::conversations()
{
    return m_conversations;
}

qsizetype ConversationStore::numberOfConversations()
{
    return m_conversations.size();
}

ConversationPtr ConversationStore::conversationWithID(const QString& conversationID)
{
    if (!sys::Paths::isPlainFileName(conversationID))
        return nullptr;
    for (const ConversationPtr& conversation : std::as_const(m_conversations)) {
        if (conversation->conversationID() == conversationID)
            return conversation;
    }
    const QString path = archivePath(conversationID);
    if (path.isEmpty())
        return nullptr;
    // A removal queued for this ID must reach the disk before the file is read.
    m_saveQueue->sync([] { });
    ConversationPtr conversation = readArchive(path);
    if (!conversation || conversation->conversationID() != conversationID)
        return nullptr;
    m_conversations.append(conversation);
    _sortByUpdated();
    return conversation;
}

ConversationPtr ConversationStore::createNewConversation()
{
    ConversationPtr conversation = Conversation::newConversation();
    saveConversation(conversation);
    return conversation;
}

bool ConversationStore::saveConversation(const ConversationPtr& conversation, std::function<void(bool written)> completion)
{
    if (!conversation)
        return false;
    const QString& id = conversation->conversationID();
    if (!sys::Paths::isPlainFileName(id)) {
        Logger::sharedLogger().error(QStringLiteral("ConversationStore refused to save a conversation whose ID is not a plain file name"));
        return false;
    }
    const QString path = archivePath(id);
    if (!path.isEmpty()) {
        ConversationPtr snapshot = conversation->copy();
        m_saveQueue->async([snapshot, path, completion = std::move(completion)] {
            const QByteArray archive = snapshot->archivedData();
            QSaveFile file(path);
            QString failure;
            if (archive.isEmpty())
                failure = QStringLiteral("the conversation could not be archived");
            else if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size() || !file.commit())
                failure = file.errorString();
            if (!failure.isEmpty()) {
                const QString line = QStringLiteral("ConversationStore save failed: %1").arg(failure);
                std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
                Logger::sharedLogger().error(line);
            }
            if (completion) {
                const bool written = failure.isEmpty();
                sys::Dispatch::main([completion, written] { completion(written); });
            }
        });
    }
    auto it = std::find_if(m_conversations.begin(), m_conversations.end(),
        [&id](const ConversationPtr& c) { return c->conversationID() == id; });
    if (it != m_conversations.end())
        *it = conversation;
    else
        m_conversations.append(conversation);
    _sortByUpdated();
    return !path.isEmpty();
}

void ConversationStore::deleteConversationWithID(const QString& conversationID)
{
    // No ID names no conversation: records without one are never deleted by it.
    if (conversationID.isEmpty())
        return;
    const QString path = archivePath(conversationID);
    if (!path.isEmpty())
        m_saveQueue->async([path] { QFile::remove(path); });
    auto it = std::find_if(m_conversations.begin(), m_conversations.end(),
        [&conversationID](const ConversationPtr& c) { return c->conversationID() == conversationID; });
    if (it != m_conversations.end())
        m_conversations.erase(it);
}

void ConversationStore::waitForPendingWritesForTesting()
{
    m_saveQueue->sync([] { });
}

void ConversationStore::reloadForTesting()
{
    waitForPendingWritesForTesting();
    m_conversations.clear(); // before the load, so the old and the new history are never held at once
    useCurrentHome();
}

void ConversationStore::resetForTesting()
{
    if (ConversationStore* store = s_sharedStore.load())
        store->reloadForTesting();
}

void ConversationStore::flushForTesting()
{
    if (ConversationStore* store = s_sharedStore.load())
        store->waitForPendingWritesForTesting();
}
