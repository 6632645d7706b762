#pragma once
// A date picker with a drop-down calendar and a bevelled panel.
#include "platform/ui/Controls.h"

#include <QDate>
#include <QDateEdit>

namespace platform {

// Shows its date in the program's short date format. A click in the text
// selects the part (day, month, year) under the caret, so typed digits
// replace it.
class TDateTimePicker : public QDateEdit {
    Q_OBJECT
    Q_PROPERTY(QDate Date READ Date WRITE SetDate)
public:
    explicit TDateTimePicker(QWidget* parent = nullptr);
    QDate Date() const { return date(); }
    void SetDate(const QDate& d);
    // The short date format changed: show the date in it.
    void FormatChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// A panel with a sunken bevel.
class TMMPanel : public TPanel {
    Q_OBJECT
public:
    explicit TMMPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform
