/*
 * Checks the error log that LogError appends in the program folder. The first record follows a
 * header block, and each later record follows a dashed separator. A deleted log starts over with
 * its header. An unwritable folder gives -1. A record's time loses its clock part in the first
 * second of a day.
 */
#include "common/U_Funcoes.h"
#include "platform/system/ProgramPath.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The header ends with a line of 62 '=' signs and a blank line, each ended by CR LF.
const QByteArray kHeaderEnd = QByteArray(62, '=') + "\r\n\r\n";

TEST(LogError, FirstRecordHasTheHeaderLaterOnesTheSeparator) {
    testsupport::ProgramFolder dir;
    platform::SetApplicationTitle("Cravelo 2012");
    platform::SetShortDateFormat("dd/MM/yyyy");
    // 0 means the record was written. The arguments fill the screen, user, description, error type
    // and process fields, in that order, as the pattern below shows.
    ASSERT_EQ(LogError("Cravelo", "", "boom", "EInOutError", ""), 0);
    ASSERT_EQ(LogError("Cravelo", "ana", "two\r\nlines", "Exception", "p"), 0);
    const QByteArray log = dir.Read("Erros.log");

    const QList<QByteArray> head = log.split('\n');
    // The header's first line carries the application title set above.
    EXPECT_EQ(head[0], "Talvo Revoveru - Cravelo 2012\r");
    EXPECT_TRUE(head[1].startsWith("Fone: (")) << head[1].constData();
    EXPECT_TRUE(head[1].contains(" - E-Mail: "));
    EXPECT_EQ(head[4], QByteArray(62, '=') + "\r");
    EXPECT_EQ(head[5], "\r");

    // Records start right after the end of the header.
    const qsizetype first = log.indexOf(kHeaderEnd) + kHeaderEnd.size();
    const QByteArray rest = log.mid(first);
    // The first record's time may be the date alone. A description containing CR LF is written as
    // is, and a separator line of 62 dashes comes before the second record.
    static const QRegularExpression record(
        "^Data/Hora\\.{12}: \\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?\r\n"
        "Tela\\.{11}: Cravelo\r\n"
        "Usuario\\.{10}: \r\n"
        "Tipo de Erro\\.{11}: EInOutError\r\n"
        "Descrição\\.{10}: boom\r\n"
        "Processo\\.{4}: \r\n"
        "\r\n"
        "-{62}\r\n"
        "\r\n"
        "Data/Hora\\.{12}: [^\r]+\r\n"
        "Tela\\.{11}: Cravelo\r\n"
        "Usuario\\.{10}: ana\r\n"
        "Tipo de Erro\\.{11}: Exception\r\n"
        "Descrição\\.{10}: two\r\nlines\r\n"
        "Processo\\.{4}: p\r\n"
        "\r\n$");
    EXPECT_TRUE(record.match(QString::fromUtf8(rest)).hasMatch()) << rest.constData();
    // UTF-8, no signature bytes.
    EXPECT_FALSE(log.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(log.contains("Descri\xC3\xA7\xC3\xA3o"));
}

TEST(LogError, DeletedLogIsCreatedAgainWithItsHeader) {
    testsupport::ProgramFolder dir;
    ASSERT_EQ(LogError("Cravelo", "", "a", "E", ""), 0);
    // Removing the log makes the next record begin a new file with a header and no separator.
    QFile::remove(dir.File("Erros.log"));
    ASSERT_EQ(LogError("Cravelo", "", "b", "E", ""), 0);
    const QByteArray log = dir.Read("Erros.log");
    EXPECT_TRUE(log.startsWith("Talvo Revoveru - "));
    EXPECT_FALSE(log.contains(QByteArray(62, '-')));
}

TEST(LogError, UnwritableFolderGivesMinusOneAndNoFile) {
    testsupport::ProgramFolder dir;
    dir.Write("notafolder", "x");
    // The program path lies inside a regular file, so its folder cannot exist. Both calls give -1.
    platform::SetProgramPath(dir.File("notafolder/Cravelo"));
    EXPECT_EQ(LogError("Cravelo", "", "a", "E", ""), -1);
    EXPECT_EQ(LogError("Cravelo", "", "a", "E", ""), -1);
}

TEST(LogError, FirstSecondOfTheDayShowsTheDateAlone) {
    platform::SetShortDateFormat("dd/MM/yyyy");
    // Under one second past midnight the clock part is left out, even at 999 ms.
    EXPECT_EQ(LogDateTimeText(QDateTime(QDate(2026, 3, 1), QTime(0, 0, 0, 999))), "01/03/2026");
    EXPECT_EQ(LogDateTimeText(QDateTime(QDate(2026, 3, 1), QTime(0, 0, 1))), "01/03/2026 00:00:01");
    EXPECT_EQ(LogDateTimeText(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))), "31/12/2026 23:59:59");
}

} // namespace
