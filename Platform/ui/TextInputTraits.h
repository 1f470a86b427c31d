#pragma once

#include "ui/AttributedString.h"

#include <QString>
#include <Qt>

namespace ui {

// How text input behaves, as text fields and text views record it. On the desktop the keyboard type,
// auto-correction and capitalisation become hints to the platform's input method; the return key type
// becomes the input method's enter-key label; the keyboard appearance is only recorded.
enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Join, Next, Route, Search, Send, Done };
enum class TextAutocorrectionType { Default, No, Yes };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class KeyboardAppearance { Default, Dark, Light };

struct TextInputTraits {
    KeyboardType keyboardType { KeyboardType::Default };
    ReturnKeyType returnKeyType { ReturnKeyType::Default };
    TextAutocorrectionType autocorrectionType { TextAutocorrectionType::Default };
    TextAutocapitalizationType autocapitalizationType { TextAutocapitalizationType::Sentences };
    KeyboardAppearance keyboardAppearance { KeyboardAppearance::Default };
    bool secureTextEntry { false };

    Qt::InputMethodHints inputMethodHints() const;
    Qt::EnterKeyType enterKeyType() const;
};

// The edit that turned `before` into `after`: the range of `before` that was replaced and the text that
// replaced it. The cursor position after the edit anchors the change where the texts alone leave it open
// (typing "a" into "aa" at 1 is an insertion at 1, not at 2).
struct TextEdit {
    TextRange range;
    QString replacement;
};
TextEdit textEditBetween(const QString& before, const QString& after, qsizetype cursorAfter);

}
