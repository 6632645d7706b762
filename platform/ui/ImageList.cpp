/*
 * Keeps images that are each converted to ARGB32 and scaled to Width by Height, and emits OnChange
 * after each edit that actually alters the list. Changing either dimension clears the list, since
 * the stored images no longer fit. Out-of-range indexes are ignored.
 */
#include "platform/ui/ImageList.h"

namespace platform {

TImageList::TImageList(QObject* parent) : QObject(parent) {}

void TImageList::SetWidth(int w)
{
    // Negative or unchanged sizes return early, which avoids a needless Clear and signal.
    if (w == width_ || w < 0)
        return;
    width_ = w;
    Clear();
}

void TImageList::SetHeight(int h)
{
    if (h == height_ || h < 0)
        return;
    height_ = h;
    Clear();
}

QImage TImageList::Fit(const QImage& image) const
{
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    if (img.size() != QSize(width_, height_))
        img = img.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return img;
}

int TImageList::Add(const QImage& image)
{
    images_.append(Fit(image));
    emit OnChange();
    return Count() - 1;
}

void TImageList::Replace(int index, const QImage& image)
{
    // An invalid index changes nothing and emits no signal.
    if (index < 0 || index >= Count())
        return;
    images_[index] = Fit(image);
    emit OnChange();
}

void TImageList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    images_.removeAt(index);
    emit OnChange();
}

void TImageList::Clear()
{
    // Clearing an already empty list emits nothing.
    if (images_.isEmpty())
        return;
    images_.clear();
    emit OnChange();
}

QImage TImageList::Image(int index) const
{
    return index >= 0 && index < Count() ? images_[index] : QImage();
}

} // namespace platform
