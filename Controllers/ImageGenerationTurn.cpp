/*
 * Runs one image-generation turn of the chat. generateImageWithPrompt appends the prompt and a
 * pending assistant message, then sends the request and decodes the reply on the global queue.
 * replyArrived, on the main queue, sorts the bytes with classify and passes PNG, JPEG and GIF data
 * to saveGeneratedImage back on the global queue; saveArrived then writes the outcome into the
 * message. Each run is a shared Generation record: m_current points at the running one and
 * m_lastSerial counts the newest, and finish compares them so that only the current record ends
 * the screen's streaming state.
 */
#include "Controllers/ImageGenerationTurn.h"

#include "Controllers/ChatTurn.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "Services/Base64.h"
#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "Services/NetworkService.h"
#include "Services/NetworkServiceSide.h"
#include "Services/SecretRedaction.h"
#include "Views/ChatMessageCell.h"
#include "sys/Dispatch.h"
#include "sys/Paths.h"
#include "sys/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const char* const UnusableDataPrefix = "生图返回数据异常";
const char* const FailedPrefix = "生图失败";
// How many bytes of an unusable reply are shown in hex; longer data is cut to its first 16.
constexpr qsizetype HexPreviewBytes = 16;

// True when data begins with every byte of prefix; data shorter than the prefix fails at the size
// check instead of reading past its end.
bool startsWith(const QByteArray& data, std::initializer_list<unsigned char> prefix)
{
    qsizetype i = 0;
    for (unsigned char byte : prefix) {
        if (i >= data.size() || static_cast<unsigned char>(data[i]) != byte)
            return false;
        ++i;
    }
    return true;
}

// Builds upper-case two-digit hex for at most the first HexPreviewBytes bytes, each followed by a
// space: bytes 0x0a and 0xff give "0A FF ".
QString hexPreview(const QByteArray& data)
{
    QString hex;
    for (qsizetype i = 0; i < std::min(data.size(), HexPreviewBytes); ++i)
        hex += QStringLiteral("%1 ").arg(static_cast<unsigned char>(data[i]), 2, 16, QLatin1Char('0')).toUpper();
    return hex;
}

// Exists and holds at least one byte.
bool fileIsThere(const QString& path, qint64* size = nullptr)
{
    const QFileInfo info(path);
    if (size)
        *size = info.exists() ? info.size() : 0;
    // An empty file counts as missing, so a write that created the file but put nothing in it
    // still leads to the retry in saveGeneratedImage.
    return info.exists() && info.size() > 0;
}

}

struct ImageGenerationTurn::Generation {
    // Taken from ++m_lastSerial at start, so the first run is 1 and each later one is larger;
    // replyArrived compares it with m_lastSerial to tell whether a newer run has begun.
    quint64 serial { 0 };
    QString prompt;
    // The pending assistant message this run writes its outcome into; finish finds the owning
    // conversation by this pointer.
    MessagePtr message;
    // Stopped by the user, or let go by a switch of conversation.
    bool cancelled { false };
    // The request has returned; a stop after that no longer changes the outcome.
    bool replied { false };
};

ImageGenerationTurn::ImageGenerationTurn(ChatTurn& turn, ChatTurnScreen& screen)
    : m_turn(turn)
    , m_screen(screen)
    , m_self(std::make_shared<ImageGenerationTurn*>(this))
{
}

ImageGenerationTurn::~ImageGenerationTurn() = default;

bool ImageGenerationTurn::imageGenCancelled() const
{
    // False when nothing runs, even if a torn-down generation was cancelled.
    return m_current && m_current->cancelled;
}

MessagePtr ImageGenerationTurn::imageGenAssistantMessage() const
{
    return m_current ? m_current->message : MessagePtr();
}

// ---- Rules ------------------------------------------------------------------------------------------------

ImageGenerationTurn::ReplyKind ImageGenerationTurn::classify(const QByteArray& data)
{
    // PNG, JPEG and GIF come from the shared sniffer; the remaining kinds are told apart only so
    // the message can name the format.
    switch (side::sniffImage(data)) {
    case side::ImageKind::PNG:
        return ReplyKind::PNG;
    case side::ImageKind::JPEG:
        return ReplyKind::JPEG;
    case side::ImageKind::GIF:
        return ReplyKind::GIF;
    case side::ImageKind::None:
        break;
    }
    // Any data of at least 12 bytes that starts with RIFF is reported as WebP; the size test comes
    // first, so shorter data never counts.
    if (data.size() >= 12 && startsWith(data, { 'R', 'I', 'F', 'F' }))
        return ReplyKind::WebP;
    if (data.size() >= 2 && startsWith(data, { 'B', 'M' }))
        return ReplyKind::BMP;
    return ReplyKind::Unknown;
}

