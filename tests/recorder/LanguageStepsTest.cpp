// The recording station's language at start-up, with the shipped packs.
#include "common/LcPackWriter.h"
#include "common/LcUnit.h"
#include "platform/system/ResourceStrings.h"
#include "platform/ui/Application.h"
#include "recorder/U_Principal.h"
#include "tests/support/TempDir.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QMetaProperty>
#include "platform/system/Classes.h"

#include <gtest/gtest.h>
#include <memory>


namespace {

// Folder of the built binaries, where the shipped .lcf packs lie; the trailing slash lets a
// program name be appended directly, as in "Cravelo" + ".lcf".
const QString kShipped = QStringLiteral(CRAVELO_BIN_DIR "/");

// Each test runs in its own program folder, and message boxes are answered and recorded so a test
// can check what would have been shown.
class LanguageSteps : public testing::Test {
public:
    void SetUp() override { platform::Application()->ResetForTesting(); }
    // Application state is reset on both sides of a test, and the active pack is released, so no
    // test sees the language another one loaded.
    void TearDown() override {
        platform::Application()->ResetForTesting();
        ReleaseLanguagePack();
    }
    void ShipPack() { ASSERT_TRUE(dir.ShipLanguagePack()); }
    // Replaces the whole Cravelo.ini with a [System] section holding only the given lines, written
    // with CRLF line ends.
    void Settings(const QByteArray& system) { dir.Write("Cravelo.ini", "[System]\r\n" + system); }
    // Counts the records in Erros.log by their header line, which appears once per record.
    int LogRecords() const { return static_cast<int>(dir.Read("Erros.log").count("Data/Hora............: ")); }
    // The combo's item strings in order, which are the language names as the window listed them
    // from the pack.
    QStringList Listed(TfrmPrincipal& frm) const {
        QStringList names;
        auto* items = frm.CBIdiomas->Properties()->Items();
        for (int i = 0; i < items->Count(); ++i) names << items->Strings(i);
        return names;
    }
    testsupport::ProgramFolder dir;
    testsupport::MessageBoxAnswerer boxes;
};

// The listing order of the shipped pack: position 0 is taken on a first start, and position 2
// carries the object 1034.
const QStringList kNames = {"Portuguese (Brazil)", "English (United States)", "Spanish (Spain)"};

TEST_F(LanguageSteps, FirstStartListsThePackAndTakesPortuguese) {
    ShipPack();
    auto frm = std::make_unique<TfrmPrincipal>();
    EXPECT_EQ(Listed(*frm), kNames);
    EXPECT_EQ(frm->CBIdiomas->Properties()->Items()->Objects(2), 1034);
    EXPECT_EQ(frm->CBIdiomas->ItemIndex(), 0);
    EXPECT_EQ(frm->FIdioma, 0);
    ASSERT_NE(ActivePack(), nullptr);
    EXPECT_EQ(ActivePack()->FLcid, 1046);
    EXPECT_EQ(frm->BSair->Hint(), "Sair");
    // Destroying the window is what writes the settings, so the stored iIdioma=0 is looked for
    // only after the reset.
    frm.reset();
    EXPECT_TRUE(dir.Read("Cravelo.ini").contains("iIdioma=0\r\n"));
    EXPECT_EQ(LogRecords(), 0);
}

// One stored language line, with the pack LCID and texts the window must then show in that
// language.
struct Shown {
    QByteArray stored;
    std::int32_t lcid;
    QString exitHint, stopMessage, unknown;
};

TEST_F(LanguageSteps, AListOfManyLanguagesIsFilledWithoutRebuildingIt) {
    // A hostile pack's listing is bounded by the reader; the list itself
    // must take entries one by one without being rebuilt each time.
    auto frm = std::make_unique<TfrmPrincipal>();
    auto* items = frm->CBIdiomas->Properties()->Items();
    // A rebuild empties the shown list and fills it again (minutes for this many).
    QAbstractItemModel* shown = frm->CBIdiomas->model();
    // A model reset and a row removal both count, since either one is part of emptying and
    // refilling the list.
    int emptied = 0;
    qint64 inserted = 0;
    QObject::connect(shown, &QAbstractItemModel::modelReset, [&] { ++emptied; });
    QObject::connect(shown, &QAbstractItemModel::rowsRemoved, [&] { ++emptied; });
    // Sums the size of each inserted range, so one batch or 20000 single inserts both give 20000;
    // emptied staying 0 is what shows there was no rebuild.
    QObject::connect(shown, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    const int before = frm->CBIdiomas->count();
    for (int i = 0; i < 20000; ++i) items->AddObject(QString::number(i), i);
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(inserted, 20000);
    EXPECT_EQ(frm->CBIdiomas->count(), before + 20000);
    EXPECT_EQ(frm->CBIdiomas->count(), items->Count());
    EXPECT_EQ(frm->CBIdiomas->itemText(items->Count() - 1), "19999");
    // The Qt combo's current index must still agree with the wrapper's ItemIndex after the
    // additions.
    EXPECT_EQ(frm->CBIdiomas->currentIndex(), frm->CBIdiomas->ItemIndex());
}

TEST_F(LanguageSteps, TheWindowShowsTheChosenLanguagesTexts) {
    const std::vector<Shown> cases = {
        {"iIdioma=1\r\n", 1033, "Exit", "The recording must be stopped before the system is closed", "<unknown>"},
        {"iIdioma=2\r\n", 1034, "Salir", "Es necesario detener la grabación para cerrar el sistema", "<desconocido>"},
        {"iIdioma=0\r\n", 1046, "Sair", "É necessário parar a gravação para finalizar o sistema", "<desconhecido>"},
    };
    ShipPack();
    for (const Shown& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        Settings(c.stored);
        // A new window for each case, built after the settings are written, so it reads that
        // case's stored language.
        TfrmPrincipal frm;
        frm.show();
        EXPECT_EQ(ActivePack()->FLcid, c.lcid);
        EXPECT_EQ(frm.BSair->Hint(), c.exitHint);
        EXPECT_EQ(frm.lblNecessarioPararGravacaoFinalizarSistema->Caption(), c.stopMessage);
        // Resource strings also follow the loaded pack, and not only the form's texts.
        EXPECT_EQ(platform::ResString(platform::SUnknownLanguage), c.unknown);
        // The box that refuses the close shows the label's language.
        frm.Road()->BeginStart();  // a recording is under way
        // close() returns false when the window refuses to close.
        EXPECT_FALSE(frm.close());
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes().back().text, c.stopMessage);
        // Ends the recording before the window is destroyed at the end of the iteration.
        frm.Road()->Stop();
    }
    EXPECT_EQ(LogRecords(), 0);
}

// A way to prepare the folder so that no language can be taken, with the list, stored position and
// logged message that must follow.
struct NoLanguage {
    const char* name;
    std::function<void(LanguageSteps&)> prepare;
    QStringList listed;
    int idioma;
    QString message;
};

TEST_F(LanguageSteps, WithoutALanguageOneRecordAndTheLayoutsTexts) {
    // A pack listing only 1033 with a single form text, so Portuguese is absent from it.
    const auto only1033 = [](LanguageSteps& t) {
        lc::PackContents contents;
        contents.lcids = {1033};
        contents.classes = {{"TFRMPRINCIPAL", {{"BSair-Hint", {QStringLiteral("Exit")}}}}};
        const auto bytes = lc::BuildPack(contents);
        t.dir.Write("Cravelo.lcf", QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    };
    // The logged message is in Portuguese only in the case where the full pack was shipped, and in
    // English otherwise; FIdioma keeps a stored 5 and is -1 elsewhere.
    const std::vector<NoLanguage> cases = {
        {"no pack file", [](LanguageSteps&) {}, {}, -1, "List index out of bounds (-1)"},
        {"no pack file, settings without a language",
         [](LanguageSteps& t) { t.Settings("iSomAtivo=1\r\n"); }, {}, -1, "List index out of bounds (-1)"},
        {"a stored position past the list",
         [](LanguageSteps& t) {
             t.ShipPack();
             t.Settings("iIdioma=5\r\n");
         },
         kNames, 5, "Índice da lista fora dos limites (-1)"},
        {"no Portuguese and nothing stored", only1033, {"English (United States)"}, -1, "List index out of bounds (-1)"},
        {"an unusable pack file", [](LanguageSteps& t) { t.dir.Write("Cravelo.lcf", "MZ"); }, {}, -1,
         "List index out of bounds (-1)"},
    };
    for (const NoLanguage& c : cases) {
        SCOPED_TRACE(c.name);
        // The three files are cleared so each case starts from a bare folder, whatever the last
        // case left behind.
        QFile::remove(dir.File("Cravelo.lcf"));
        QFile::remove(dir.File("Cravelo.ini"));
        QFile::remove(dir.File("Erros.log"));
        c.prepare(*this);
        // The iIdioma line up to, but not including, its '\n', or empty if there is none:
        // "iIdioma=5\r\n" gives "iIdioma=5\r".
        auto storedLanguage = [this] {
            const QByteArray ini = dir.Read("Cravelo.ini");
            const qsizetype at = ini.indexOf("iIdioma=");
            return at < 0 ? QByteArray() : ini.mid(at, ini.indexOf('\n', at) - at);
        };
        // Checked before the window exists, because constructing it writes the defaults when the
        // file is absent.
        const bool fresh = !QFile::exists(dir.File("Cravelo.ini"));
        auto frm = std::make_unique<TfrmPrincipal>();
        // Made with its defaults at start, or as it was: no language was taken, so none is written.
        const QByteArray languageBefore = fresh ? QByteArray("iIdioma=-1\r") : storedLanguage();
        EXPECT_EQ(Listed(*frm), c.listed);
        // No item is selected in any case, even when the pack's names are listed.
        EXPECT_EQ(frm->CBIdiomas->ItemIndex(), -1);
        EXPECT_EQ(frm->FIdioma, c.idioma);
        // The hint keeps the layout's own "Sair", since no language was applied to the form.
        EXPECT_EQ(frm->BSair->Hint(), "Sair");
        EXPECT_EQ(LogRecords(), 1);
        const QByteArray log = dir.Read("Erros.log");
        EXPECT_TRUE(log.contains("EStringListError")) << log.toStdString();
        EXPECT_TRUE(log.contains(c.message.toUtf8())) << log.toStdString();
        frm.reset();
        // Destroying the window adds no second record and leaves the stored language line as it
        // was.
        EXPECT_EQ(LogRecords(), 1);
        EXPECT_EQ(storedLanguage(), languageBefore);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Callback for LoadLanguagePack: it appends each listed LCID to the vector passed as context, in
// listing order, and returns 1 for each.
std::int32_t Collect(std::int32_t lcid, void* context) {
    static_cast<std::vector<std::int32_t>*>(context)->push_back(lcid);
    return 1;
}

// The record paths of every text an object shows or holds: its own text
// properties (not Qt's), the lines of its string lists, and those of the
// objects its properties hold.
void CollectTexts(const QObject* o, const QByteArray& prefix, QList<QByteArray>& texts) {
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        // Judged by the class that declares the property, so a subclass's own properties count
        // while those inherited from Qt classes are skipped.
        if (QByteArray(p.enclosingMetaObject()->className()).startsWith('Q')) continue;
        const QByteArray path = prefix + p.name();
        // An address is no text of a language.
        if (path.endsWith("Url")) continue;
        const QVariant v = p.read(o);
        if (p.metaType().id() == QMetaType::QString) {
            // "-" makes a menu item a separator line.
            if (!v.toString().isEmpty() && v.toString() != QLatin1String("-")) texts << path;
        } else if (p.metaType().flags() & QMetaType::PointerToQObject) {
            const QObject* held = *static_cast<QObject* const*>(v.constData());
            if (const auto* list = qobject_cast<const platform::TStrings*>(held)) {
                for (int line = 0; line < list->Count(); ++line)
                    if (!list->Strings(line).isEmpty()) texts << path + ".Strings(" + QByteArray::number(line) + ')';
            } else if (held) {
                CollectTexts(held, path + '.', texts);
            }
        }
    }
}

TEST_F(LanguageSteps, ShippedPacksListTheSameLanguagesAndTranslateEverything) {
    // Every text the main window's layout shows or holds for a message. No
    // pack lies in this folder, so the language list stays empty.
    TfrmPrincipal frm;
    QList<QByteArray> texts;
    // The components; the objects they hold are reached through them.
    QList<QWidget*> components = frm.findChildren<QWidget*>();
    components.prepend(&frm);
    for (const QWidget* c : components)
        if (!c->objectName().isEmpty()) CollectTexts(c, c->objectName().toUtf8() + '-', texts);
    // One path of each kind the walk must reach: a property of a held object, a string-list line,
    // and a plain text property.
    for (const char* expected : {"BarraProgressoEspaco-Properties.Text", "Scroll-Lines.Strings(2)", "BSair-Hint"})
        EXPECT_TRUE(texts.contains(expected)) << expected;
    ASSERT_GE(texts.size(), 7);

    for (const char* program : {"Cravelo", "CraveloPlayer"}) {
        SCOPED_TRACE(program);
        std::vector<std::int32_t> listed;
        // Position 0 is the pack's first language, position 2 its third; the listing is compared
        // in the order Collect saw it.
        ASSERT_EQ(LoadLanguagePack(kShipped + program + ".lcf", 1046, Collect, &listed), 1);
        EXPECT_EQ(listed, (std::vector<std::int32_t>{1046, 1033, 1034}));
        for (std::int32_t position = 0; position < 3; ++position) {
            for (int id : platform::ResStringIds()) {
                const auto res = ActivePack()->FModule->FindRcData(std::to_string(id));
                ASSERT_TRUE(res) << id;
                // For each resource string, an i32 is read at 8 * position + 4 (byte 20 for
                // position 2), and it must not be negative.
                EXPECT_GE(*lc::ReadI32(*res, 8 * position + 4), 0) << id << " in language " << position;
            }
            // Only the station's pack is checked against the form's texts; the player's pack is
            // checked for resource strings only.
            if (QByteArray(program) != "Cravelo") continue;
            std::vector<lc::TProp> records;
            ASSERT_TRUE(ActivePack()->LoadClassRecords("TFRMPRINCIPAL", position, records));
            for (const QByteArray& path : texts) {
                // A text counts as translated when a present record's component name, '-' and
                // property path together equal its collected path.
                const bool found = std::any_of(records.begin(), records.end(), [&](const lc::TProp& r) {
                    return r.FPresent && (r.FComponentName.toByteArray() + '-' + r.FPropPath.toByteArray()) == path;
                });
                EXPECT_TRUE(found) << path.toStdString() << " in language " << position;
            }
        }
    }
}

} // namespace
