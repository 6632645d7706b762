#pragma once
// The backup copies still owed, kept in a small file beside the settings
// so that they outlive the program: a recording is written in when its
// copy is asked for and out when the copy is made. The next start reads
// this file, never the recording folder, to know what is owed. Not thread
// safe: the road uses it from its one worker thread only.
#include <QString>
#include <QStringList>

#include <functional>

class TCopyJournal {
public:
    explicit TCopyJournal(const QString& path) : path_(path) {}

    // The recordings owed a copy; the file is read once, at the first call
    // of any operation.
    QStringList Owed();
    // Each returns false, with error saying why, when the file could not be
    // written; what is owed is kept in memory and written at the next change.
    bool Add(const QString& recording, QString* error);
    bool AddAll(const QStringList& recordings, QString* error);
    bool Remove(const QString& recording, QString* error);
    // Keeps only what keep says is still owed, in one write.
    bool Retain(const std::function<bool(const QString& recording)>& keep, QString* error);

    QString Path() const { return path_; }
    // The errno value of the last failed write.
    int LastError() const { return lastError_; }

private:
    void Load();
    bool Save(QString* error);

    QString path_;
    QStringList owed_;
    bool loaded_ = false;
    int lastError_ = 0;
};
