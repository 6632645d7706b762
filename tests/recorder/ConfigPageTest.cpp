// The purge of old recordings, the configuration page and the compressor
// choice of the main window, on Qt's offscreen platform.
#include "common/LcPackWriter.h"
#include "common/LcUnit.h"
#include "platform/media/Compressors.h"
#include "platform/ui/ConfigControls.h"
#include "tests/recorder/RecorderFixture.h"
#include "tests/support/MediaKit.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <csignal>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <sys/stat.h>
#include <sys/time.h>

using testsupport::WaitUntil;

namespace {

// The shared fixture's window gets helpers for opening the page, reading the settings file and
// answering the modal dialogs that block a click.
class ConfigPage : public RecorderFixture {
protected:
    void TearDown() override {
        // The base teardown runs first, so whatever it does still finds the language pack loaded.
        RecorderFixture::TearDown();
        ReleaseLanguagePack();
    }
    TfrmPrincipal& Shown(const QByteArray& config = {}) {
        auto& w = Window(config);
        w.show();
        w.activateWindow();
        // Setting the active window lets focus land on the offscreen platform, which the hasFocus
        // and focusWidget checks depend on.
        QApplication::setActiveWindow(&w);
        return w;
    }
    void Open(TfrmPrincipal& w) {
        // BConfigArq toggles the page, so Open must only be called while the page is closed. A
        // failed ASSERT here returns from this helper only, and the calling test goes on.
        w.BConfigArq->Click();
        ASSERT_TRUE(w.ScrollBoxConfig->Visible());
    }
    // Gives the texts of the checked rows in list order. The list is empty when none is checked.
    QStringList Checked(TfrmPrincipal& w) {
        QStringList names;
        for (int i = 0; i < w.CheckListBoxCompressor->Count(); ++i)
            if (w.CheckListBoxCompressor->Checked(i)) names << w.CheckListBoxCompressor->Text(i);
        return names;
    }
    // Raw bytes, so that tests can match whole lines together with their CRLF endings.
    QByteArray Ini() const { return dir.Read("Cravelo.ini"); }
    // Answers the next modal dialog of type D once it is up.
    template <class D>
    void Answer(std::function<void(D*)> act) {
        // Must be called before the click that opens the dialog, because that click blocks until
        // the dialog is closed.
        testsupport::AnswerModal<D>(std::move(act));
    }
};

// ---- Purge ----

TEST_F(ConfigPage, StartUpPurgesTheRecordingFolderWithItsStoredDaysNeverTheBackup) {
    const QDateTime at = now;
    // Ten days and one minute older than the station's clock, just past the stored limit of ten
    // days, so this file is purged.
    Written(Rec() + "/1002121000a1002121010.avi", at.addDays(-10).addSecs(-60));
    // Nine days and twenty-three hours old, just inside the limit, so this file stays.
    Written(Rec() + "/0102121000.avi", at.addDays(-9).addSecs(-23 * 3600));
    // This file is far past the limit but lies in the backup folder, which the purge leaves alone.
    Written(Bak() + "/0101121000a0101121010.avi", at.addDays(-100));
    auto& w = Window("iDiasGravar=10\r\n");
    EXPECT_TRUE(w.TimerMataArquivos->Enabled());
    // 86400000 ms is 24 × 3600 × 1000, so the purge timer fires once a day.
    EXPECT_EQ(w.TimerMataArquivos->Interval(), 86400000);
    Purged(w);
    // The young one stays; left by a crash, it got its closed name at start-up.
    EXPECT_EQ(Files(Rec()), QStringList{"0102121000a2902121115.avi"});
    // The backup folder is listed only after Closed, by which time the surviving recording has
    // been copied there as well.
    ASSERT_TRUE(Closed(w));
    EXPECT_EQ(Files(Bak()), (QStringList{"0101121000a0101121010.avi", "0102121000a2902121115.avi"}));
}

TEST_F(ConfigPage, TheFileBeingRecordedOutlivesTheDailyAndTheEndOfDayPurges) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    // The station's clock runs 60 days ahead of the disk's: every file
    // written now, the one being recorded too, is old enough to purge.
    now = QDateTime::currentDateTime().addDays(60);
    auto& w = Window("sEnderecoUrl=" + server.Url().toUtf8() + "\r\n");
    Purged(w);
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    ASSERT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
    const QString recording = QFileInfo(w.Road()->CurrentFile()).fileName();
    // The test waits until the file being recorded holds data, so that it is a real candidate for
    // the purge on disk.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(w.Road()->CurrentFile()).size() > 0; }));
    Write(Rec() + "/old.avi", "old");
    // Emitting the timer's signal runs the daily purge at once instead of after a day.
    emit w.TimerMataArquivos->OnTimer();
    Purged(w);
    EXPECT_EQ(Files(Rec()), QStringList{recording});

