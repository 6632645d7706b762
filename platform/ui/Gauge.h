#pragma once
// A horizontal bar showing Progress out of MaxValue with the whole
// percentage written in its middle.
#include <QColor>
#include <QWidget>

namespace platform {

class TGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qint64 MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(qint64 Progress READ Progress WRITE SetProgress)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE SetForeColor)
public:
    explicit TGauge(QWidget* parent = nullptr);
    qint64 MaxValue() const { return max_; }
    void SetMaxValue(qint64 max);
    qint64 Progress() const { return progress_; }
    // Kept between 0 and MaxValue.
    void SetProgress(qint64 progress);
    QColor ForeColor() const { return fore_; }
    void SetForeColor(const QColor& c);
    // 0 when MaxValue is 0.
    int PercentDone() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Changed();
    qint64 max_ = 100;
    qint64 progress_ = 0;
    QColor fore_ = Qt::blue;
};

} // namespace platform
