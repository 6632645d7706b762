// The playback station's window at start: settings, language, picture size,
// spinners and the folder picker.
#include "platform/system/ResourceStrings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ConfigControls.h"
#include "tests/player/PlayerFixture.h"
#include "tests/support/Wait.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

namespace {

// Adds nothing to PlayerFixture but its own suite name; each test runs on the fixture's temporary
// program folder, with the clock set to `now` and every message box captured.
class PlayerWindow : public PlayerFixture {};

TEST_F(PlayerWindow, WithoutSettingsTheFirstLanguageAStretchedPictureAndToday) {
    // Set before the window is built, so the calendar's expected date, 4 March 2027 shown day
    // first as "04/03/2027", follows from this clock.
    now = QDateTime(QDate(2027, 3, 4), QTime(9, 30));
    // Built directly rather than through Window(), so no Cravelo.ini exists and the window starts
    // with no settings at all.
    frm = std::make_unique<TfrmTocar>();
    frm->show();
    EXPECT_EQ(frm->size(), QSize(685, 489));
    EXPECT_EQ(frm->windowTitle(), "Cravelo - Player");
    EXPECT_TRUE(frm->EditDiretorio->Text().isEmpty());
    EXPECT_EQ(frm->FIdioma, 0);
    EXPECT_EQ(ActivePack()->FLcid, 1046);
    EXPECT_EQ(frm->FTamanhoVideo, 0);
    EXPECT_TRUE(frm->DisplayVideo->Stretch());
    EXPECT_TRUE(frm->imeVideoTela->Checked());
    EXPECT_FALSE(frm->imeVideo100->Checked());
    EXPECT_EQ(frm->LedHora->Value(), 0);
    EXPECT_EQ(frm->LedMinuto->Value(), 0);
    EXPECT_EQ(frm->Calendario->Date(), QDate(2027, 3, 4));
    EXPECT_EQ(frm->Calendario->text(), "04/03/2027");
    EXPECT_EQ(frm->Contador->Caption(), "00:00:00");
    EXPECT_TRUE(boxes.Boxes().empty());
    // The player writes nothing.
    frm->BSair->Click();
    // BSair ends the application; the settings file still being absent afterwards shows that
    // neither starting nor quitting wrote one.
    EXPECT_TRUE(platform::Application()->Terminated());
    EXPECT_FALSE(QFile::exists(dir.File("Cravelo.ini")));
}

TEST_F(PlayerWindow, TheStoredLanguagePositionAndPictureSize) {
    struct Case {
        QByteArray system;
        int idioma, lcid;
        QString hourLabel, exitHint;
        int size;
        bool stretched;
        QString calendar;
    };
    // Each case gives the [System] lines: an empty or -1 language both give index 0, and a stored
    // size of 5 gives 1 like a stored 1. The size item's image index is size + 2, so 2 when
    // stretched and 3 at 100%.
    const Case cases[] = {
        {"", 0, 1046, "Hora", "Sair", 0, true, "pt_BR"},
        {"iIdioma=-1\r\niTamanhoVideo=0\r\n", 0, 1046, "Hora", "Sair", 0, true, "pt_BR"},
        {"iIdioma=1\r\niTamanhoVideo=1\r\n", 1, 1033, "Hour", "Exit", 1, false, "en_US"},
        {"iIdioma=2\r\niTamanhoVideo=5\r\n", 2, 1034, "Hora", "Salir", 1, false, "es_ES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system.toStdString());
        // The recording folder need not exist; the edit shows the path exactly as stored.
        Settings("[System]\r\n" + c.system + "[Configuracao]\r\nsLocalGravar=/srv/rec\r\n");
        // The file's bytes are kept so the comparison after the window is destroyed shows that
        // neither reading nor closing rewrote the settings.
        const QByteArray stored = dir.Read("Cravelo.ini");
        // Never shown: these checks read only what construction set up.
        frm = std::make_unique<TfrmTocar>();
        EXPECT_EQ(frm->FIdioma, c.idioma);
        EXPECT_EQ(ActivePack()->FLcid, c.lcid);
        EXPECT_EQ(frm->Label1->Caption(), c.hourLabel);
        EXPECT_EQ(frm->BSair->Hint(), c.exitHint);
        EXPECT_EQ(frm->FTamanhoVideo, c.size);
        EXPECT_EQ(frm->DisplayVideo->Stretch(), c.stretched);
        EXPECT_EQ(frm->imeVideoTela->Checked(), c.stretched);
        EXPECT_EQ(frm->imeVideo100->Checked(), !c.stretched);
        EXPECT_EQ(frm->imeVideo100->ImageIndex(), c.size + 2);
        EXPECT_FALSE(frm->imeVideo100->Action()->icon().isNull());
        EXPECT_EQ(frm->Calendario->locale().name(), c.calendar);
        EXPECT_EQ(frm->EditDiretorio->Text(), "/srv/rec");
        frm.reset();
        EXPECT_EQ(dir.Read("Cravelo.ini"), stored);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PlayerWindow, WithoutALanguageTheErrorBoxAndTheLayoutsTexts) {
    // With the pack file gone, construction reports the failure in an error box captioned with the
    // title SetUp gave the application.
    QFile::remove(dir.File("CraveloPlayer.lcf"));
    Settings("[System]\r\niTamanhoVideo=1\r\n[Configuracao]\r\nsLocalGravar=" + Rec().toUtf8() + "\r\n");
    frm = std::make_unique<TfrmTocar>();
    frm->show();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "List index out of bounds (-1)");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Cravelo (Player)");
    EXPECT_EQ(boxes.Boxes()[0].flags, unsigned(platform::MB_ICONERROR));
    // With no pack loaded, the texts are the layout's own, in Portuguese.
    EXPECT_EQ(frm->BSair->Hint(), "Sair");
    // The stored size of 1 is not applied here: stretch stays on and neither size item is checked
    // until one is clicked.
    EXPECT_TRUE(frm->DisplayVideo->Stretch());
    EXPECT_FALSE(frm->imeVideoTela->Checked());
    EXPECT_FALSE(frm->imeVideo100->Checked());
    // Searching still works.
    frm->BPlay->click();
    // The search itself still runs and reports through a second box, also in the layout's
    // language.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Arquivo de vídeo não encontrado...");

    // The size menu chooses either mode.
    frm->imeVideo100->Click();
    EXPECT_EQ(frm->FTamanhoVideo, 1);
    EXPECT_FALSE(frm->DisplayVideo->Stretch());
    EXPECT_TRUE(frm->imeVideo100->Checked());
    frm->imeVideoTela->Click();
    EXPECT_EQ(frm->FTamanhoVideo, 0);
    EXPECT_TRUE(frm->DisplayVideo->Stretch());
    EXPECT_TRUE(frm->imeVideoTela->Checked());
    EXPECT_EQ(frm->imeVideoTela->ImageIndex(), 0);
}

TEST_F(PlayerWindow, SpinnersWrapAndShowTheirValueToAssistiveTechnology) {
    Window();
    frm->LedHora->SetValue(23);
    frm->LedHora->stepBy(1);
    EXPECT_EQ(frm->LedHora->Value(), 0);
    frm->LedHora->stepBy(-1);
    EXPECT_EQ(frm->LedHora->Value(), 23);
    frm->LedMinuto->SetValue(59);
    frm->LedMinuto->stepBy(1);
    EXPECT_EQ(frm->LedMinuto->Value(), 0);
    // Wrapping the minute from 59 to 0 leaves the hour at 23; nothing carries over.
    EXPECT_EQ(frm->LedHora->Value(), 23);
    frm->LedMinuto->stepBy(-1);
    EXPECT_EQ(frm->LedMinuto->Value(), 59);

    // The keyboard steps as the arrows do.
    frm->LedMinuto->setFocus();
    // Minute is 59 here, so Up wraps it to 0 just as stepBy(1) does.
    QTest::keyClick(frm->LedMinuto, Qt::Key_Up);
    EXPECT_EQ(frm->LedMinuto->Value(), 0);

    QAccessibleInterface* hour = QAccessible::queryAccessibleInterface(frm->LedHora);
    ASSERT_TRUE(hour);
    EXPECT_EQ(hour->text(QAccessible::Name), "Hour");
    ASSERT_TRUE(hour->valueInterface());
    EXPECT_EQ(hour->valueInterface()->currentValue().toInt(), 23);
    EXPECT_EQ(hour->text(QAccessible::Value), "23");
    QAccessibleInterface* folder = QAccessible::queryAccessibleInterface(frm->EditDiretorio);
    EXPECT_EQ(folder->text(QAccessible::Name), "Folder");
    // Counts the edit's children that present a button named "Choose folder"; exactly one must, so
    // the picker button is named and not doubled.
    int folderButtons = 0;
    for (QWidget* child : frm->EditDiretorio->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
        if (a && a->role() == QAccessible::Button && a->text(QAccessible::Name) == "Choose folder") ++folderButtons;
    }
    EXPECT_EQ(folderButtons, 1);
    QAccessibleInterface* date = QAccessible::queryAccessibleInterface(frm->Calendario);
    EXPECT_EQ(date->text(QAccessible::Name), "Date");
}

TEST_F(PlayerWindow, AHeldArrowRepeatsAndTypedDigitsSetTheSpinner) {
    Window();
    frm->activateWindow();
    // Every value the minute shows, in order, however fast the repeats come
    // (a wrap changes it twice in one step; the window's handler runs first).
    platform::TMMLEDSpin* minute = frm->LedMinuto;
    std::vector<int> values;
    // Records each new value once; a wrap fires OnChange twice for one step, and the duplicate
    // check keeps such a step to one entry.
    QObject::connect(minute, &platform::TMMLEDSpin::OnChange, frm.get(), [&] {
        if (values.empty() || values.back() != minute->Value()) values.push_back(minute->Value());
    });
    // Held: the value goes on stepping until the button comes up.
    const QPoint up(minute->width() - 5, 4);
    // The press itself steps once at once, 0 to 1; the repeats that follow come from the held
    // button.
    QTest::mousePress(minute, Qt::LeftButton, {}, up);
    EXPECT_EQ(minute->Value(), 1);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return values.size() >= 5; }, 60000));
    QTest::mouseRelease(minute, Qt::LeftButton, {}, up);
    const std::vector<int> held = values;
    // The held values must run 1, 2, 3, ... with no value skipped or repeated, however fast the
    // repeats came.
    for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i], int(i) + 1) << i;
    // Nothing more once up: the event loop turns through several repeat
    // periods of its own, by a timer at the repeat pace counted here.
    const int rate = minute->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, minute);
    int periods = 0;
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] { ++periods; });
    pace.start(rate);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return periods >= 4; }, 60000));
    pace.stop();
    EXPECT_EQ(values, held);
    // Held on the down arrow it wraps past 0 like single steps do.
    minute->SetValue(1);
    values.clear();
    const QPoint down(minute->width() - 5, minute->height() - 4);
    QTest::mousePress(minute, Qt::LeftButton, {}, down);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return values.size() >= 3; }, 60000));
    QTest::mouseRelease(minute, Qt::LeftButton, {}, down);
    ASSERT_GE(values.size(), 3u);
    // From 1, holding Down gives 0, then wraps to 59, then 58.
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 3), (std::vector<int>{0, 59, 58}));

    // A click on the digits gives the focus; typed digits make the value.
    platform::TMMLEDSpin* hour = frm->LedHora;
    QTest::mouseClick(hour, Qt::LeftButton, {}, QPoint(8, hour->height() / 2));
    EXPECT_TRUE(hour->hasFocus());
    struct Typed {
        const char* keys;
        int value;
    };
    // Each typed digit appends while the number fits an hour, else starts again: "1" then "5"
    // gives 15; "7" would make 157, so 7; "3" gives 3 (73); "9" gives 9; "08" passes through 0
    // (90) and then 8 (08); "2" gives 2 (82).
    const Typed hours[] = {{"1", 1}, {"5", 15}, {"7", 7}, {"3", 3}, {"9", 9}, {"08", 8}, {"2", 2}};
    for (const Typed& t : hours) {
        QTest::keyClicks(hour, t.keys);
        EXPECT_EQ(hour->Value(), t.value) << t.keys;
    }
    // The value shows as two digits, 2 as "02".
    EXPECT_EQ(hour->text(), "02");
    // A number the spinner cannot take begins again with the last digit.
    minute->setFocus();
    // "9" then "9" would make 99, past 59, so it starts again at 9; then "5" would make 95, so 5.
    QTest::keyClicks(minute, "99");
    EXPECT_EQ(minute->Value(), 9);
    QTest::keyClicks(minute, "5");
    EXPECT_EQ(minute->Value(), 5);
    // The arrows still step and start a new number.
    QTest::keyClick(minute, Qt::Key_Up);
    EXPECT_EQ(minute->Value(), 6);
    // After an arrow step the next digit begins a new number: 4, not 64.
    QTest::keyClicks(minute, "4");
    EXPECT_EQ(minute->Value(), 4);
}

