#include "platform/ui/ScrollText.h"

#include "platform/ui/Application.h"

#include <QDynamicPropertyChangeEvent>
#include <QPainter>

namespace platform {

TLMDScrollText::TLMDScrollText(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(interval_);
    connect(&timer_, &QTimer::timeout, this, [this] { Guarded(this, [&] { Step(); }); });
    connect(&lines_, &TStrings::OnChange, this, &TLMDScrollText::LinesChanged);
    connect(&lines_, &TStrings::OnAdd, this, &TLMDScrollText::LinesChanged);
}

void TLMDScrollText::LinesChanged() {
    // Screen readers get the whole text, not the part that scrolls by.
    QStringList shown;
    for (int i = 0; i < lines_.Count(); ++i)
        if (!lines_.Strings(i).isEmpty()) shown << lines_.Strings(i);
    setAccessibleName(shown.join(QLatin1Char('\n')));
    update();
}

void TLMDScrollText::SetInterval(int ms) {
    interval_ = qMax(1, ms);
    timer_.setInterval(interval_);
}

void TLMDScrollText::SetSteps(int steps) {
    steps_ = qMax(1, steps);
    position_ %= steps_;
    update();
}

void TLMDScrollText::SetScroll(bool on) {
    if (on)
        timer_.start();
    else
        timer_.stop();
}

void TLMDScrollText::SetTransparent(bool on) {
    transparent_ = on;
    update();
}

void TLMDScrollText::SetFontColor(const QColor& c) {
    fontColor_ = c;
    update();
}

void TLMDScrollText::Step() {
    position_ = (position_ + 1) % steps_;
    update();
}

bool TLMDScrollText::event(QEvent* e) {
    // Layouts cannot fill a string list: "Lines.Strings" lands here as a
    // dynamic property and becomes the lines.
    if (e->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "Lines.Strings") {
        lines_.Clear();
        for (const QString& line : property("Lines.Strings").toStringList()) lines_.Add(line);
        return true;
    }
    return QWidget::event(e);
}

void TLMDScrollText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!transparent_) p.fillRect(rect(), palette().window());
    p.setPen(fontColor_);
    const int lineHeight = fontMetrics().lineSpacing();
    const int textHeight = lineHeight * lines_.Count();
    // One pass: the first line enters at the bottom, the last leaves at the top.
    const int travel = height() + textHeight;
    int y = height() - int(qint64(travel) * position_ / steps_);
    for (int i = 0; i < lines_.Count(); ++i, y += lineHeight)
        p.drawText(QRect(0, y, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, lines_.Strings(i));
}

} // namespace platform
