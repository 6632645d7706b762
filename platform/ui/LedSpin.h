#pragma once
// A spinner that shows its value in seven-segment LED digits, with its own
// up and down arrows that repeat while held. With the focus it takes typed
// digits. Stepping stays within MinValue..MaxValue; OnChange follows every
// change of the value, also one the program makes. The wheel steps it only
// once it has the focus.
#include <QAbstractSpinBox>
#include <QColor>
#include <QTimer>

namespace platform {

class TMMLEDSpin : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    // The name assistive technology reads the value by.
    Q_PROPERTY(int value READ Value WRITE SetValue)
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(int Digits READ Digits WRITE SetDigits)
    Q_PROPERTY(QColor ColorOn READ ColorOn WRITE SetColorOn)
    Q_PROPERTY(QColor ColorOff READ ColorOff WRITE SetColorOff)
public:
    explicit TMMLEDSpin(QWidget* parent = nullptr);

    int Value() const { return value_; }
    void SetValue(int value);
    int MinValue() const { return min_; }
    void SetMinValue(int v);
    int MaxValue() const { return max_; }
    void SetMaxValue(int v);
    int Increment() const { return increment_; }
    void SetIncrement(int v) { increment_ = v; }
    int Digits() const { return digits_; }
    void SetDigits(int n);
    QColor ColorOn() const { return on_; }
    void SetColorOn(const QColor& c);
    QColor ColorOff() const { return off_; }
    void SetColorOff(const QColor& c);

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void OnChange();

protected:
    StepEnabled stepEnabled() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Release();
    void Repeat();
    QRect ArrowRect(bool up) const;
    QString DigitText() const;
    int value_ = 0, min_ = 0, max_ = 100, increment_ = 1, digits_ = 2;
    QColor on_ = QColor(0, 255, 0), off_ = QColor(0, 48, 0);
    int pressed_ = 0;  // +1 up arrow held, -1 down arrow held
    bool onArrow_ = false;  // the pointer is on the held arrow
    QTimer repeat_;    // steps again while an arrow is held
    QString typed_;    // digits typed since the focus came or the value last stepped
};

} // namespace platform
