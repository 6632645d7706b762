#pragma once
// The programs' own string table: every text that the programs or the
// platform layer show or raise outside a window's labels, fetched through
// one lookup that the active language pack may answer.
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace platform {

enum ResId : int {
    SUnableToWrite = 65000,   // "Unable to write to %s"
    SListIndexError = 65001,  // "List index out of bounds (%d)"
    SInvalidInteger = 65002,  // "'%s' is not a valid integer value"
    SUnknownLanguage = 65003, // "<unknown>"
    SInvalidCast = 65004,     // "Invalid class typecast"
    SSettingsNotWritable = 65005, // "The settings file cannot be created in the folder %s: %s. The program goes on with the default settings."
    SInvalidTime = 65008,     // "'%s' is not a valid time"
    // File player (65100..65119)
    SMediaFileNotFound = 65100,  // "Cannot open the file %s: it does not exist"
    SMediaFileUnreadable = 65101, // "Cannot open the file %s: %s"
    SMediaFileNoPicture = 65102,  // "Cannot open the file %s: it holds no picture that can be played"
    // Stream player and recorder (65120..65139)
    SStreamNoAddress = 65120,      // "No stream address was given"
    SStreamCannotOpen = 65121,     // "Unable to open the stream %s: %s"
    SRecordingNoFileName = 65122,  // "No file name was given for the recording"
    SRecordingCannotCreate = 65123, // "Unable to create the recording %s: %s"
    SRecordingWriteFailed = 65124,  // "Unable to write the recording %s: %s"
    SCompressorNotInstalled = 65130, // "The compressor %s is not installed: the recording %s holds uncompressed pictures"
    SCompressorRefusedSize = 65131,  // "The compressor %s does not take pictures of %s: the recording %s holds uncompressed pictures"
    SRecordingFallingBehind = 65132, // "The recording %s does not keep up with the stream: %s pictures left out so far"
    SRecordingLostPictures = 65133,  // "The recording %s is complete: %s pictures of the stream are not in it"
    SRecordingLostSound = 65134,     // "The recording %s is complete: %s pictures and %s seconds of sound of the stream are not in it"
    // Causes of a failure, in place of the system's own words (65140..65149)
    SCauseNotFound = 65140,      // "it does not exist"
    SCauseNoPermission = 65141,  // "access is denied"
    SCauseNotVideo = 65142,      // "it is not a video file, or it is damaged"
    SCauseDiskFull = 65143,      // "the disk is full"
    SCauseInUse = 65144,         // "it is in use"
    SCauseNoProtocol = 65145,    // "the address uses a protocol that is not supported"
    SCauseOther = 65146,         // "unexpected error"
    // Recording road (65150..65159)
    SRecordingCannotName = 65150,   // "Unable to give the recording %s its closed name %s: %s"
    SRecordingGone = 65151,         // "The recording %s can no longer be reached by its name"
    SStreamLost = 65152,            // "The stream %s was lost: nothing is recorded until it comes back"
    SStreamBack = 65153,            // "The stream %s is back: recording goes on"
    SBackupCopyFailed = 65154,      // "Unable to copy the recording %s to the backup folder %s: %s"
    SBackupNameTaken = 65155,       // "The backup folder %s already holds another file named %s: the copy of %s was saved as %s"
    SBackupListNotWritable = 65156, // "Unable to keep the list of backup copies still owed in %s: %s"
};

// Built-in text of an identifier (empty for an unknown one).
QString DefaultResString(int id);
// Every identifier of the table, ascending.
std::vector<int> ResStringIds();

// The text of an identifier: the translator's answer when one is set and
// answers, else the built-in text.
QString ResString(int id);

// Installed by the language pack; returns nothing for "no translation".
using ResStringTranslator = std::function<std::optional<QString>(int id, const QString& builtIn)>;
void SetResStringTranslator(ResStringTranslator translator);

// The cause of a failed file operation from its errno value, in the
// operator's language.
QString CauseText(int errnoValue);

// Replaces each "%s" or "%d" of fmt, in order, with the next argument.
QString FormatRes(const QString& fmt, std::initializer_list<QString> args);

} // namespace platform
