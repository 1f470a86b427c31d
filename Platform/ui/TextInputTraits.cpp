/*
 * Turns the recorded input traits into the hints and enter-key label that Qt's input method reads,
 * picks out the events a field or view hands to its inner editor, and finds the one edit that
 * turned one text into another. TraitsEditor calls the first two whenever the input method asks
 * about hints or the enter key.
 */
#include "ui/TextInputTraits.h"

#include <algorithm>

namespace ui {

Qt::InputMethodHints TextInputTraits::inputMethodHints() const
{
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (keyboardType) {
    case KeyboardType::URL:
        hints |= Qt::ImhUrlCharactersOnly;
        break;
    case KeyboardType::NumberPad:
        hints |= Qt::ImhDigitsOnly;
        break;
    case KeyboardType::DecimalPad:
        hints |= Qt::ImhFormattedNumbersOnly;
        break;
    case KeyboardType::PhonePad:
        hints |= Qt::ImhDialableCharactersOnly;
        break;
    case KeyboardType::EmailAddress:
        hints |= Qt::ImhEmailCharactersOnly;
        break;
    case KeyboardType::ASCIICapable:
        hints |= Qt::ImhLatinOnly;
        break;
    case KeyboardType::NumbersAndPunctuation:
        hints |= Qt::ImhPreferNumbers;
        break;
    case KeyboardType::Default:
        break;
    }
    if (autocorrectionType == TextAutocorrectionType::No)
        hints |= Qt::ImhNoPredictiveText;
    if (autocapitalizationType == TextAutocapitalizationType::None)
        hints |= Qt::ImhNoAutoUppercase;
    else if (autocapitalizationType == TextAutocapitalizationType::AllCharacters)
        hints |= Qt::ImhPreferUppercase;
    // Secure entry adds its flags on top of the others, so predictive text and auto-uppercase end
    // up off whatever the other traits asked for.
    if (secureTextEntry)
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    return hints;
}

Qt::EnterKeyType TextInputTraits::enterKeyType() const
{
    switch (returnKeyType) {
    case ReturnKeyType::Go:
    case ReturnKeyType::Join:
    case ReturnKeyType::Route:
        return Qt::EnterKeyGo;
    case ReturnKeyType::Next:
        return Qt::EnterKeyNext;
    case ReturnKeyType::Search:
        return Qt::EnterKeySearch;
    case ReturnKeyType::Send:
        return Qt::EnterKeySend;
    case ReturnKeyType::Done:
        return Qt::EnterKeyDone;
    case ReturnKeyType::Default:
        break;
    }
    // Default leaves the switch and gets the plain return label.
    return Qt::EnterKeyReturn;
}

bool isTextInputEvent(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod
        || type == QEvent::ShortcutOverride || type == QEvent::InputMethodQuery;
}

TextEdit textEditBetween(const QString& before, const QString& after, qsizetype cursorAfter)
{
    // A cursor outside the new text is pulled back into 0..after.size().
    cursorAfter = std::clamp<qsizetype>(cursorAfter, 0, after.size());
    qsizetype prefix = 0;
    qsizetype shortest = std::min(before.size(), after.size());
    while (prefix < shortest && before.at(prefix) == after.at(prefix))
        ++prefix;
    // The common tail may not reach in front of the cursor: the inserted text ends where the cursor stands.
    qsizetype suffix = 0;
    // Stopping the tail at the cursor makes the replacement end at the cursor.
    qsizetype suffixLimit = std::min(shortest, after.size() - cursorAfter);
    while (suffix < suffixLimit && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    // In repeated text the common head and tail can overlap, so start takes the smallest bound and
    // no length goes negative. For "aa" to "aaa" with the cursor at 2: prefix 2, suffix 1, start
    // 1, giving range {1, 0} and replacement "a".
    qsizetype start = std::min({ prefix, before.size() - suffix, after.size() - suffix });
    return { TextRange { start, before.size() - suffix - start }, after.mid(start, after.size() - suffix - start) };
}

}
