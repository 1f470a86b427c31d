#pragma once

#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/ImagePickerController.h"
#include "ui/TextView.h"
#include "ui/View.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

namespace ui {
class Button;
class Label;
class ViewController;
}
class ComposerView;

// Declared for other parts of the program; nothing posts or observes this notification (sending goes
// through the delegate). Each value is the constant's own name.
inline constexpr const char* ComposerViewSendMessageNotification = "ComposerViewSendMessageNotification";
inline constexpr const char* ComposerViewSendMessageTextKey = "ComposerViewSendMessageTextKey";
inline constexpr const char* ComposerViewSendMessageDeepThinkingKey = "ComposerViewSendMessageDeepThinkingKey";
inline constexpr const char* ComposerViewSendMessageWebSearchKey = "ComposerViewSendMessageWebSearchKey";
inline constexpr const char* ComposerViewSendMessageImagesKey = "ComposerViewSendMessageImagesKey";

// What the input bar reports to its owner, on the main thread. All optional.
class ComposerViewDelegate {
public:
    virtual ~ComposerViewDelegate() = default;

    // The trimmed text, the attached photos as image data URLs (empty for none) and the three modes as they
    // stood at the tap.
    virtual void didSendText(ComposerView*, const QString& /*text*/, const QStringList& /*images*/,
        bool /*deepThinking*/, bool /*webSearch*/, bool /*imageGen*/) { }
    // The bar has given itself a new height (its top-left corner unchanged); the owner places it again.
    virtual void composerDidChangeHeight(ComposerView*) { }
    // The button was tapped while the bar shows the stop look.
    virtual void composerDidTapStop(ComposerView*) { }
    virtual void composerDidTapPlusButton(ComposerView*) { }
    // Declared; the bar never sends it.
    virtual void composerToggleStateDidChange(ComposerView*) { }
};

// The input bar: a text field that grows with its text, a plus button with a count badge, and a send button
// that shows a stop square while an answer streams. It keeps no conversation state: the owner decides what a
// send or a stop means, places the bar and sets its streaming look. Follows theme changes by itself.
// Main thread only.
class ComposerView final : public ui::View, private ui::TextViewDelegate, private ui::ImagePickerControllerDelegate {
    Q_OBJECT
public:
    explicit ComposerView(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~ComposerView() override;

    ComposerViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ComposerViewDelegate* delegate) { m_delegate = delegate; }

    bool isStreaming() const { return m_isStreaming; }
    // The send look (false) or the stop look (true); only the owner changes it.
    void setIsStreaming(bool streaming);
    // Re-reads the mode toggles: the badge count, and the field's image-mode colours.
    void refreshPlusButtonVisuals();
    // Empties the field and the pending photos; the bar shrinks back (and reports it).
    void clearText();
    // Recomputes the bar's height from the text.
    void textViewDidChange(ui::TextView* textView) override;

    ui::TextView* textView() const { return m_textView; }
    ui::Button* sendButton() const { return m_sendButton; }
    ui::Button* plusButton() const { return m_plusButton; }
    ui::Label* plusBadge() const { return m_plusBadge; }
    ui::Color fieldBorderUIColor() const { return m_fieldBorderUIColor; }
    void setFieldBorderUIColor(const ui::Color& color) { m_fieldBorderUIColor = color; }
    // Photos waiting for the next send, as image data URLs, in attachment order.
    const QStringList& pendingImages() const { return m_pendingImages; }
    void addPendingImage(const QString& imageDataURL) { m_pendingImages.append(imageDataURL); }

    // ---- Photo attachment (Views/ComposerPhotoAttachment.cpp) -------------------------------------------
    // Opens the photo library picker over the controller; nothing for a null controller. A picked photo is
    // scaled to the chosen longest side, compressed off the main thread and attached with the badge.
    void presentImagePickerFromViewController(ui::ViewController* controller);
    void didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::PickedMedia& media) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController* picker) override;
    void imagePickerControllerDidFailToLoad(ui::ImagePickerController* picker) override;

    // Pictures with more pixels than this are refused: decoding and scaling them would exhaust memory.
    static constexpr qint64 MaximumPhotoPixels = 50'000'000;
    // The Base64 text of one photo has at most this many characters.
    static constexpr int MaximumBase64Length = 180'000;
    // Encodes an image as JPEG at a quality from 0 to 1; empty bytes when it cannot.
    using JpegEncoder = std::function<QByteArray(const ui::Image& image, double quality)>;
    static QByteArray encodeJpeg(const ui::Image& image, double quality);
    // The image drawn at `size` points (whole points, each at least 1) at the screen's scale; the image
    // itself when drawing fails.
    static ui::ImagePtr scaledImage(const ui::ImagePtr& image, const QSizeF& size);
    // The first scaling of a pick: to `maxDim` points on the longer side when a side exceeds it; a
    // `maxDim` of 0 or less keeps the image. Main thread.
    static ui::ImagePtr scaledForMaxDimension(const ui::ImagePtr& image, qint64 maxDim);
    struct Compression {
        QString dataURL; // empty when nothing could be encoded
        QSize finalSize; // of the image encoded last, in whole points
        qint64 jpegBytes { 0 };
        qint64 base64Length { 0 };
        qint64 finalMaxDim { 0 };
    };
    // The quality ladder with its fallback reduction and the log line. Any thread.
    static Compression compress(const ui::ImagePtr& image, qint64 maxDim, bool fullSize, const JpegEncoder& encoder);
    // Test seam: the encoder of the next compressions (null for the real one).
    static void setJpegEncoderForTesting(JpegEncoder encoder);

    // ---- Class-level mode toggles (Services/ComposerToggles.cpp) ------------------------------------
    // Main thread. No state: each read goes to the preference store, each write stores and synchronises.
    static bool deepThinkingEnabled();
    static void setDeepThinkingEnabled(bool enabled);
    static bool segmentedReasoningEnabled();
    static void setSegmentedReasoningEnabled(bool enabled);
    static bool webSearchEnabled();
    static void setWebSearchEnabled(bool enabled);
    // Off while the image-generation feature is switched off in the settings, without erasing the mode.
    static bool imageGenEnabled();
    static void setImageGenEnabled(bool enabled);
    // How many of deep thinking, web search and image generation are on (segmented reasoning is not).
    static int activeToggleCount();
    // ---- End of the class-level store ------------------------------------------------------------------

    // The field's colours while image generation is on, for the current mode (dark mode has its own pair,
    // so the light text of the dark theme stays readable).
    static ui::Color imageGenFieldBackgroundColor();
    static ui::Color imageGenFieldBorderColor();

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _plusTapped();
    void _sendTapped();
    void _themeChanged();
    void _keyboardDone();
    static ui::ImagePtr _plusIconImage();
    static ui::ImagePtr _stopIconImage();
    static ui::ImagePtr solidImage(const ui::Color& color);
    void applyKeyboardAppearance();
    void attachCompressedPhoto(const QString& dataURL);
    void refusePhoto();
    ui::EdgeInsets textInsetsForField(double fieldHeight) const;
    double fittedTextHeight(double width, double tallestField);

    QStringList m_pendingImages;
    ui::Color m_fieldBorderUIColor;
    // The text's insets in a one-line field: the look's own.
    ui::EdgeInsets m_baseTextInset;
    bool m_isStreaming { false };
    ui::TextView* m_textView { nullptr };
    ui::Button* m_sendButton { nullptr };
    ComposerViewDelegate* m_delegate { nullptr };
    ui::Button* m_plusButton { nullptr };
    ui::Label* m_plusBadge { nullptr };
};
