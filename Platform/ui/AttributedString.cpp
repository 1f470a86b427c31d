/*
 * Stores text as a QString together with a sorted vector of runs that cover it end to end. Each
 * run points to a shared attribute set. append() extends the last run when the attributes are
 * equal. intern() reuses a matching set from a ring of eight recent sets. Every range change goes
 * through modify(): it splits runs at the range's edges, rewrites the runs inside, re-interns them
 * and merges neighbours that became equal. Replacements rebuild the whole string from two
 * substrings and the new text.
 */
#include "ui/AttributedString.h"

#include <algorithm>

namespace ui {

AttributedString::AttributedString(const QString& text, const TextAttributes& attributes)
{
    append(text, attributes);
}

std::shared_ptr<const TextAttributes> AttributedString::intern(const TextAttributes& attributes)
{
    // A linear search; returning the existing pointer lets equal runs share one set.
    for (const auto& recent : m_recent) {
        if (recent && *recent == attributes)
            return recent;
    }
    auto made = std::make_shared<const TextAttributes>(attributes);
    // The ring overwrites its oldest slot: the ninth distinct set replaces slot 0. Runs still
    // holding the evicted pointer keep that set alive.
    m_recent[m_recentNext] = made;
    m_recentNext = (m_recentNext + 1) % m_recent.size();
    return made;
}

void AttributedString::append(const QString& text, const TextAttributes& attributes)
{
    if (text.isEmpty())
        return;
    qsizetype start = m_text.size();
    m_text.append(text);
    // Example: "ab" then "cd", both with no attributes, give a single run {0, 4}.
    if (!m_runs.empty() && m_runs.back().attributes() == attributes) {
        m_runs.back().range.length += text.size();
        return;
    }
    // start was taken before the text grew, so it is the new run's location.
    m_runs.push_back({ { start, text.size() }, intern(attributes) });
}

void AttributedString::append(const AttributedString& other)
{
    // Each piece goes through append(), so a first run that equals this string's last run merges
    // with it.
    for (const Run& run : other.m_runs)
        append(other.m_text.mid(run.range.location, run.range.length), run.attributes());
}

void AttributedString::appendAttachment(const TextAttachment& attachment, TextAttributes attributes)
{
    attributes.attachment = attachment;
    append(QString(QChar(AttachmentCharacter)), attributes);
}

TextRange AttributedString::clipped(TextRange range) const
{
    // Example with length 5: {3, 10} clips to {3, 2}, and {-2, 4} clips to {0, 2}, since the end
    // is computed from the unclipped location.
    qsizetype start = std::clamp<qsizetype>(range.location, 0, m_text.size());
    qsizetype end = std::clamp<qsizetype>(range.location + std::max<qsizetype>(range.length, 0), start, m_text.size());
    return { start, end - start };
}

size_t AttributedString::runIndexAt(qsizetype index) const
{
    // upper_bound finds the first run that starts after index; the run before it holds the index.
    // Example: runs start at 0, 4 and 9; index 5 finds the run at 9 and returns 1. Indexes below 0
    // give 0.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), index,
        [](qsizetype value, const Run& run) { return value < run.range.location; });
    return static_cast<size_t>(std::max<std::ptrdiff_t>(it - m_runs.begin() - 1, 0));
}

const TextAttributes& AttributedString::attributesAt(qsizetype index, TextRange* effectiveRange) const
{
    static const TextAttributes none;
    // Outside the text, the result is a static empty set, and any range asked for is zero-length
    // at the index.
    if (m_runs.empty() || index < 0 || index >= m_text.size()) {
        if (effectiveRange)
            *effectiveRange = { index, 0 };
        return none;
    }
    const Run& run = m_runs[runIndexAt(index)];
    if (effectiveRange)
        *effectiveRange = run.range;
    return run.attributes();
}

