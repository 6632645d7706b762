#pragma once
// A list of images of one size that tells its users when its images change.
#include <QImage>
#include <QList>
#include <QObject>

namespace platform {

class TImageList : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int Count READ Count)
public:
    explicit TImageList(QObject* parent = nullptr);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // A new size drops the images, as they no longer fit.
    void SetWidth(int w);
    void SetHeight(int h);
    int Count() const { return int(images_.size()); }

    // The image is scaled to the list's size; returns its index.
    int Add(const QImage& image);
    void Replace(int index, const QImage& image);
    void Delete(int index);
    void Clear();
    // The image at index, or a null image when there is none.
    QImage Image(int index) const;

signals:
    void OnChange();

private:
    QImage Fit(const QImage& image) const;
    int width_ = 16;
    int height_ = 16;
    QList<QImage> images_;
};

} // namespace platform
