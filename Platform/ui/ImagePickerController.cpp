/*
 * Shows a dark placeholder screen and, the first time the picker appears, asks for a picture file
 * through the file dialog or a test source. The chosen file is decoded on a background queue and
 * the result goes to the delegate on the main thread. The test source and the show counter are
 * file-level state shared by all pickers. Callbacks hold the controller only through a guarded
 * pointer, so a picker destroyed while the dialog is open or the decode is running receives
 * nothing.
 */
#include "ui/ImagePickerController.h"

#include "sys/Dispatch.h"
#include "ui/FileDialog.h"
#include "ui/Label.h"
#include "ui/Screen.h"

#include <QImageReader>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace ui {

namespace {

// When this is set, it replaces the file dialog for every picker.
ImagePickerController::Source s_source;
// Counts how many times pickers have asked for a picture since the test source was last set.
int s_shown = 0;

}

ImagePickerController::ImagePickerController()
{
    setTitle(QStringLiteral("照片"));
}

ImagePickerController::~ImagePickerController() = default;

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type)
{
    return type != ImagePickerSourceType::Camera;
}



void ImagePickerController::setSourceForTesting(Source source)
{
    s_source = std::move(source);
    s_shown = 0;
}

int ImagePickerController::timesShownForTesting()
{
    return s_shown;
}

void ImagePickerController::loadView()
{
    // What stays behind the file dialog: a dark screen saying what is going on.
    auto view = std::make_unique<View>(Screen::bounds());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view->setBackgroundColor(Color::fromWhite(0.1));
    auto* label = view->addSubview(std::make_unique<Label>(QRectF(0, 0, view->bounds().width(), view->bounds().height())));
    label->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    label->setText(QStringLiteral("选择照片…"));
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(Color::fromWhite(0.8));
    setView(std::move(view));
}

void ImagePickerController::viewDidAppear(bool)
{
    // A picker asks at most once, however often it appears.
    if (m_asked)
        return;
    m_asked = true;
    ++s_shown;
    // The answer may arrive after the picker is gone; the guarded pointer turns a late answer into
    // a no-op.
    QPointer<ImagePickerController> self(this);
    Answer answer = [self](const std::optional<QString>& path) {
        if (self)
            self->answer(path);
    };
    if (s_source) {
        s_source(answer);
        return;
    }
    // The dialog is parented to the view's window and opens in the pictures folder.
    auto* dialog = new QFileDialog(view()->window(), QStringLiteral("选择照片"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    openFileDialog(dialog, answer);
}

void ImagePickerController::answer(const std::optional<QString>& path)
{
    // No path means the dialog or the test source was cancelled.
    if (!path) {
        if (ImagePickerControllerDelegate* d = delegate())
            d->imagePickerControllerDidCancel(this);
        return;
    }
    // Decoding may take a while: off the main thread, back on it with the result.
    QPointer<ImagePickerController> self(this);
    QString file = *path;
    // Copied now so that the background job reads no member of the controller.
    const qint64 maximumPixels = m_maximumPixelCount;
    sys::Dispatch::global([self, file, maximumPixels] {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        QImage image;
        // The size comes from the file's header before any pixel is decoded, so a picture over the
        // limit costs no decoding memory.
        const QSize size = reader.size();
        const qint64 pixels = qint64(size.width()) * size.height();
        // An unreadable header gives an invalid size, which leaves the image null; that is
        // reported as a failure to load.
        if (size.isValid() && pixels > 0 && pixels <= maximumPixels) {
            // The reader's own limit (128 MB) would refuse ordinary phone photos; the bound above is ours.
            reader.setAllocationLimit(int(std::min<qint64>(pixels * 8 / (1024 * 1024) + 1, std::numeric_limits<int>::max())));
            image = reader.read();
            // In the form ui::Image keeps, so that no conversion of the whole picture runs on the main thread.
            if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        sys::Dispatch::main([self, file, image] {
            // The picker or its delegate may be gone by the time decoding ends; in either case the
            // result is dropped.
            if (!self)
                return;
            ImagePickerControllerDelegate* d = self->delegate();
            if (!d)
                return;
            if (image.isNull()) {
                d->imagePickerControllerDidFailToLoad(self);
                return;
            }
            PickedMedia media;
            media.mediaType = QStringLiteral("public.image");
            // At scale 1, a picked photo measures one point per pixel.
            media.originalImage = std::make_shared<Image>(image, 1.0);
            media.editedImage = self->m_allowsEditing ? media.originalImage : nullptr;
            media.referenceURL = QUrl::fromLocalFile(file).toString();
            d->didFinishPickingMediaWithInfo(self, media);
        });
    });
}

}
