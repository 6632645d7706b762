// Loading packs, choosing a language and the resource strings they answer,
// over packs made in memory.
#include "common/LcPackWriter.h"
#include "common/LcUnit.h"
#include "platform/system/ResourceStrings.h"
#include "tests/support/TempDir.h"

#include <QMessageBox>
#include <QPushButton>
#include <QFile>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

using namespace lc;


namespace {

// The bytes of a C string without its closing NUL. This lets a test write a signature such as
// "LCHEADEX" byte for byte.
std::vector<std::uint8_t> Ascii(const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s)); }

// a is taken by value, so the caller's vector stays unchanged and the result is a followed by b.
std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Collects every language identifier the loader hands to the callback, in order, so a case can
// compare the listing with what it expects.
struct Listing {
    std::vector<std::int32_t> seen;
    int stopAfter = -1; // answer 0 on this call (1-based); -1: never
};

// Has the shape of the loader's callback. It returns 0 on the stopAfter-th call, which asks the
// loader to stop listing, and 1 otherwise. Example: with stopAfter 2, the second call sees size 2
// and answers 0, so seen holds two identifiers.
std::int32_t Record(std::int32_t lcid, void* context) {
    auto* l = static_cast<Listing*>(context);
    l->seen.push_back(lcid);
    return static_cast<int>(l->seen.size()) == l->stopAfter ? 0 : 1;
}

