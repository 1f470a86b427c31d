#pragma once

#include "Models/Message.h"
#include "ui/AttributedString.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// What a message cell shows for one message, worked out from the message and the shared state (rendered-text
// cache, streaming marks, expanded reasoning) without any view. The cell builds its views from it and the row
// height measures the very same description, so the two cannot disagree. Main thread only.
struct ChatMessageContent {
    // One shown reasoning turn of the message's reasoning text.
    struct Turn {
        qsizetype index { 0 }; // position among all parts of the split, empty parts counted
        QString text; // trimmed
        bool collapsed { true };
        QString title;
    };
    // One inline section: a piece of the answer's rendered text, or a reasoning card cut out of it.
    struct Section {
        enum class Kind { Text, Thinking };
        Kind kind { Kind::Text };
        ui::AttributedString text; // Text: the piece with the first rendering's attributes
        QString label; // Thinking: the block's label
        QString body; // Thinking: the block's body
        QString key; // Thinking: the expansion key
        bool collapsed { true };
        QString title; // Thinking: the button's title
    };

    MessagePtr message;
    QString displayedContent;
    QString displayedThinking;
    bool user { false };
    bool error { false };
    bool bubbleStyle { false };
    bool streaming { false };
    bool live { false };

    // The text view; hidden while inline sections show.
    bool textShown { true };
    std::shared_ptr<const ui::AttributedString> text;

    bool reasoningShown { false };
    std::vector<Turn> turns;

    bool sectionsShown { false };
    std::vector<Section> sections;

    int photoCount { 0 };
    bool imageGen { false };
    // The generated image's size when it is known (decoded); empty otherwise.
    QSizeF generatedImageSize;

    bool answerRow { false };
    bool editButton { false };
    bool variantControls { false };
    QString variantIndexText;

    // Builds the description of a message for a row of outer width W. The generated image's size, when the
    // caller knows it, shapes the picture's frame.
    static ChatMessageContent forMessage(const MessagePtr& message, double outerWidth,
        const QSizeF& generatedImageSize = {});

    // Only web pages and mail forms open from a message: http, https and mailto addresses.
    static bool isOpenableLink(const QString& address);

    // The title of a reasoning turn's button (its position among all parts, from 0).
    static QString turnTitle(qsizetype index, const QString& text, bool collapsed);

    // The rendered text's bounding rectangle at a width, measured once per text and width.
    QRectF textRect(double width) const;

private:
    mutable std::optional<std::pair<double, QRectF>> m_measured;
};

// Frames of every part of a message cell for one width: the bubble and the controls in the cell's content
// view, the rest in the bubble. Empty rectangles are hidden parts.
struct ChatMessageLayout {
    struct TurnFrames {
        QRectF button, separator, label;
    };
    struct SectionFrames {
        QRectF card, button, separator, label; // a text section uses label only
    };

    double width { 0 };
    double margin { 0 };
    double maxBubbleWidth { 0 };
    double textWidth { 0 };

    QRectF bubble;
    QRectF reasoningBlock;
    std::vector<TurnFrames> turns;
    QRectF sectionsContainer;
    std::vector<SectionFrames> sections;
    QRectF generatedImage;
    QRectF textView;
    std::vector<QRectF> tiles;
    QRectF regenerate, copy, variantPrev, variantIndex, variantNext, edit;

    // The row that holds it all: 3 points above the bubble and 3 below the lowest part.
    double rowHeight { 0 };

    static ChatMessageLayout forContent(const ChatMessageContent& content, double outerWidth);
};
