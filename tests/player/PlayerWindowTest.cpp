// The playback station's window at start: settings, language, picture size,
// spinners and the folder picker.
#include "platform/system/ResourceStrings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ConfigControls.h"
#include "tests/player/PlayerFixture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDialog>
#include <QFileDialog>
#include <QTest>

namespace {

class PlayerWindow : public PlayerFixture {};

TEST_F(PlayerWindow, WithoutSettingsTheFirstLanguageAStretchedPictureAndToday) {
    now = QDateTime(QDate(2027, 3, 4), QTime(9, 30));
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
    const Case cases[] = {
        {"", 0, 1046, "Hora", "Sair", 0, true, "pt_BR"},
        {"iIdioma=-1\r\niTamanhoVideo=0\r\n", 0, 1046, "Hora", "Sair", 0, true, "pt_BR"},
        {"iIdioma=1\r\niTamanhoVideo=1\r\n", 1, 1033, "Hour", "Exit", 1, false, "en_US"},
        {"iIdioma=2\r\niTamanhoVideo=5\r\n", 2, 1034, "Hora", "Salir", 1, false, "es_ES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system.toStdString());
        Settings("[System]\r\n" + c.system + "[Configuracao]\r\nsLocalGravar=/srv/rec\r\n");
        const QByteArray stored = dir.Read("Cravelo.ini");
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
    QFile::remove(dir.File("CraveloPlayer.lcf"));
    Settings("[System]\r\niTamanhoVideo=1\r\n[Configuracao]\r\nsLocalGravar=" + Rec().toUtf8() + "\r\n");
    frm = std::make_unique<TfrmTocar>();
    frm->show();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "List index out of bounds (-1)");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Cravelo (Player)");
    EXPECT_EQ(boxes.Boxes()[0].flags, unsigned(platform::MB_ICONERROR));
    EXPECT_EQ(frm->BSair->Hint(), "Sair");
    EXPECT_TRUE(frm->DisplayVideo->Stretch());
    EXPECT_FALSE(frm->imeVideoTela->Checked());
    EXPECT_FALSE(frm->imeVideo100->Checked());
    // Searching still works.
    frm->BPlay->click();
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
    EXPECT_EQ(frm->LedHora->Value(), 23);
    frm->LedMinuto->stepBy(-1);
    EXPECT_EQ(frm->LedMinuto->Value(), 59);

    // The keyboard steps as the arrows do.
    frm->LedMinuto->setFocus();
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
    int folderButtons = 0;
    for (QWidget* child : frm->EditDiretorio->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
        if (a && a->role() == QAccessible::Button && a->text(QAccessible::Name) == "Choose folder") ++folderButtons;
    }
    EXPECT_EQ(folderButtons, 1);
    QAccessibleInterface* date = QAccessible::queryAccessibleInterface(frm->Calendario);
    EXPECT_EQ(date->text(QAccessible::Name), "Date");
}

TEST_F(PlayerWindow, TheFolderPickerStartsAtAnExistingFolderAndKeepsACancel) {
    Window();
    frm->activateWindow();
    QString startedAt;
    testsupport::AnswerModal<QFileDialog>([&](QFileDialog* d) {
        startedAt = d->directory().absolutePath();
        static_cast<QDialog*>(d)->reject();
    });
    frm->EditDiretorio->ClickButton();
    EXPECT_EQ(startedAt, Rec());
    EXPECT_EQ(frm->EditDiretorio->Text(), Rec());

    const QString other = dir.File("other");
    QDir().mkpath(other);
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
    EXPECT_EQ(name(frm->BPlay), "F10");
    EXPECT_EQ(name(frm->BStop), "Stops the selected recording...");
    EXPECT_EQ(name(frm->BPausePequeno), "Pause");
    EXPECT_EQ(name(frm->BSair), "Exit");
    EXPECT_EQ(name(frm->BMinimizar), "Minimize");
    EXPECT_EQ(name(frm->Contador), "00:00:00");
    EXPECT_EQ(name(frm->LedMinuto), "Minute");
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(frm->TBProgress);
    EXPECT_EQ(bar->role(), QAccessible::Slider);
    frm->TBProgress->SetPosition(40);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 40);
}

} // namespace