    // At 23:59:59 while recording, once.
    Write(Rec() + "/old2.avi", "old");
    // Set 100 ms into the day's last second, so that the next Tick falls in the end-of-day window.
    now = QDateTime(now.date(), QTime(23, 59, 59, 100));
    w.Road()->Tick();
    Purged(w);
    EXPECT_EQ(Files(Rec()), QStringList{recording});
    // Recording is stopped and its file closed so that the test ends with no file left open.
    w.BDesativar->Click();
    ASSERT_TRUE(Closed(w));
}

// ---- Configuration page ----

TEST_F(ConfigPage, OpeningFillsThePageFromTheEditedCopiesAndFocusesTheAddress) {
    // The stored flag is a lowercase "s", which the page does not treat as checked.
    auto& w = Shown("sEnderecoUrl=http://127.0.0.1:1/a\r\nsAutoGravar=s\r\niDiasGravar=7\r\niTempoGravar=15\r\n");
    EXPECT_FALSE(w.ScrollBoxConfig->Visible());
    Open(w);
    EXPECT_EQ(w.EditEnderecoURL->Text(), "http://127.0.0.1:1/a");
    EXPECT_FALSE(w.CheckAutoGravar->Checked());  // only "S" counts
    EXPECT_EQ(w.EditDias->Value(), 7);
    EXPECT_EQ(w.EditTempoGravaArq->Value(), 15);
    EXPECT_EQ(w.editLocalSalvar->Text(), Rec());
    EXPECT_EQ(w.editLocalBackup->Text(), Bak());
    // Focus arrives through the event loop after the page opens, so the test waits for it instead
    // of checking at once.
    EXPECT_TRUE(WaitUntil([&] { return w.EditEnderecoURL->hasFocus(); }));

    // Closing discards what was typed; the next opening shows the copies again.
    w.EditEnderecoURL->SetText("typed");
    // The same button that opens the page also closes it, and closing drops what was typed.
    w.BConfigArq->Click();
    EXPECT_FALSE(w.ScrollBoxConfig->Visible());
    Open(w);
    EXPECT_EQ(w.EditEnderecoURL->Text(), "http://127.0.0.1:1/a");
}

// One refused save. The name is used for the trace, and url, rec and bak are typed into the three
// edits. noLanguage clears the language choice, focus is the object name of the control that
// should end up focused, and recAfter and bakAfter are the edits' text after the refusal, trailing
// separators removed.
struct Refusal {
    const char* name;
    QString url, rec, bak;
    bool noLanguage;
    QString message;
    const char* focus;
    QString recAfter, bakAfter;
};

// An existing folder whose path is length characters long.
QString FolderOfLength(const QString& base, int length) {
    // Builds the path from "/" plus runs of 'd', each at most 200 characters. While more than 201
    // are left it takes min(200, left-3), so at least 2 always remain for a final "/d". For
    // example, with 202 left it adds 200, then the last 2. An empty result means mkpath failed,
    // which the callers catch with their size check.
    QString path = base;
    while (path.size() < length) {
        const int left = length - int(path.size());
        path += "/" + QString(left > 201 ? std::min(200, left - 3) : left - 1, QChar('d'));
    }
    return QDir().mkpath(path) ? path : QString();
}

