#include "platform/ui/Form.h"

#include "platform/ui/Application.h"
#include "platform/ui/Binding.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>

#include <utility>

namespace platform {

TForm::TForm(QWidget* parent) : QWidget(parent) {}

TForm::~TForm() = default;

void TForm::DoCreate() {
    // The window exists whatever its creation event raised.
    emit OnCreate();
}

void TForm::DoDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    emit OnDestroy();
}

void TForm::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // A handler refuses the close by ending with the silent abort.
    const HandlerOutcome outcome(this, QMetaMethod::fromSignal(&TForm::OnClose));
    emit OnClose();
    if (outcome.Failed()) {
        event->ignore();
        return;
    }
    if (modalLoop_) {
        closeAsked_ = true;
        modalLoop_->quit();
        event->ignore();
        return;
    }
    event->accept();
}

void TForm::ShowModal() {
    // Once the program is ending nobody answers: the window is not shown.
    if (modalLoop_ || Application()->Terminated()) return;
    // The window may free itself when it closes.
    QPointer<TForm> self(this);
    QEventLoop loop;
    modalLoop_ = &loop;
    setWindowModality(Qt::ApplicationModal);
    show();
    if (isVisible()) loop.exec();
    if (!self) return;
    modalLoop_ = nullptr;
    if (std::exchange(closeAsked_, false)) {
        closing_ = true;
        close();
        if (!self) return;
        closing_ = false;
    }
    setWindowModality(Qt::NonModal);
}

void TForm::hideEvent(QHideEvent* event) {
    if (modalLoop_) modalLoop_->quit();
    QWidget::hideEvent(event);
}

} // namespace platform

namespace platform {

void TForm::showEvent(QShowEvent* event) {
    if (screenCenter_ && !placed_ && screen()) {
        placed_ = true;
        QRect r = geometry();
        r.moveCenter(screen()->availableGeometry().center());
        move(r.topLeft());
    }
    QWidget::showEvent(event);
    emit OnShow();
}

} // namespace platform