TEST_F(PlayerWindow, AClickInTheDateLetsTypedDigitsReplaceThatPart) {
    now = QDateTime(QDate(2027, 3, 4), QTime(9, 30));
    Window();
    frm->activateWindow();
    platform::TDateTimePicker* date = frm->Calendario;
    ASSERT_EQ(date->text(), "04/03/2027");
    auto lineEdit = date->findChild<QLineEdit*>();
    ASSERT_TRUE(lineEdit);
    // The middle of a character of the text.
    auto at = [&](int character) {
        lineEdit->setCursorPosition(character);
        const QFontMetrics fm(lineEdit->font());
        return QPoint(lineEdit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() + fm.horizontalAdvance(date->text()[character]) / 2,
                      lineEdit->height() / 2);
    };
    struct Click {
        int character;
        const char* keys;
        QDate expected;
    };
    // In "dd/MM/yyyy" characters 0 and 1 lie in the day, 4 in the month and 8 in the year; each
    // click selects that part and the typed digits replace it whole: 15 March, then June, then
    // 2026, then day 09.
    const Click clicks[] = {
        {0, "15", QDate(2027, 3, 15)},
        {4, "06", QDate(2027, 6, 15)},
        {8, "2026", QDate(2026, 6, 15)},
        {1, "09", QDate(2026, 6, 9)},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.keys);
        QTest::mouseClick(lineEdit, Qt::LeftButton, {}, at(c.character));
        QTest::keyClicks(lineEdit, c.keys);
        EXPECT_EQ(date->Date(), c.expected);
    }
}

