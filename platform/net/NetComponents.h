#pragma once
// The network components that the windows' layouts hold: the HTTP client
// with its work events, the anti-freeze that keeps windows answering during
// its transfers, and the browser control that loads a page in the
// background and reports its completion on the main thread.
#include "platform/net/HttpSession.h"
#include "platform/net/PageLoad.h"
#include "platform/ui/Controls.h"

#include <QPointer>

#include <memory>

namespace platform {

enum TWorkMode { wmRead = 0, wmWrite = 1 };

// While active, a transfer of any HTTP client on the main thread lets the
// windows handle their events at most IdleTimeOut milliseconds apart.
class TIdAntiFreeze : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(int IdleTimeOut READ IdleTimeOut WRITE SetIdleTimeOut)
public:
    explicit TIdAntiFreeze(QWidget* parent = nullptr);
    ~TIdAntiFreeze() override;
    bool Active() const { return active_; }
    void SetActive(bool on) { active_ = on; }
    int IdleTimeOut() const { return idleTimeOut_; }
    void SetIdleTimeOut(int ms) { idleTimeOut_ = ms; }
    // The one that counts: the last one made that still exists.
    static TIdAntiFreeze* Current();

private:
    bool active_ = false;
    int idleTimeOut_ = 50;
};

class TIdHTTP : public TComponent {
    Q_OBJECT
public:
    explicit TIdHTTP(QWidget* parent = nullptr);
    // Blocks until the whole answer has been read; work events on the way,
    // queued to the component's thread when called from another.
    QByteArray Get(const QString& url);
    bool Connected() const { return session_.Connected(); }
    void Disconnect() { session_.Disconnect(); }
    void SetTimeoutMs(int ms) { session_.SetTimeoutMs(ms); }
    void SetMaxBodyBytes(qint64 bytes) { session_.SetMaxBodyBytes(bytes); }
signals:
    void OnWorkBegin(QObject* Sender, int AWorkMode, qint64 AWorkCountMax);
    void OnWork(QObject* Sender, int AWorkMode, qint64 AWorkCount);
    void OnWorkEnd(QObject* Sender, int AWorkMode);

private:
    HttpSession session_;
};

// Loads a page with an HTTP client of its own on a worker thread; the
// completion event comes on the main thread. The page is only read, never
// run: its text is what the program gets.
class TWebBrowser : public TComponent {
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;
    void Navigate(const QString& url);
    // No completion event for the navigation under way.
    void Stop();
    QString LocationURL() const { return url_; }
    // The text inside the body of the loaded page (the whole text when it
    // has no body element). Raises when the page could not be loaded.
    QString BodyText() const;
    // Raw bytes of the loaded page; empty before one has loaded.
    QByteArray Page() const { return page_; }
    bool Loaded() const { return loaded_; }

    // Body of an HTML text as a browser's document body holds it.
    static QString BodyOf(const QString& html);
signals:
    void OnNavigateComplete2(QObject* Sender, const QString& URL);

private:
    void Finished(const PageLoad::Result& r);
    PageLoad load_{this};
    QString url_;
    QByteArray page_;
    QString error_;
    bool loaded_ = false;
};

} // namespace platform
