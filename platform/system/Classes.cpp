/*
 * Lines and their objects live in two parallel lists that every change appends to or clears
 * together, so one index serves both; collection items are held as Qt children.
 */
#include "platform/system/Classes.h"

#include "platform/system/Exceptions.h"
#include "platform/system/ResourceStrings.h"

namespace platform {

static QString ListIndexMessage(int index) {
    return FormatRes(ResString(SListIndexError), {QString::number(index)});
}

TStrings::TStrings(QObject* parent) : QObject(parent) {}

void TStrings::CheckIndex(int index) const {
    // Valid indexes run from 0 to Count()-1: with three lines, index 3 throws.
    if (index < 0 || index >= Count()) throw EStringListError(ListIndexMessage(index));
}

QString TStrings::Strings(int index) const {
    CheckIndex(index);
    return lines_[index];
}

void TStrings::SetStrings(int index, const QString& text) {
    CheckIndex(index);
    lines_[index] = text;
    emit OnChange();
}

qintptr TStrings::Objects(int index) const {
    CheckIndex(index);
    return objects_[index];
}

int TStrings::AddObject(const QString& text, qintptr object) {
    lines_.append(text);
    objects_.append(object);
    // Listeners learn the new index, Count()-1, before the caller gets it back.
    emit OnAdd(Count() - 1);
    return Count() - 1;
}

// First match only; -1 when no line carries object.
int TStrings::IndexOfObject(qintptr object) const { return static_cast<int>(objects_.indexOf(object)); }

void TStrings::Clear() {
    // An empty list raises no OnChange.
    if (lines_.isEmpty()) return;
    lines_.clear();
    objects_.clear();
    emit OnChange();
}

TCollection::TCollection(QObject* parent) : QObject(parent) {}

QObject* TCollection::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError(ListIndexMessage(index));
    return items_[index];
}

QObject* TCollection::Add(QObject* item) {
    // As its child, the item is deleted with the collection.
    item->setParent(this);
    items_.append(item);
    return item;
}

} // namespace platform