// The wheel passing over the hour, the minute or the date changes nothing
// until the operator has clicked into it.
TEST_F(PlayerWindow, TheWheelChangesOnlyTheSpinnerOrDateClickedInto) {
    now = QDateTime(QDate(2026, 12, 10), QTime(9, 30));
    Window();
    frm->activateWindow();
    frm->LedHora->SetValue(4);
    frm->LedMinuto->SetValue(30);
    // Focus is parked in the folder edit so neither spinner nor the date has it while the wheel
    // turns.
    frm->EditDiretorio->setFocus();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return frm->EditDiretorio->hasFocus(); }));
    // As the mouse does: through the window, to what lies under the pointer.
    auto wheel = [&](QWidget* over, int notches) {
        const QPointF inWindow = over->mapTo(frm.get(), QPointF(over->width() / 2.0, over->height() / 2.0));
        for (int i = 0; i < std::abs(notches); ++i) {
            QWindowSystemInterface::handleWheelEvent(frm->windowHandle(), inWindow, frm->mapToGlobal(inWindow), QPoint(),
                                                     QPoint(0, notches > 0 ? 120 : -120));
            QWindowSystemInterface::flushWindowSystemEvents();
        }
    };
    auto state = [&] {
        return QStringList{QString::number(frm->LedHora->Value()), QString::number(frm->LedMinuto->Value()),
                           frm->Calendario->Date().toString(Qt::ISODate)};
    };
    const QStringList before{"4", "30", "2026-12-10"};
    ASSERT_EQ(state(), before);
    struct Case {
        QWidget* over;
        int notches;
    };
    const Case cases[] = {{frm->LedHora, 3}, {frm->LedMinuto, -2}, {frm->Calendario, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.over->objectName().toStdString());
        wheel(c.over, c.notches);
        EXPECT_EQ(state(), before);
        // The wheel neither changes a value nor draws focus away from the folder edit.
        EXPECT_TRUE(frm->EditDiretorio->hasFocus());
    }
    // Clicked into, the control takes the wheel.
    QTest::mouseClick(frm->LedHora, Qt::LeftButton, {}, QPoint(8, frm->LedHora->height() / 2));
    ASSERT_TRUE(frm->LedHora->hasFocus());
    wheel(frm->LedHora, 3);
    // Once clicked into, three notches up take the hour from 4 to 7.
    EXPECT_EQ(frm->LedHora->Value(), 7);
    frm->Calendario->setFocus();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return frm->Calendario->hasFocus(); }));
    wheel(frm->Calendario, -2);
    // Only that the date moved is checked; the amount per notch is not.
    EXPECT_NE(frm->Calendario->Date(), QDate(2026, 12, 10));
}

