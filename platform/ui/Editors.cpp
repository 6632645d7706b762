#include "platform/ui/Editors.h"

#include "platform/system/ProgramPath.h"
#include "platform/ui/Application.h"

#include <QPainter>

namespace platform {

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    FormatChanged();
}

void TDateTimePicker::SetDate(const QDate& d) {
    FormatChanged();
    setDate(d);
}

void TDateTimePicker::FormatChanged() { setDisplayFormat(ShortDateFormat()); }

TMMPanel::TMMPanel(QWidget* parent) : TPanel(parent) {}

void TMMPanel::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        const QRect r = rect().adjusted(0, 0, -1, -1);
        p.setPen(QColor(8, 10, 12));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(QColor(84, 92, 104));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    TPanel::paintEvent(event);
}

} // namespace platform