// Each test writes its files into a temporary program folder. TearDown releases the active pack,
// so no pack is left over for the next test.
class LanguagePack : public testing::Test {
protected:
    void TearDown() override { ReleaseLanguagePack(); }
    // Writes the bytes under the given name in the test folder and returns that file's full path
    // for the loader.
    QString Write(const std::vector<std::uint8_t>& bytes, const QString& name = QStringLiteral("pack.lcf")) {
        dir.Write(name, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        return dir.File(name);
    }
    QString WritePack(const PackContents& contents) { return Write(BuildPack(contents)); }
    QString WriteModule(const std::vector<PeResource>& resources) { return Write(WriteResourceModule(resources)); }
    testsupport::ProgramFolder dir;
};

// A pack listing 1046, 1033 and 1034 at positions 0, 1 and 2. The cases show the string index is
// the position plus bit 0 of flags: with flags 1, 1033 gets string index 2; with 0 or 6 it gets 1.
PackContents ThreeLanguages(std::int32_t flags) {
    PackContents contents;
    contents.lcids = {1046, 1033, 1034};
    contents.flags = flags;
    return contents;
}

// One row of the opening table: the module, the language asked for, the call at which the listing
// stops, the expected result (1 chosen, 0 valid but absent, -1 no usable pack), the identifiers
// the callback must see, and the pack's fields.
struct OpenCase {
    const char* name;
    std::function<std::vector<PeResource>()> module;
    std::int32_t lcid;
    int stopAfter;
    std::int32_t result;
    std::vector<std::int32_t> listed;
    // expected when the result is 1
    std::int32_t position, stringIndex, codePage;
};

TEST_F(LanguagePack, OpeningListsTheLanguagesAndChoosesOne) {
    const auto three = [](std::int32_t flags) {
        return [flags] { return PackResources(ThreeLanguages(flags)); };
    };
    // Stopping the listing does not stop the search: 1034 is still found after only 1046 was
    // listed. Language 0 succeeds with position, string index and code page all 0. A duplicate
    // resolves to its first position. The first variant takes its code page from the language
    // (9999 has none, so 0). The second variant takes it from its own table.
    const std::vector<OpenCase> cases = {
        {"flag bit 0 set", three(1), 1033, -1, 1, {1046, 1033, 1034}, 1, 2, 1252},
        {"flag bit 0 clear", three(0), 1033, -1, 1, {1046, 1033, 1034}, 1, 1, 1252},
        {"other flag bits play no part", three(6), 1034, -1, 1, {1046, 1033, 1034}, 2, 2, 1252},
        {"listing stopped at once", three(0), 1034, 1, 1, {1046}, 2, 2, 1252},
        {"absent language", three(0), 1049, -1, 0, {1046, 1033, 1034}, 0, 0, 0},
        {"absent language, listing stopped", three(0), 1049, 2, 0, {1046, 1033}, 0, 0, 0},
        {"language 0 is the cached choice", three(1), 0, -1, 1, {1046, 1033, 1034}, 0, 0, 0},
        {"a language listed twice: the first",
         [] { return std::vector<PeResource>{{"LCHEADER", HeaderData(0, {1033, 1046, 1046})}}; }, 1046, -1, 1,
         {1033, 1046, 1046}, 1, 1, 1252},
        {"header of 16 bytes, no languages",
         [] { return std::vector<PeResource>{{"LCHEADER", HeaderData(0, {})}}; }, 1046, -1, 0, {}, 0, 0, 0},
        {"no languages, language 0",
         [] { return std::vector<PeResource>{{"LCHEADER", HeaderData(0, {})}}; }, 0, -1, 1, {}, 0, 0, 0},
        {"negative count lists nothing",
         [] {
             // The four bytes after the signature hold the language count. All ones make it
             // negative, which lists nothing and still gives 0 rather than -1.
             auto h = HeaderData(0, {});
             h[12] = h[13] = h[14] = h[15] = 0xFF;
             return std::vector<PeResource>{{"LCHEADER", h}};
         },
         1046, -1, 0, {}, 0, 0, 0},
        {"header of 15 bytes",
         [] {
             // A header one byte short of 16 bytes makes the file no pack at all: -1.
             auto h = HeaderData(0, {});
             h.pop_back();
             return std::vector<PeResource>{{"LCHEADER", h}};
         },
         1046, -1, -1, {}, 0, 0, 0},
        {"second variant: code pages from its table",
         [] { return std::vector<PeResource>{{"LCHEADE2", HeaderData(0, {1046, 1049}, {1250, 1253})}}; }, 1049, -1, 1,
         {1046, 1049}, 1, 1, 1253},
        {"second variant with its own name as signature",
         [] { return std::vector<PeResource>{{"LCHEADE2", Concat(Ascii("LCHEADE2"), std::vector<std::uint8_t>(8, 0))}}; },
         0, -1, -1, {}, 0, 0, 0},
        {"both variants: the first, code pages from the table of languages",
         [] {
             // With both variants the first is used. Its code page for 1049 comes from the
             // language (1251), not from the 1250 in the second variant's table.
             return std::vector<PeResource>{{"LCHEADER", HeaderData(0, {1046, 1049})},
                                            {"LCHEADE2", HeaderData(0, {1046, 1049}, {1250, 1250})}};
         },
         1049, -1, 1, {1046, 1049}, 1, 1, 1251},
        {"unknown language in the first variant: code page 0",
         [] { return std::vector<PeResource>{{"LCHEADER", HeaderData(0, {9999})}}; }, 9999, -1, 1, {9999}, 0, 0, 0},
        {"wrong signature",
         [] { return std::vector<PeResource>{{"LCHEADER", Concat(Ascii("LCHEADEX"), std::vector<std::uint8_t>(8, 0))}}; },
         0, -1, -1, {}, 0, 0, 0},
        {"no header", [] { return std::vector<PeResource>{{"65000", StringData({QStringLiteral("x")})}}; }, 0, -1, -1, {},
         0, 0, 0},
        {"header of another resource type",
         [] { return std::vector<PeResource>{{"LCHEADER", HeaderData(0, {1046}), 6}}; }, 1046, -1, -1, {}, 0, 0, 0},
        {"language table past the header's end",
         [] {
             // The two-entry language table is cut by one byte, which gives -1 with nothing
             // listed.
             auto h = HeaderData(0, {1046, 1033});
             h.resize(h.size() - 1);
             return std::vector<PeResource>{{"LCHEADER", h}};
         },
         1046, -1, -1, {}, 0, 0, 0},
        {"code-page table past the header's end",
         [] { return std::vector<PeResource>{{"LCHEADE2", HeaderData(0, {1046, 1033}, {1252})}}; }, 1046, -1, -1, {}, 0,
         0, 0},
    };
    // Cases do not share a pack. Each starts over from a valid pack and its own module written
    // under the same name.
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Another pack is active before each call: it goes in any case.
        ASSERT_EQ(LoadLanguagePack(WritePack(ThreeLanguages(0)), 1046), 1);
        Listing listing;
        listing.stopAfter = c.stopAfter;
        const QString file = WriteModule(c.module());
        EXPECT_EQ(LoadLanguagePack(file, c.lcid, Record, &listing), c.result);
        EXPECT_EQ(listing.seen, c.listed);
        const auto pack = ActivePack();
        // A pack stays active only when the result is 1. On 0 or -1 none is active, even though
        // one was active before the call.
        ASSERT_EQ(pack != nullptr, c.result == 1);
        if (!pack) continue;
        EXPECT_EQ(pack->FLcid, c.lcid);
        EXPECT_EQ(pack->FPosition, c.position);
        EXPECT_EQ(pack->FStringIndex, c.stringIndex);
        EXPECT_EQ(pack->FCodePage, c.codePage);
    }
}