QString ImageGenerationTurn::unusableDataText(const QByteArray& data)
{
    const QString prefix = sys::localized(UnusableDataPrefix);
    switch (classify(data)) {
    case ReplyKind::WebP:
        return QStringLiteral("%1: WebP (iOS 6/7 不原生支持，请换模型或格式)").arg(prefix);
    case ReplyKind::BMP:
        return QStringLiteral("%1: BMP 格式不被支持").arg(prefix);
    default:
        // Every other kind, Unknown included, shows the byte count and the hex of the first bytes.
        return QStringLiteral("%1: 未知格式 %2 bytes, hex: %3").arg(prefix, QString::number(data.size()), hexPreview(data));
    }
}

QString ImageGenerationTurn::failedText(const QString& description)
{
    // An empty description gives the prefix with a fixed unknown-error note instead of a dangling
    // colon.
    return sys::localized(FailedPrefix) + (description.isEmpty() ? QStringLiteral("（未知错误）") : QStringLiteral(": ") + description);
}

QByteArray ImageGenerationTurn::decodeReply(const QString& imageDataURL)
{
    const qsizetype comma = imageDataURL.indexOf(QLatin1Char(','));
    // Example: "abc," has its comma at index 3 of 4 characters, so nothing follows it and the
    // result is empty, just as when there is no comma.
    if (comma < 0 || comma + 1 >= imageDataURL.size())
        return {};
    // The media type in front of the comma says nothing reliable: the bytes are judged later.
    return Base64::dataFromBase64String(QStringView(imageDataURL).mid(comma + 1));
}

