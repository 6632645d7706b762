#pragma once
// Editors of the playback station's window: a text edit with a glyph
// button, a date picker with a drop-down calendar, the folder picker and
// a bevelled panel.
#include "platform/ui/Controls.h"

#include <QDate>
#include <QDateEdit>
#include <QLineEdit>

#include <functional>
#include <optional>

namespace platform {

// The settings of a button edit: its button's event.
class TcxButtonEditProperties : public QObject {
    Q_OBJECT
public:
    explicit TcxButtonEditProperties(QObject* parent = nullptr) : QObject(parent) {}
signals:
    void OnButtonClick();
};

class TcxButtonEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    explicit TcxButtonEdit(QWidget* parent = nullptr);
    TcxButtonEditProperties* Properties() { return &properties_; }
    QString Text() const { return text(); }
    void SetText(const QString& t) { setText(t); }
    QPixmap Glyph() const { return glyph_; }
    void SetGlyph(const QPixmap& glyph);
    bool Visible() const { return OwnVisible(this); }
    void SetVisible(bool visible) { setVisible(visible); }
    // As a press of the glyph button would.
    void ClickButton();

private:
    TcxButtonEditProperties properties_;
    QAction* button_;
    QPixmap glyph_;
};

// Shows its date in the program's short date format.
class TDateTimePicker : public QDateEdit {
    Q_OBJECT
    Q_PROPERTY(QDate Date READ Date WRITE SetDate)
public:
    explicit TDateTimePicker(QWidget* parent = nullptr);
    QDate Date() const { return date(); }
    void SetDate(const QDate& d);
    // The short date format changed: show the date in it.
    void FormatChanged();
};

// A panel with a sunken bevel.
class TMMPanel : public TPanel {
    Q_OBJECT
public:
    explicit TMMPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The folder picker: Execute shows it starting at Path and, when the
// operator confirms, leaves the chosen folder in Path.
class TcxShellBrowserDialog : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Path READ Path WRITE SetPath)
public:
    explicit TcxShellBrowserDialog(QWidget* parent = nullptr);
    QString Path() const { return path_; }
    void SetPath(const QString& path) { path_ = path; }
    bool Execute();

    // While set, the picker is not shown: the hook answers with the chosen
    // folder, or nothing for a cancel.
    using Hook = std::function<std::optional<QString>(const QString& start)>;
    static void SetHook(Hook hook);

private:
    QString path_;
};

} // namespace platform
