/*
 * Tests TIniFile against files written into a temporary folder. It checks how integers and strings
 * are read. It checks how writes replace a key in place or append it to its section or a new one,
 * keeping other lines and their endings. It also checks how a failed write raises
 * EIniFileException and leaves the old file.
 */
#include "platform/system/Exceptions.h"
#include "platform/system/IniFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using platform::TIniFile;

namespace {

struct IntCase {
    const char* text;
    int expected;
};

TEST(IniFile, IntegersAreDecimalOrHexElseTheDefault) {
    // 0xFFFFFFFF wraps to -1 as a 32-bit value. 99999999999 overflows and gives the default 99, as
    // do partial or empty numbers.
    const IntCase cases[] = {
        {"30", 30},     {"-5", -5},     {"+7", 7},      {"  12  ", 12}, {"0x1E", 30},
        {"0X1e", 30},   {"0xFFFFFFFF", -1}, {"abc", 99}, {"", 99},      {"1.5", 99},
        {"0x", 99},     {"12abc", 99},  {"99999999999", 99}, {"\"42\"", 42}, {"0x1G", 99},
    };
    testsupport::ProgramFolder dir;
    TIniFile ini(dir.File("t.ini"));
    for (const IntCase& c : cases) {
        // The file is rewritten before each read while ini stays the same object, so each read
        // must see the current file.
        dir.Write("t.ini", QByteArray("[S]\r\nk=") + c.text + "\r\n");
        EXPECT_EQ(ini.ReadInteger("S", "k", 99), c.expected) << "text: " << c.text;
    }
}

TEST(IniFile, ValuesAreTrimmedUnquotedAndCapped) {
    testsupport::ProgramFolder dir;
    const QByteArray longValue(3000, 'x');
    dir.Write("t.ini", "[Configuracao]\r\n"
                       "  sEnderecoUrl =   http://host/live  \r\n"
                       "dq=\"  quoted  \"\r\n"
                       "sq='single'\r\n"
                       "half=\"open\r\n"
                       "empty=\r\n"
                       "long=" + longValue + "\r\n"
                       "[Other]\r\n"
                       "dq=other\r\n");
    TIniFile ini(dir.File("t.ini"));
    // Section and key names match without regard to case, and spaces around key and value are
    // dropped.
    EXPECT_EQ(ini.ReadString("configuracao", "SENDERECOURL", "d"), "http://host/live");
    EXPECT_EQ(ini.ReadString("Configuracao", "dq", "d"), "  quoted  ");
    EXPECT_EQ(ini.ReadString("Configuracao", "sq", "d"), "single");
    // An opening quote without its pair is kept as part of the value.
    EXPECT_EQ(ini.ReadString("Configuracao", "half", "d"), "\"open");
    EXPECT_EQ(ini.ReadString("Configuracao", "empty", "d"), "");
    EXPECT_EQ(ini.ReadString("Configuracao", "missing", "d"), "d");
    // 3000 characters come back as 2047.
    EXPECT_EQ(ini.ReadString("Configuracao", "long", "d").size(), 2047);
    EXPECT_EQ(ini.ReadString("Other", "dq", "d"), "other");
    EXPECT_EQ(ini.ReadString("Nowhere", "dq", "d"), "d");
    EXPECT_EQ(TIniFile(dir.File("absent.ini")).ReadString("S", "k", "def"), "def");
}

TEST(IniFile, WritesReplaceOrAppendAndLeaveOtherLinesAlone) {
    testsupport::ProgramFolder dir;
    dir.Write("t.ini", "; a comment\n"
                       "[System]\n"
                       "iSomAtivo = 7\n"
                       "odd line without equals\n"
                       "\n"
                       "[Configuracao]\r\n"
                       "sLocalGravar=D:\\Gravacoes\r\n"
                       "\r\n"
                       "[Tail]\r\n"
                       "x=1");
    TIniFile ini(dir.File("t.ini"));
    // The line keeps its \n ending, but it takes the key as written and loses the spaces around =.
    ini.WriteInteger("SYSTEM", "isomativo", 1);       // in place
    // Appended after the last key of its section, before the blank line, with \r\n.
    ini.WriteString("Configuracao", "sCodec", "MPEG-4 part 2"); // appended to its section
    ini.WriteString("Novo", "k", "v");                // new section at the end
    // The last line had no line ending, so it gets \r\n before the new section is added.
    EXPECT_EQ(dir.Read("t.ini"), QByteArray("; a comment\n"
                                             "[System]\n"
                                             "isomativo=1\n"
                                             "odd line without equals\n"
                                             "\n"
                                             "[Configuracao]\r\n"
                                             "sLocalGravar=D:\\Gravacoes\r\n"
                                             "sCodec=MPEG-4 part 2\r\n"
                                             "\r\n"
                                             "[Tail]\r\n"
                                             "x=1\r\n"
                                             "[Novo]\r\n"
                                             "k=v\r\n"));
    EXPECT_EQ(ini.ReadInteger("System", "iSomAtivo", 0), 1);
}

TEST(IniFile, FirstWriteCreatesTheFile) {
    testsupport::ProgramFolder dir;
    TIniFile ini(dir.File("new.ini"));
    // An empty value still creates the file with section and key, in \r\n lines.
    ini.WriteString("System", "sGuid", "");
    EXPECT_EQ(dir.Read("new.ini"), QByteArray("[System]\r\nsGuid=\r\n"));
}

TEST(IniFile, UnwritableFolderRaisesWithThePath) {
    testsupport::ProgramFolder dir;
    dir.Write("notafolder", "x");  // a file where a folder should be: not even root writes there
    const QString path = dir.File("notafolder/Cravelo.ini");
    TIniFile ini(path);
    try {
        ini.WriteString("System", "k", "v");
        FAIL() << "no exception";
    } catch (const platform::EIniFileException& e) {
        // The message names the full path, and ClassName gives the exception's class name as text.
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
        EXPECT_EQ(e.ClassName(), "EIniFileException");
    }
}

TEST(IniFile, AWriteTheDiskRefusesRaisesWithTheSystemsReasonAndKeepsTheOldFile) {
    testsupport::ProgramFolder dir;
    dir.Write("Cravelo.ini", "[System]\r\nk=old\r\n");
    TIniFile ini(dir.File("Cravelo.ini"));
    {
        // The disk takes part of the file: the write is cut short.
        testsupport::FileSizeLimit full(8);
        try {
            // The new content is longer than 8 bytes, so the write is cut short.
            ini.WriteString("System", "k", "new value");
            ADD_FAILURE() << "written";
        } catch (const platform::EIniFileException& e) {
            EXPECT_EQ(e.Detail(), QString::fromLocal8Bit(std::strerror(EFBIG)));
        }
    }
    // The old bytes survive the failed write.
    EXPECT_EQ(dir.Read("Cravelo.ini"), "[System]\r\nk=old\r\n");
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files).size(), 1);  // no temporary file left
}

} // namespace
