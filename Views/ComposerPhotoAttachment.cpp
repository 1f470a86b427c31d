/*
 * Turns a photo picked from the library into a JPEG data URL and attaches it to the composer. The
 * picker callback rejects pictures over MaximumPhotoPixels, scales to the "imageMaxDim" default
 * (1024 when unset), then compresses on a global queue and hands the URL back on the main queue,
 * where attachCompressedPhoto stores it and updates the badge. compress walks a ladder of JPEG
 * qualities until the base64 text fits MaximumBase64Length, and shrinks the size limit only when
 * no quality could encode at all. The encoder is shared, lock-guarded state that tests can
 * replace.
 */
#include "Views/ComposerView.h"

#include "Services/Logger.h"
#include "sys/Dispatch.h"
#include "sys/UserDefaults.h"
#include "ui/AlertView.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/Painter.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Tried in this order, best first; the last one is accepted whatever its size.
constexpr double QualityLadder[] = { 0.5, 0.35, 0.25, 0.15 };
// The halving of the size limit stops at or below this; from 1024 the tries run at 1024, 512 and
// 256, then one last encode at the lowest quality.
constexpr qint64 FallbackFloor = 384;
// Used when the "imageMaxDim" default has never been set.
constexpr qint64 DefaultMaxDim = 1024;

QMutex s_encoderLock;
// An empty function here means the real encodeJpeg is used.
ComposerView::JpegEncoder s_testEncoder;

ComposerView::JpegEncoder currentEncoder()
{
    QMutexLocker lock(&s_encoderLock);
    // Returns a copy, so the caller runs it outside the lock.
    return s_testEncoder ? s_testEncoder : ComposerView::JpegEncoder(&ComposerView::encodeJpeg);
}

QSizeF wholeScaledSize(const QSizeF& size, double factor)
{
    // Floors each side and keeps it at least 1: 2048x1536 with factor 0.5 gives 1024x768, and a
    // side of 1 scaled by 0.3 stays 1.
    return QSizeF(std::max(1.0, std::floor(size.width() * factor)), std::max(1.0, std::floor(size.height() * factor)));
}

}

void ComposerView::setJpegEncoderForTesting(JpegEncoder encoder)
{
    QMutexLocker lock(&s_encoderLock);
    s_testEncoder = std::move(encoder);
}

QByteArray ComposerView::encodeJpeg(const ui::Image& image, double quality)
{
    if (image.bitmap().isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // A quality of 0.35 becomes 35, clamped into 0..100.
    writer.setQuality(std::clamp(int(std::lround(quality * 100)), 0, 100));
    // JPEG has no alpha: a transparent picture goes onto white rather than black.
    QImage opaque(image.bitmap().size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image.bitmap());
    }
    // An empty result is what compress treats as "could not encode at this quality".
    if (!writer.write(opaque))
        return {};
    return bytes;
}

ui::ImagePtr ComposerView::scaledImage(const ui::ImagePtr& image, const QSizeF& size)
{
    // Drawn at the screen's scale, never below 1; an unusable context leaves the picture unscaled.
    ui::ImageContext context(size, ui::ImageContext::Opacity::Transparent, std::max(1.0, ui::Screen::scale()));
    if (!context.isValid())
        return image;
    context.painter().drawImage(*image, QRectF(QPointF(0, 0), size));
    ui::ImagePtr drawn = context.image();
    return drawn ? drawn : image;
}

ui::ImagePtr ComposerView::scaledForMaxDimension(const ui::ImagePtr& image, qint64 maxDim)
{
    const QSizeF size = image->size();
    // A limit of 0 or less means full size; pictures already within the limit come back as they
    // are.
    if (maxDim <= 0 || (size.width() <= maxDim && size.height() <= maxDim))
        return image;
    // The longer side lands on maxDim and the shorter keeps the aspect ratio.
    const double factor = double(maxDim) / std::max(size.width(), size.height());
    return scaledImage(image, wholeScaledSize(size, factor));
}