TEST_F(ConfigPage, EachFailingCheckShowsItsMessageFocusesItsControlAndStoresNothing) {
    auto& w = Shown();
    Write(dir.File("afile"), "x");
    const QString url = "http://127.0.0.1:1/";
    // Longer than the settings file keeps: it would come back cut, naming another folder.
    const QString tooLong = FolderOfLength(dir.File("long"), 2048);
    ASSERT_EQ(tooLong.size(), 2048);
    // The cases run in this order, each on a freshly opened page. The first shows that the address
    // is checked before the folder, because the missing folder stays as typed. The trailing
    // separator is stripped before checking, as the recAfter and bakAfter values show.
    const std::vector<Refusal> cases = {
        {"blank address, before the missing folder", "   ", dir.File("missing"), "", false,
         "O endereço da URL deve ser informado", "EditEnderecoURL", dir.File("missing"), ""},
        {"no recording folder", url, "", "", false, "O local para gravação informado não é válido", "editLocalSalvar", "", ""},
        {"a file for a folder", url, dir.File("afile"), "", false, "O local para gravação informado não é válido",
         "editLocalSalvar", dir.File("afile"), ""},
        {"missing backup; both separators already gone", url, Rec() + "/", dir.File("missing") + "/", false,
         "O local para backup informado não é válido", "editLocalBackup", Rec(), dir.File("missing")},
        {"backup equal to the recording folder", url, Rec() + "/", Rec(), false,
         "O local para gravação deve ser diferente do local para backup", "editLocalSalvar", Rec(), Rec()},
        {"backup naming the recording folder another way", url, Rec(), Bak() + "/../rec/", false,
         "O local para gravação deve ser diferente do local para backup", "editLocalSalvar", Rec(), Bak() + "/../rec"},
        {"recording folder too long", url, tooLong + "/", "", false, "O local para gravação informado não é válido",
         "editLocalSalvar", tooLong, ""},
        {"backup folder too long", url, Rec(), tooLong, false, "O local para backup informado não é válido",
         "editLocalBackup", Rec(), tooLong},
        {"no language", url, Rec(), Bak(), true, "O idioma deve ser informado", "CBIdiomas", Rec(), Bak()},
    };
    // Snapshot of the settings file, used to prove that no refusal writes anything.
    const QByteArray ini = Ini();
    // Another receiver of the button's event: the refusal ends the window's
    // handler, not the event.
    int heardAfter = 0;
    QObject::connect(w.BSalvarArq, &platform::TPNGButton::OnClick, &w, [&] { ++heardAfter; });
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Open(w);
        w.EditEnderecoURL->SetText(c.url);
        w.editLocalSalvar->SetText(c.rec);
        w.editLocalBackup->SetText(c.bak);
        // The box is checked every time, and FConfigAutoGravar staying "N" below proves that a
        // refusal copies nothing into the edited values.
        w.CheckAutoGravar->SetChecked(true);
        if (c.noLanguage) {
            // The signal blocker keeps the language handler quiet, so clearing the choice does not
            // retranslate the window in the middle of the case.
            const QSignalBlocker quiet(w.CBIdiomas->Properties());
            w.CBIdiomas->SetItemIndex(-1);
        }
        const size_t before = boxes.Boxes().size();
        w.BSalvarArq->Click();
        // Each refusal shows exactly one box.
        ASSERT_EQ(boxes.Boxes().size(), before + 1);
        EXPECT_EQ(boxes.Boxes().back().text, c.message);
        EXPECT_EQ(boxes.Boxes().back().caption, "Cravelo");
        EXPECT_EQ(boxes.Boxes().back().flags, 0x30u);
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), c.focus);
        EXPECT_EQ(w.editLocalSalvar->Text(), c.recAfter);
        EXPECT_EQ(w.editLocalBackup->Text(), c.bakAfter);
        EXPECT_TRUE(w.ScrollBoxConfig->Visible());
        EXPECT_EQ(Ini(), ini);
        EXPECT_EQ(w.FConfigAutoGravar, "N");
        EXPECT_EQ(w.FConfigLocalGravar, Rec());
        if (c.noLanguage) {
            const QSignalBlocker quiet(w.CBIdiomas->Properties());
            // The first language is restored quietly, so that the next case has one.
            w.CBIdiomas->SetItemIndex(0);
        }
        // The page is closed so that the next Open finds it shut and can reopen it.
        w.BConfigArq->Click();
    }
    // The extra receiver heard every click, so the refusal ended only the window's handler.
    EXPECT_EQ(heardAfter, int(cases.size()));
    EXPECT_EQ(dir.Read("Erros.log"), QByteArray());  // the refusals leave no record
}

