// Window translation over packs made in memory.
#include "common/LcPackWriter.h"
#include "common/LcUnit.h"
#include "platform/system/Classes.h"
#include "platform/system/Exceptions.h"
#include "platform/system/ResourceStrings.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace lc;


// Object reached through a control's Font property, so a path with a dot such as ctl-Font.Name has
// a string property to set; its starting name is what a case that must not reach it expects to
// still read.
class TTestFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
public:
    QString Name() const { return name_; }
    void SetName(const QString& n) { name_ = n; }

private:
    QString name_ = QStringLiteral("Tahoma");
};

// Item type of the control's collection; two are added, so the path index <1> reaches the second
// one and <2> is outside the collection.
class TTestColumn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    QString Caption() const { return caption_; }
    void SetCaption(const QString& c) { caption_ = c; }

private:
    QString caption_ = QStringLiteral("Coluna");
};

// A control with every kind of property a path can meet.
class TTestControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Fixed READ Fixed)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    Q_PROPERTY(TTestFont* Font READ Font)
    Q_PROPERTY(TTestFont* NoFont READ NoFont)
    Q_PROPERTY(platform::TStrings* Items READ Items)
    Q_PROPERTY(platform::TCollection* Columns READ Columns)
public:
    // Three list lines and two collection items: the cases use index 2 as the last line, 3 as one
    // past the end, and <2> or <5> as items that do not exist.
    explicit TTestControl(QWidget* parent) : QWidget(parent) {
        items_.Add(QStringLiteral("um"));
        items_.Add(QStringLiteral("dois"));
        items_.Add(QStringLiteral("três"));
        columns_.Add(new TTestColumn);
        columns_.Add(new TTestColumn);
    }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& c) {
        caption_ = c;
        // Counts every write, equal or not, so a test can tell whether a translation set a text
        // that was already shown.
        ++captionSets;
    }
    QString Fixed() const { return QStringLiteral("fixo"); }
    int Tag() const { return tag_; }
    void SetTag(int t) { tag_ = t; }
    TTestFont* Font() { return &font_; }
    // Always null, so a path through NoFont meets an object property holding no object and must
    // leave everything as it was.
    TTestFont* NoFont() { return nullptr; }
    platform::TStrings* Items() { return &items_; }
    platform::TCollection* Columns() { return &columns_; }
    int captionSets = 0;

private:
    QString caption_ = QStringLiteral("Gravar");
    int tag_ = 7;
    TTestFont font_;
    platform::TStrings items_;
    platform::TCollection columns_;
};

// The label is a direct child of the window, while ctl sits inside an unnamed panel, so
// translation must find components by name below the top level too.
class TfrmTeste : public platform::TForm {
    Q_OBJECT
public:
    TfrmTeste() {
        setObjectName(QStringLiteral("frmTeste"));
        SetCaption(QStringLiteral("Janela"));
        lblGravar = new platform::TLabel(this);
        lblGravar->setObjectName(QStringLiteral("lblGravar"));
        lblGravar->SetCaption(QStringLiteral("Gravar"));
        auto* panel = new QWidget(this); // components sit at any depth
        ctl = new TTestControl(panel);
        ctl->setObjectName(QStringLiteral("ctl"));
    }
    platform::TLabel* lblGravar;
    TTestControl* ctl;
};