ComposerView::Compression ComposerView::compress(const ui::ImagePtr& picked, qint64 maxDim, bool fullSize, const JpegEncoder& encoder)
{
    ui::ImagePtr image = picked;
    qint64 limit = maxDim;
    QByteArray jpeg;
    QByteArray base64;
    // Full size: a single encode at 0.5 with no cap on the length.
    if (fullSize) {
        jpeg = encoder(*image, 0.5);
        base64 = jpeg.toBase64();
    } else {
        for (;;) {
            bool encoded = false;
            for (double quality : QualityLadder) {
                QByteArray bytes = encoder(*image, quality);
                if (bytes.isEmpty())
                    continue;
                encoded = true;
                QByteArray text = bytes.toBase64();
                // The first quality whose base64 fits wins: if 0.5 is too long and 0.35 fits, 0.35
                // is kept.
                if (text.size() <= MaximumBase64Length || quality == QualityLadder[3]) {
                    jpeg = std::move(bytes);
                    base64 = std::move(text);
                    break;
                }
            }
            // Once any quality produced bytes, no smaller size is tried.
            if (encoded)
                break;
            // At or under the floor one last encode is made; if it fails too, base64 stays empty
            // and nothing gets attached.
            if (limit <= FallbackFloor) {
                jpeg = encoder(*image, QualityLadder[3]);
                base64 = jpeg.toBase64();
                break;
            }
            // Nothing could be encoded at this size: halve the side and try again (ends at the floor).
            limit /= 2;
            const QSizeF size = image->size();
            const double factor = double(limit) / std::max(size.width(), size.height());
            // A factor of 1 or more means the picture already fits, so only the limit shrinks.
            if (factor < 1)
                image = scaledImage(image, wholeScaledSize(size, factor));
        }
    }
    Compression result;
    result.finalSize = QSize(int(image->size().width()), int(image->size().height()));
    result.jpegBytes = jpeg.size();
    result.base64Length = base64.size();
    result.finalMaxDim = limit;
    Logger::sharedLogger().info(QStringLiteral("IMG-COMPRESS final %1x%2 jpeg=%3B base64=%4B (maxDim=%5 origMaxDim=%6)")
                                    .arg(result.finalSize.width())
                                    .arg(result.finalSize.height())
                                    .arg(result.jpegBytes)
                                    .arg(result.base64Length)
                                    .arg(limit)
                                    .arg(maxDim));
    // An empty base64 leaves dataURL empty, which attachCompressedPhoto ignores.
    if (!base64.isEmpty())
        result.dataURL = QStringLiteral("data:image/jpeg;base64,%1").arg(QString::fromLatin1(base64));
    return result;
}

// ---- Picker -------------------------------------------------------------------------------------------------

void ComposerView::presentImagePickerFromViewController(ui::ViewController* controller)
{
    if (!controller)
        return;
    auto picker = std::make_unique<ui::ImagePickerController>();
    picker->setSourceType(ui::ImagePickerSourceType::PhotoLibrary);
    picker->setAllowsEditing(false);
    // The picker itself is bounded to the same pixel count checked again after picking.
    picker->setMaximumPixelCount(MaximumPhotoPixels);
    picker->setDelegate(this);
    controller->presentViewController(std::move(picker), true);
}

void ComposerView::imagePickerControllerDidCancel(ui::ImagePickerController* picker)
{
    picker->dismissViewController(true);
}

void ComposerView::imagePickerControllerDidFailToLoad(ui::ImagePickerController* picker)
{
    picker->dismissViewController(true);
    // A load failure shows the same alert as a picture that is too large.
    refusePhoto();
}

void ComposerView::refusePhoto()
{
    ui::AlertView::show(std::make_unique<ui::AlertView>(QStringLiteral("无法添加图片"),
        QStringLiteral("这张图片无法读取或尺寸过大。"), nullptr, QStringLiteral("好")));
}

void ComposerView::didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::PickedMedia& media)
{
    ui::ImagePtr image = media.originalImage;
    picker->dismissViewController(true);
    // The picker is dismissed before any check; a null or empty picture is dropped without an
    // alert.
    if (!image || image->size().width() <= 0 || image->size().height() <= 0)
        return;
    const QSize pixels = image->bitmap().size();
    // Counted in bitmap pixels with a 64-bit product, so a huge picture cannot overflow int.
    if (qint64(pixels.width()) * pixels.height() > MaximumPhotoPixels) {
        refusePhoto();
        return;
    }

    const auto& defaults = sys::UserDefaults::standard();
    const QString key = QStringLiteral("imageMaxDim");
    // A stored 0 or negative value selects full size.
    const qint64 maxDim = defaults.contains(key) ? defaults.integer(key) : DefaultMaxDim;
    const bool fullSize = maxDim <= 0;
    image = scaledForMaxDimension(image, maxDim);

    QPointer<ComposerView> self(this);
    // Taken now, so an encoder swapped in later does not affect this compression.
    JpegEncoder encoder = currentEncoder();
    sys::Dispatch::global([self, image, maxDim, fullSize, encoder] {
        const Compression result = compress(image, maxDim, fullSize, encoder);
        // Only the URL crosses back, and the view is touched on the main thread only if it still
        // exists.
        sys::Dispatch::main([self, url = result.dataURL] {
            if (self)
                self->attachCompressedPhoto(url);
        });
    });
}

void ComposerView::attachCompressedPhoto(const QString& dataURL)
{
    if (dataURL.isEmpty())
        return;
    m_pendingImages.append(dataURL);
    // The badge shows how many photos wait to be sent.
    m_plusBadge->setText(QString::number(m_pendingImages.size()));
    m_plusBadge->setBackgroundColor(ui::Color(1, 0, 0));
    m_plusBadge->setHidden(false);
}