TEST_F(ConfigPage, SavingWritesTheCopiesAndKeepsTheRunningValuesUntilARestart) {
    // These names differ only in letter case. On a case-sensitive file system they are two
    // separate folders, which is why the pair is accepted.
    const QString upper = dir.File("Gravacoes"), lower = dir.File("gravacoes");
    ASSERT_TRUE(QDir().mkpath(upper) && QDir().mkpath(lower));
    // The stored codec name matches no installed compressor.
    auto& w = Shown("sEnderecoUrl=http://127.0.0.1:1/old\r\nsAutoGravar=s\r\nsCodec=Gone Codec 9\r\n");
    Open(w);
    EXPECT_TRUE(Checked(w).isEmpty());  // a stored name that is not installed checks nothing
    w.EditEnderecoURL->SetText("  http://127.0.0.1:2/new  ");
    w.CheckAutoGravar->SetChecked(true);
    w.EditDias->SetValue(45);
    w.EditTempoGravaArq->SetValue(75);  // past its limit: the control keeps 60
    w.editLocalSalvar->SetText(upper + "/");
    w.editLocalBackup->SetText(lower);  // differs only in letter case: accepted
    w.BSalvarArq->Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Reinicie o aplicativo para que as alterações tenham efeito");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x40u);
    EXPECT_FALSE(w.ScrollBoxConfig->Visible());
    // The trailing separator typed after upper was stripped on save.
    EXPECT_EQ(w.editLocalSalvar->Text(), upper);

    const QByteArray ini = Ini();
    // The address is saved with its spaces as typed, even though an address of spaces alone is
    // refused. The flag is written as uppercase "S", the time is clamped to 60, and the unknown
    // codec name is kept.
    for (const QByteArray& line : QList<QByteArray>{"sEnderecoUrl=  http://127.0.0.1:2/new  \r\n", "sAutoGravar=S\r\n", "iDiasGravar=45\r\n", "iTempoGravar=60\r\n",
          "sLocalGravar=" + upper.toUtf8() + "\r\n", "sLocalBackup=" + lower.toUtf8() + "\r\n",
          "sCodec=Gone Codec 9\r\n", "iIdioma=0\r\n"})
        EXPECT_TRUE(ini.contains(line)) << line.toStdString() << ini.toStdString();
    // The running values stay as they were at start, even though FDiasGravar was saved as 45,
    // until the program is restarted.
    EXPECT_EQ(w.FEnderecoUrl, "http://127.0.0.1:1/old");
    EXPECT_EQ(w.FLocalGravar, Rec());
    EXPECT_EQ(w.FAutoGravar, "s");
    EXPECT_EQ(w.FDiasGravar, 30);

    // A folder as long as the settings file keeps is saved whole.
    const QString longest = FolderOfLength(dir.File("long"), 2047);
    ASSERT_EQ(longest.size(), 2047);
    Open(w);
    w.editLocalSalvar->SetText(longest);
    w.BSalvarArq->Click();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].flags, 0x40u);
    EXPECT_TRUE(Ini().contains("sLocalGravar=" + longest.toUtf8() + "\r\n"));
    Open(w);
    // Reopening the page shows the long path read back whole from the file.
    EXPECT_EQ(w.editLocalSalvar->Text(), longest);
    // The recording folder is set back to a short one before the next part.
    w.editLocalSalvar->SetText(upper);
    w.BSalvarArq->Click();
    ASSERT_EQ(boxes.Boxes().size(), 3u);

    // An empty backup folder is accepted and the root folder keeps its separator.
    Open(w);
    // The reopened page shows the stored address with its spaces.
    EXPECT_EQ(w.EditEnderecoURL->Text(), "  http://127.0.0.1:2/new  ");
    w.editLocalSalvar->SetText("/");
    w.editLocalBackup->SetText("");
    w.CheckAutoGravar->SetChecked(false);
    w.BSalvarArq->Click();
    EXPECT_EQ(boxes.Boxes().size(), 4u);
    // "/" is saved as it is rather than stripped to an empty path, and the empty backup is saved
    // empty on the next line.
    EXPECT_TRUE(Ini().contains("sLocalGravar=/\r\nsLocalBackup=\r\n")) << Ini().toStdString();
    EXPECT_TRUE(Ini().contains("sAutoGravar=N\r\n"));
}

TEST_F(ConfigPage, AChosenLanguageShowsAtOnceCancelBringsTheFormerOneBack) {
    auto& w = Shown();
    Open(w);
    // Choosing a language translates the window at once, before any save.
    w.CBIdiomas->SetItemIndex(1);
    EXPECT_EQ(w.BSair->Hint(), "Exit");
    EXPECT_EQ(w.LabelIdioma->Caption(), "Language:");
    EXPECT_EQ(w.lblSelecioneCodec->Caption(), "Select a codec");
    // Cancel closes the page and brings back both the former choice and its texts.
    w.BCancelarURL->Click();
    EXPECT_FALSE(w.ScrollBoxConfig->Visible());
    EXPECT_EQ(w.CBIdiomas->ItemIndex(), 0);
    EXPECT_EQ(w.BSair->Hint(), "Sair");
    EXPECT_EQ(w.GrupoCompactacaoArquivo->Caption(), "Compressor:");

    // Closed with its own button instead, the page keeps the new language on
    // screen; the next start uses the former one.
    Open(w);
    // This time the page is closed with BConfigArq instead of Cancel.
    w.CBIdiomas->SetItemIndex(2);
    w.BConfigArq->Click();
    EXPECT_EQ(w.BSalvarArq->Caption(), "Guardar");
    // The running language stays 0, and once the window is gone the file still holds 0.
    EXPECT_EQ(w.FIdioma, 0);
    frm.reset();
    EXPECT_TRUE(Ini().contains("iIdioma=0\r\n"));
}

