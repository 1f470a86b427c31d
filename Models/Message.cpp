/*
 * Builds, copies and archives conversation messages, and picks the text a message shows. A message
 * holds a live answer plus a list of earlier answers (variants), and currentVariantIndex chooses
 * between them. The displayed helpers fall back to the live text whenever that index is outside
 * the list. encodeWithCoder writes the fields under fixed keys, and decode reads the same keys
 * back, putting defaults in place of missing or wrongly typed values and making a new ID when none
 * is stored. Absent texts become "" wherever variants are built or shown.
 */
#include "Models/Message.h"

#include <climits>

#include "sys/Clock.h"
#include "sys/KeyedUnarchiver.h"
#include "sys/Paths.h"
#include "sys/Text.h"

#include <climits>

QVariantMap MessageVariant::toMap() const
{
    // Null strings are written as "" so both entries are always strings; decode reads any
    // non-string entry as "" as well.
    return { { QStringLiteral("content"), content.isNull() ? QStringLiteral("") : content },
        { QStringLiteral("thinking"), thinking.isNull() ? QStringLiteral("") : thinking } };
}

MessagePtr Message::messageWithRole(int role, const QString& content)
{
    // The private default constructor is reachable here because this is a static member. Fields
    // other than role, content, time and ID keep their defaults, such as variant index -1.
    MessagePtr message(new Message);
    message->m_role = role;
    message->m_content = content;
    message->m_createdAt = sys::Clock::now();
    message->m_messageID = sys::uuidString();
    return message;
}

MessagePtr Message::copy() const
{
    // The copy constructor copies each member. Qt's containers and strings detach on write, so
    // later edits to either message do not show in the other.
    return MessagePtr(new Message(*this));
}

QString Message::absolutePathForGeneratedImage(const QString& storedValue)
{
    // Trailing slashes are dropped first so that "a/b.png/" gives "b.png" rather than an empty
    // last component.
    QString value = storedValue;
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    // With no slash, lastIndexOf gives -1 and the +1 makes it 0, so "img.png" is kept whole;
    // "/x/y/z.png" gives "z.png".
    const QString last = value.mid(value.lastIndexOf(QLatin1Char('/')) + 1);
    // Only the file name is joined to genimg; any directory part of the stored value is discarded.
    if (!sys::Paths::isPlainFileName(last))
        return {};
    const QStringList documents = sys::Paths::documentDirectories();
    if (documents.isEmpty())
        return {};
    return documents.first() + QStringLiteral("/genimg/") + last;
}

QList<MessageVariant> Message::pushCurrentLiveSnapshotIntoVariants(
    const QList<MessageVariant>& variants, const QString& content, const QString& thinking)
{
    // Works on a copy, so the caller's list is left as it was.
    QList<MessageVariant> result = variants;
    result.append({ content.isNull() ? QStringLiteral("") : content, thinking.isNull() ? QStringLiteral("") : thinking });
    return result;
}

namespace {

// The pointer to member selects content or thinking, so one routine serves both. Example: with 2
// variants, index 1 shows variants[1], while index -1 or 5 shows the live text.
QString displayed(const MessagePtr& message, QString MessageVariant::*variantField, const QString& live)
{
    const int index = message->currentVariantIndex();
    if (index >= 0 && index < message->variants().size()) {
        const QString& text = message->variants().at(index).*variantField;
        return text.isNull() ? QStringLiteral("") : text;
    }
    return live.isNull() ? QStringLiteral("") : live;
}

}

QString Message::displayedContentForMessage(const MessagePtr& message)
{
    // A null message gives a null QString, unlike a present message with absent text, which gives
    // "".
    if (!message)
        return {};
    return displayed(message, &MessageVariant::content, message->content());
}

QString Message::displayedThinkingForMessage(const MessagePtr& message)
{
    if (!message)
        return {};
    return displayed(message, &MessageVariant::thinking, message->thinking());
}

