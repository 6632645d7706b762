#pragma once
// The editing controls of a settings page, with the properties and events
// the windows use under their own names. Settings a layout cannot reach on
// a sub-object arrive as "Properties.<name>" dynamic properties.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QSpinBox>

#include "platform/ui/Controls.h"

class QAction;

namespace platform {

// A scrolling page laid over other controls.
class TScrollBox : public QScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(int VertScrollBarIncrement READ VertScrollBarIncrement WRITE SetVertScrollBarIncrement)
public:
    explicit TScrollBox(QWidget* parent = nullptr);
    bool Visible() const { return OwnVisible(this); }
    void SetVisible(bool visible) { setVisible(visible); }
    int VertScrollBarIncrement() const;
    void SetVertScrollBarIncrement(int step);
    int VertScrollBarPosition() const;
    void SetVertScrollBarPosition(int position);
    void BringToFront() { raise(); }
};

// A framed group; its caption also names the lists it holds for screen
// readers, which have no label of their own.
class TcxGroupBox : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TcxGroupBox(QWidget* parent = nullptr);
    QString Caption() const { return title(); }
    void SetCaption(const QString& caption);

protected:
    void childEvent(QChildEvent* event) override;

private:
    void NameLists();
};

class TcxCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TcxCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {}
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool on) { setChecked(on); }
};

// Whole numbers between MinValue and MaxValue; without a MaxValue there is
// no upper limit. A value outside the limits is brought to the nearest one.
// The wheel changes the value only once the control has the focus; before
// that it scrolls the page under it.
class TcxSpinEdit : public QSpinBox {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
    explicit TcxSpinEdit(QWidget* parent = nullptr);
    int Value() const { return value(); }
    void SetValue(int v) { setValue(v); }

protected:
    bool event(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
};

// A text edit with an optional button at its right end (Properties.Buttons
// 0 or 1); pressing it raises OnButtonClick with the button's index.
class TcxButtonEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString ButtonHint READ ButtonHint WRITE SetButtonHint)
public:
    explicit TcxButtonEdit(QWidget* parent = nullptr);
    QString Text() const { return text(); }
    void SetText(const QString& t) { setText(t); }
    QString ButtonHint() const;
    void SetButtonHint(const QString& hint);
    // As a press on the button would.
    void ClickButton();
signals:
    void OnButtonClick(QObject* Sender, int AButtonIndex);

protected:
    bool event(QEvent* e) override;

private:
    void SetButtons(int count);
    QAction* button_ = nullptr;
};

// A list of texts with a check box each. OnClickCheck follows a change of a
// check box made by the operator, never one made by the program. The wheel
// scrolls the list only once it has the focus, the page under it before.
class TcxCheckListBox : public QListWidget {
    Q_OBJECT
public:
    enum TcxCheckBoxState { cbsUnchecked = 0, cbsChecked = 1 };
    explicit TcxCheckListBox(QWidget* parent = nullptr);
    int Count() const { return count(); }
    void Clear();
    void Add(const QString& text, bool checked);
    QString Text(int index) const;
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    // As the operator's click on the item's check box would.
    void ClickCheck(int index);
signals:
    void OnClickCheck(QObject* Sender, int AIndex, int APrevState, int ANewState);

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    void ItemChanged(QListWidgetItem* item);
    bool programChange_ = false;
};

// The folder picker: a modal dialog that shows folders only.
class TcxShellBrowserDialog : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Path READ Path WRITE SetPath)
public:
    explicit TcxShellBrowserDialog(QWidget* parent = nullptr) : TComponent(parent) {}
    QString Title() const { return title_; }
    void SetTitle(const QString& t) { title_ = t; }
    QString Path() const { return path_; }
    void SetPath(const QString& p) { path_ = p; }
    // True when the operator confirmed a folder; it is then in Path.
    bool Execute();

private:
    QString title_;
    QString path_;
};

// Gives the control the input focus when it can take it (enabled and shown).
void FocusIfPossible(QWidget* control);

} // namespace platform
