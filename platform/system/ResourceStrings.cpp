/*
 * Holds the built-in English texts by identifier and lets an installed translator answer in their
 * place. ResString looks up the built-in text and offers it to the translator, which may replace
 * it. FormatRes fills the "%s" and "%d" placeholders, and CauseText maps errno values onto the
 * cause texts. The translator is shared state guarded by g_mutex.
 */
#include "platform/system/ResourceStrings.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {
std::mutex g_mutex;
ResStringTranslator g_translator;

// The table is a function-local static, built once on first use in a thread-safe way and never
// changed after that.
const std::unordered_map<int, const char*>& Table() {
    static const std::unordered_map<int, const char*> table = {
        {SUnableToWrite, "Unable to write to %s"},
        {SListIndexError, "List index out of bounds (%d)"},
        {SInvalidInteger, "'%s' is not a valid integer value"},
        {SUnknownLanguage, "<unknown>"},
        {SInvalidCast, "Invalid class typecast"},
        {SSettingsNotWritable, "The settings file cannot be created in the folder %s: %s. The program goes on with the default settings."},
        {SInvalidTime, "'%s' is not a valid time"},
        {SMediaFileNotFound, "Cannot open the file %s: it does not exist"},
        {SMediaFileUnreadable, "Cannot open the file %s: %s"},
        {SMediaFileNoPicture, "Cannot open the file %s: it holds no picture that can be played"},
        {SStreamNoAddress, "No stream address was given"},
        {SStreamCannotOpen, "Unable to open the stream %s: %s"},
        {SRecordingNoFileName, "No file name was given for the recording"},
        {SRecordingCannotCreate, "Unable to create the recording %s: %s"},
        {SRecordingWriteFailed, "Unable to write the recording %s: %s"},
        {SCompressorNotInstalled, "The compressor %s is not installed: the recording %s holds uncompressed pictures"},
        {SCompressorRefusedSize,
         "The compressor %s does not take pictures of %s: the recording %s holds uncompressed pictures"},
        {SRecordingFallingBehind, "The recording %s does not keep up with the stream: %s pictures left out so far"},
        {SRecordingLostPictures, "The recording %s is complete: %s pictures of the stream are not in it"},
        {SRecordingLostSound, "The recording %s is complete: %s pictures and %s seconds of sound of the stream are not in it"},
        {SCauseNotFound, "it does not exist"},
        {SCauseNoPermission, "access is denied"},
        {SCauseNotVideo, "it is not a video file, or it is damaged"},
        {SCauseDiskFull, "the disk is full"},
        {SCauseInUse, "it is in use"},
        {SCauseNoProtocol, "the address uses a protocol that is not supported"},
        {SCauseOther, "unexpected error"},
        {SRecordingCannotName, "Unable to give the recording %s its closed name %s: %s"},
        {SRecordingGone, "The recording %s can no longer be reached by its name"},
        {SStreamLost, "The stream %s was lost: nothing is recorded until it comes back"},
        {SStreamBack, "The stream %s is back: recording goes on"},
        {SBackupCopyFailed, "Unable to copy the recording %s to the backup folder %s: %s"},
        {SBackupNameTaken,
         "The backup folder %s already holds another file named %s: the copy of %s was saved as %s"},
        {SBackupListNotWritable, "Unable to keep the list of backup copies still owed in %s: %s"},
    };
    return table;
}
} // namespace

QString CauseText(int errnoValue) {
    // Related errno values share one text: ENOSPC, EDQUOT and EFBIG all read "the disk is full",
    // and any value not listed reads "unexpected error".
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
        return ResString(SCauseNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
        return ResString(SCauseNoPermission);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ResString(SCauseDiskFull);
    case EBUSY:
    case ETXTBSY:
        return ResString(SCauseInUse);
    default:
        return ResString(SCauseOther);
    }
}

QString DefaultResString(int id) {
    const auto& table = Table();
    auto it = table.find(id);
    return it == table.end() ? QString() : QString::fromUtf8(it->second);
}

std::vector<int> ResStringIds() {
    std::vector<int> ids;
    for (const auto& entry : Table()) ids.push_back(entry.first);
    // The order of an unordered_map is unspecified, so the identifiers are sorted to give the
    // promised ascending list.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString ResString(int id) {
    const QString builtIn = DefaultResString(id);
    // The translator is copied under the lock and called after it is released, so a translator
    // that itself calls ResString or SetResStringTranslator does not deadlock on the non-recursive
    // mutex.
    ResStringTranslator translator;
    {
        std::lock_guard lock(g_mutex);
        translator = g_translator;
    }
    // A translator that returns nothing leaves the built-in text, which is empty for an unknown
    // identifier.
    if (translator)
        if (auto text = translator(id, builtIn)) return *text;
    return builtIn;
}

void SetResStringTranslator(ResStringTranslator translator) {
    std::lock_guard lock(g_mutex);
    g_translator = std::move(translator);
}

QString FormatRes(const QString& fmt, std::initializer_list<QString> args) {
    QString out;
    out.reserve(fmt.size() + 32);
    auto arg = args.begin();
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        // "%s" and "%d" are treated the same and take the next argument as text. For example,
        // "Unable to write to %s" with {"/x/a.ini"} gives "Unable to write to /x/a.ini".
        // Placeholders beyond the last argument, and any other "%" sequence such as "%%", are
        // copied as they are; extra arguments are ignored.
        if (fmt[i] == QLatin1Char('%') && i + 1 < fmt.size() &&
            (fmt[i + 1] == QLatin1Char('s') || fmt[i + 1] == QLatin1Char('d')) && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

} // namespace platform