TEST_F(LanguagePack, AFirstHeaderThatCannotBeLoadedMakesThePackUnusable) {
    // Both variants; the first one's data entry claims more than the file holds.
    std::vector<std::uint8_t> module = WriteResourceModule(
        {{"LCHEADER", HeaderData(0, {1046})}, {"LCHEADE2", HeaderData(0, {1046, 1033}, {1252, 1252})}});
    // The size of the first header's data. The second header's data is longer, so the scan below
    // can match only the first one's entry.
    const std::uint32_t size = static_cast<std::uint32_t>(HeaderData(0, {1046}).size());
    int patched = 0;
    for (std::size_t i = 0; i + 16 <= module.size(); i += 4) {
        // A data entry: RVA, size, code page, reserved; only the first header's has this size.
        if (ReadU32(module, static_cast<std::int64_t>(i + 4)) == size && ReadU32(module, static_cast<std::int64_t>(i)) >= 0x1000 &&
            ReadU32(module, static_cast<std::int64_t>(i + 12)) == 0u) {
            // Byte i + 7 is the top byte of the little-endian size field at offset 4. This makes
            // the claimed size far larger than the file.
            module[i + 7] = 0x7F;
            ++patched;
        }
    }
    // Exactly one match shows that no other bytes of the module were changed.
    ASSERT_EQ(patched, 1);
    Listing listing;
    // Even though the second variant is intact, the loader does not fall back to it. The whole
    // file counts as no pack, and nothing is listed.
    EXPECT_EQ(LoadLanguagePack(Write(module), 1046, Record, &listing), -1);
    EXPECT_TRUE(listing.seen.empty());
    EXPECT_EQ(ActivePack(), nullptr);
}

TEST_F(LanguagePack, AHostileLanguageCountIsListedOnlyUpToABound) {
    PackContents contents;
    for (std::int32_t i = 0; i < 16000; ++i) contents.lcids.push_back(100000 + i);
    contents.lcids.push_back(1046);
    Listing listing;
    // 1046 is found although it stands after 16000 other identifiers. Only the listing is bounded.
    EXPECT_EQ(LoadLanguagePack(WritePack(contents), 1046, Record, &listing), 1);
    // The callback saw exactly the first thousand, 100000 to 100999.
    ASSERT_EQ(listing.seen.size(), 1000u);
    EXPECT_EQ(listing.seen.back(), 100999);
}

