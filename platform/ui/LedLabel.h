#pragma once
// A label of LED-matrix characters: NumChars cells, each a 5 by 7 grid of
// dots; with AutoScroll its own timer moves the text one cell to the left
// every ScrollSpeed milliseconds.
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace platform {

class TMMLEDLABEL : public QWidget {
    Q_OBJECT
public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)
    // Cell size in pixels.
    enum TLEDFontSize { fs11x13 };
    Q_ENUM(TLEDFontSize)

private:
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int NumChars READ NumChars WRITE SetNumChars)
    Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(bool AutoScroll READ AutoScroll WRITE SetAutoScroll)
    Q_PROPERTY(int ScrollSpeed READ ScrollSpeed WRITE SetScrollSpeed)
    Q_PROPERTY(int CurrentStep READ CurrentStep WRITE SetCurrentStep)
    Q_PROPERTY(TLEDFontSize FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(QColor ActiveColor READ ActiveColor WRITE SetActiveColor)
    Q_PROPERTY(QColor InactiveColor READ InactiveColor WRITE SetInactiveColor)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)

public:
    explicit TMMLEDLABEL(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    int NumChars() const { return numChars_; }
    void SetNumChars(int n);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    bool AutoScroll() const { return autoScroll_; }
    void SetAutoScroll(bool on);
    int ScrollSpeed() const { return scrollSpeed_; }
    void SetScrollSpeed(int ms);
    int CurrentStep() const { return currentStep_; }
    void SetCurrentStep(int step);
    TLEDFontSize FontSize() const { return fontSize_; }
    void SetFontSize(TLEDFontSize size);
    QColor ActiveColor() const { return active_; }
    void SetActiveColor(const QColor& c);
    QColor InactiveColor() const { return inactive_; }
    void SetInactiveColor(const QColor& c);
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    bool Visible() const;
    void SetVisible(bool visible) { setVisible(visible); }

    // What the cells show now, one character per cell.
    QString CellText() const;
    // Paints at once, without waiting for the event loop.
    void Repaint() { repaint(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Step();
    void UpdateTimer();
    // Repaints only when the cells would look different.
    void Changed(const QString& cellsBefore);
    void ForgetCells();
    const QPixmap& CellPixmap(QChar c, qreal dpr);

    QString caption_;
    int numChars_ = 12;
    TAlignment alignment_ = taLeftJustify;
    bool autoScroll_ = false;
    int scrollSpeed_ = 100;
    int currentStep_ = 0;
    TLEDFontSize fontSize_ = fs11x13;
    QColor active_ = QColor(0, 255, 0);
    QColor inactive_ = QColor(0, 48, 0);
    QColor color_ = Qt::black;
    QTimer timer_;
    // One drawn cell per character in the present size, colours and pixel
    // ratio: a repaint copies cells instead of drawing every dot again.
    QHash<QChar, QPixmap> cells_;
    qreal cellsDpr_ = 0;
};

} // namespace platform