TEST_F(ConfigPage, CancelWithNoFormerLanguageLogsTheErrorAndKeepsThePageOpen) {
    // A pack without Portuguese (Brazil) and no stored language: nothing is selected at start.
    lc::PackContents contents;
    // The pack lists a single language and translates only BSair's hint.
    contents.lcids = {1033};
    contents.classes = {{"TFRMPRINCIPAL", {{"BSair-Hint", {QStringLiteral("Exit")}}}}};
    const auto bytes = lc::BuildPack(contents);
    // The pack is written before the window is built, so it is loaded at start.
    dir.Write("Cravelo.lcf", QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    auto& w = Shown();
    // With no stored language and no match in the pack, nothing is selected.
    EXPECT_EQ(w.FIdioma, -1);
    // Start-up may already log, so the test counts the log's entries at start and compares against
    // that count.
    const int atStart = dir.Read("Erros.log").count("Data/Hora");
    Open(w);
    w.CBIdiomas->SetItemIndex(0);
    EXPECT_EQ(w.BSair->Hint(), "Exit");
    w.BCancelarURL->Click();
    // Cancel cannot bring back a former choice that does not exist. The choice returns to none,
    // the page stays open and exactly one error is logged.
    EXPECT_EQ(w.CBIdiomas->ItemIndex(), -1);
    EXPECT_TRUE(w.ScrollBoxConfig->Visible());
    EXPECT_EQ(dir.Read("Erros.log").count("Data/Hora"), atStart + 1);
    EXPECT_TRUE(dir.Read("Erros.log").contains("EStringListError"));
}

TEST_F(ConfigPage, TheFolderPickerStartsAtTheTypedFolderAndFillsTheEdit) {
    auto& w = Shown();
    Open(w);
    QString title, startedAt;
    // Set before the click, because the picker blocks inside ClickButton.
    Answer<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        startedAt = d->directory().absolutePath();
        d->setDirectory(dir.Path());
        d->selectFile(Bak());
        static_cast<QDialog*>(d)->accept();  // as the OK button does
    });
    w.editLocalSalvar->ClickButton();
    EXPECT_EQ(title, "Local de gravação do arquivo:");
    // The picker opens at the folder already typed into the edit.
    EXPECT_EQ(startedAt, Rec());
    EXPECT_EQ(w.editLocalSalvar->Text(), Bak());

    // Rejecting the picker leaves the edit's text untouched.
    Answer<QFileDialog>([](QFileDialog* d) { d->reject(); });
    w.editLocalBackup->ClickButton();
    EXPECT_EQ(w.editLocalBackup->Text(), Bak());
}

