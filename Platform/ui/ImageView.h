#pragma once

#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

// How an image view fits its image into its bounds.
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Center,
};

// Shows one image (or, while highlighted and one is set, the highlighted image) in its bounds, placed by
// the content mode. Nothing is drawn without an image. Main thread only.
class ImageView final : public View {
    Q_OBJECT
public:
    explicit ImageView(const QRectF& frame = {}, QWidget* parent = nullptr);
    explicit ImageView(ImagePtr image, QWidget* parent = nullptr);

    const ImagePtr& image() const { return m_image; }
    void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(ImagePtr image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

    // The image's size (zero without one); sizeToFit makes the view that size.
    QSizeF sizeThatFits() const;
    void sizeToFit();

    // Where the shown image lands inside the bounds for a mode, in the view's own points.
    static QRectF imageRect(const QSizeF& imageSize, const QSizeF& boundsSize, ContentMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ImagePtr& shownImage() const;

    ImagePtr m_image;
    ImagePtr m_highlightedImage;
    bool m_highlighted { false };
    ContentMode m_contentMode { ContentMode::ScaleToFill };
};

}