TEST_F(LanguagePack, FilesThatAreNoPackGiveMinusOneWithoutListing) {
    std::vector<std::uint8_t> truncated = BuildPack(ThreeLanguages(0));
    truncated.resize(0x220); // the directory is cut
    std::vector<std::uint8_t> badDirectory = BuildPack(ThreeLanguages(0));
    badDirectory[0x200 + 14] = 0xFF; // root directory claims 255 entries
    badDirectory[0x200 + 15] = 0xFF;
    // A missing file, an empty one, plain text, a cut directory, an oversized directory and a
    // folder.
    const std::vector<std::pair<const char*, QString>> files = {
        {"missing", dir.File("none.lcf")},
        {"empty", Write({}, "empty.lcf")},
        {"text", Write(Ascii("LCHEADER this is not a module"), "text.lcf")},
        {"truncated", Write(truncated, "truncated.lcf")},
        {"bad directory", Write(badDirectory, "dir.lcf")},
        {"folder", dir.Path()},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        Listing listing;
        // Each one gives -1 before any language is listed, and leaves no pack active.
        EXPECT_EQ(LoadLanguagePack(file, 1046, Record, &listing), -1);
        EXPECT_TRUE(listing.seen.empty());
        EXPECT_EQ(ActivePack(), nullptr);
    }
}

TEST_F(LanguagePack, AnErrorInTheListingLeavesThePackActiveWithoutALanguage) {
    const QString file = WritePack(ThreeLanguages(0));
    // The callback's exception passes out of LoadLanguagePack unchanged.
    const auto raise = [](std::int32_t, void*) -> std::int32_t { throw std::runtime_error("listing failed"); };
    EXPECT_THROW(LoadLanguagePack(file, 1033, raise, nullptr), std::runtime_error);
    // The pack was already taken when the listing failed. It stays active with language 0, and
    // strings then come back in their own text.
    ASSERT_NE(ActivePack(), nullptr);
    EXPECT_EQ(ActivePack()->FLcid, 0);
    EXPECT_EQ(platform::ResString(platform::SUnknownLanguage), "<unknown>");
    // A later failed load clears even this half-loaded pack.
    EXPECT_EQ(LoadLanguagePack(dir.File("none.lcf"), 1033), -1);
    EXPECT_EQ(ActivePack(), nullptr);
}

// ---- resource strings ------------------------------------------------------

struct StringCase {
    const char* name;
    std::int32_t flags;
    std::vector<std::uint8_t> resource; // named "65001"; empty: none
    QString expected;
};

