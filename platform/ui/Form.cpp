#include "platform/ui/Form.h"

#include "platform/ui/Application.h"

#include <QCloseEvent>
#include <QScreen>

namespace platform {

TForm::TForm(QWidget* parent) : QWidget(parent) {}

TForm::~TForm() = default;

void TForm::DoCreate() {
    // The window exists whatever its creation event raised.
    Guarded(this, [&] { emit OnCreate(); });
}

void TForm::DoDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    Guarded(this, [&] { emit OnDestroy(); });
}

void TForm::closeEvent(QCloseEvent* event) {
    if (Guarded(this, [&] { emit OnClose(); }))
        event->accept();
    else
        event->ignore();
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
}

} // namespace platform
