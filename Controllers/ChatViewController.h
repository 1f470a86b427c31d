#pragma once

#include "Controllers/ChatTurn.h"
#include "Views/ChatMessageCell.h"
#include "Views/ComposerPlusMenuView.h"
#include "Views/ComposerView.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

#include <QPointer>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace ui {
class Button;
class Label;
class ScrollView;
}

// Posted (no object) by the menu sheet with {ChatViewControllerConversationIDKey: the ID}: the chat screen
// shows that conversation.
inline constexpr const char* ChatViewControllerDidLoadConversationNotification = "ChatViewControllerDidLoadConversation";
inline constexpr const char* ChatViewControllerConversationIDKey = "conversationID";
// The alert that edits a user message.
inline constexpr int ChatEditMessageAlertTag = 600;

// The chat screen: one conversation as a table of messages, the input bar under it and the search status
// bar above the bar. It runs the chat turns (ChatTurn), starts new conversations, loads the one the menu
// sheet chooses and follows the keyboard and the theme. Main thread only.
class ChatViewController final : public ui::ViewController, public ChatTurnScreen, private ui::TableViewDataSource,
                                 private ui::TableViewDelegate, private ComposerViewDelegate,
                                 private ChatMessageCellDelegate, private ComposerPlusMenuDelegate,
                                 private ui::AlertViewDelegate {
    Q_OBJECT
public:
    ChatViewController();
    ~ChatViewController() override;

    // Shows the conversation; another conversation's running turn ends first (without a callback).
    void loadConversation(const ConversationPtr& conversation);
    // A new empty conversation, unless the one shown is still empty.
    void startNewConversation();

    const ConversationPtr& conversation() const { return m_turn->conversation(); }
    NetworkService& networkService() { return m_turn->networkService(); }
    ChatTurn& turn() { return *m_turn; }
    ui::TableView* tableView() const { return m_tableView; }
    ComposerView* composer() const { return m_composer; }
    ui::View* searchStatusView() const { return m_searchStatusView; }
    ui::Label* searchStatusLabel() const { return m_searchStatusLabel; }
    // Null until the plus button was first tapped.
    ComposerPlusMenuView* plusMenu() const { return m_plusMenu.data(); }
    double lastKeyboardHeight() const { return m_lastKeyboardHeight; }

    // The empty-chat greeting (ChatGreeting.cpp); the chip row is null when suggestions were off at load.
    ui::View* emptyPlaceholderView() const { return m_emptyPlaceholderView; }
    ui::Label* greetingLine1Label() const { return m_greetingLine1Label; }
    ui::Label* greetingLine2Label() const { return m_greetingLine2Label; }
    ui::ScrollView* suggestionScrollView() const { return m_suggestionScrollView; }
    static const QStringList& _suggestionPresets();
    struct Greeting {
        QString line1;
        QString line2;
    };
    // The two lines for a local time: the line by the hour, the phrase by the day's date.
    static Greeting greetingFor(const QDateTime& localTime);
    // 31-multiplier hash over the UTF-16 units, wrapping in 32 bits.
    static quint32 greetingDateHash(const QString& text);
    static double suggestionChipWidth(double rowWidth);

    // The content offset that shows the end of the content: below the content by the bottom inset and 4
    // points, never above the top inset; the top when the content fits.
    static double bottomOffsetY(double contentHeight, double boundsHeight, double insetTop, double insetBottom);
    // Frames of the table, the input bar and the status bar in a view of `size`, with the keyboard `kb`
    // high, the input bar `composerHeight` high and the status bar shown or not.
    struct Layout {
        QRectF table;
        QRectF composer;
        QRectF status;
    };
    static Layout layoutFor(const QSizeF& size, double tableX, double tableWidth, double kb, double composerHeight,
        bool statusShown);

    // Message actions (ChatViewControllerActions.cpp), as the cells report them. Regenerating and editing
    // are refused while a turn runs, and cut the conversation only once the send checks pass.
    void didTapRegenerate(ChatMessageCell*, const MessagePtr& answer) override;
    void didTapCopy(ChatMessageCell*, const MessagePtr& message) override;
    void didTapEditUserMessage(ChatMessageCell*, const MessagePtr& message) override;
    void didTapVariantArrow(ChatMessageCell*, const MessagePtr& answer, int direction) override;
    // Opens the viewer once the picture has been decoded off the main thread.
    void chatCellDidTapGeneratedImage(ChatMessageCell*, const MessagePtr& message) override;
    // The edit in progress: the edited message's ID and its text when the alert opened; null when none.
    const QString& pendingEditMessageID() const { return m_pendingEditMessageID; }
    const QString& pendingEditOriginalText() const { return m_pendingEditOriginalText; }

    // ChatTurnScreen
    void reloadMessages() override;
    void scrollToBottomAnimated(bool animated) override;
    void updateEmptyPlaceholder() override;
    void redrawLastRow() override;
    void reloadRowOfMessage(const MessagePtr& message) override;
    void setComposerStreaming(bool streaming) override;
    void showSearchStatus(const QString& text) override;
    void hideSearchStatus() override;
    void showAlert(const QString& title, const QString& message) override;
    void markMessageStreaming(const QString& messageID) override;
    void markMessageDone(const QString& messageID) override;
    bool applicationIsActive() const override;
    void scheduleAnswerNotification(const QString& body) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override;

private:
    void _applyTheme();
    void _themeChanged();
    void _installDrawerButton();
    void _toggleDrawer();
    void _teardownActiveStream();
    void _onLoadConversation(const QVariantMap& userInfo);
    void _reload();
    void _scrollToBottomNowAnimated(bool animated);
    // Within 80 points of the end of the table: a chat read there follows its end.
    bool isNearBottom() const;
    void _dismissKeyboard();
    void _adjustForComposerHeight();
    void _keyboardWillShow(const QVariantMap& userInfo);
    void _keyboardWillHide(const QVariantMap& userInfo);
    void layoutForKeyboard(double animationSeconds);
    void applyLayout(const Layout& layout);
    // The view has a new size: the table ends above the input bar again, and a chat at its end stays there.
    void viewSizeDidChange();
    MessagePtr messageAtRow(int row) const;
    void _buildEmptyPlaceholder();
    void _updateGreetingText();
    void _populateSuggestionChips();
    // The greeting's and the chips' colours and fonts, again after a theme change.
    void _styleEmptyPlaceholder();
    void _styleSuggestionChip(ui::Button* chip);
    void _suggestionChipTapped(ui::Button* chip);
    // Keeps the first `count` messages of the conversation shown and reloads the table.
    void cutConversationTo(qsizetype count);

    // AlertViewDelegate (the edit alert)
    void didPresentAlertView(ui::AlertView* alert) override;
    void clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex) override;

    // TableViewDataSource
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    // TableViewDelegate
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    // ComposerViewDelegate
    void didSendText(ComposerView*, const QString& text, const QStringList& images, bool deepThinking, bool webSearch,
        bool imageGen) override;
    void composerDidChangeHeight(ComposerView*) override;
    void composerDidTapStop(ComposerView*) override;
    void composerDidTapPlusButton(ComposerView*) override;
    // ComposerPlusMenuDelegate
    void plusMenuDeepThinkingEnabledChanged(ComposerPlusMenuView*, bool enabled) override;
    void plusMenuWebSearchEnabledChanged(ComposerPlusMenuView*, bool enabled) override;
    void plusMenuImageGenEnabledChanged(ComposerPlusMenuView*, bool enabled) override;
    void plusMenuDidTapImageUpload(ComposerPlusMenuView*) override;
    void plusMenuDidTapMoreModels(ComposerPlusMenuView*) override;
    void plusMenuDidTapMoreCharacters(ComposerPlusMenuView*) override;
    void plusMenuDidSelectChatModelID(ComposerPlusMenuView*, const QString& modelID) override;
    void plusMenuDidSelectImageModelID(ComposerPlusMenuView*, const QString& modelID) override;
    void plusMenuDidSelectCharacterName(ComposerPlusMenuView*, const QString& name) override;

    std::unique_ptr<ChatTurn> m_turn;
    ui::TableView* m_tableView { nullptr };
    ComposerView* m_composer { nullptr };
    ui::View* m_searchStatusView { nullptr };
    ui::Label* m_searchStatusLabel { nullptr };
    double m_lastKeyboardHeight { 0 };
    // Ours, though it sits in our view while shown (which may be gone first).
    QPointer<ComposerPlusMenuView> m_plusMenu;
    ui::View* m_emptyPlaceholderView { nullptr };
    ui::Label* m_greetingLine1Label { nullptr };
    ui::Label* m_greetingLine2Label { nullptr };
    ui::ScrollView* m_suggestionScrollView { nullptr };
    QString m_pendingEditMessageID;
    QString m_pendingEditOriginalText;
};
