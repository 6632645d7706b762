#pragma once
// The picture display: shows the latest picture that reaches its input pin,
// stretched into the widget with a fixed aspect ratio or at its own size.
#include "platform/media/MediaTypes.h"
#include "platform/media/PictureScaler.h"

#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace platform::media {

class TVLImageDisplay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Stretch READ Stretch WRITE SetStretch)
    Q_PROPERTY(QSize AspectRatio READ AspectRatio WRITE SetAspectRatio)
    Q_PROPERTY(bool AutoClear READ AutoClear WRITE SetAutoClear)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QMenu* PopupMenu READ PopupMenu WRITE SetPopupMenu)
public:
    explicit TVLImageDisplay(QWidget* parent = nullptr);
    ~TVLImageDisplay() override;

    TVideoSinkPin& InputPin() { return input_; }

    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    // Width to height; an empty ratio stretches to the whole widget.
    QSize AspectRatio() const { return aspect_; }
    void SetAspectRatio(const QSize& ratio);
    // Clears the picture when the input pin is disconnected.
    bool AutoClear() const { return autoClear_; }
    void SetAutoClear(bool on) { autoClear_ = on; }
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    bool Visible() const;
    void SetVisible(bool visible) { setVisible(visible); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    QMenu* PopupMenu() const { return menu_; }
    void SetPopupMenu(QMenu* menu) { menu_ = menu; }

    // Drops the picture and repaints the area empty.
    void Clear();

    // Where a picture of the given size lands inside area.
    static QRect PictureRect(const QSize& area, const QSize& picture, bool stretch, const QSize& aspect);

    // The picture as last painted, at the size it is drawn (empty when
    // cleared), and how many pictures arrived.
    QImage Picture() const { return image_; }
    quint64 FramesReceived() const { return received_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Receive(const VideoSample& sample);
    void ShowLatest();
    // Where the picture on show is drawn; converts it again when that size changed.
    QRect Render();

    TVideoSinkPin input_;
    std::mutex mutex_;
    std::shared_ptr<const AVFrame> latest_;  // producer -> main thread
    bool plugged_ = false;  // under mutex_: a picture sent before the unplugging is not shown
    std::atomic<bool> posted_{false};
    std::atomic<quint64> received_{0};

    // Kept so that a resize or a change of Stretch converts it again
    // without waiting for the next picture.
    std::shared_ptr<const AVFrame> shown_;
    bool converted_ = false;  // image_ holds shown_
    TPictureScaler scaler_;
    QImage image_;
    bool stretch_ = true;
    QSize aspect_{4, 3};
    bool autoClear_ = true;
    QColor color_ = Qt::black;
    QPointer<QMenu> menu_;
};

} // namespace platform::media
