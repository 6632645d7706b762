#pragma once
// Listing a folder by a file mask, as the programs' file searches do:
// "*" stands for any run of characters and "?" for one, letters match
// without regard to case.
#include <QString>
#include <QStringList>

namespace platform {

bool MatchesMask(const QString& name, const QString& mask);

// Names of the entries of a folder (files and folders alike) that match
// the mask, in the order the folder gives them. An unreadable or missing
// folder gives none.
QStringList FindEntries(const QString& folder, const QString& mask);

} // namespace platform