void Message::encodeWithCoder(sys::KeyedArchiver& coder) const
{
    // Each key here must match the one decode reads.
    coder.encodeInteger(m_role, QStringLiteral("role"));
    coder.encodeString(m_content, QStringLiteral("content"));
    coder.encodeString(m_contentHTML, QStringLiteral("contentHTML"));
    coder.encodeDate(m_createdAt, QStringLiteral("createdAt"));
    coder.encodeString(m_messageID, QStringLiteral("messageID"));
    coder.encodeString(m_thinking, QStringLiteral("thinking"));
    // An empty image list is written as a null value; decode treats anything but a list as no
    // images, so both read back empty.
    coder.encodeObject(m_images.isEmpty() ? QVariant() : QVariant(m_images), QStringLiteral("images"));
    // A null path is not written at all, so the key is missing from the archive.
    if (!m_generatedImagePath.isNull())
        coder.encodeString(m_generatedImagePath, QStringLiteral("generatedImagePath"));
    QVariantList variants;
    variants.reserve(m_variants.size());
    for (const MessageVariant& variant : m_variants)
        variants.append(variant.toMap());
    // The variants key is always written, even for an empty list.
    coder.encodeObject(QVariant(variants), QStringLiteral("variants"));
    coder.encodeInteger(m_currentVariantIndex, QStringLiteral("currentVariantIndex"));
}

MessagePtr Message::decode(sys::KeyedUnarchiver& coder)
{
    // One allocation for the record and its count: a launch decodes every message of the history.
    MessagePtr message = std::make_shared<Message>(CreationToken());
    const std::optional<qint64> role = coder.decodeIntegerIfPresent(QStringLiteral("role"));
    // A missing role or one outside int range becomes 0 (User). For example, 4294967296 reads as
    // 0.
    message->m_role = role && *role >= INT_MIN && *role <= INT_MAX ? int(*role) : 0;
    message->m_content = coder.decodeString(QStringLiteral("content"));
    message->m_contentHTML = coder.decodeString(QStringLiteral("contentHTML"));
    message->m_createdAt = coder.decodeDate(QStringLiteral("createdAt"));
    message->m_messageID = coder.decodeString(QStringLiteral("messageID"));
    // Actions find a message by its ID; one without an ID would match none, or every other one without.
    if (message->m_messageID.isEmpty())
        message->m_messageID = sys::uuidString();
    message->m_thinking = coder.decodeString(QStringLiteral("thinking"));

    const QVariant images = coder.decodeObject(QStringLiteral("images"));
    // Non-string entries are skipped, so unlike variants the list can come back shorter than it
    // was stored.
    if (images.typeId() == QMetaType::QVariantList) {
        for (const QVariant& image : images.toList()) {
            if (image.typeId() == QMetaType::QString)
                message->m_images.append(image.toString());
        }
    }
    message->m_generatedImagePath = coder.decodeString(QStringLiteral("generatedImagePath"));

    // Anything but a list reads as no variants; an entry that is no record keeps its place with empty texts.
    const QVariant variants = coder.decodeObject(QStringLiteral("variants"));
    if (variants.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : variants.toList()) {
            const QVariantMap record = item.typeId() == QMetaType::QVariantMap ? item.toMap() : QVariantMap();
            // A missing key or a non-string value gives "" rather than null, matching what toMap
            // writes.
            auto text = [&record](const char* key) {
                const QVariant value = record.value(QString::fromLatin1(key));
                return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("");
            };
            message->m_variants.append({ text("content"), text("thinking") });
        }
    }
    const std::optional<qint64> variantIndex = coder.decodeIntegerIfPresent(QStringLiteral("currentVariantIndex"));
    // A missing or out-of-range index becomes -1, the live answer. An in-range int past the end of
    // the list is kept as it is; the displayed helpers then show the live text.
    message->m_currentVariantIndex = variantIndex && *variantIndex >= INT_MIN && *variantIndex <= INT_MAX ? int(*variantIndex) : -1;
    return message;
}
