/*
 * Keeps the bar's look in a separate properties object. Each setter there emits Changed, and the
 * bar answers with a repaint and NotifyAccessibleName. Position is clamped and announced on its
 * own. The event override forwards dynamic "Properties.<name>" values to the sub-object's real
 * properties.
 */
#include "platform/ui/ProgressBar.h"

#include "platform/ui/Accessible.h"
#include "platform/ui/Controls.h"

#include <QAccessible>

#include <QDynamicPropertyChangeEvent>
#include <QPainter>

namespace platform {

// The window sets the same figures four times a second; only a change is
// worth a repaint.
void TcxProgressBarProperties::SetText(const QString& t) {
    if (t == text_) return;
    text_ = t;
    emit Changed();
}

void TcxProgressBarProperties::SetBeginColor(const QColor& c) {
    beginColor_ = c;
    emit Changed();
}

void TcxProgressBarProperties::SetMin(double v) {
    min_ = v;
    emit Changed();
}

void TcxProgressBarProperties::SetMax(double v) {
    max_ = v;
    emit Changed();
}

TcxProgressBar::TcxProgressBar(QWidget* parent)
    : QWidget(parent), properties_(new TcxProgressBarProperties(this)) {
    properties_->setObjectName(QStringLiteral("Properties"));
    InstallAccessibleInterfaces();
    // Any property change, not only Text, triggers the repaint and NotifyAccessibleName.
    connect(properties_, &TcxProgressBarProperties::Changed, this, [this] {
        update();
        NotifyAccessibleName(this);
    });
}

void TcxProgressBar::SetPosition(double p) {
    const double old = position_;
    // With Min 0 and Max 100, 150 becomes 100. When Max is below Min (Min 10, Max 5), the upper
    // bound becomes Min, so every position becomes 10.
    position_ = qBound(properties_->Min(), p, qMax(properties_->Min(), properties_->Max()));
    // Only a real change repaints and sends a value-change event to assistive technology.
    if (position_ != old) {
        update();
        QAccessibleValueChangeEvent event(this, position_);
        QAccessible::updateAccessibility(&event);
    }
}

bool TcxProgressBar::Visible() const { return OwnVisible(this); }

bool TcxProgressBar::event(QEvent* e) {
    // Layouts cannot reach a sub-object: "Properties.Text" and its kind land
    // here as dynamic properties and are handed on.
    if (e->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName();
        if (name.startsWith("Properties.")) {
            const QVariant value = property(name.constData());
            // "Properties." is 11 characters, so "Properties.Text" becomes "Text". An invalid
            // value, such as from a removed property, is dropped.
            if (value.isValid()) properties_->setProperty(name.mid(11).constData(), value);
            // The event is consumed even when nothing was forwarded.
            return true;
        }
    }
    return QWidget::event(e);
}

void TcxProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 24, 24));
    const double span = properties_->Max() - properties_->Min();
    // Min 0, Max 200 and position 50 give 0.25, a quarter of the width. An empty or reversed span
    // gives no fill.
    const double fraction = span > 0 ? (position_ - properties_->Min()) / span : 0;
    p.fillRect(QRectF(0, 0, width() * fraction, height()), properties_->BeginColor());
    p.setPen(QColor(96, 96, 96));
    // Shrunk by one pixel so the right and bottom lines fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, properties_->Text());
}

} // namespace platform
