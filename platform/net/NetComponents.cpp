#include "platform/net/NetComponents.h"

#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <vector>

namespace platform {

namespace {
std::vector<TIdAntiFreeze*>& AntiFreezes() {
    static std::vector<TIdAntiFreeze*> list;
    return list;
}
} // namespace

TIdAntiFreeze::TIdAntiFreeze(QWidget* parent) : TComponent(parent) { AntiFreezes().push_back(this); }

TIdAntiFreeze::~TIdAntiFreeze() { std::erase(AntiFreezes(), this); }

TIdAntiFreeze* TIdAntiFreeze::Current() { return AntiFreezes().empty() ? nullptr : AntiFreezes().back(); }

TIdHTTP::TIdHTTP(QWidget* parent) : TComponent(parent) {}

QByteArray TIdHTTP::Get(const QString& url) {
    HttpWork work;
    work.begin = [this](qint64 expected) { emit OnWorkBegin(this, wmRead, expected); };
    // From a worker each event waits in the window's queue: one every 20 ms
    // at most. A count held back is told once its 20 ms are up, also when no
    // more data comes, so a transfer that pauses never shows an old figure.
    constexpr int kTellEveryMs = 20;
    const bool worker = QThread::currentThread() != qApp->thread();
    QElapsedTimer sinceLast;
    qint64 untold = -1;
    const auto tell = [&, this](qint64 count) {
        sinceLast.start();
        untold = -1;
        emit OnWork(this, wmRead, count);
    };
    work.progress = [&](qint64 count) {
        if (worker && sinceLast.isValid() && sinceLast.elapsed() < kTellEveryMs)
            untold = count;
        else
            tell(count);
    };
    work.end = [&, this] {
        if (untold >= 0) tell(untold);
        emit OnWorkEnd(this, wmRead);
    };
    if (worker) {
        work.idleEveryMs = kTellEveryMs;
        work.idle = [&] {
            if (untold >= 0 && sinceLast.elapsed() >= kTellEveryMs) tell(untold);
        };
    }
    // Whether the anti-freeze is on is looked at on every wait, so switching
    // it on in the begin event takes effect in the same transfer.
    if (!worker) {
        work.idleEveryMs = 50;
        work.idle = [] {
            TIdAntiFreeze* af = TIdAntiFreeze::Current();
            if (af && af->Active()) QCoreApplication::processEvents(QEventLoop::AllEvents, af->IdleTimeOut());
        };
        if (TIdAntiFreeze* af = TIdAntiFreeze::Current()) work.idleEveryMs = std::max(1, af->IdleTimeOut());
    }
    return session_.Get(url, work);
}

TWebBrowser::TWebBrowser(QWidget* parent) : TComponent(parent) {}

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::Navigate(const QString& url) {
    url_ = url;
    load_.Start(url, [this](const PageLoad::Result& r) { Finished(r); });
}

void TWebBrowser::Stop() { load_.Stop(); }

void TWebBrowser::Finished(const PageLoad::Result& r) {
    page_ = r.page;
    error_ = r.error;
    loaded_ = true;
    emit OnNavigateComplete2(this, url_);
}

QString TWebBrowser::BodyText() const {
    if (!loaded_) throw EIdException(QStringLiteral("No page has been loaded"));
    if (!error_.isEmpty()) throw EIdException(QStringLiteral("The page could not be loaded: ") + error_);
    return BodyOf(QString::fromUtf8(page_));
}

QString TWebBrowser::BodyOf(const QString& html) {
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body\\s*>"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = body.match(html);
    return m.hasMatch() ? m.captured(1) : html;
}

} // namespace platform