AttributedString AttributedString::attributedSubstring(TextRange range) const
{
    range = clipped(range);
    AttributedString result;
    if (range.length == 0)
        return result;
    // Starts at the run holding the range's start and stops at the first run that begins at or
    // past its end. Each piece is trimmed to the overlap.
    for (size_t i = runIndexAt(range.location); i < m_runs.size(); ++i) {
        const Run& run = m_runs[i];
        if (run.range.location >= range.end())
            break;
        qsizetype start = std::max(run.range.location, range.location);
        qsizetype end = std::min(run.range.end(), range.end());
        result.append(m_text.mid(start, end - start), run.attributes());
    }
    return result;
}

size_t AttributedString::splitAt(qsizetype index)
{
    size_t i = runIndexAt(index);
    Run& run = m_runs[i];
    // When index is already a boundary, nothing is split.
    if (run.range.location == index)
        return i;
    // The tail shares the head's attribute pointer, so a split needs no interning.
    Run tail { { index, run.range.end() - index }, run.shared };
    run.range.length = index - run.range.location;
    m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
    return i + 1;
}

void AttributedString::mergeAround(size_t first, size_t last)
{
    // Merges equal neighbours in [first - 1, last + 1].
    size_t begin = first > 0 ? first - 1 : 0;
    size_t end = std::min(last + 1, m_runs.size() - 1);
    // Walks backwards so that an erase never shifts runs not yet visited. The size check covers
    // erasures that shortened the vector.
    for (size_t i = end; i > begin; --i) {
        if (i < m_runs.size() && m_runs[i - 1].attributes() == m_runs[i].attributes()) {
            m_runs[i - 1].range.length += m_runs[i].range.length;
            m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

template<typename Change>
void AttributedString::modify(TextRange range, Change&& change)
{
    range = clipped(range);
    if (range.length == 0)
        return;
    size_t first = splitAt(range.location);
    // Example: a 10-unit text with one run and the range {2, 3}. Splitting at 2 gives {0,2}{2,8},
    // so first is 1. Splitting at 5 gives {2,3}{5,5} and returns 2, so last is 1. A range that
    // reaches the end needs no second split.
    size_t last = range.end() < m_text.size() ? splitAt(range.end()) - 1 : m_runs.size() - 1;
    for (size_t i = first; i <= last; ++i) {
        TextAttributes changed = m_runs[i].attributes();
        change(changed);
        m_runs[i].shared = intern(changed);
    }
    // A change can make a run equal to one of its neighbours, for example making it plain next to
    // plain text. Merging keeps runs maximal.
    mergeAround(first, last);
}

void AttributedString::setAttributes(TextRange range, const TextAttributes& attributes)
{
    modify(range, [&](TextAttributes& a) { a = attributes; });
}

void AttributedString::setFont(TextRange range, const Font& font)
{
    modify(range, [&](TextAttributes& a) { a.font = font; });
}

void AttributedString::setForegroundColor(TextRange range, const Color& color)
{
    modify(range, [&](TextAttributes& a) { a.foregroundColor = color; });
}

void AttributedString::setBackgroundColor(TextRange range, const std::optional<Color>& color)
{
    modify(range, [&](TextAttributes& a) { a.backgroundColor = color; });
}

void AttributedString::setUnderlineStyle(TextRange range, int style)
{
    modify(range, [&](TextAttributes& a) { a.underlineStyle = style; });
}

void AttributedString::setLink(TextRange range, const std::optional<QString>& link)
{
    modify(range, [&](TextAttributes& a) { a.link = link; });
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString& replacement)
{
    range = clipped(range);
    // The prefix, the replacement and the suffix are joined with append(), so equal runs across
    // each join merge.
    AttributedString result = attributedSubstring({ 0, range.location });
    result.append(replacement);
    result.append(attributedSubstring({ range.end(), m_text.size() - range.end() }));
    *this = std::move(result);
}

void AttributedString::replaceCharacters(TextRange range, const QString& text)
{
    range = clipped(range);
    TextAttributes attributes;
    // With an empty range at location 0 there is no character to copy from, so the text gets empty
    // attributes.
    if (range.length > 0)
        attributes = attributesAt(range.location);
    else if (range.location > 0)
        attributes = attributesAt(range.location - 1);
    replaceCharacters(range, AttributedString(text, attributes));
}

}
