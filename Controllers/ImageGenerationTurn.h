#pragma once

#include "Models/Conversation.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class ChatTurn;
class ChatTurnScreen;

// The image-generation turn of the chat screen: the prompt and a waiting answer, one image request on the
// global queue, the returned bytes checked by their first bytes and written to Documents/genimg, and the
// file name recorded in the assistant message, which the message cell then shows as a picture.
//
// Main thread only; the request, the Base64 decoding and the file write run on the global queue and hand
// their results back to the main queue. Every generation carries its own record: only the generation that is
// still current may end the screen's sending state, so a reply that comes after a stop, a switch of
// conversation or a newer turn never touches the input bar of what runs now. Owned by the chat turn.
class ImageGenerationTurn final {
public:
    ImageGenerationTurn(ChatTurn& turn, ChatTurnScreen& screen);
    ~ImageGenerationTurn();
    ImageGenerationTurn(const ImageGenerationTurn&) = delete;
    ImageGenerationTurn& operator=(const ImageGenerationTurn&) = delete;

    // Starts a generation for the prompt in the shown conversation (made when there is none); an empty
    // prompt does nothing.
    void generateImageWithPrompt(const QString& prompt);
    // The stop button: the generation ends as stopped when its reply returns; the stop button stays until
    // then. False when no generation runs.
    bool cancelByUser();
    // Switching or starting a conversation: the running generation is cancelled and let go at once (the
    // caller returns the input bar to send).
    void teardown();

    bool imageGenInProgress() const { return bool(m_current); }
    bool imageGenCancelled() const;
    // The assistant message of the running generation; null when none runs.
    MessagePtr imageGenAssistantMessage() const;

    // ---- The turn's rules, pure ----------------------------------------------------------------------------
    enum class ReplyKind { PNG, JPEG, GIF, WebP, BMP, Unknown };
    // The kind of the decoded bytes, by their first bytes.
    static ReplyKind classify(const QByteArray& data);
    // The message text for bytes that are not PNG, JPEG or GIF.
    static QString unusableDataText(const QByteArray& data);
    // The message text for a reply without image data, with the service's description (may be empty).
    static QString failedText(const QString& description);
    // The bytes of a reply: everything after the first "," decoded as Base64; null when the reply holds none.
    static QByteArray decodeReply(const QString& imageDataURL);

    // Writes a file; true when the writer reports success. `atomically` writes a temporary file and renames it.
    using FileWriter = std::function<bool(const QString& path, const QByteArray& data, bool atomically)>;
    static bool writeFile(const QString& path, const QByteArray& data, bool atomically);
    struct SaveResult {
        enum Kind { Saved, NoDocuments, WriteFailed } kind { WriteFailed };
        QString fileName; // "gen-<UUID>.png" when saved, else empty
    };
    // Writes the bytes as a new file under <documents>/genimg (made when missing) and checks that it is
    // there and not empty, writing once more without the atomic option when it is not. An empty documents
    // folder is NoDocuments. Any thread; blocks on the disk.
    static SaveResult saveGeneratedImage(const QByteArray& data, const QString& documentsFolder,
        const FileWriter& writer = &ImageGenerationTurn::writeFile);

private:
    struct Generation;
    using GenerationPtr = std::shared_ptr<Generation>;

    void replyArrived(const GenerationPtr& generation, const QByteArray& data, const QString& errorDescription);
    void saveArrived(const GenerationPtr& generation, const SaveResult& result);
    // Saves the message's conversation and ends the generation: the screen's look only while it is current.
    void finish(const GenerationPtr& generation, const char* supersededLog);
    bool isShownMessage(const MessagePtr& message) const;

    ChatTurn& m_turn;
    ChatTurnScreen& m_screen;
    GenerationPtr m_current;
    quint64 m_lastSerial { 0 };
    // Results that come back after this object is gone are dropped: they hold only a weak reference to it.
    std::shared_ptr<ImageGenerationTurn*> m_self;
};

// The texts an image turn writes into its assistant message.
inline constexpr const char* ImageGenPendingText = "正在生成图片…";
inline constexpr const char* ImageGenDiskWriteFailedText = "图片保存失败（磁盘写入错误）";
inline constexpr const char* ImageGenNoDocumentsText = "图片保存失败（无法定位 Documents）";