// Passing over the page, the wheel scrolls it whatever lies under the
// pointer; only a control the operator has clicked into takes it.
TEST_F(ConfigPage, AWheelOverAListOrSpinBoxWithoutTheFocusScrollsThePageAndChangesNothing) {
    auto& w = Shown("iDiasGravar=30\r\niTempoGravar=10\r\n");
    Open(w);
    // The address edit holds focus, so none of the controls below has it.
    ASSERT_TRUE(WaitUntil([&] { return w.EditEnderecoURL->hasFocus(); }));
    // As the mouse does: through the window, to what lies under the pointer.
    auto wheel = [&](QWidget* over, int notches) {
        // The wheel is delivered to the window at the centre of the target widget, as a real mouse
        // would deliver it. 120 units make one notch, and flushing delivers the event before the
        // lambda returns.
        const QPointF inWindow = over->mapTo(&w, QPointF(over->width() / 2.0, over->height() / 2.0));
        QWindowSystemInterface::handleWheelEvent(w.windowHandle(), inWindow, w.mapToGlobal(inWindow), QPoint(),
                                                 QPoint(0, 120 * notches));
        QWindowSystemInterface::flushWindowSystemEvents();
    };
    // Captures every value the wheel could change, including the list's own scroll position, so
    // that any change shows up.
    auto state = [&] {
        return QStringList{QString::number(w.EditDias->Value()), QString::number(w.EditTempoGravaArq->Value()),
                           QString::number(w.CBIdiomas->ItemIndex()), w.BSair->Hint(),
                           QString::number(w.CheckListBoxCompressor->verticalScrollBar()->value())};
    };
    const QStringList before = state();
    const std::vector<QWidget*> unfocused = {w.EditDias, w.EditTempoGravaArq, w.CBIdiomas,
                                             w.CheckListBoxCompressor->viewport()};
    for (QWidget* over : unfocused) {
        SCOPED_TRACE(over->objectName().toStdString() + " " + over->parentWidget()->objectName().toStdString());
        w.ScrollBoxConfig->SetVertScrollBarPosition(0);
        w.ScrollBoxConfig->ensureWidgetVisible(over);
        const int at = w.ScrollBoxConfig->VertScrollBarPosition();
        // The page is first scrolled to the top, then just far enough to show the control. If it
        // had to move (at > 0), a positive notch can scroll it back up. At 0 only downward is
        // possible, so -1 is used.
        const int notches = at > 0 ? 1 : -1;  // towards the side the page can go
        wheel(over, notches);
        EXPECT_EQ(state(), before);
        // A positive notch lowers the scroll position.
        EXPECT_EQ(w.ScrollBoxConfig->VertScrollBarPosition() < at, notches > 0) << at;
        EXPECT_NE(w.ScrollBoxConfig->VertScrollBarPosition(), at);
        EXPECT_TRUE(w.EditEnderecoURL->hasFocus());
    }
    // Clicked into, the control takes the wheel and the page stays.
    w.EditDias->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return w.EditDias->hasFocus(); }));
    w.ScrollBoxConfig->ensureWidgetVisible(w.EditDias);
    const int at = w.ScrollBoxConfig->VertScrollBarPosition();
    wheel(w.EditDias, -1);
    // One notch down takes the stored 30 days to 29, and the page does not move.
    EXPECT_EQ(w.EditDias->Value(), 29);
    EXPECT_EQ(w.ScrollBoxConfig->VertScrollBarPosition(), at);
}

TEST_F(ConfigPage, EveryControlOfThePageHasTheNameAPersonWouldUse) {
    auto& w = Shown();
    Open(w);
    const std::vector<std::pair<QWidget*, QString>> named = {
        {w.EditEnderecoURL, "URL:"},        {w.CheckAutoGravar, "Auto gravar"},
        {w.EditDias, "Dias"},              {w.EditTempoGravaArq, "Gerar arquivos de"},
        {w.editLocalSalvar, "Local:"},     {w.editLocalBackup, "Backup:"},    {w.CheckListBoxCompressor, "Compressor"},
        {w.BCarregarCodec, "Carregar codec"}, {w.BSalvarArq, "Salvar"},       {w.BCancelarURL, "Cancelar"},
        {w.btnVerificarAtualizacoes, "Verificar Atualizações"}, {w.BConfigArq, "Configurações"},
    };
    for (const auto& [widget, name] : named) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr) << widget->objectName().toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), name) << widget->objectName().toStdString();
    }
    // Here a combo box is named by its choice and points to its label.
    bool labelled = false;
    // The combo box must point to its label through the Label relation.
    for (const auto& [other, relation] : QAccessible::queryAccessibleInterface(w.CBIdiomas)->relations(QAccessible::Label))
        labelled = labelled || other->text(QAccessible::Name) == "Idioma:";
    EXPECT_TRUE(labelled);
    // The folder buttons inside the edits.
    int folderButtons = 0;
    // Only the edit's child that acts as a button named "Escolher pasta" is counted, and there
    // must be exactly one.
    for (QWidget* child : w.editLocalSalvar->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
        if (a && a->role() == QAccessible::Button && a->text(QAccessible::Name) == "Escolher pasta") ++folderButtons;
    }
    EXPECT_EQ(folderButtons, 1);

    // The names follow the language.
    w.CBIdiomas->SetItemIndex(1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.BConfigArq)->text(QAccessible::Name), "Settings");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.EditDias)->text(QAccessible::Name), "Days");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.CheckListBoxCompressor)->text(QAccessible::Name), "Compressor");
}

// ---- Compressor choice ----

TEST_F(ConfigPage, ExactlyOneCompressorIsCheckedAfterAnyClick) {
    auto& w = Shown();
    Open(w);
    const QStringList installed = platform::media::InstalledVideoCompressorNames();
    // At least two compressors are needed so that the clicks below can move between different
    // rows.
    ASSERT_GE(installed.size(), 2);
    ASSERT_EQ(w.CheckListBoxCompressor->Count(), installed.size());
    EXPECT_TRUE(Checked(w).isEmpty());
    // Clicking row 1 twice shows that clicking a checked row keeps it checked. Clicking the other
    // row moves the check over.
    for (int click : {0, 1, 1, 0}) {
        w.CheckListBoxCompressor->ClickCheck(click);
        EXPECT_EQ(Checked(w), QStringList{installed[click]}) << click;
    }
}

