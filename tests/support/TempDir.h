#pragma once
// A temporary program folder: the program path points into it for the
// lifetime of the object, so settings, logs and packs land there.
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <ostream>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace testsupport {

// Handles events until pred holds or timeoutMs passed; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Answers the next modal dialog of type D once it is up.
template <class D>
void AnswerModal(std::function<void(D*)> act) {
    QTimer::singleShot(0, [act] {
        WaitUntil([] { return qobject_cast<D*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) act(d);
    });
}

class ProgramFolder {
public:
    explicit ProgramFolder(const QString& programName = QStringLiteral("Cravelo"));
    ~ProgramFolder();
    QString Path() const { return dir_.path() + QLatin1Char('/'); }
    QString File(const QString& name) const { return Path() + name; }
    QByteArray Read(const QString& name) const;
    void Write(const QString& name, const QByteArray& data) const;
    // Copies the language pack the build made for programName into the folder.
    bool ShipLanguagePack(const QString& programName = QStringLiteral("Cravelo")) const;

private:
    QTemporaryDir dir_;
};

// Answers message boxes while alive and records what they showed.
struct BoxRecord {
    QString text, caption;
    unsigned flags;
};
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(int answer = 1);
    ~MessageBoxAnswerer();
    const std::vector<BoxRecord>& Boxes() const { return boxes_; }

private:
    std::vector<BoxRecord> boxes_;
};

} // namespace testsupport
