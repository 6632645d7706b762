#pragma once
// A temporary program folder: the program path points into it for the
// lifetime of the object, so settings, logs and packs land there.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class ProgramFolder {
public:
    explicit ProgramFolder(const QString& programName = QStringLiteral("Cravelo"));
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    QString Path() const { return dir_.path() + QLatin1Char('/'); }
    QString File(const QString& name) const { return Path() + name; }
    QByteArray Read(const QString& name) const;
    void Write(const QString& name, const QByteArray& data) const;
    // Copies the language pack the build made for programName into the folder.
    bool ShipLanguagePack(const QString& programName = QStringLiteral("Cravelo")) const;

private:
    QTemporaryDir dir_;
};

// Copies a built program and its language pack into folder, as a program
// folder of its own; the copy's path, empty when it could not be made.
QString CopyProgram(const QString& program, const QString& folder);

} // namespace testsupport
