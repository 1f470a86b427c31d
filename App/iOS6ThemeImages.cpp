#include "App/iOS6Theme.h"

#include <QHash>
#include <memory>

namespace ui {
class Image;
}

namespace {

// Generated images by key; the mode is part of every key. Main thread only.
QHash<QString, std::shared_ptr<const ui::Image>>* s_imageCache = nullptr;

}

void iOS6Theme::flushThemeImageCache()
{
    if (s_imageCache)
        s_imageCache->clear();
}