TEST_F(LanguagePack, ResourceStringsComeFromTheCurrentLanguageOrTheOwnText) {
    const QString own = platform::DefaultResString(platform::SListIndexError);
    // An empty text makes an entry of length 0, and nullopt makes no entry at all. The tests show
    // these give different results.
    const auto entries = [](std::initializer_list<std::optional<QString>> e) { return StringData(Texts(e)); };
    auto outside = entries({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    outside[8 * 2] = 0xF0; // entry 2's offset far outside
    auto tooLong = entries({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    tooLong[8 * 2 + 4] = 0x7F; // entry 2's length runs past the end
    auto odd = entries({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("cd")});
    odd[8 * 2 + 4] = 3; // an odd length drops its last byte
    // With 1033 at position 1, the entry read is 1 without the flag and 2 with it. A missing
    // entry, too few entries, or an entry outside or past the data gives the own text. An empty
    // entry gives an empty string. A 3-byte length keeps one UTF-16 unit, "c".
    const std::vector<StringCase> cases = {
        {"flag bit 0: entry 2", 1, entries({QStringLiteral("lead"), QStringLiteral("pt"), QStringLiteral("en")}), "en"},
        {"no flag: entry 1", 0, entries({QStringLiteral("pt"), QStringLiteral("en")}), "en"},
        {"empty translation", 0, entries({QStringLiteral("pt"), QString()}), ""},
        {"no translation", 0, entries({QStringLiteral("pt"), std::nullopt}), own},
        {"no resource", 0, {}, own},
        {"too few entries", 1, entries({QStringLiteral("lead"), QStringLiteral("pt")}), own},
        {"entry outside", 1, outside, own},
        {"text past the end", 1, tooLong, own},
        {"odd length", 1, odd, "c"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The strings for SListIndexError are read from resource "65001" of the pack.
        std::vector<PeResource> module = {{"LCHEADER", HeaderData(c.flags, {1046, 1033})}};
        if (!c.resource.empty()) module.push_back({"65001", c.resource});
        ASSERT_EQ(LoadLanguagePack(WriteModule(module), 1033), 1);
        EXPECT_EQ(platform::ResString(platform::SListIndexError), c.expected);
    }
    // Without an active pack the built-in texts are back.
    EXPECT_EQ(LoadLanguagePack(WriteModule({{"LCHEADER", HeaderData(0, {1046})}}), 1033), 0);
    EXPECT_EQ(platform::ResString(platform::SListIndexError), own);
    EXPECT_EQ(LoadLanguagePack(dir.File("none.lcf"), 1033), -1);
    EXPECT_EQ(platform::ResString(platform::SListIndexError), own);
}

// The buttons Qt draws itself speak the pack's language too.
TEST_F(LanguagePack, QtsOwnButtonsFollowTheLoadedLanguage) {
    // A header alone, with no strings, is enough to switch the texts of Qt's standard buttons.
    const QString file = WriteModule({{"LCHEADER", HeaderData(0, {1046, 3082, 1033})}});
    const auto buttons = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                           box.button(QMessageBox::Cancel)->text()};
    };
    // Going back to 1046 after 1033 shows that each load replaces the previous button texts.
    const struct {
        std::int32_t lcid;
        QStringList expected;
    } cases[] = {
        {1046, {QStringLiteral("&Sim"), QStringLiteral("&Não"), QStringLiteral("Cancelar")}},
        {3082, {QStringLiteral("&Sí"), QStringLiteral("&No"), QStringLiteral("Cancelar")}},
        {1033, {QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("Cancel")}},
        {1046, {QStringLiteral("&Sim"), QStringLiteral("&Não"), QStringLiteral("Cancelar")}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(LoadLanguagePack(file, c.lcid), 1) << c.lcid;
        EXPECT_EQ(buttons(), c.expected) << c.lcid;
    }
    // No language loaded: Qt's own texts.
    EXPECT_EQ(LoadLanguagePack(dir.File("none.lcf"), 1046), -1);
    // After a failed load, Qt shows its own English texts again.
    EXPECT_EQ(buttons().first(), QStringLiteral("&Yes"));
}

TEST_F(LanguagePack, OwnTextsGoThroughTheLanguagesCodePageAndAreCut) {
    PackContents contents;
    contents.lcids = {1046, 1049};
    // The code page of each language follows its position: 1252 for 1046, 1251 for 1049.
    contents.codePages = {1252, 1251};
    contents.strings = {{65001, {QStringLiteral("Ação"), QStringLiteral("Ação")}}};
    ASSERT_EQ(LoadLanguagePack(WritePack(contents), 1049), 1);
    const auto pack = ActivePack();
    // Translations and own texts alike lose what Cyrillic lacks.
    EXPECT_EQ(pack->TranslateResString(65001, QString()), "A??o");
    EXPECT_EQ(pack->TranslateResString(1, QStringLiteral("Não há espaço; Россия")), "N?o h? espa?o; Россия");
    EXPECT_EQ(pack->TranslateResString(1, QString()), "");
    // An own text longer than 1023 characters is cut to 1023. One of exactly 1023 characters keeps
    // its full length.
    EXPECT_EQ(pack->TranslateResString(1, QString(2000, QLatin1Char('x'))).size(), 1023);
    EXPECT_EQ(pack->TranslateResString(1, QString(1023, QLatin1Char('x'))).size(), 1023);
    ASSERT_EQ(LoadLanguagePack(WritePack(contents), 1046), 1);
    // Under 1046 the Portuguese letters survive and each of the six Cyrillic letters becomes '?'.
    EXPECT_EQ(ActivePack()->TranslateResString(1, QStringLiteral("Não há espaço; Россия")), "Não há espaço; ??????");
}

// Two threads keep calling ResString while the main thread reloads the pack 300 times, cycling
// 1046, 1034 and the absent 4242, which leaves no pack and the own text. Every answer must be one
// of the three whole texts, never a broken or mixed one.
TEST_F(LanguagePack, LookupsOnOtherThreadsWhileThePackChanges) {
    PackContents a = ThreeLanguages(0);
    a.strings = {{65003, {QStringLiteral("<desconhecido>"), QStringLiteral("<unknown>"), QStringLiteral("<desconocido>")}}};
    const QString file = WritePack(a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back(QThread::create([&] {
            const QStringList allowed = {"<desconhecido>", "<unknown>", "<desconocido>"};
            while (!stop)
                if (!allowed.contains(platform::ResString(platform::SUnknownLanguage))) ++bad;
        }));
        threads.back()->start();
    }
    for (int i = 0; i < 300; ++i) LoadLanguagePack(file, i % 3 == 0 ? 1046 : i % 3 == 1 ? 1034 : 4242);
    stop = true;
    for (auto& t : threads) t->wait();
    EXPECT_EQ(bad, 0);
}

// ---- code pages and names --------------------------------------------------

TEST(CodePages, NarrowingKeepsWhatTheCodePageHas) {
    const QString letters = QStringLiteral("ÁéÍõ");
    struct Case {
        QString text;
        std::int32_t codePage;
        QByteArray utf8;
    };
    // WideToAnsi returns UTF-8 after passing the text through the code page. Characters the page
    // lacks become '?', and an emoji becomes a single '?'. Code pages 0, 65001 and the unknown
    // 4321 leave the text as it is.
    const std::vector<Case> cases = {
        {QString(), 1252, ""},
        {letters, 1252, letters.toUtf8()},
        {letters, 1251, "????"},
        {QStringLiteral("€ 5"), 1252, "€ 5"},
        {QStringLiteral("€ 5"), 1251, "€ 5"},
        {QStringLiteral("日本"), 932, "日本"},
        {QStringLiteral("日本"), 1252, "??"},
        {QStringLiteral("a😀b"), 1252, "a?b"},
        {QStringLiteral("ÁéÍõ日本"), 0, "ÁéÍõ日本"},
        {QStringLiteral("ÁéÍõ日本"), 65001, "ÁéÍõ日本"},
        {QStringLiteral("ÁéÍõ日本"), 4321, "ÁéÍõ日本"},
        // Code pages iconv knows only by their own names.
        {QStringLiteral("Ação€"), 20127, "A??o?"},
        {QStringLiteral("Ação€"), 28591, "Ação?"},
        {QStringLiteral("Ação€"), 28605, "Ação€"},
        {QStringLiteral("Ação Жж"), 28595, "A??o Жж"},
        {QStringLiteral("Жж ção"), 20866, "Жж ??o"},
        {QStringLiteral("Ação日"), 10000, "Ação?"},
        {QStringLiteral("Ação日本😀"), 54936, "Ação日本😀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.codePage));
        EXPECT_EQ(WideToAnsi(c.text, c.codePage), c.utf8);
    }
    // The result stays UTF-8, not the single-byte form, even where the code page holds every
    // character.
    EXPECT_EQ(WideToAnsi(letters, 1252).size(), 8); // four letters, two bytes each in UTF-8
}

// An unknown identifier gives the name "<unknown>" and code page 0, and so does identifier 0.
TEST(CodePages, NamesAndCodePagesOfLanguageIdentifiers) {
    EXPECT_EQ(LanguageName(1046), "Portuguese (Brazil)");
    EXPECT_EQ(LanguageName(1033), "English (United States)");
    EXPECT_EQ(LanguageName(1034), "Spanish (Spain)");
    EXPECT_EQ(LanguageName(4242), "<unknown>");
    EXPECT_EQ(LocaleCodePage(1046), 1252);
    EXPECT_EQ(LocaleCodePage(1049), 1251);
    EXPECT_EQ(LocaleCodePage(1041), 932);
    EXPECT_EQ(LocaleCodePage(4242), 0);
    EXPECT_EQ(LocaleCodePage(0), 0);
}

} // namespace
