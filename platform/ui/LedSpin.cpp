/*
 * A spin box drawn as seven-segment digits on black, with two painted arrow keys at its right
 * edge. The hidden, read-only line edit mirrors DigitText only for assistive technology. Pressing
 * an arrow steps once and starts a timer; after the style's initial pause, the timer keeps
 * stepping at the style's rate while the button is held and the pointer stays on that arrow.
 * Releasing the button, hiding or disabling the widget ends the hold. Typed digits build a number
 * in typed_, which stepping and focus loss reset.
 */
#include "platform/ui/LedSpin.h"

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace platform {
namespace {

constexpr int kArrowWidth = 13;

// Segments a..g of each digit, bit 0 = a (top), clockwise, g in the middle.
constexpr quint8 kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

quint8 SegmentsOf(QChar c) {
    if (c.isDigit()) return kSegments[c.digitValue()];
    if (c == QLatin1Char('-')) return 0x40;
    // Any other character, including the null QChar given for cells past the text, lights no
    // segment.
    return 0;
}

void PaintDigit(QPainter& p, const QRectF& r, quint8 lit, const QColor& on, const QColor& off) {
    // A 16-pixel-wide digit gives 16 / 5.5 ≈ 2.9, and the thickness never drops below 2.
    const qreal t = qMax<qreal>(2.0, r.width() / 5.5);  // segment thickness
    const qreal l = r.left(), top = r.top(), w = r.width(), h = r.height();
    const qreal mid = top + h / 2;
    // Each segment is a hexagon with pointed ends, so neighbouring segments meet tip to tip.
    auto horizontal = [&](qreal y) {
        QPainterPath s;
        s.moveTo(l + t / 2, y);
        s.lineTo(l + t, y - t / 2);
        s.lineTo(l + w - t, y - t / 2);
        s.lineTo(l + w - t / 2, y);
        s.lineTo(l + w - t, y + t / 2);
        s.lineTo(l + t, y + t / 2);
        s.closeSubpath();
        return s;
    };
    auto vertical = [&](qreal x, qreal y0, qreal y1) {
        QPainterPath s;
        s.moveTo(x, y0 + t / 2);
        s.lineTo(x + t / 2, y0 + t);
        s.lineTo(x + t / 2, y1 - t);
        s.lineTo(x, y1 - t / 2);
        s.lineTo(x - t / 2, y1 - t);
        s.lineTo(x - t / 2, y0 + t);
        s.closeSubpath();
        return s;
    };
    const qreal xl = l + t / 2, xr = l + w - t / 2;
    // The array follows the bit order a to g, so bit i of lit selects segments[i].
    const QPainterPath segments[7] = {
        horizontal(top + t / 2), vertical(xr, top + t / 2, mid), vertical(xr, mid, top + h - t / 2),
        horizontal(top + h - t / 2), vertical(xl, mid, top + h - t / 2), vertical(xl, top + t / 2, mid),
        horizontal(mid),
    };
    // Unlit segments are still painted, in the off colour.
    for (int i = 0; i < 7; ++i) p.fillPath(segments[i], (lit >> i) & 1 ? on : off);
}

} // namespace

TMMLEDSpin::TMMLEDSpin(QWidget* parent) : QAbstractSpinBox(parent) {
    // Values are changed through the painted arrows rather than the style's buttons.
    setButtonSymbols(NoButtons);
    setFrame(false);
    setCursor(Qt::PointingHandCursor);
    WheelNeedsFocus(this);
    // The line edit only carries the text assistive technology reads.
    lineEdit()->setReadOnly(true);
    lineEdit()->hide();
    lineEdit()->setText(DigitText());
    connect(&repeat_, &QTimer::timeout, this, [this] { Guarded(this, [&] { Repeat(); }); });
}

void TMMLEDSpin::SetValue(int value) {
    // SetValue itself does no clamping; stepBy clamps to the range before calling it.
    if (value == value_) return;
    value_ = value;
    lineEdit()->setText(DigitText());
    update();
    emit OnChange();
}

void TMMLEDSpin::SetMinValue(int v) {
    // Changing a limit leaves the current value as it is, even if it now lies outside the range.
    min_ = v;
    update();
}

void TMMLEDSpin::SetMaxValue(int v) {
    max_ = v;
    update();
}

void TMMLEDSpin::SetDigits(int n) {
    digits_ = qBound(1, n, 9);
    lineEdit()->setText(DigitText());
    updateGeometry();
    update();
}

void TMMLEDSpin::SetColorOn(const QColor& c) {
    on_ = c;
    update();
}

void TMMLEDSpin::SetColorOff(const QColor& c) {
    off_ = c;
    update();
}

QString TMMLEDSpin::DigitText() const {
    const QString digits = QString::number(qAbs(value_)).rightJustified(digits_, QLatin1Char('0'));
    // Shows the last Digits places with leading zeros, and a minus sign takes one of the places.
    // With 3 digits: 7 gives 007, -7 gives -07, and 1234 gives 234.
    return value_ < 0 ? QLatin1Char('-') + digits.right(digits_ - 1) : digits.right(digits_);
}

void TMMLEDSpin::stepBy(int steps) {
    typed_.clear();
    // Computed in 64 bits, so a step near the int limits is clamped instead of wrapping around.
    const qint64 wanted = qint64(value_) + qint64(steps) * increment_;
    SetValue(int(std::clamp<qint64>(wanted, min_, max_)));
}

QAbstractSpinBox::StepEnabled TMMLEDSpin::stepEnabled() const {
    StepEnabled e = StepNone;
    if (value_ < max_) e |= StepUpEnabled;
    if (value_ > min_) e |= StepDownEnabled;
    return e;
}

// 16 pixels per digit plus 6 for the border plus the arrow strip: 4 digits give 83x30.
QSize TMMLEDSpin::sizeHint() const { return {digits_ * 16 + 6 + kArrowWidth, 30}; }

QRect TMMLEDSpin::ArrowRect(bool up) const {
    // The up arrow takes the upper half, and the lower arrow gets the odd pixel: a height of 31
    // splits into 15 and 16.
    const int h = height() / 2;
    return up ? QRect(width() - kArrowWidth, 0, kArrowWidth, h) : QRect(width() - kArrowWidth, h, kArrowWidth, height() - h);
}

void TMMLEDSpin::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    // A 3-pixel margin is left around the digits, and the arrow strip is kept clear.
    const QRectF digitsArea(3, 3, width() - kArrowWidth - 6, height() - 6);
    const qreal cell = digitsArea.width() / digits_;
    const QString text = DigitText();
    for (int i = 0; i < digits_; ++i) {
        // Each digit fills the middle 80% of its cell, leaving a 10% gap on each side.
        const QRectF r(digitsArea.left() + i * cell + cell * 0.1, digitsArea.top(), cell * 0.8, digitsArea.height());
        PaintDigit(p, r, SegmentsOf(i < text.size() ? text[i] : QChar()), on_, off_);
    }
    // The arrows: a dark metal key each, lit while held.
    for (const bool up : {true, false}) {
        const QRectF r = QRectF(ArrowRect(up)).adjusted(1, 1, -1, -1);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        // pressed_ is 1 while the up arrow is held and -1 while the down arrow is held.
        const bool held = pressed_ == (up ? 1 : -1);
        g.setColorAt(0, held ? QColor(40, 44, 50) : QColor(96, 104, 116));
        g.setColorAt(1, held ? QColor(70, 76, 86) : QColor(34, 38, 44));
        p.setPen(QColor(20, 22, 26));
        p.setBrush(g);
        p.drawRoundedRect(r, 2, 2);
        const QPointF c = r.center();
        const qreal s = 3;
        QPolygonF arrow;
        if (up) arrow << QPointF(c.x() - s, c.y() + s / 2) << QPointF(c.x() + s, c.y() + s / 2) << QPointF(c.x(), c.y() - s / 2 - 1);
        else arrow << QPointF(c.x() - s, c.y() - s / 2) << QPointF(c.x() + s, c.y() - s / 2) << QPointF(c.x(), c.y() + s / 2 + 1);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? on_ : off_);
        p.drawPolygon(arrow);
    }
}

