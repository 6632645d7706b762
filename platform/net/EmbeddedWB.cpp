#include "platform/net/EmbeddedWB.h"

#include "platform/net/HttpSession.h"

#include <QKeyEvent>
#include <QtConcurrent/QtConcurrentRun>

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

TEmbeddedWB::~TEmbeddedWB() {
    if (watcher_) watcher_->disconnect(this);
}

void TEmbeddedWB::Navigate(const QString& url) {
    url_ = url;
    loaded_ = false;
    if (watcher_) {
        watcher_->disconnect(this);
        watcher_->deleteLater();
    }
    watcher_ = new QFutureWatcher<QByteArray>(this);
    connect(watcher_, &QFutureWatcherBase::finished, this, [this] {
        const QByteArray page = watcher_->result();
        watcher_->deleteLater();
        watcher_ = nullptr;
        setHtml(QString::fromUtf8(page));
        loaded_ = true;
        emit OnDocumentComplete();
    });
    watcher_->setFuture(QtConcurrent::run([url] {
        try {
            return FetchPage(url);
        } catch (const std::exception&) {
            // A page that cannot be loaded shows as an empty page.
            return QByteArray();
        }
    }));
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