TEST_F(ConfigPage, LoadingACodecOpensItsSettingsAndReportsTheOutcome) {
    auto& w = Shown();
    Open(w);
    // With nothing checked, the click only shows a box and opens no dialog.
    w.BCarregarCodec->Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Selecione um codec");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x30u);

    const int mpeg4 = platform::media::InstalledVideoCompressorNames().indexOf("MPEG-4 part 2");
    ASSERT_GE(mpeg4, 0);
    w.CheckListBoxCompressor->ClickCheck(mpeg4);
    QString dialog;
    // The settings dialog is titled with the compressor's name and is rejected here. The try still
    // reports success.
    Answer<QDialog>([&](QDialog* d) {
        dialog = d->windowTitle();
        d->reject();
    });
    w.BCarregarCodec->Click();
    EXPECT_EQ(dialog, "MPEG-4 part 2");
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Codec carregado com sucesso");
    EXPECT_EQ(boxes.Boxes()[1].flags, 0x40u);
    // The try touches neither the choice nor the recorder.
    EXPECT_EQ(w.FConfigCodec, "");
    ASSERT_EQ(w.GravaVideo->VideoCompression()->Compressions()->Count(), 1);
    // The recorder's single compression item still has no codec.
    EXPECT_EQ(w.GravaVideo->VideoCompression()->Compressions()->Items(0)->Codec(), nullptr);
}

// Without a stream the try is made at the usual broadcast size, 720x576.
TEST_F(ConfigPage, LoadingACodecTriesItAndSaysWhenItCannotKeepUpInTheWindowsLanguage) {
    auto& w = Shown();
    Open(w);
    struct Case {
        QString compressor;
        int language;
        QString message;
        unsigned flags;
    };
    const std::vector<Case> cases = {
        {"MPEG-4 part 2", 0, "Codec carregado com sucesso", 0x40},
        {"Cinepak", 0, "O codec selecionado não acompanha a gravação em tempo real: imagens seriam perdidas", 0x30},
        {"Cinepak", 1, "The selected codec cannot keep up with the recording in real time: pictures would be lost", 0x30},
        {"Cinepak", 2, "El códec seleccionado no sigue el ritmo de la grabación en tiempo real: se perderían imágenes", 0x30},
        {"H.261", 0, "O codec selecionado não aceita imagens de 720x576", 0x30},  // takes no 720x576 pictures
        {"H.261", 1, "The selected codec does not accept pictures of 720x576", 0x30},
        {"H.261", 2, "El códec seleccionado no acepta imágenes de 720x576", 0x30},
    };
    const QStringList installed = platform::media::InstalledVideoCompressorNames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compressor.toStdString() + " " + std::to_string(c.language));
        // The language chosen on the page sets the language of the box's text.
        w.CBIdiomas->SetItemIndex(c.language);
        const int index = installed.indexOf(c.compressor);
        ASSERT_GE(index, 0);
        w.CheckListBoxCompressor->ClickCheck(index);
        // An answer is set up only when the compressor has a settings dialog that will open.
        if (platform::media::HasCompressorSettings(platform::media::LookUpCompressor(c.compressor)))
            Answer<QDialog>([](QDialog* d) { d->reject(); });
        const size_t before = boxes.Boxes().size();
        w.BCarregarCodec->Click();
        ASSERT_EQ(boxes.Boxes().size(), before + 1);
        EXPECT_EQ(boxes.Boxes().back().text, c.message);
        EXPECT_EQ(boxes.Boxes().back().flags, c.flags);
        // The button is enabled again after each try, whatever its outcome.
        EXPECT_TRUE(w.BCarregarCodec->isEnabled());
    }
    EXPECT_EQ(w.FConfigCodec, "");
}

