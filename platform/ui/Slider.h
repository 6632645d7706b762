#pragma once
// A horizontal slider with a small thumb. A press moves the thumb to the
// pointer; dragging moves it on (OnTrack), and the release ends the track
// (OnTrackEnd). OnChange follows every real change of the position,
// whether the operator or the program made it.
#include <QAbstractSlider>

namespace platform {

class TMMSlider : public QAbstractSlider {
    Q_OBJECT
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(int ThumbWidth READ ThumbWidth WRITE SetThumbWidth)
    Q_PROPERTY(int ThumbHeight READ ThumbHeight WRITE SetThumbHeight)
public:
    explicit TMMSlider(QWidget* parent = nullptr);

    int MaxValue() const { return maximum(); }
    void SetMaxValue(int v) { setMaximum(v); }
    int Position() const { return value(); }
    void SetPosition(int p) { setValue(p); }
    int ThumbWidth() const { return thumbW_; }
    void SetThumbWidth(int w);
    int ThumbHeight() const { return thumbH_; }
    void SetThumbHeight(int h);

    // The position a press at x gives.
    int PositionAt(int x) const;

signals:
    void OnChange();
    void OnTrack();
    void OnTrackEnd();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int ChannelWidth() const { return qMax(1, width() - thumbW_); }
    int thumbW_ = 7, thumbH_ = 12;
    bool tracking_ = false;
};

} // namespace platform