TEST_F(PlayerWindow, TheFolderPickerStartsAtAnExistingFolderAndKeepsACancel) {
    Window();
    frm->activateWindow();
    QString startedAt;
    // Handles the next file dialog: records where it opened, then cancels.
    testsupport::AnswerModal<QFileDialog>([&](QFileDialog* d) {
        startedAt = d->directory().absolutePath();
        static_cast<QDialog*>(d)->reject();
    });
    frm->EditDiretorio->ClickButton();
    // The folder from the settings exists, so the dialog opens there.
    EXPECT_EQ(startedAt, Rec());
    // A cancel leaves the edit's text as it was.
    EXPECT_EQ(frm->EditDiretorio->Text(), Rec());

    const QString other = dir.File("other");
    QDir().mkpath(other);
    // This time selects another existing folder and accepts, and the edit takes it.
    testsupport::AnswerModal<QFileDialog>([&](QFileDialog* d) {
        d->setDirectory(dir.Path());
        d->selectFile(other);
        static_cast<QDialog*>(d)->accept();
    });
    frm->EditDiretorio->ClickButton();
    EXPECT_EQ(frm->EditDiretorio->Text(), other);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PlayerWindow, EveryButtonAndDisplayHasTheNameAPersonWouldUse) {
    Window();
    auto name = [](QObject* o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name); };
    // The play button's accessible name is its key, "F10".
    EXPECT_EQ(name(frm->BPlay), "F10");
    EXPECT_EQ(name(frm->BStop), "Stops the selected recording...");
    EXPECT_EQ(name(frm->BPausePequeno), "Pause");
    EXPECT_EQ(name(frm->BSair), "Exit");
    EXPECT_EQ(name(frm->BMinimizar), "Minimize");
    EXPECT_EQ(name(frm->Contador), "00:00:00");
    EXPECT_EQ(name(frm->LedMinuto), "Minute");
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(frm->TBProgress);
    EXPECT_EQ(bar->role(), QAccessible::Slider);
    // Moving the bar's position to 40 shows at once in the value a screen reader reads.
    frm->TBProgress->SetPosition(40);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 40);
}

} // namespace
