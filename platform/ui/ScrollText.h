#pragma once
// Lines of text that scroll up through the control, over and over, while
// scrolling is on.
#include "platform/system/Classes.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace platform {

class TLMDScrollText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(platform::TStrings* Lines READ Lines)
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(int Steps READ Steps WRITE SetSteps)
    Q_PROPERTY(bool Scroll READ Scroll WRITE SetScroll)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
public:
    explicit TLMDScrollText(QWidget* parent = nullptr);
    TStrings* Lines() { return &lines_; }
    // Milliseconds between two steps.
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    // Steps that one pass of the text through the control takes.
    int Steps() const { return steps_; }
    void SetSteps(int steps);
    bool Scroll() const { return timer_.isActive(); }
    // On: the text goes on from where it stands; off: it stands still.
    void SetScroll(bool on);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& c);

    // Steps taken in the current pass, 0 to Steps - 1.
    int Position() const { return position_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Step();
    void LinesChanged();
    TStrings lines_;
    QTimer timer_;
    int interval_ = 50;
    int steps_ = 500;
    int position_ = 0;
    bool transparent_ = false;
    QColor fontColor_ = Qt::white;
};

} // namespace platform