// A compressor whose memory at the stream's size passes the bound (here by
// the person's own settings in its dialog) is refused, saying why.
TEST_F(ConfigPage, LoadingACodecRefusesOneThatHoldsTooMuchMemory) {
    auto& w = Shown();
    Open(w);
    const QString svt = QStringLiteral("SVT-AV1(Scalable Video Technology for AV1) encoder");
    const int index = platform::media::InstalledVideoCompressorNames().indexOf(svt);
    ASSERT_GE(index, 0);
    w.CheckListBoxCompressor->ClickCheck(index);
    Answer<QDialog>([](QDialog* d) {
        // The fields are found by object name. A failed ASSERT here returns only from this lambda.
        auto* params = d->findChild<QLineEdit*>("svtav1-params");
        auto* preset = d->findChild<QLineEdit*>("preset");
        ASSERT_TRUE(params && preset);
        // These settings raise the compressor's memory at 720x576 past the bound.
        params->setText("pred-struct=2:lookahead=120");
        preset->setText("10");
        d->accept();
    });
    w.BCarregarCodec->Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "O codec selecionado precisa de memória demais para imagens de 720x576");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x30u);
}

// "Carregar codec" pressed again through the accessibility bus while its
// settings dialog is open opens no second dialog; SIGTERM with the dialog
// open then ends the program the normal way, the settings saved.
TEST_F(ConfigPage, LoadingACodecNeverOpensItsDialogTwiceAndSigTermEndsItNormally) {
    // The handler has to be installed before SIGTERM is raised, or the normal ending below would
    // not take place.
    platform::Application()->InstallEndSessionHandler();
    auto& w = Shown();
    Open(w);
    // A changed running value whose presence in the file at the end proves that the settings were
    // saved on the way out.
    w.FVideoAtivo = 0;
    const int mpeg4 = platform::media::InstalledVideoCompressorNames().indexOf("MPEG-4 part 2");
    ASSERT_GE(mpeg4, 0);
    w.CheckListBoxCompressor->ClickCheck(mpeg4);
    int mostOpen = 0;
    // Collects the visible top-level dialogs named "CompressorSettings".
    auto open = [] {
        QList<QDialog*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible() && d->objectName() == "CompressorSettings")
                shown << d;
        return shown;
    };
    // A dialog beyond the first is counted and closed, so the test goes on either way.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QList<QDialog*> shown = open();
        mostOpen = std::max(mostOpen, int(shown.size()));
        if (shown.size() > 1) shown.back()->reject();
    });
    // Polls every 10 ms while the first dialog's loop runs.
    watch.start(10);
    bool ended = false;
    // Runs inside the first dialog, so the second press happens while that dialog is still open.
    Answer<QDialog>([&](QDialog*) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w.BCarregarCodec);
        ASSERT_TRUE(button && button->actionInterface());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press is down, then clicks on its own a moment later.
        EXPECT_TRUE(w.BCarregarCodec->isDown());
        EXPECT_TRUE(WaitUntil([&] { return !w.BCarregarCodec->isDown(); }));
        // Gives a second dialog up to 300 ms to appear. The result is ignored because mostOpen is
        // checked next.
        WaitUntil([&] { return mostOpen > 1; }, 300);
        EXPECT_EQ(mostOpen, 1);
        ::raise(SIGTERM);
        ended = WaitUntil([] { return platform::Application()->Terminated(); });
    });
    // Blocks until the dialog is gone, so ended has already been set when this returns.
    w.BCarregarCodec->Click();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(open().isEmpty());
    // Nothing is shown once the program ends, and nothing was tried.
    EXPECT_TRUE(boxes.Boxes().empty());
    // The window is destroyed first, then the file is checked for the saved value.
    frm.reset();
    EXPECT_TRUE(Ini().contains("iVideoAtivo=0\r\n"));
}

TEST_F(ConfigPage, TheStoredCompressorIsSetOnTheRecorderAtStart) {
    struct Case {
        QByteArray stored;
        bool found;
        QStringList checked;
    };
    const std::vector<Case> cases = {
        {"MPEG-4 part 2", true, {"MPEG-4 part 2"}},
        {"mpeg-4 PART 2", true, {"MPEG-4 part 2"}},  // saved in other letter case: still its compressor
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // The window is rebuilt and the settings file removed, so that each case starts from its
        // own codec line alone.
        frm.reset();
        QFile::remove(dir.File("Cravelo.ini"));
        auto& w = Window("sCodec=" + c.stored + "\r\n");
        auto* compression = w.GravaVideo->VideoCompression();
        EXPECT_TRUE(compression->Enabled());
        ASSERT_EQ(compression->Compressions()->Count(), 1);
        // The name is kept exactly as stored, letter case included, while the lookup finds the
        // codec regardless of case.
        EXPECT_EQ(compression->Compressions()->Items(0)->Compressor(), QString::fromUtf8(c.stored));
        EXPECT_EQ(compression->Compressions()->Items(0)->Codec() != nullptr, c.found);
        EXPECT_EQ(Checked(w), c.checked);
    }
}

} // namespace
