#pragma once
// The update server's requests and the reading of its answers.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace update {

// The maker's server, used when the settings name none.
inline constexpr const char* DefaultServer = "http://atualizacao.talvorevoveru.com.br";

// System/sServidorAtualizacao of the settings file, without a trailing "/";
// the maker's server when absent or empty.
QString ServerAddress(const QString& settingsFile);
// The server the settings file beside the program names.
QString ProgramServerAddress();

// A query value, percent-encoded so that no character of it can change
// the query.
QString QueryValue(const QString& value);

QString StartupQueryUrl(const QString& server, const QString& versao, const QString& guid);
QString WindowQueryUrl(const QString& server, const QString& versao, const QString& produto, const QString& alias,
                       const QString& guid);
QString ArchiveUrl(const QString& server, const QString& produto, const QString& answer);
QString InstalledNoticeUrl(const QString& server, const QString& versao, const QString& produto, const QString& guid);
QString HistoryUrl(const QString& server, const QString& produto, const QString& versao);

// The answer, upper-cased in the letters a to z only, equals the word.
bool IsAnswer(const QString& answer, const char* word);
// Whether the start-up check's answer offers an update.
bool StartupOffersUpdate(const QByteArray& body);
// The version an archive of this name installs: the text after its first
// lower-case "a", without the first ".zip" and without control characters.
QString NovaVersaoFrom(const QString& archiveName);

// Transfer display texts, with the system's separators.
QString FormatRate(double kbPerSecond);
QString FormatKB(double kb);
// Seconds from start to now: whole days dropped, whole seconds taken
// modulo 65536, milliseconds added.
double ElapsedSeconds(const QDateTime& start, const QDateTime& now);

} // namespace update
