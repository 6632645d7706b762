/*
 * Splits the progress bar into the widget and a settings object. The widget creates the settings
 * object as its child, so it lives and dies with the bar. The widget exposes it read-only as
 * Properties, as a QObject* for the property system and typed for code. Each settings setter emits
 * Changed, and the bar repaints on that signal.
 */
#pragma once
// A progress bar that shows its own text over the bar. Its settings sit on
// the Properties sub-object; a layout sets them as "Properties.<name>".
#include <QColor>
#include <QObject>
#include <QWidget>

namespace platform {

class TcxProgressBarProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QColor BeginColor READ BeginColor WRITE SetBeginColor)
    Q_PROPERTY(double Min READ Min WRITE SetMin)
    Q_PROPERTY(double Max READ Max WRITE SetMax)
public:
    // The bar passes itself as parent.
    explicit TcxProgressBarProperties(QObject* parent = nullptr) : QObject(parent) {}
    QString Text() const { return text_; }
    void SetText(const QString& t);
    QColor BeginColor() const { return beginColor_; }
    void SetBeginColor(const QColor& c);
    double Min() const { return min_; }
    void SetMin(double v);
    double Max() const { return max_; }
    void SetMax(double v);
signals:
    // SetText emits only on a real change; the colour and range setters emit on every call.
    void Changed();

private:
    QString text_;
    // By default the bar is red and spans 0 to 100.
    QColor beginColor_ = Qt::red;
    double min_ = 0;
    double max_ = 100;
};

class TcxProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double Position READ Position WRITE SetPosition)
    Q_PROPERTY(QObject* Properties READ PropertiesObject)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    explicit TcxProgressBar(QWidget* parent = nullptr);
    double Position() const { return position_; }
    // Kept within Min..Max.
    void SetPosition(double p);
    TcxProgressBarProperties* Properties() const { return properties_; }
    // Without a WRITE, a layout can set the sub-object's fields but never replace the object.
    QObject* PropertiesObject() const { return properties_; }
    // Read through OwnVisible, while SetVisible goes straight to setVisible.
    bool Visible() const;
    void SetVisible(bool visible) { setVisible(visible); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Created in the constructor and never replaced, so it is never null.
    TcxProgressBarProperties* properties_;
    double position_ = 0;
};

} // namespace platform
