#pragma once

#include "ui/AttributedString.h"

#include <QEvent>
#include <QString>
#include <QVariant>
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

// Events that a field or view hands to the Qt editor inside it: keys, input-method text and the input
// method's questions.
bool isTextInputEvent(QEvent::Type type);

// A Qt editor (QLineEdit, QTextEdit) that answers the input method's questions about hints and the enter
// key from the traits of the field or view it sits in; the traits must outlive it.
template<typename Editor>
class TraitsEditor final : public Editor {
public:
    TraitsEditor(QWidget* parent, const TextInputTraits* traits)
        : Editor(parent)
        , m_traits(traits)
    {
    }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        if (query == Qt::ImEnterKeyType)
            return int(m_traits->enterKeyType());
        if (query == Qt::ImHints)
            return int(m_traits->inputMethodHints() | Editor::inputMethodQuery(query).template value<Qt::InputMethodHints>());
        return Editor::inputMethodQuery(query);
    }

    // Whether `event` is the key event this editor last ignored, which Qt hands on to the editor's parent
    // next; asking forgets it.
    bool takeIgnored(const QEvent* event)
    {
        const bool match = event && event == m_ignored;
        m_ignored = nullptr;
        return match;
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = Editor::event(event);
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            m_ignored = event->isAccepted() ? nullptr : event;
        return handled;
    }

private:
    const TextInputTraits* m_traits;
    const QEvent* m_ignored { nullptr };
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
