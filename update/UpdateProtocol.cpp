/*
 * Builds the update server's request addresses and reads its replies. Every address starts from a
 * server base with no trailing slash, and each caller-supplied value passes through QueryValue
 * before it is joined in. The text helpers turn transfer figures and archive names into display
 * and settings text.
 */
#include "update/UpdateProtocol.h"

#include "platform/system/IniFile.h"
#include "platform/system/ProgramPath.h"

#include <QLocale>
#include <QUrl>

#include <cmath>
#include <cstdint>

namespace update {

QString ServerAddress(const QString& settingsFile) {
    QString server = platform::TIniFile(settingsFile)
                         .ReadString(QStringLiteral("System"), QStringLiteral("sServidorAtualizacao"), QString())
                         .trimmed();
    // An absent key and a blank value both fall back to the built-in server.
    if (server.isEmpty()) server = QString::fromLatin1(DefaultServer);
    while (server.endsWith(QLatin1Char('/'))) server.chop(1);
    return server;
}

QString ProgramServerAddress() { return ServerAddress(platform::ProgramFolder() + QStringLiteral("Cravelo.ini")); }

// Unreserved characters stay as they are and everything else is escaped. For example, "a&b=c"
// becomes "a%26b%3Dc", so it stays one value.
QString QueryValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString StartupQueryUrl(const QString& server, const QString& versao, const QString& guid) {
    return server + QStringLiteral("/adm/versao.asp?versao=") + QueryValue(versao) +
           QStringLiteral("&produto=CRAVELO&guid=") + QueryValue(guid);
}

QString WindowQueryUrl(const QString& server, const QString& versao, const QString& produto, const QString& alias,
                       const QString& guid) {
    return server + QStringLiteral("/adm/versao.asp?versao=") + QueryValue(versao) + QStringLiteral("&produto=") +
           QueryValue(produto) + QStringLiteral("&alias=") + QueryValue(alias) + QStringLiteral("&guid=") +
           QueryValue(guid);
}

QString ArchiveUrl(const QString& server, const QString& produto, const QString& answer) {
    // Each part is one path segment: a "/" or ".." in the answer stays inside it.
    return server + QStringLiteral("/adm/atualiza/") + QueryValue(produto) + QLatin1Char('/') + QueryValue(answer);
}

QString InstalledNoticeUrl(const QString& server, const QString& versao, const QString& produto, const QString& guid) {
    return server + QStringLiteral("/adm/versao_atualiza_cliente.asp?versao=") + QueryValue(versao) +
           QStringLiteral("&produto=") + QueryValue(produto) + QStringLiteral("&guid=") + QueryValue(guid);
}

QString HistoryUrl(const QString& server, const QString& produto, const QString& versao) {
    return server + QStringLiteral("/historico_atualizacoes.asp?Produto=") + QueryValue(produto) +
           QStringLiteral("&Versao=") + QueryValue(versao);
}

bool IsAnswer(const QString& answer, const char* word) {
    QString upper = answer;
    // Only ASCII letters are changed, so the result does not depend on the locale. Nothing is
    // trimmed, so "nada" matches but "nada\n" does not.
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return upper == QLatin1String(word);
}

bool StartupOffersUpdate(const QByteArray& body) {
    const QString answer = QString::fromUtf8(body);
    if (IsAnswer(answer, "NADA") || IsAnswer(answer, "ERRO")) return false;
    // Blanks and control characters at both ends do not count.
    qsizetype b = 0, e = answer.size();
    while (b < e && answer[b].unicode() <= ' ') ++b;
    while (e > b && answer[e - 1].unicode() <= ' ') --e;
    // A body that is empty or holds only blanks offers nothing.
    return e > b;
}

QString NovaVersaoFrom(const QString& archiveName) {
    const qsizetype a = archiveName.indexOf(QLatin1Char('a'));
    // For example, "p_a2.5.1.zip" gives "2.5.1.zip" and then "2.5.1". A name with no "a" is used
    // whole.
    QString v = a >= 0 ? archiveName.mid(a + 1) : archiveName;
    const qsizetype zip = v.indexOf(QLatin1String(".zip"));
    if (zip >= 0) v.remove(zip, 4);
    // The version becomes one line of the settings file: a line break from
    // the server must not add lines of its own there.
    v.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return v;
}

QString FormatRate(double kbPerSecond) {
    // The number is formatted with a "." separator, which is then swapped for the locale's. So 3.5
    // becomes "3,50 KB/s" where the decimal point is a comma.
    QString s = QString::number(kbPerSecond, 'f', 2);
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint()) + QStringLiteral(" KB/s");
}

QString FormatKB(double kb) {
    const QLocale locale;
    // Rounding to cents comes first. For example, 1234.567 gives 123457 cents, then "1234", then
    // "1.234", and then "1.234,57 KB" with dot grouping. Because -0.001 rounds to 0 cents, it gets
    // no minus sign.
    const long long cents = std::llround(std::fabs(kb) * 100.0);
    QString whole = QString::number(cents / 100).rightJustified(4, QLatin1Char('0'));
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, locale.groupSeparator());
    const QString sign = kb < 0 && cents != 0 ? QStringLiteral("-") : QString();
    return sign + whole + locale.decimalPoint() + QString::number(cents % 100).rightJustified(2, QLatin1Char('0')) +
           QStringLiteral(" KB");
}

double ElapsedSeconds(const QDateTime& start, const QDateTime& now) {
    constexpr qint64 kDay = 24LL * 60 * 60 * 1000;
    qint64 ms = start.msecsTo(now) % kDay;
    // If now is earlier than start, the wrap makes the result count forward. For example, -1000 ms
    // becomes 86399000 ms.
    if (ms < 0) ms += kDay;
    // The narrowing cast takes whole seconds modulo 65536. For example, 70000 s becomes 4464 s.
    const auto whole = static_cast<std::uint16_t>(ms / 1000);
    return double(whole) + double(ms % 1000) / 1000.0;
}

} // namespace update
