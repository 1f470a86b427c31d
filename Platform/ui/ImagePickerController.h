#pragma once

#include "ui/DelegatePointer.h"
#include "ui/Image.h"
#include "ui/ViewController.h"

#include <QImage>
#include <QPointer>
#include <functional>
#include <optional>

namespace ui {

class ImagePickerController;

// What a pick hands over: the picked image as it was (the original) and, with editing on, the edited one
// (the same image here: the desktop offers no editing).
struct PickedMedia {
    QString mediaType; // "public.image"
    ImagePtr originalImage;
    ImagePtr editedImage;
    QString referenceURL; // the file picked, as a URL
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(ImagePickerController*, const PickedMedia&) { }
    virtual void imagePickerControllerDidCancel(ImagePickerController*) { }
    // The picked file could not be decoded (or holds more pixels than may be decoded); a cancel unless
    // the delegate says otherwise.
    virtual void imagePickerControllerDidFailToLoad(ImagePickerController* picker) { imagePickerControllerDidCancel(picker); }
};

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

// The photo picker, presented modally like any screen. On the desktop it opens the file dialog for images
// once it has appeared; the picked file is decoded off the main thread and handed to the delegate, which
// dismisses the picker (as on the phone, the picker does not dismiss itself). A cancel in the dialog
// reports a cancel. The camera is not available. Tests replace the file dialog with a source of their own.
class ImagePickerController final : public ViewController {
    Q_OBJECT
public:
    ImagePickerController();
    ~ImagePickerController() override;

    static bool isSourceTypeAvailable(ImagePickerSourceType type);

    ImagePickerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(ImagePickerSourceType type) { m_sourceType = type; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    ImagePickerControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ImagePickerControllerDelegate* delegate) { m_delegate.set(delegate); }
    // Pictures whose file names more pixels than this are not decoded: a failure to load. Within it, a
    // picture decodes whatever memory it needs (a 48-megapixel photo takes 192 MB).
    qint64 maximumPixelCount() const { return m_maximumPixelCount; }
    void setMaximumPixelCount(qint64 pixels) { m_maximumPixelCount = pixels; }

    // Test seam: where the pictures come from instead of the file dialog. The source is called once the
    // picker has appeared and answers, at once or later, with a file path to decode or nothing (a cancel).
    using Answer = std::function<void(const std::optional<QString>& path)>;
    using Source = std::function<void(Answer answer)>;
    static void setSourceForTesting(Source source);
    static int timesShownForTesting();

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void answer(const std::optional<QString>& path);

    ImagePickerSourceType m_sourceType { ImagePickerSourceType::PhotoLibrary };
    bool m_allowsEditing { false };
    qint64 m_maximumPixelCount { 50'000'000 };
    DelegatePointer<ImagePickerControllerDelegate> m_delegate;
    bool m_asked { false };
};

}