namespace {

class TranslateForm_ : public testing::Test {
protected:
    // Releases the loaded pack after each test, so the next test starts with no pack, which
    // WithoutAPackNothingHappens relies on.
    void TearDown() override { ReleaseLanguagePack(); }
    // A pack of 1046 and 1033 holding these classes, loaded with lcid.
    void Load(const std::vector<std::pair<QByteArray, std::vector<WindowRecord>>>& classes, std::int32_t lcid = 1033,
              std::vector<std::int32_t> codePages = {}) {
        // Languages are listed as 1046 then 1033, matching the order of the two texts in each
        // record, so the default lcid 1033 selects the second text.
        PackContents contents;
        contents.lcids = {1046, 1033};
        contents.codePages = std::move(codePages);
        contents.classes = classes;
        const auto bytes = BuildPack(contents);
        dir.Write("pack.lcf", QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        // An assertion in a void helper only leaves Load; a failed load then also shows up as
        // failures in the caller's later expectations.
        ASSERT_EQ(LoadLanguagePack(dir.File("pack.lcf"), lcid), 1);
    }
    // The first text belongs to 1046 and the second to 1033; nullopt means that language has no
    // text, while an empty QString is an empty translation that is still applied.
    static WindowRecord R(const char* path, std::optional<QString> pt, std::optional<QString> en) {
        return {path, {std::move(pt), std::move(en)}};
    }
    testsupport::ProgramFolder dir;
    TfrmTeste frm;
};

TEST_F(TranslateForm_, ClassesAreLookedUpFromTheRootToTheWindowsOwn) {
    // The chain runs from the root class to the window's own class, all upper-cased; a class
    // outside that chain gives an empty list.
    EXPECT_EQ(TranslationClassNames(frm.metaObject()),
              (QList<QByteArray>{"TCOMPONENT", "TCONTROL", "TWINCONTROL", "TSCROLLINGWINCONTROL", "TCUSTOMFORM", "TFORM",
                                 "TFRMTESTE"}));
    EXPECT_EQ(TranslationClassNames(&QWidget::staticMetaObject), QList<QByteArray>{});
}

TEST_F(TranslateForm_, WithoutAPackNothingHappens) {
    EXPECT_FALSE(TranslateForm(&frm));
    EXPECT_EQ(frm.Caption(), "Janela");
    EXPECT_EQ(frm.ctl->captionSets, 0);
}

struct Precedence {
    const char* name;
    std::vector<std::pair<QByteArray, std::vector<WindowRecord>>> classes;
    bool result;
    QString caption;
};

TEST_F(TranslateForm_, OrderAndPrecedenceOfRecords) {
    const auto rec = [](const char* text) { return R("lblGravar-Caption", std::nullopt, QString::fromUtf8(text)); };
    const std::vector<Precedence> cases = {
        {"no resource of the own class", {{"TFORM", {rec("form")}}}, false, "Gravar"},
        {"own class without records", {{"TFORM", {rec("form")}}, {"TFRMTESTE", {}}}, true, "form"},
        {"own class over its ancestors",
         {{"TCOMPONENT", {rec("component")}}, {"TFORM", {rec("form")}}, {"TFRMTESTE", {rec("own")}}},
         true,
         "own"},
        {"nearer ancestor over farther", {{"TCOMPONENT", {rec("component")}}, {"TFORM", {rec("form")}}, {"TFRMTESTE", {}}},
         true, "form"},
        {"first record of a table stands", {{"TFRMTESTE", {rec("first"), rec("second")}}}, true, "first"},
        {"a class name in any case", {{"TfrmTeste", {rec("own")}}}, true, "own"},
    };
    // The same window is used by every case, and each case loads a new pack over the same file
    // before translating it.
    for (const Precedence& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the caption an earlier case may have translated, so each case starts from
        // Gravar.
        frm.lblGravar->SetCaption(QStringLiteral("Gravar"));
        Load(c.classes);
        // With no table under the window's own class, ancestor tables are not used and the result
        // is false; an empty table of its own is enough for true and lets ancestors supply
        // records.
        EXPECT_EQ(TranslateForm(&frm), c.result);
        EXPECT_EQ(frm.lblGravar->Caption(), c.caption);
    }
}

struct Applied {
    const char* name;
    WindowRecord record;
    std::function<QString(TfrmTeste&)> read;
    QString expected;
};

TEST_F(TranslateForm_, PathsReachPropertiesListLinesAndCollectionItems) {
    const auto caption = [](TfrmTeste& f) { return f.ctl->Caption(); };
    // Returns a reader for line i, so one case table can check different lines of the list.
    const auto line = [](int i) { return [i](TfrmTeste& f) { return f.ctl->Items()->Strings(i); }; };
    const auto en = [](const char* path) { return R(path, QStringLiteral("pt"), QStringLiteral("en")); };
    // A list index as the last element, or no index at all, sets nothing, while a path that goes
    // on past the index sets that line; an unknown property, a setterless or non-string target, or
    // a path without anything after its dash also leaves the value unchanged.
    const std::vector<Applied> cases = {
        {"hidden label", en("lblGravar-Caption"), [](TfrmTeste& f) { return f.lblGravar->Caption(); }, "en"},
        {"the window by its name in other case", en("FRMTESTE-caption"), [](TfrmTeste& f) { return f.Caption(); }, "en"},
        {"component name in other case", en("CTL-CAPTION"), caption, "en"},
        {"unknown component", en("nada-Caption"), caption, "Gravar"},
        {"empty translation", R("ctl-Caption", QStringLiteral("pt"), QString()), caption, ""},
        {"no translation for this language only", R("ctl-Caption", QStringLiteral("pt"), std::nullopt), caption, "Gravar"},
        {"index on the last element", en("ctl-Caption(3)"), caption, "en"},
        {"angle index on the last element", en("ctl-Caption<9>"), caption, "en"},
        {"text after a second dash is ignored", en("ctl-Caption-whatever"), caption, "en"},
        {"object property", en("ctl-Font.Name"), [](TfrmTeste& f) { return f.ctl->Font()->Name(); }, "en"},
        {"unknown property", en("ctl-Title"), caption, "Gravar"},
        {"integer property", en("ctl-Tag"), [](TfrmTeste& f) { return QString::number(f.ctl->Tag()); }, "7"},
        {"property without setter", en("ctl-Fixed"), [](TfrmTeste& f) { return f.ctl->Fixed(); }, "fixo"},
        {"string property before the end", en("ctl-Caption.Name"), caption, "Gravar"},
        {"object property holding none", en("ctl-NoFont.Name"), caption, "Gravar"},
        {"list line", en("ctl-Items(2).Whatever"), line(2), "en"},
        {"list line past the end", en("ctl-Items(3).Text"), line(2), "três"},
        {"list with index as the last element", en("ctl-Items(1)"), line(1), "dois"},
        {"list line through an unknown element", en("ctl-Items.Strings(1)"), line(1), "en"},
        {"list without index", en("ctl-Items"), line(0), "um"},
        {"parenthesis on a non-list", en("ctl-Font(0).Name"), [](TfrmTeste& f) { return f.ctl->Font()->Name(); }, "Tahoma"},
        {"collection item", en("ctl-Columns<1>.Caption"),
         [](TfrmTeste& f) { return f.ctl->Columns()->Items(1)->property("Caption").toString(); }, "en"},
        {"no dash at all", en("ctl"), caption, "Gravar"},
        {"nothing after the dash", en("ctl-"), caption, "Gravar"},
        {"dot at the very end of a path", en("ctl-Font.Name."), [](TfrmTeste& f) { return f.ctl->Font()->Name(); }, "en"},
    };
    for (const Applied& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so a change made by one record cannot be read by a later
        // case.
        TfrmTeste fresh;
        Load({{"TFRMTESTE", {c.record}}});
        EXPECT_TRUE(TranslateForm(&fresh));
        EXPECT_EQ(c.read(fresh), c.expected);
    }
}

TEST_F(TranslateForm_, ErrorsEndTheTranslationAtTheirRecord) {
    struct Case {
        const char* name;
        const char* path;
        QString message;
        QString className;
    };
    // Each path stops translation with the exception and message the library raises for that
    // fault; the dash case shows that the path ends at a second dash even inside angle brackets,
    // leaving an empty index.
    const std::vector<Case> cases = {
        {"index text not an integer", "ctl-Items(2x)", "'2x' is not a valid integer value", "EConvertError"},
        {"empty index text", "ctl-Columns<>.Caption", "'' is not a valid integer value", "EConvertError"},
        {"angle bracket on a non-collection", "ctl-Font<0>.Name", "Invalid class typecast", "EInvalidCast"},
        {"item index outside the collection", "ctl-Columns<2>.Caption", "List index out of bounds (2)", "EListError"},
        {"a dash ends the path, also inside an index", "ctl-Columns<-1>.Caption", "'' is not a valid integer value",
         "EConvertError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmTeste fresh;
        // Applied from the last record of the table to the first.
        Load({{"TFRMTESTE", {R("lblGravar-Caption", std::nullopt, QStringLiteral("after")), R(c.path, std::nullopt, QStringLiteral("x")),
                             R("ctl-Caption", std::nullopt, QStringLiteral("before"))}}});
        try {
            TranslateForm(&fresh);
            ADD_FAILURE() << "no error";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ClassName(), c.className);
        }
        // Records run from the last to the first, so ctl-Caption was already applied before the
        // failing record and lblGravar-Caption was never reached.
        EXPECT_EQ(fresh.ctl->Caption(), "before");
        EXPECT_EQ(fresh.lblGravar->Caption(), "Gravar");
    }
}

TEST_F(TranslateForm_, ErrorMessagesComeFromThePack) {
    PackContents contents;
    contents.lcids = {1046, 1033};
    contents.strings = {{platform::SListIndexError, {QStringLiteral("Índice fora dos limites (%d)"), std::nullopt}}};
    // Item 5 of a two-item collection raises the list index error, whose message must come from
    // the pack's 1046 string with the index filled in for %d.
    contents.classes = {{"TFRMTESTE", {R("ctl-Columns<5>.Caption", QStringLiteral("x"), QStringLiteral("x"))}}};
    const auto bytes = BuildPack(contents);
    dir.Write("pack.lcf", QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    // Loaded as 1046, the language whose error text the pack supplies.
    ASSERT_EQ(LoadLanguagePack(dir.File("pack.lcf"), 1046), 1);
    try {
        TranslateForm(&frm);
        ADD_FAILURE() << "no error";
    } catch (const platform::EListError& e) {
        EXPECT_EQ(e.Message(), "Índice fora dos limites (5)");
    }
}

TEST_F(TranslateForm_, EqualTextsAreNotSetAgain) {
    Load({{"TFRMTESTE", {R("ctl-Caption", QStringLiteral("Gravação"), QStringLiteral("Record")),
                         R("ctl-Items(1).Text", QStringLiteral("dois"), QStringLiteral("two"))}}},
         1046);
    EXPECT_TRUE(TranslateForm(&frm));
    // The second call finds every text already equal to its translation and writes none, so
    // captionSets stays at 1.
    EXPECT_TRUE(TranslateForm(&frm));
    EXPECT_EQ(frm.ctl->Caption(), "Gravação");
    EXPECT_EQ(frm.ctl->captionSets, 1);
    int lineSets = 0;
    // Connected only after the texts were set, so any line write during the third call would be
    // counted.
    QObject::connect(frm.ctl->Items(), &platform::TStrings::OnChange, [&] { ++lineSets; });
    EXPECT_TRUE(TranslateForm(&frm));
    EXPECT_EQ(lineSets, 0);

    // Another language; then one without some texts keeps what is shown.
    ASSERT_EQ(LoadLanguagePack(dir.File("pack.lcf"), 1033), 1);
    TranslateForm(&frm);
    EXPECT_EQ(frm.ctl->Caption(), "Record");
    EXPECT_EQ(frm.ctl->Items()->Strings(1), "two");
    // The new pack has no 1033 text for the caption, so the English caption shown before stays.
    Load({{"TFRMTESTE", {R("ctl-Caption", QStringLiteral("Gravação"), std::nullopt)}}}, 1033);
    TranslateForm(&frm);
    EXPECT_EQ(frm.ctl->Caption(), "Record");
}

TEST_F(TranslateForm_, TextsGoThroughTheLanguagesCodePage) {
    // A Cyrillic code page lacks the Portuguese letters; the text is set
    // again each time since it never equals the translation.
    Load({{"TFRMTESTE", {R("ctl-Caption", QStringLiteral("Gravação"), QStringLiteral("Запись ção")),
                         R("ctl-Items.Strings(0)", QStringLiteral("x"), QStringLiteral("Ação"))}}},
         1033, {1252, 1251});
    TranslateForm(&frm);
    EXPECT_EQ(frm.ctl->Caption(), "Запись ??o");
    EXPECT_EQ(frm.ctl->Items()->Strings(0), "A??o");
    TranslateForm(&frm);
    // The converted text never equals the translation, so each call sets the caption again and two
    // calls give two writes.
    EXPECT_EQ(frm.ctl->captionSets, 2);
}

TEST_F(TranslateForm_, MalformedWindowResourcesAreReadNoFurtherThanTheyReach) {
    const auto good = WindowData({R("ctl-Caption", QStringLiteral("pt"), QStringLiteral("en"))});
    // Each variant with the caption it leaves.
    std::vector<std::pair<std::vector<std::uint8_t>, QString>> bad;
    // Every cut-short prefix of a valid window resource must still translate without error and
    // leave the caption untouched.
    for (std::size_t cut = 0; cut < good.size(); ++cut) bad.push_back({{good.begin(), good.begin() + cut}, "Gravar"});
    auto hugeSkip = good;
    hugeSkip[3] = 0x7F;
    bad.push_back({hugeSkip, "Gravar"});
    // Only this variant still applies its record; the other single-byte changes make the record
    // unreadable and leave Gravar.
    auto hugeCount = good; // the records that fit are read
    hugeCount[7] = 0x7F;
    bad.push_back({hugeCount, "en"});
    auto recordOutside = good;
    recordOutside[11] = 0x80;
    bad.push_back({recordOutside, "Gravar"});
    auto pathOutside = good;
    pathOutside[16 + 3] = 0x7F;
    bad.push_back({pathOutside, "Gravar"});
    auto textOutside = good;
    textOutside[16 + 16 + 2] = 0x7F; // offset of the second language's text
    bad.push_back({textOutside, "Gravar"});
    for (const auto& [data, expected] : bad) {
        PackContents contents;
        contents.lcids = {1046, 1033};
        auto resources = PackResources(contents);
        resources.push_back({"TFRMTESTE", data});
        const auto bytes = WriteResourceModule(resources);
        dir.Write("pack.lcf", QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        ASSERT_EQ(LoadLanguagePack(dir.File("pack.lcf"), 1033), 1);
        TfrmTeste fresh;
        // A malformed window resource still counts as a translated window; only the records that
        // could be read are applied.
        EXPECT_TRUE(TranslateForm(&fresh));
        EXPECT_EQ(fresh.ctl->Caption(), expected);
    }
}

} // namespace

#include "TranslateFormTest.moc"
