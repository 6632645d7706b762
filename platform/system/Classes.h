#pragma once
// String lists and collections: the list-valued properties of components,
// reachable by the translation through object-valued Qt properties.
#include <QList>
#include <QObject>
#include <QStringList>

namespace platform {

// Lines with an object (a number) each. A bad index raises EStringListError.
class TStrings : public QObject {
    Q_OBJECT
public:
    explicit TStrings(QObject* parent = nullptr);
    int Count() const { return static_cast<int>(lines_.size()); }
    QString Strings(int index) const;
    void SetStrings(int index, const QString& text);
    qintptr Objects(int index) const;
    int Add(const QString& text) { return AddObject(text, 0); }
    int AddObject(const QString& text, qintptr object);
    int IndexOfObject(qintptr object) const;
    void Clear();
signals:
    // A line was replaced or the list cleared.
    void OnChange();
    // A line was appended at index: cheaper to follow than a whole change.
    void OnAdd(int index);

private:
    void CheckIndex(int index) const;
    QStringList lines_;
    QList<qintptr> objects_;
};

// Items owned by the collection. A bad index raises EListError.
class TCollection : public QObject {
    Q_OBJECT
public:
    explicit TCollection(QObject* parent = nullptr);
    int Count() const { return static_cast<int>(items_.size()); }
    QObject* Items(int index) const;
    // Takes the item over.
    QObject* Add(QObject* item);

private:
    QList<QObject*> items_;
};

} // namespace platform
