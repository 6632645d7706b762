/*
 * Holds a maximum and a progress clamped to the range 0 to maximum, and paints a white bar filled
 * in the fore colour with the whole percentage centred on it. Every value change goes through
 * Changed, which updates the accessible name and schedules a repaint. A colour change only
 * repaints.
 */
#include "platform/ui/Gauge.h"

#include <QPainter>

#include <algorithm>

namespace platform {

TGauge::TGauge(QWidget* parent) : QWidget(parent) { Changed(); }

void TGauge::SetMaxValue(qint64 max) {
    // A negative maximum becomes 0. Progress is clamped again, so lowering the maximum below the
    // current progress pulls the progress down to it.
    max_ = std::max<qint64>(0, max);
    progress_ = std::clamp<qint64>(progress_, 0, max_);
    Changed();
}

void TGauge::SetProgress(qint64 progress) {
    progress_ = std::clamp<qint64>(progress, 0, max_);
    Changed();
}

void TGauge::SetForeColor(const QColor& c) {
    fore_ = c;
    update();
}

// Integer division truncates: 2 of 3 gives 200 / 3 = 66.
int TGauge::PercentDone() const { return max_ == 0 ? 0 : int(progress_ * 100 / max_); }

void TGauge::Changed() {
    // A screen reader reads the gauge as the percentage it shows.
    setAccessibleName(QString::number(PercentDone()) + QStringLiteral(" %"));
    update();
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, Qt::white);
    // Computed in double. A 100-pixel-wide widget gives r a width of 99, so progress 1 of 3 fills
    // 33 pixels.
    const int filled = max_ == 0 ? 0 : int(double(r.width()) * double(progress_) / double(max_));
    const QRect bar(r.left(), r.top(), filled, r.height());
    p.fillRect(bar, fore_);
    p.setPen(Qt::gray);
    p.drawRect(r);
    const QString text = QString::number(PercentDone()) + QStringLiteral("%");
    // The text is white over the bar and the bar's colour beside it.
    p.setPen(fore_);
    p.drawText(r, Qt::AlignCenter, text);
    // This second pass is clipped to the filled part, so only the glyph parts lying over the bar
    // turn white.
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace platform
