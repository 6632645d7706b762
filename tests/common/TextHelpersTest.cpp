/*
 * Tests text helpers and the reading of version information. Covered are PadLeft, RemoveAccents,
 * VersionText, GetFileInfo over the test program's own version block and over files with no or
 * damaged information, and GetVersionString for whatever program path is set. The block declared
 * below is what this program carries. It names a company, a product name and an empty comment in
 * one block, and a file version only under a different block. The fixture records every message
 * box shown, so tests can check how many appeared and what they said.
 */
#include "common/U_Funcoes.h"
#include "platform/system/ProgramPath.h"
#include "platform/ui/Application.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

// This test program carries version information of its own: some keys of
// the program's block, and one key under a block it does not name.
__attribute__((section(CRAVELO_VERSION_SECTION), used)) static const char kTestVersionInfo[] =
    "\\VarFileInfo\\Translation\0" "041604E4\0"
    "\\StringFileInfo\\041604E4\\CompanyName\0" "Empresa de Teste\0"
    "\\StringFileInfo\\041604E4\\ProductName\0" "Produto Ç\0"
    "\\StringFileInfo\\040904B0\\FileVersion\0" "9999.9.9.9\0"
    "\\StringFileInfo\\041604E4\\Comments\0" "\0";

namespace {

// Leading white space is dropped before padding, while trailing space is kept. A longer text is
// cut to its first width characters ("100" gives "10"). A width of zero or below gives an empty
// string.
TEST(PadLeft, Table) {
    const QChar z('0');
    struct {
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {"7", 2, "07"},   {"12", 2, "12"},   {"100", 2, "10"}, {"", 2, "00"},
        {"  5", 2, "05"}, {"\t\n5", 2, "05"}, {"5 ", 2, "5 "},  {"5  ", 2, "5 "},
        {"7", 0, ""},     {"7", -3, ""},     {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PadLeft(c.text, z, c.width), c.expected) << c.text.toStdString();
}

// Only Portuguese accented letters and the ordinal signs º and ª are mapped. Other accented
// letters and the degree sign stay.
TEST(RemoveAccents, PortugueseLettersAndOrdinalsOnly) {
    EXPECT_EQ(RemoveAccents("Descrição"), "Descricao");
    EXPECT_EQ(RemoveAccents("Verificar atualizações"), "Verificar atualizacoes");
    EXPECT_EQ(RemoveAccents("àâáãÃÁÂÀéêÊÉíÍõôóÕÓÔúüÚÜçÇºª"), "aaaaAAAAeeEEiIoooOOOuuUUcCoa");
    EXPECT_EQ(RemoveAccents("è ñ ö ì ò ù î û ä ë ï ÿ È Ñ 30°"), "è ñ ö ì ò ù î û ä ë ï ÿ È Ñ 30°");
    EXPECT_EQ(RemoveAccents("plain text 123"), "plain text 123");
}

class VersionInfo : public testing::Test {
protected:
    void SetUp() override { platform::Application()->SetTitle("Cravelo 2012"); }
    testsupport::ProgramFolder dir;
    testsupport::MessageBoxAnswerer boxes;
};

// Every field reads "kept", so any field GetFileInfo leaves alone shows up in the results.
FileInf Prefilled() {
    FileInf f;
    for (QString* s : {&f.CompanyName, &f.FileDescription, &f.FileVersion, &f.InternalName, &f.LegalCopyright,
                       &f.OriginalFilename, &f.ProductName, &f.ProductVersion, &f.Comments})
        *s = "kept";
    return f;
}

TEST_F(VersionInfo, TheProgramCarriesItsOwnVersion) {
    FileInf info;
    GetFileInfo(CRAVELO_PROGRAM, info);
    EXPECT_EQ(info.FileVersion, "2012.0.0.0");
    EXPECT_EQ(info.ProductName, "Cravelo");
    EXPECT_EQ(info.CompanyName, "Talvo Revoveru Sistemas");
    EXPECT_FALSE(info.LegalCopyright.isEmpty());

    // A successful read shows no message box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The version is the one built into the program that runs, whatever file has
// its name by now (an update put another there, or took it away): this test
// program's own block names no file version.
TEST_F(VersionInfo, TheVersionIsTheRunningProgramsOwn) {
    dir.Write("Cravelo", "not a program");
    for (const QString& path : {QString(CRAVELO_PROGRAM), dir.File("Cravelo"), dir.File("Cravelo (deleted)")}) {
        SCOPED_TRACE(path.toStdString());
        platform::SetProgramPath(path);
        // The running program's block names no file version in the block it reads, so the empty
        // version formats as ".00.00.", whatever lies at the path.
        EXPECT_EQ(GetVersionString(), ".00.00.");
    }
    // The block comes from the running program itself: the test company is present, and the
    // recorder's version is not.
    const QByteArray block = BuiltInVersionInfo();
    EXPECT_TRUE(block.contains("Empresa de Teste"));
    EXPECT_FALSE(block.contains("2012.0.0.0"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(VersionInfo, MissingKeysKeepTheirFields) {
    FileInf info = Prefilled();
    // Keys of the named block fill their fields, and the empty comment sets an empty string. The
    // file version stays, since it sits only under another block.
    GetFileInfo(QCoreApplication::applicationFilePath(), info);
    EXPECT_EQ(info.CompanyName, "Empresa de Teste");
    EXPECT_EQ(info.ProductName, "Produto Ç");
    EXPECT_EQ(info.Comments, "");
    EXPECT_EQ(info.FileVersion, "kept");  // only under another block
    EXPECT_EQ(info.FileDescription, "kept");
    EXPECT_EQ(info.ProductVersion, "kept");

    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(VersionInfo, MissingFileShowsTheFixedMessageOnce) {
    FileInf info = Prefilled();
    // Each path that is no file, including a folder, shows one box with the fixed text, the title
    // as caption and no flags, and changes no field.
    GetFileInfo(dir.File("nada.exe"), info);
    GetFileInfo(dir.Path(), info);  // a folder is no file
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Arquivo não encontrado");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Cravelo 2012");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0u);
    EXPECT_EQ(info.FileVersion, "kept");
    EXPECT_EQ(info.CompanyName, "kept");
}

TEST_F(VersionInfo, FilesWithoutOrWithBrokenVersionInformationChangeNothing) {
    QFile program(CRAVELO_PROGRAM);
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray image = program.readAll();
    dir.Write("texto.txt", "no version here");
    dir.Write("elf-only", "\x7f" "ELF");
    // Prefixes of the program of 16, 64 and 4096 bytes, half its size, and all but its last 64
    // bytes.
    for (qsizetype cut : {qsizetype(16), qsizetype(64), qsizetype(4096), image.size() / 2, image.size() - 64})
        dir.Write("cut" + QString::number(cut), image.left(cut));
    QByteArray wild = image;  // section table pointing past the end
    wild[0x28] = char(0xff);
    wild[0x2f] = char(0x7f);
    dir.Write("wild", wild);

    for (const QString& name : {QString("texto.txt"), QString("elf-only"), QString("cut16"), QString("cut64"),
                                QString("cut4096"), "cut" + QString::number(image.size() / 2),
                                "cut" + QString::number(image.size() - 64), QString("wild")}) {
        FileInf info = Prefilled();
        GetFileInfo(dir.File(name), info);
        // None of these files changes a field or shows a box.
        EXPECT_EQ(info.FileVersion, "kept") << name.toStdString();
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The second and third parts are padded to two digits, or cut to their first two. The first part
// and everything after the third stay as they are. Missing parts become "00", and an empty last
// part.
TEST(VersionText, Table) {
    EXPECT_EQ(VersionText("2012.0.0.0"), "2012.00.00.0");
    EXPECT_EQ(VersionText("2012.3.15.7"), "2012.03.15.7");
    EXPECT_EQ(VersionText("2012.10.1.0"), "2012.10.01.0");
    EXPECT_EQ(VersionText("2012.1.2.3.4"), "2012.01.02.3.4");
    EXPECT_EQ(VersionText("2012.123.4.5"), "2012.12.04.5");
    EXPECT_EQ(VersionText(""), ".00.00.");
    EXPECT_EQ(VersionText("2012"), "2012.00.00.");  // not of the form Y.B.C.D: no failure
}

} // namespace