void TMMLEDSpin::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    if (ArrowRect(true).contains(at)) pressed_ = 1;
    else if (ArrowRect(false).contains(at)) pressed_ = -1;
    else return QWidget::mousePressEvent(event);
    onArrow_ = true;
    update();
    // The platform's own pause before a held arrow repeats, and its pace.
    repeat_.start(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, this));
    // The first step happens on the press itself; later steps come from the timer.
    stepBy(pressed_);
}

void TMMLEDSpin::Repeat() {
    // A tick arriving after the release only stops the timer.
    if (pressed_ == 0) return repeat_.stop();
    // Only the first wait uses the longer threshold; every later tick comes at the repeat rate.
    repeat_.start(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, this));
    // While the pointer is off the arrow, the timer keeps ticking without stepping, so moving back
    // onto the arrow resumes stepping.
    if (onArrow_) stepBy(pressed_);
}

void TMMLEDSpin::Release() {
    repeat_.stop();
    if (pressed_ == 0) return;
    pressed_ = 0;
    update();
}

void TMMLEDSpin::mouseReleaseEvent(QMouseEvent* event) {
    Release();
    QWidget::mouseReleaseEvent(event);
}

void TMMLEDSpin::mouseMoveEvent(QMouseEvent* event) {
    // A held arrow repeats only while the pointer stays on it.
    if (pressed_ != 0) onArrow_ = ArrowRect(pressed_ > 0).contains(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TMMLEDSpin::focusOutEvent(QFocusEvent* event) {
    typed_.clear();
    QAbstractSpinBox::focusOutEvent(event);
}

void TMMLEDSpin::hideEvent(QHideEvent* event) {
    Release();
    QAbstractSpinBox::hideEvent(event);
}

void TMMLEDSpin::changeEvent(QEvent* event) {
    // A disabled widget receives no mouse release, so the hold is ended here instead.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) Release();
    QAbstractSpinBox::changeEvent(event);
}

void TMMLEDSpin::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Only a single ASCII digit counts here; any other key goes on to the key switch below.
    if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
        // Digits make a number of up to Digits places; one that cannot be
        // taken begins a new number.
        typed_ += text;
        // With 3 digits and a maximum of 99, typing 4, 2, 7 gives 4, then 42, then 427; 427
        // exceeds 99, so the number restarts as 7.
        if (typed_.size() > digits_ || typed_.toInt() > max_) typed_ = text;
        // The value is raised to MinValue: with a minimum of 10, typing 5 shows 10 while typed_
        // keeps 5.
        SetValue(std::max(typed_.toInt(), min_));
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up: stepBy(1); break;
    case Qt::Key_Down: stepBy(-1); break;
    // The page keys step by ten increments.
    case Qt::Key_PageUp: stepBy(10); break;
    case Qt::Key_PageDown: stepBy(-10); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TMMLEDSpin::wheelEvent(QWheelEvent* event) {
    if (TakesWheel(this, event)) QAbstractSpinBox::wheelEvent(event);
}

} // namespace platform
