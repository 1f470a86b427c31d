#pragma once

#include "ui/Color.h"
#include "ui/Font.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

// A stretch of text in UTF-16 code units.
struct TextRange {
    qsizetype location { 0 };
    qsizetype length { 0 };

    qsizetype end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// An image shown inline in text, drawn at `size` points (not at the image's own size).
struct TextAttachment {
    QImage image;
    QSizeF size;

    bool operator==(const TextAttachment& other) const
    {
        return size == other.size && image.cacheKey() == other.image.cacheKey();
    }
};

// The attributes of one run. An attribute left empty is absent: layout then uses its default (the layout's
// default font, black text, no background). Underline style 0 means none, 1 single.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    int underlineStyle { 0 };
    std::optional<QString> link;
    std::optional<TextAttachment> attachment;

    bool isEmpty() const
    {
        return !font && !foregroundColor && !backgroundColor && underlineStyle == 0 && !link && !attachment;
    }
    bool operator==(const TextAttributes&) const = default;
};

// Text with attributes over ranges, indexed in UTF-16 code units like the platform's attributed string.
// A value type: a copy is an independent mutable copy (the text is shared until either side changes).
// Adjacent runs with equal attributes are always merged, so runs() gives the longest effective ranges.
class AttributedString final {
public:
    // Runs share their attribute sets: a rendering has thousands of runs but only a handful of distinct sets.
    struct Run {
        TextRange range;
        std::shared_ptr<const TextAttributes> shared;

        const TextAttributes& attributes() const { return *shared; }
        bool operator==(const Run& other) const { return range == other.range && attributes() == other.attributes(); }
    };

    // The character that stands for an attachment in the text.
    static constexpr char16_t AttachmentCharacter = 0xFFFC;

    AttributedString() = default;
    explicit AttributedString(const QString& text, const TextAttributes& attributes = {});

    const QString& string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    const std::vector<Run>& runs() const { return m_runs; }

    // Appending empty text does nothing.
    void append(const QString& text, const TextAttributes& attributes = {});
    void append(const AttributedString& other);
    // One attachment character carrying the attachment, with further attributes when given.
    void appendAttachment(const TextAttachment& attachment, TextAttributes attributes = {});

    // The attributes at an index (0 ≤ index < length()), and the run's whole range when asked.
    const TextAttributes& attributesAt(qsizetype index, TextRange* effectiveRange = nullptr) const;
    AttributedString attributedSubstring(TextRange range) const;

    // Changes over a range; ranges are clipped to the text.
    void setAttributes(TextRange range, const TextAttributes& attributes);
    void setFont(TextRange range, const Font& font);
    void setForegroundColor(TextRange range, const Color& color);
    void setBackgroundColor(TextRange range, const std::optional<Color>& color);
    void setUnderlineStyle(TextRange range, int style);
    void setLink(TextRange range, const std::optional<QString>& link);

    // Replaces the characters of a range with other attributed text (which may be empty: a deletion).
    void replaceCharacters(TextRange range, const AttributedString& replacement);
    // Replaces with plain text that takes the attributes of the first replaced character (or of the
    // character before the range when the range is empty), as the platform does.
    void replaceCharacters(TextRange range, const QString& text);

    bool operator==(const AttributedString& other) const { return m_text == other.m_text && m_runs == other.m_runs; }

private:
    // An attribute set equal to `attributes`, reused from the recently used sets when one matches.
    std::shared_ptr<const TextAttributes> intern(const TextAttributes& attributes);
    TextRange clipped(TextRange range) const;
    // Index of the run holding a character (the text must not be empty).
    size_t runIndexAt(qsizetype index) const;
    // Makes a run boundary at index (0 < index < length()) and returns the index of the run starting there.
    size_t splitAt(qsizetype index);
    template<typename Change>
    void modify(TextRange range, Change&& change);
    void mergeAround(size_t first, size_t last);

    QString m_text;
    std::vector<Run> m_runs;
    std::array<std::shared_ptr<const TextAttributes>, 8> m_recent;
    size_t m_recentNext { 0 };
};

}
