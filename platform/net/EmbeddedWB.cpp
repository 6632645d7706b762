#include "platform/net/EmbeddedWB.h"

#include <QKeyEvent>

namespace platform {

int VirtualKeyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    default: return qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z ? qtKey : 0;
    }
}

TEmbeddedWB::TEmbeddedWB(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void TEmbeddedWB::Navigate(const QString& url) {
    url_ = url;
    loaded_ = false;
    // A page that cannot be loaded shows as an empty page.
    load_.Start(url, [this](const PageLoad::Result& r) {
        setHtml(QString::fromUtf8(r.page));
        loaded_ = true;
        emit OnDocumentComplete();
    });
}

void TEmbeddedWB::keyPressEvent(QKeyEvent* event) {
    int shift = 0;
    if (event->modifiers() & Qt::ShiftModifier) shift |= 1;
    if (event->modifiers() & Qt::AltModifier) shift |= 2;
    if (event->modifiers() & Qt::ControlModifier) shift |= 4;
    emit OnKeyDown(this, VirtualKeyOf(event->key()), int(event->nativeScanCode()), shift);
    // Ctrl+N would open a new window elsewhere; here it does nothing.
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_N) return;
    QTextBrowser::keyPressEvent(event);
}

QVariant TEmbeddedWB::loadResource(int, const QUrl&) {
    // Pictures and style sheets a page names are neither fetched nor read
    // from this machine's disk.
    return {};
}

} // namespace platform
