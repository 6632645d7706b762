/*
 * Lists a folder's entries whose names match a wildcard mask, where "*" is any run of characters,
 * "?" is one character, and letters are compared case-folded. FindEntries reads the folder through
 * opendir and readdir, decodes each raw name with Qt's file-name codec, and keeps the names that
 * MatchesMask accepts.
 */
#include "platform/system/FileSearch.h"

#include <QFile>

#include <dirent.h>

#include <memory>

namespace platform {

bool MatchesMask(const QString& name, const QString& mask) {
    // Greedy star matching with one back-track point: linear for the masks
    // the programs use.
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starM = m++;
            starN = n;
        } else if (m < mask.size() &&
                   (mask[m] == QLatin1Char('?') || mask[m].toCaseFolded() == name[n].toCaseFolded())) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            // On a mismatch after a star, the star swallows one more character and the mask
            // restarts just after it. For "a.b.avi" against "*.avi", the star first stops before
            // the first dot, fails at "b", then grows until ".avi" lines up.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*')) ++m;
    return m == mask.size();
}

QStringList FindEntries(const QString& folder, const QString& mask) {
    QStringList names;
    const QByteArray path = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.constData()), &::closedir);
    if (!dir) return names;
    // readdir also gives "." and "..", and a mask such as "*" lets them through.
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (MatchesMask(name, mask)) names.append(name);
    }
    return names;
}

} // namespace platform