bool ImageGenerationTurn::writeFile(const QString& path, const QByteArray& data, bool atomically)
{
    if (atomically) {
        // QSaveFile writes to a temporary file and replaces path only on commit, so a short write
        // fails before commit and leaves any earlier file in place.
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    }
    QFile file(path);
    // Truncate drops old content; a short write returns false but leaves the partial file on disk.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

ImageGenerationTurn::SaveResult ImageGenerationTurn::saveGeneratedImage(const QByteArray& data,
    const QString& documentsFolder, const FileWriter& writer)
{
    // Nothing is created on disk when there is no documents folder.
    if (documentsFolder.isEmpty())
        return { SaveResult::NoDocuments, {} };
    const QString folder = documentsFolder + QStringLiteral("/genimg");
    QDir().mkpath(folder); // a failure shows in the write below
    // A fresh UUID for each call keeps names apart; the .png suffix is used whatever kind classify
    // found.
    const QString name = QStringLiteral("gen-%1.png").arg(sys::uuidString());
    const QString path = folder + u'/' + name;
    // The writer is a parameter defaulting to writeFile, so another can be passed in.
    if (!writer(path, data, true)) {
        Logger::sharedLogger().warn(QStringLiteral("imggen ✗ writeToFile failed"));
        return { SaveResult::WriteFailed, {} };
    }
    Logger::sharedLogger().info(QStringLiteral("imggen ✓ wrote %1 (%2 bytes)").arg(name, QString::number(data.size())));
    qint64 size = 0;
    // A reported success is still checked on disk: the file must exist and hold at least one byte.
    const bool there = fileIsThere(path, &size);
    Logger::sharedLogger().info(QStringLiteral("imggen verify: exists=%1 size=%2 path=%3").arg(int(QFileInfo::exists(path))).arg(size).arg(path));
    if (there)
        return { SaveResult::Saved, name };

    Logger::sharedLogger().warn(QStringLiteral("imggen ✗ atomic write verified missing, retry non-atomic"));
    // The retry's own return value is ignored; only the file check after it decides.
    writer(path, data, false);
    const bool retried = fileIsThere(path);
    Logger::sharedLogger().info(QStringLiteral("imggen retry: exists=%1").arg(int(retried)));
    if (retried)
        return { SaveResult::Saved, name };
    // No name for a picture that is not on disk.
    Logger::sharedLogger().warn(QStringLiteral("imggen ✗ writeToFile failed"));
    return { SaveResult::WriteFailed, {} };
}

// ---- Start ------------------------------------------------------------------------------------------------

void ImageGenerationTurn::generateImageWithPrompt(const QString& prompt)
{
    // An empty prompt returns before any conversation is made or message added.
    if (prompt.isEmpty())
        return;
    // With no shown conversation, a new one is made by the store and set as the turn's
    // conversation before anything is appended.
    if (!m_turn.conversation())
        m_turn.setConversation(ConversationStore::sharedStore().createNewConversation());
    const ConversationPtr conversation = m_turn.conversation();

    conversation->appendMessage(Message::messageWithRole(Message::User, prompt));
    MessagePtr assistant = Message::messageWithRole(Message::Assistant, sys::localized(ImageGenPendingText));
    conversation->appendMessage(assistant);
    // The prompt and the pending message are saved before the request, so the stored conversation
    // holds them even if no reply ever comes.
    ConversationStore::sharedStore().saveConversation(conversation);
    m_screen.reloadMessages();
    m_screen.scrollToBottomAnimated(true);
    m_screen.updateEmptyPlaceholder();
    // The composer switches to streaming here; only finish, on the current generation, switches it
    // back.
    m_screen.setComposerStreaming(true);

    auto generation = std::make_shared<Generation>();
    // The new run becomes both current and newest; a run still in flight from before is now
    // superseded and will not touch the composer.
    generation->serial = ++m_lastSerial;
    generation->prompt = prompt;
    generation->message = assistant;
    m_current = generation;

    // Settings and connection are read on the main thread and copied into the lambda, so the
    // background request uses them as they were at the start.
    const QVariantMap settings = SettingsViewController::loadSettings();
    const QVariantMap connection = ModelManagementViewController::resolvedConnectionForImageGen();
    const bool useTransit = settings.value(QString::fromLatin1(SettingsKeyUseTransit)).toBool();
    const QString transitURL = settings.value(QString::fromLatin1(SettingsKeyTransitURL)).toString();
    const QString model = connection.value(QStringLiteral("model")).toString();
    const QString provider = connection.value(QStringLiteral("template")).toString();
    const QString baseURL = connection.value(QStringLiteral("baseURL")).toString();
    const QString apiKey = connection.value(QStringLiteral("apiKey")).toString();
    Logger::sharedLogger().info(QStringLiteral("imggen promptLen=%1 provider=%2 model=%3 transit=%4")
                   .arg(QString::number(prompt.size()), provider.isEmpty() ? QStringLiteral("?") : provider,
                       model.isEmpty() ? QStringLiteral("(unset)") : model, QString::number(int(useTransit))));

    std::weak_ptr<ImageGenerationTurn*> weakSelf = m_self;
    // The lambda holds the Generation by shared pointer, so the record stays alive until the
    // main-queue callback runs, even after teardown drops m_current.
    sys::Dispatch::global([weakSelf, generation, prompt, model, useTransit, transitURL, baseURL, provider, apiKey]() mutable {
        // A service of its own: the request reads no stream state and may outlive the screen's service.
        ServiceError error;
        const QString reply = NetworkService().generateImageWithPrompt(prompt, model, QStringLiteral("1024x1024"),
            useTransit, transitURL, baseURL, provider, apiKey, &error);
        QByteArray data = decodeReply(reply);
        const QString description = error.isNull() ? QString() : error.localizedDescription;
        sys::Dispatch::main([weakSelf, generation = std::move(generation), data = std::move(data), description] {
            // If the object is gone, lock fails and the reply is dropped; the stored message then
            // keeps its pending text.
            if (const auto self = weakSelf.lock())
                (*self)->replyArrived(generation, data, description);
        });
    });
}

bool ImageGenerationTurn::cancelByUser()
{
    // Returns false when nothing is running.
    if (!m_current)
        return false;
    Logger::sharedLogger().info(QStringLiteral("CHAT ⊘ image-gen cancelled by user"));
    // Only the flag is set: m_current stays, so imageGenInProgress stays true and the stop button
    // remains until replyArrived discards the reply.
    m_current->cancelled = true;
    return true;
}

void ImageGenerationTurn::teardown()
{
    if (!m_current)
        return;
    // The flag is set before the reset because replyArrived, which no longer sees this record as
    // current, relies on it to drop the reply.
    m_current->cancelled = true;
    m_current.reset();
}

// ---- Result -----------------------------------------------------------------------------------------------

void ImageGenerationTurn::replyArrived(const GenerationPtr& generation, const QByteArray& data,
    const QString& errorDescription)
{
    generation->replied = true;
    const bool current = m_current == generation;
    // Stopped, or let go by a switch with no newer generation to supersede it: the reply is not wanted.
    if (generation->cancelled && (current || generation->serial == m_lastSerial)) {
        Logger::sharedLogger().info(QStringLiteral("imggen ⊘ cancelled — reply discarded"));
        // A dropped reply still ends its message with the stopped text, and finish gets no
        // superseded log line.
        generation->message->setContent(QString::fromUtf8(StoppedEmptyReplyText));
        finish(generation, nullptr);
        return;
    }

    const MessagePtr& message = generation->message;
    if (data.isEmpty()) {
        // A service text may echo a key back; none is shown or logged.
        const QString description = SecretRedaction::redactConfigured(errorDescription);
        message->setContent(failedText(description));
        Logger::sharedLogger().warn(QStringLiteral("imggen ✗ %1").arg(description.isEmpty() ? QStringLiteral("(no error)") : description));
        finish(generation, "imggen ✓ result saved to background conversation (superseded)");
        return;
    }

    const ReplyKind kind = classify(data);
    // WebP, BMP and unknown bytes end here with a readable message; only PNG, JPEG and GIF go on
    // to disk.
    if (kind != ReplyKind::PNG && kind != ReplyKind::JPEG && kind != ReplyKind::GIF) {
        message->setContent(unusableDataText(data));
        Logger::sharedLogger().warn(QStringLiteral("imggen ✗ not image data (%1B, hex: %2, webp=%3 bmp=%4)")
                       .arg(QString::number(data.size()), hexPreview(data), QString::number(int(kind == ReplyKind::WebP)),
                           QString::number(int(kind == ReplyKind::BMP))));
        finish(generation, "imggen ✓ result saved to background conversation (superseded)");
        return;
    }

    std::weak_ptr<ImageGenerationTurn*> weakSelf = m_self;
    // The file write runs on the global queue and uses the first documents directory; an empty
    // list becomes an empty folder, which saveGeneratedImage reports as NoDocuments.
    sys::Dispatch::global([weakSelf, generation, data]() mutable {
        const QStringList documents = sys::Paths::documentDirectories();
        SaveResult result = saveGeneratedImage(data, documents.isEmpty() ? QString() : documents.first());
        sys::Dispatch::main([weakSelf, generation = std::move(generation), result = std::move(result)] {
            if (const auto self = weakSelf.lock())
                (*self)->saveArrived(generation, result);
        });
    });
}

void ImageGenerationTurn::saveArrived(const GenerationPtr& generation, const SaveResult& result)
{
    const MessagePtr& message = generation->message;
    switch (result.kind) {
    case SaveResult::Saved:
        // The message keeps only the file name, not the full path, and its text becomes the
        // prompt.
        message->setGeneratedImagePath(result.fileName);
        message->setContent(generation->prompt);
        break;
    case SaveResult::NoDocuments:
        message->setContent(sys::localized(ImageGenNoDocumentsText));
        break;
    case SaveResult::WriteFailed:
        message->setContent(sys::localized(ImageGenDiskWriteFailedText));
        break;
    }
    finish(generation, "imggen ✓ result saved to background conversation (superseded)");
}

void ImageGenerationTurn::finish(const GenerationPtr& generation, const char* supersededLog)
{
    const MessagePtr& message = generation->message;
    // The conversation that holds this very message, shown or not.
    for (const ConversationPtr& conversation : ConversationStore::sharedStore().conversations()) {
        // The whole store is searched, not just the shown conversation, so the result is saved
        // even after the user has switched away.
        if (conversation && conversation->messages().contains(message)) {
            ConversationStore::sharedStore().saveConversation(conversation);
            break;
        }
    }

    // A torn-down or superseded run saves its message but leaves the composer and m_current alone;
    // the list reloads only when its message is on screen.
    if (m_current != generation) {
        // The screen's sending state belongs to whatever runs now.
        if (supersededLog)
            Logger::sharedLogger().info(QString::fromUtf8(supersededLog));
        if (isShownMessage(message)) {
            // The cached heights are dropped before the reload because the message's text or
            // picture has changed.
            ChatMessageCell::invalidateHeightCache();
            m_screen.reloadMessages();
        }
        return;
    }
    ChatMessageCell::invalidateHeightCache();
    m_screen.reloadMessages();
    m_screen.scrollToBottomAnimated(true);
    // m_current is cleared before the composer leaves streaming, so imageGenInProgress already
    // reads false at that point.
    m_current.reset();
    m_screen.setComposerStreaming(false);
}

bool ImageGenerationTurn::isShownMessage(const MessagePtr& message) const
{
    // A message counts as shown when the turn's current conversation holds this very message
    // pointer.
    const ConversationPtr& shown = m_turn.conversation();
    return shown && shown->messages().contains(message);
}
