/*
 * Provides two widgets. The first is a calendar date edit that shows dates in the program's short
 * date format and, on a plain click, selects the whole section under the caret. The second is a
 * panel whose paint event first draws dark top and left edges and light bottom and right edges,
 * then hands over to the base panel's painting.
 */
#include "platform/ui/Editors.h"

#include "platform/system/ProgramPath.h"
#include "platform/ui/Application.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace platform {

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    WheelNeedsFocus(this);
    FormatChanged();
    // The filter sees the line edit's mouse releases before the line edit does, which is what lets
    // eventFilter pass the release on first and then select.
    lineEdit()->installEventFilter(this);
}

void TDateTimePicker::SetDate(const QDate& d) {
    FormatChanged();
    setDate(d);
}

void TDateTimePicker::FormatChanged() { setDisplayFormat(ShortDateFormat()); }

bool TDateTimePicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != lineEdit() || event->type() != QEvent::MouseButtonRelease ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return QDateEdit::eventFilter(watched, event);
    // The text places its caret first; a drag that selected text keeps
    // its selection.
    static_cast<QObject*>(lineEdit())->event(event);
    // Reached only for a left-button release. Returning true keeps the line edit from handling the
    // same release a second time.
    if (!lineEdit()->hasSelectedText() && currentSection() != NoSection) setSelectedSection(currentSection());
    return true;
}

void TDateTimePicker::wheelEvent(QWheelEvent* event) {
    if (TakesWheel(this, event)) QDateEdit::wheelEvent(event);
}

TMMPanel::TMMPanel(QWidget* parent) : TPanel(parent) {}

void TMMPanel::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        const QRect r = rect().adjusted(0, 0, -1, -1);
        // Dark top and left edges set against light bottom and right edges give the sunken look.
        p.setPen(QColor(8, 10, 12));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(QColor(84, 92, 104));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    // The inner block has already ended this painter, so it is not still active on the widget when
    // the base class paints.
    TPanel::paintEvent(event);
}

} // namespace platform
