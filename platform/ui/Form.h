#pragma once
// A window built from a Qt Designer layout. The layout's connections bind
// the components' events to the window's handlers by name; creation,
// close requests and destruction run through the application's guard.
#include <QWidget>

class QEventLoop;

namespace platform {

class TForm : public QWidget {
    Q_OBJECT
    // The component classes every window stands on, root first: what a
    // language pack holds for them applies to every window.
    Q_CLASSINFO("Ancestors", "TComponent,TControl,TWinControl,TScrollingWinControl,TCustomForm")
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ScreenCenter READ ScreenCenter WRITE SetScreenCenter)
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint) { setToolTip(hint); }
    // Placed in the middle of the screen when first shown.
    bool ScreenCenter() const { return screenCenter_; }
    void SetScreenCenter(bool on) { screenCenter_ = on; }

    // Shows the window with the program's other windows disabled and runs a
    // message loop until it is closed or hidden. A close asked for while a
    // handler runs below that loop (a step that waits for its work) takes
    // effect once the handler has returned: till then the window stays,
    // modal. The end of the program closes it; once ended, it is not shown.
    void ShowModal();
    bool Modal() const { return modalLoop_ != nullptr; }

signals:
    void OnCreate();
    void OnShow();
    // A handler refuses the close by ending with the silent abort.
    void OnClose();
    void OnDestroy();

protected:
    // Derived windows call DoCreate at the end of their constructor (after
    // setupUi) and DoDestroy at the start of their destructor.
    void DoCreate();
    void DoDestroy();
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool destroyed_ = false;
    bool closeAsked_ = false;
    bool closing_ = false;
    bool screenCenter_ = false;
    bool placed_ = false;
    QEventLoop* modalLoop_ = nullptr;
};

} // namespace platform
