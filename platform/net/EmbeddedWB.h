#pragma once
// A page viewer: loads a page in the background and shows it. Links are
// not followed, nothing the page names is fetched, and it has no context
// menu; its key presses are raised as OnKeyDown.
#include "platform/net/PageLoad.h"

#include <QTextBrowser>

namespace platform {

class TEmbeddedWB : public QTextBrowser {
    Q_OBJECT
public:
    explicit TEmbeddedWB(QWidget* parent = nullptr);
    void Navigate(const QString& url);
    QString LocationURL() const { return url_; }
    // Whether the last navigation has finished (shown or failed).
    bool Loaded() const { return loaded_; }
signals:
    void OnKeyDown(QObject* Sender, int Key, int ScanCode, int Shift);
    void OnDocumentComplete();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    PageLoad load_{this};
    QString url_;
    bool loaded_ = false;
};

// Windows' key code of a Qt key, for the few keys the windows look at.
int VirtualKeyOf(int qtKey);

} // namespace platform
