#include "recorder/U_Principal.h"
#include "U_Principal_layout.h"

#include "common/LcUnit.h"
#include "common/Settings.h"
#include "common/U_Funcoes.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "platform/system/IniFile.h"
#include "platform/system/ProgramPath.h"
#include "platform/system/TimeText.h"
#include "platform/media/MediaErrors.h"
#include "platform/media/CompressorTrial.h"
#include "platform/media/components/CompressorDialog.h"
#include "platform/system/ResourceStrings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Binding.h"
#include "platform/ui/ConfigControls.h"
#include "platform/ui/Dialogs.h"
#include "recorder/LeftRecordings.h"
#include "update/U_AtualizacaoSemBanco.h"
#include "platform/ui/Background.h"
#include "update/UpdateFiles.h"
#include "update/UpdateProtocol.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <QCursor>

#include <algorithm>
#include <array>

#include <cmath>

#include <memory>
#include <optional>
#include <variant>

using namespace platform;

namespace {
const QString kProduct = QStringLiteral("Cravelo");

QString Two(int value) { return PadLeft(QString::number(value), QLatin1Char('0'), 2); }

// An error log description: the message the operator saw, then the system's
// or library's own words for the cause, which the message leaves out.
QString WithReason(const QString& message, const QString& reason) {
    return reason.isEmpty() ? message : message + QStringLiteral(" (") + reason + QLatin1Char(')');
}
} // namespace

std::int32_t AddLanguageToList(std::int32_t LCID, void* Context) {
    auto* frm = static_cast<TfrmPrincipal*>(Context);
    frm->CBIdiomas->Properties()->Items()->AddObject(LanguageName(LCID), LCID);
    return 1;
}

QString MakeFileStamp() { return FileStamp(Now()); }

int UsedSpacePercent(qint64 totalMB, qint64 freeMB) {
    if (totalMB == 0) return 0;
    return int(std::nearbyint(double(totalMB - freeMB) / double(totalMB) * 100.0));
}

TfrmPrincipal::TfrmPrincipal(QWidget* parent)
    : TForm(parent), FPurger(new TFilePurger(this)), IdHTTP1(new TIdHTTP(this)) {
    IdHTTP1->setObjectName(QStringLiteral("IdHTTP1"));
    // Start-up does not wait on the update server for longer than this.
    IdHTTP1->SetTimeoutMs(10000);
    IdHTTP1->SetMaxBodyBytes(64 * 1024);
    setupUi(this);
    platform::BindLayout(this, layout::U_Principal);
    // The combo box raises its change event on its settings object, which a layout cannot bind.
    Bind(CBIdiomas->Properties(), &TcxComboBoxProperties::OnChange, this, &TfrmPrincipal::CBIdiomasPropertiesChange);
    DisplayVideo->SetPopupMenu(PopupMenuTamanhoVideo->Menu());
    PopupTrayIcon->SetImages(ListaImagemTray);
    Bind(Application(), &TApplication::OnEndSession, this, &TfrmPrincipal::WMEndSession);
    Bind(Application(), &TApplication::OnAbruptEnd, this, &TfrmPrincipal::DisplayLost);
    FRoad = std::make_unique<TRecordingRoad>(PlayerVideo->Engine(), GravaVideo->Engine());
    Bind(FRoad.get(), &TRecordingRoad::StartDone, this, &TfrmPrincipal::FinishStart);
    Bind(FRoad.get(), &TRecordingRoad::Elapsed, this, &TfrmPrincipal::ShowElapsed);
    Bind(FRoad.get(), &TRecordingRoad::PurgeDue, this, [this] { DeleteOldRecordings(); });
    Bind(FRoad.get(), &TRecordingRoad::UnexpectedError, this,
         [this](std::exception_ptr error) { Application()->HandleException(this, error); });
    // Reports come after the road's step is over, never in its middle.
    Bind(FRoad.get(), &TRecordingRoad::FaultBegan, this, &TfrmPrincipal::RoadFault, Qt::QueuedConnection);
    Bind(FRoad.get(), &TRecordingRoad::StatusChanged, this, &TfrmPrincipal::ShowRoadStatus, Qt::QueuedConnection);
    Bind(FRoad.get(), &TRecordingRoad::Noted, this, &TfrmPrincipal::RoadFault, Qt::QueuedConnection);
    DoCreate();
}

TfrmPrincipal::~TfrmPrincipal() { DoDestroy(); }

QString TfrmPrincipal::SettingsPath() { return ProgramFolder() + QStringLiteral("Cravelo.ini"); }

QString TfrmPrincipal::LanguagePackPath() { return ProgramPath() + QStringLiteral(".lcf"); }

namespace {
// Where a key of the settings file lives in the window: read into its
// running value at start, written from its edited copy by every save (the
// same field for the keys that exist once).
template <class Key, class T>
struct SettingField {
    const Key* key;
    T TfrmPrincipal::*running;
    T TfrmPrincipal::*saved;
};
using IntField = SettingField<settings::IntKey, int>;
using TextField = SettingField<settings::TextKey, QString>;
using Frm = TfrmPrincipal;

// Every key, in the order in which the file is made, read and written.
const std::array<std::variant<IntField, TextField>, 13> kSettingFields{{
    IntField{&settings::SomAtivo, &Frm::FSomAtivo, &Frm::FSomAtivo},
    IntField{&settings::VideoAtivo, &Frm::FVideoAtivo, &Frm::FVideoAtivo},
    IntField{&settings::TamanhoVideo, &Frm::FTamanhoVideo, &Frm::FTamanhoVideo},
    IntField{&settings::Idioma, &Frm::FIdioma, &Frm::FIdioma},
    TextField{&settings::AutoGravar, &Frm::FAutoGravar, &Frm::FConfigAutoGravar},
    IntField{&settings::DiasGravar, &Frm::FDiasGravar, &Frm::FConfigDiasGravar},
    IntField{&settings::TempoGravar, &Frm::FTempoGravar, &Frm::FConfigTempoGravar},
    TextField{&settings::EnderecoUrl, &Frm::FEnderecoUrl, &Frm::FConfigEnderecoUrl},
    TextField{&settings::LocalGravar, &Frm::FLocalGravar, &Frm::FConfigLocalGravar},
    TextField{&settings::LocalBackup, &Frm::FLocalBackup, &Frm::FConfigLocalBackup},
    TextField{&settings::Codec, &Frm::FCodec, &Frm::FConfigCodec},
    TextField{&settings::Versao, &Frm::FVersao, &Frm::FVersao},
    TextField{&settings::Guid, &Frm::FGuid, &Frm::FGuid},
}};
} // namespace

void TfrmPrincipal::CreateDefaultSettings() {
    if (QFile::exists(SettingsPath())) return;
    TIniFile ini(SettingsPath());
    for (const auto& field : kSettingFields)
        std::visit([&ini](const auto& f) { settings::Write(ini, *f.key, f.key->def); }, field);
}

void TfrmPrincipal::LoadSettings() {
    // A folder that takes no settings file: the defaults below, and the
    // operator is told once the window speaks the chosen language.
    if (!QFile::exists(SettingsPath())) {
        try {
            CreateDefaultSettings();
        } catch (const platform::Exception& e) {
            FSettingsError = e.Message();
        }
    }
    const TIniFile ini(SettingsPath());
    for (const auto& field : kSettingFields)
        std::visit([this, &ini](const auto& f) { this->*f.running = settings::Read(ini, *f.key); }, field);
    // The edited copies start as the values read.
    for (const auto& field : kSettingFields)
        std::visit([this](const auto& f) { this->*f.saved = this->*f.running; }, field);
}

void TfrmPrincipal::SaveSettings() {
    TIniFile ini(SettingsPath());
    for (const auto& field : kSettingFields)
        std::visit(
            [this, &ini](const auto& f) {
                // A pack that could not be read chose nothing: the stored choice stays as it is.
                if (static_cast<const void*>(f.key) == &settings::Idioma && !FIdiomaTaken) return;
                settings::Write(ini, *f.key, this->*f.saved);
            },
            field);
}

void TfrmPrincipal::FormCreate() {
    // An update cut off in the middle is finished or undone before any of
    // its files is used; a finished one's version is recorded.
    Guarded(this, [this] {
        update::RepairInterruptedInstall(ProgramFolder(), [this](const QString& v) { RecordInstalledVersion(v); });
    });
    SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    LoadSettings();
    FRoad->SetFolders(FLocalGravar, FLocalBackup);
    FRoad->SetJournal(ProgramFolder() + QStringLiteral("CopiasPendentes.txt"));

    // Language: list the pack's languages, select the stored one or the
    // default, load it and translate the window.
    const QString pack = LanguagePackPath();
    std::optional<std::int32_t> lcid;
    try {
        lcid = ChooseStartupLanguage(pack, AddLanguageToList, this, *CBIdiomas, FIdioma);
    } catch (...) {
        // No language can be taken (no usable pack, or nothing selected):
        // one record, the layout's texts stay, and the start-up goes on.
        Application()->HandleException(this, std::current_exception());
    }
    if (lcid) {
        FIdiomaTaken = true;
        LoadLanguagePack(pack, *lcid);
        TranslateForm(this);
    }

    update();
    if (!FSettingsError.isEmpty())
        MessageBox(FormatRes(ResString(SSettingsNotWritable), {ProgramFolder(), FSettingsError}), kProduct,
                   MB_OK | MB_ICONWARNING);

    FillConfigPage();
    ApplyVideoCodec();

    // The stored sound, picture and size states, each applied through its toggle.
    FSomAtivo = FSomAtivo == 0 ? 1 : 0;
    BSomAtivoClick();
    FVideoAtivo = FVideoAtivo == 0 ? 1 : 0;
    BVideoAtivadoClick();
    FTamanhoVideo = FTamanhoVideo == 1 ? 0 : 1;
    ApplyVideoSize();

    // Minutes outside what a timer can count are brought into its range.
    FRoad->SetRotationInterval(int(std::clamp<qint64>(qint64(FConfigTempoGravar) * 60 * 1000, 60 * 1000, INT32_MAX)));
    // Recordings a crash left under their first name get their closed name
    // and copy once the purge is over, so none that it deletes is copied.
    // So do the copies an earlier run still owed.
    if (!FLocalGravar.isEmpty())
        Bind(FPurger, &TFilePurger::Finished, FRoad.get(), [this] { FRoad->RepairLeftRecordings(); },
                Qt::SingleShotConnection);
    else
        FRoad->RepairLeftRecordings();
    DeleteOldRecordings();
    AddTrayIcon();
    TimerInicio->SetEnabled(true);
    TimerAtualizaInformacao->SetEnabled(true);
    CheckForUpdates();
}

void TfrmPrincipal::CheckForUpdates() {
    try {
        const QByteArray answer =
            IdHTTP1->Get(update::StartupQueryUrl(update::ServerAddress(SettingsPath()), FVersao, FGuid));
        if (!update::StartupOffersUpdate(answer)) return;
        if (MessageBox(lblHaNovaAtualizacaoDisponivelDesejaAtualizarAgora->Caption(), Caption(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES)
            OpenUpdateWindow(true);
    } catch (const EIdCertificateError&) {
        // A server that may be an impostor is put on record.
        Application()->HandleException(this, std::current_exception());
    } catch (...) {
        // No server, or no update to be had: start-up goes on silently.
    }
}

void TfrmPrincipal::OpenUpdateWindow(bool StartNow) {
    QString installed;
    {
        auto window = std::make_unique<TFrmAtualizacaoSemBanco>();
        FrmAtualizacaoSemBanco = window.get();
        struct Forget {
            ~Forget() { FrmAtualizacaoSemBanco = nullptr; }
        } forget;
        window->Produto = QStringLiteral("CRAVELO");
        window->Alias = QStringLiteral("KTRA");
        window->Guid = FGuid;
        window->Versao = FVersao.isEmpty() ? GetVersionString() : FVersao;
        Bind(window.get(), &TFrmAtualizacaoSemBanco::OnInstalled, this,
                [this, w = window.get()] { RecordInstalledVersion(w->NovaVersao); });
        if (StartNow) window->ConnectButtonClick();
        window->ShowModal();
        installed = window->NovaVersao;
    }
    RecordInstalledVersion(installed);
}

void TfrmPrincipal::RecordInstalledVersion(const QString& version) {
    if (version.isEmpty()) return;
    FVersao = version;
    TIniFile ini(SettingsPath());
    settings::Write(ini, settings::Versao, FVersao);
}

void TfrmPrincipal::btnVerificarAtualizacoesClick() { OpenUpdateWindow(false); }

void TfrmPrincipal::BSomAtivoClick() {
    if (FSomAtivo == 1) {
        FSomAtivo = 0;
        SaidaSom->InputPin().Disconnect();
        BSomAtivo->SetVisible(false);
        BSomDesativo->SetVisible(true);
    } else {
        FSomAtivo = 1;
        SaidaSom->InputPin().Connect(PlayerVideo->AudioOutputPin);
        BSomAtivo->SetVisible(true);
        BSomDesativo->SetVisible(false);
    }
}

void TfrmPrincipal::BSomDesativoClick() { BSomAtivoClick(); }

void TfrmPrincipal::BVideoAtivadoClick() {
    if (FVideoAtivo == 1) {
        FVideoAtivo = 0;
        DisplayVideo->InputPin().Disconnect();
        DisplayVideo->Clear();
        BVideoAtivado->SetVisible(false);
        BVideoDesativado->SetVisible(true);
        DisplayVideo->SetVisible(false);
        DisplayVideo->SetEnabled(false);
    } else {
        FVideoAtivo = 1;
        DisplayVideo->InputPin().Connect(PlayerVideo->OutputPin);
        BVideoAtivado->SetVisible(true);
        BVideoDesativado->SetVisible(false);
        DisplayVideo->SetVisible(true);
        DisplayVideo->SetEnabled(true);
    }
}

void TfrmPrincipal::BVideoDesativadoClick() { BVideoAtivadoClick(); }

void TfrmPrincipal::ApplyVideoSize() {
    FTamanhoVideo = FTamanhoVideo == 0 ? 1 : 0;
    DisplayVideo->SetStretch(FTamanhoVideo == 0);
    imeVideoTela->SetChecked(FTamanhoVideo == 0);
    imeVideo100->SetChecked(FTamanhoVideo == 1);
}

void TfrmPrincipal::imeVideoTelaClick() {
    FTamanhoVideo = 1;
    ApplyVideoSize();
}

void TfrmPrincipal::imeVideo100Click() {
    FTamanhoVideo = 0;
    ApplyVideoSize();
}

void TfrmPrincipal::FormClose() {
    if (FRoad->Active()) {
        MessageBox(lblNecessarioPararGravacaoFinalizarSistema->Caption(), kProduct, MB_OK | MB_ICONINFORMATION);
        Abort();
    }
    Application()->Terminate();
}

void TfrmPrincipal::FormDestroy() {
    TimerAtualizaInformacao->SetEnabled(false);
    SaveSettings();
    DeleteTrayIcon();
    Application()->ProcessMessages();
}

void TfrmPrincipal::ApplicationEvents1Exception(QObject*, const ExceptionInfo& E) {
    LogError(kProduct, QString(), WithReason(E.message, E.detail), E.className, QString());
}

void TfrmPrincipal::WMEndSession() {
    // Nobody can answer a box at the end of the session: no box; a running
    // recording is stopped the normal way so its file gets its closed name.
    if (FRoad->Active()) StopRecording();
    // The file is complete and named, and what it lacks is on record,
    // before the program ends.
    FRoad->Finish();
    Application()->ProcessMessages();
    Application()->Terminate();
}

void TfrmPrincipal::DisplayLost() {
    // The process ends right after this: the recording is closed the
    // normal way, and its backup copy finished, while there is time.
    if (!FRoad->Active()) return;
    Guarded(this, [&] { StopRecording(); });
    FRoad->Finish();
}

void TfrmPrincipal::ShowStatus(const QString& text, bool scroll) {
    SetStatusText(text, scroll);
    // The start of a recording blocks right after its first text: show it
    // now, unless the display is gone and the program is on its way out.
    if (Application()->EndingAbruptly()) return;
    LabelStatus->Repaint();
    Application()->ProcessMessages();
}

void TfrmPrincipal::SetStatusText(const QString& text, bool scroll) {
    QString shown = RemoveAccents(text);
    for (QChar& c : shown)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    if (scroll) {
        LabelStatus->SetCaption(QString(LabelStatus->NumChars() + 1, QLatin1Char(' ')) + shown);
        LabelStatus->SetAlignment(TMMLEDLABEL::taLeftJustify);
    } else {
        LabelStatus->SetCaption(shown);
        LabelStatus->SetAlignment(TMMLEDLABEL::taCenter);
    }
    LabelStatus->SetCurrentStep(0);
    LabelStatus->SetAutoScroll(scroll);
}

void TfrmPrincipal::ShowRoadStatus() {
    // The start and the stop show their own texts.
    if (FRoad->Starting() || FRoad->Stopping()) return;
    const QString text = FRoad->StatusText();
    // The same text with a count that grew scrolls on from where it was.
    const auto digitless = [](QString s) { return s.removeIf([](QChar c) { return c.isDigit(); }); };
    const QString before = LabelStatus->Caption();
    const bool scrolled = LabelStatus->AutoScroll();
    const int step = LabelStatus->CurrentStep();
    SetStatusText(text, !text.isEmpty());
    if (scrolled && LabelStatus->AutoScroll() && digitless(before) == digitless(LabelStatus->Caption()))
        LabelStatus->SetCurrentStep(step);
}

void TfrmPrincipal::RoadFault(TRecordingRoad::Fault kind, const QString& message, const QString& detail) {
    static const char* const kTypes[][2] = {
        {"EStreamPlayerError", "PlayerVideo"}, {"EVideoLoggerError", "GravaVideo"}, {"EBackupCopyError", "Backup"},
        {"EVideoLoggerError", "GravaVideo"},   {"EVideoLoggerError", "GravaVideo"}, {"EInOutError", "Backup"}};
    const auto& type = kTypes[int(kind)];
    LogError(kProduct, QString(), WithReason(message, detail), QString::fromLatin1(type[0]), QString::fromLatin1(type[1]));
}


void TfrmPrincipal::ShowElapsed(int days, qint64 ms) {
    LTempo->SetCaption(TimeToStr(ms));
    LDias->SetCaption(Two(days));
}

void TfrmPrincipal::TimerAtualizaInformacaoTimer() {
    // The duration counters follow the road's own count (ShowElapsed).
    if (FLocalGravar.isEmpty()) return;
    qint64 freeBytes = -1, totalBytes = -1;
    if (!DiskSpace(FLocalGravar, freeBytes, totalBytes)) freeBytes = totalBytes = -1;
    FFreeMB = freeBytes / 1024 / 1024;
    FTotalMB = totalBytes / 1024 / 1024;
    LLivre->SetCaption(QString::number(FFreeMB) + QStringLiteral(" MB"));
    LOcupado->SetCaption(QString::number(FTotalMB - FFreeMB) + QStringLiteral(" MB"));
    BarraProgressoEspaco->SetPosition(UsedSpacePercent(FTotalMB, FFreeMB));
    BarraProgressoEspaco->Properties()->SetText(lblEspacoOcupado->Caption() + QStringLiteral(": ") +
                                                QString::number(BarraProgressoEspaco->Position()) + QLatin1Char('%'));
}

void TfrmPrincipal::BAtivarClick() {
    // The status text lets queued events run: a second press then must not
    // start or stop anything inside this one.
    if (FRoad->Starting() || FRoad->Stopping()) return;
    if (FRoad->Active()) {
        StopRecording();
        return;
    }
    if (FEnderecoUrl.trimmed().isEmpty()) {
        MessageBox(lblSemStreamingConfigurado->Caption(), kProduct, MB_OK | MB_ICONWARNING);
        return;
    }
    FRoad->BeginStart();
    ShowStatus(lblCarregando->Caption() + QStringLiteral(": ") + FEnderecoUrl, false);
    if (Application()->Terminated() || !FRoad->Starting()) {
        // The session ended while the text was shown: nothing to start.
        FRoad->Stop();
        return;
    }
    BAtivar->SetVisible(false);
    BDesativar->SetVisible(true);
    BDesativar->SetEnabled(false);
    MenuAtivar_Desativar->SetCaption(lblParar->Caption());
    MenuAtivar_Desativar->SetImageIndex(4);
    MenuAtivar_Desativar->SetEnabled(false);
    DisplayVideo->SetVisible(true);
    TimerIcone->SetEnabled(true);

    try {
        // The window stays live while the stream opens; FinishStart goes on.
        FRoad->Start(FEnderecoUrl);
    } catch (...) {
        ConnectionFailed(std::current_exception());
    }
}

void TfrmPrincipal::FinishStart(bool started, const QString& cause, const QString& detail) {
    if (!started)
        ConnectionFailed(cause.isEmpty() ? nullptr : std::make_exception_ptr(media::EVideoLoggerError(cause, detail)));
    BDesativar->SetEnabled(true);
    MenuAtivar_Desativar->SetEnabled(true);
    ShowStatus(FEnderecoUrl, true);
    if (FHideWhenStarted) {
        FHideWhenStarted = false;
        if (isVisible()) BOcultarClick();
    }
}

void TfrmPrincipal::ConnectionFailed(std::exception_ptr cause) {
    FHideWhenStarted = false;
    // The box keeps its short text; what really went wrong (a folder that
    // is missing or refuses the file) goes to the log for whoever can act.
    if (cause) Application()->HandleException(this, cause);
    MessageBox(lblNaoPossivelConectarEm->Caption() + QStringLiteral(": \"") + FEnderecoUrl + QLatin1Char('"'), kProduct,
               MB_OK | MB_ICONWARNING);
    // The road is idle already; the window shows it so, unless a new
    // recording began while the box was open.
    if (!FRoad->Active()) StopRecording();
    Abort();
}

void TfrmPrincipal::StopRecording() {
    // The road closes the file and the stream; each window step that can
    // fail is guarded on its own, so the window always ends idle.
    FRoad->BeginStop();
    FHideWhenStarted = false;
    Guarded(this, [&] { ShowStatus(lblParandoGravacao->Caption() + QStringLiteral("..."), false); });
    BDesativar->SetVisible(false);
    BAtivar->SetVisible(true);
    BAtivar->SetEnabled(false);
    MenuAtivar_Desativar->SetCaption(lblGravar->Caption());
    MenuAtivar_Desativar->SetImageIndex(3);
    MenuAtivar_Desativar->SetEnabled(false);
    DisplayVideo->SetVisible(false);
    TimerIcone->SetEnabled(false);
    Application()->SetIcon(ImgIcone1->Picture());
    ModifyTrayIcon();

    Guarded(this, [&] { FRoad->Stop(); });
    Guarded(this, [&] { DisplayVideo->Clear(); });

    BAtivar->SetEnabled(true);
    MenuAtivar_Desativar->SetEnabled(true);
    // Empty, unless backup copies are still owed.
    const QString left = FRoad->StatusText();
    Guarded(this, [&] { ShowStatus(left, !left.isEmpty()); });
}

void TfrmPrincipal::BDesativarClick() { BAtivarClick(); }

void TfrmPrincipal::MenuAtivar_DesativarClick() { BAtivarClick(); }

void TfrmPrincipal::TimerInicioTimer() {
    TimerInicio->SetEnabled(false);
    if (FAutoGravar != QLatin1String("S")) return;
    if (!FRoad->Active()) BAtivarClick();
    // A start that goes on in the background hides the window once it runs;
    // one that fails leaves it visible.
    if (FRoad->Starting())
        FHideWhenStarted = true;
    else if (isVisible())
        BOcultarClick();
}

// ---- Purge of old recordings, configuration page and compressor choice ----

void TfrmPrincipal::DeleteOldRecordings() {
    if (FLocalGravar.isEmpty()) return;
    // Fewer than one day (only a hand-edited file gives it) would wipe the archive.
    const int days = std::max(FDiasGravar, 1);
    // The file being written is held open here, which Windows would refuse to delete.
    FPurger->Purge({FLocalGravar, QStringLiteral(".avi"), PurgeLimit(Now(), days), FRoad->CurrentFile()});
}

void TfrmPrincipal::TimerMataArquivosTimer() { DeleteOldRecordings(); }

void TfrmPrincipal::FillConfigPage() {
    QStringList names;
    GravaVideo->VideoCompression()->Compressions()->GetCompressorList(names);
    CheckListBoxCompressor->Clear();
    // The compressor the recorder would use for the saved name, also when
    // the name's letter case differs.
    const int used = media::FindCompressor(names, FConfigCodec);
    for (int i = 0; i < names.size(); ++i) CheckListBoxCompressor->Add(names[i], names[i] == FConfigCodec || i == used);
    EditEnderecoURL->SetText(FConfigEnderecoUrl);
    CheckAutoGravar->SetChecked(FConfigAutoGravar == QLatin1String("S"));
    EditDias->SetValue(FConfigDiasGravar);
    EditTempoGravaArq->SetValue(FConfigTempoGravar);
    editLocalSalvar->SetText(FConfigLocalGravar);
    editLocalBackup->SetText(FConfigLocalBackup);
}

void TfrmPrincipal::BConfigArqClick() {
    // The about panel shares the picture area.
    PSobre->SetVisible(false);
    ScrollBoxConfig->BringToFront();
    ScrollBoxConfig->SetVertScrollBarPosition(0);
    ScrollBoxConfig->SetVisible(!ScrollBoxConfig->Visible());
    if (!ScrollBoxConfig->Visible()) return;
    FillConfigPage();
    FocusIfPossible(EditEnderecoURL);
}

void TfrmPrincipal::BCancelarURLClick() {
    CBIdiomas->SetItemIndex(FIdioma);
    // No former language to go back to: its error is already logged, and the page stays open.
    if (CBIdiomas->ItemIndex() < 0) Abort();
    BConfigArqClick();
}

void TfrmPrincipal::CBIdiomasPropertiesChange() {
    const auto lcid = static_cast<std::int32_t>(CBIdiomas->Properties()->Items()->Objects(CBIdiomas->ItemIndex()));
    LoadLanguagePack(LanguagePackPath(), lcid);
    TranslateForm(this);
}

void TfrmPrincipal::PickFolder(TcxButtonEdit* edit) {
    if (DirectoryExists(edit->Text())) dlgAbrirPasta->SetPath(edit->Text());
    if (dlgAbrirPasta->Execute()) edit->SetText(dlgAbrirPasta->Path());
}

void TfrmPrincipal::editLocalSalvarPropertiesButtonClick(QObject*, int) { PickFolder(editLocalSalvar); }

void TfrmPrincipal::editLocalBackupPropertiesButtonClick(QObject*, int) { PickFolder(editLocalBackup); }

void TfrmPrincipal::RefuseSave(const TLabel* message, QWidget* control) {
    MessageBox(message->Caption(), kProduct, MB_OK | MB_ICONWARNING);
    FocusIfPossible(control);
    Abort();
}

namespace {
// The root folder keeps its separator: without it no folder would be left.
void DropTrailingSeparator(TcxButtonEdit* edit) {
    const QString text = edit->Text();
    if (text.size() > 1 && text.endsWith(QLatin1Char('/'))) edit->SetText(text.chopped(1));
}

// A longer one would be read back cut from the settings file, naming another folder.
bool FitsSettings(const QString& folder) { return folder.size() <= TIniFile::MaxValueLength; }

// Two names of one folder, however written (dot-dot, links).
bool SameFolder(const QString& a, const QString& b) {
    const QString resolvedA = QFileInfo(a).canonicalFilePath(), resolvedB = QFileInfo(b).canonicalFilePath();
    return a == b || (!resolvedA.isEmpty() && resolvedA == resolvedB);
}
} // namespace

void TfrmPrincipal::BSalvarArqClick() {
    if (EditEnderecoURL->Text().trimmed().isEmpty()) RefuseSave(lblEnderecoUrlDeveSerInformado, EditEnderecoURL);
    if (!DirectoryExists(editLocalSalvar->Text())) RefuseSave(lblLocalGravacaoInformadoInvalido, editLocalSalvar);
    DropTrailingSeparator(editLocalSalvar);
    if (!FitsSettings(editLocalSalvar->Text())) RefuseSave(lblLocalGravacaoInformadoInvalido, editLocalSalvar);
    if (!editLocalBackup->Text().isEmpty()) {
        DropTrailingSeparator(editLocalBackup);
        if (!DirectoryExists(editLocalBackup->Text()) || !FitsSettings(editLocalBackup->Text()))
            RefuseSave(lblLocalBackupInformadoInvalido, editLocalBackup);
        if (SameFolder(editLocalBackup->Text(), editLocalSalvar->Text()))
            RefuseSave(lblLocalGravacaoDeveSerDiferenteLocalBackup, editLocalSalvar);
    }
    if (CBIdiomas->ItemIndex() < 0) RefuseSave(lblIdiomaDeveSerInformado, CBIdiomas);

    for (int i = 0; i < CheckListBoxCompressor->Count(); ++i)
        if (CheckListBoxCompressor->Checked(i)) {
            FConfigCodec = CheckListBoxCompressor->Text(i);
            break;
        }
    FConfigAutoGravar = CheckAutoGravar->Checked() ? QStringLiteral("S") : QStringLiteral("N");
    FIdioma = CBIdiomas->ItemIndex();
    FIdiomaTaken = true;
    FConfigEnderecoUrl = EditEnderecoURL->Text();
    FConfigDiasGravar = EditDias->Value();
    FConfigTempoGravar = EditTempoGravaArq->Value();
    FConfigLocalGravar = editLocalSalvar->Text();
    FConfigLocalBackup = editLocalBackup->Text();
    SaveSettings();
    MessageBox(lblReinicieAplicativoParaAlteracoesTenhamEfeito->Caption(), kProduct, MB_OK | MB_ICONINFORMATION);
    BConfigArqClick();
}

void TfrmPrincipal::CheckListBoxCompressorClickCheck(QObject*, int AIndex, int, int) {
    for (int i = 0; i < CheckListBoxCompressor->Count(); ++i) CheckListBoxCompressor->SetChecked(i, false);
    CheckListBoxCompressor->SetChecked(AIndex, true);
}

void TfrmPrincipal::BCarregarCodecClick() {
    // Pressed again while its settings dialog or its trial is up (the
    // accessibility bus reaches a button behind a modal dialog): the try
    // under way goes on alone; a second one would free the compressor item
    // the first is still editing.
    if (FTryingCodec) return;
    FTryingCodec = true;
    struct Done {
        bool& trying;
        ~Done() { trying = false; }
    } done{FTryingCodec};
    media::TVideoCompressions* tried = GravaVideoTemp->VideoCompression()->Compressions();
    tried->Clear();
    media::TVideoCompressionItem* item = tried->Add();
    int checked = -1;
    for (int i = 0; i < CheckListBoxCompressor->Count() && checked < 0; ++i)
        if (CheckListBoxCompressor->Checked(i)) checked = i;
    if (checked < 0) {
        MessageBox(lblSelecioneCodec->Caption(), kProduct, MB_OK | MB_ICONWARNING);
        return;
    }
    try {
        item->SetCompressor(CheckListBoxCompressor->Text(checked));
        media::ConfigureCompressor(*item, this);
        // The program ends (its dialog was closed for that): nothing to try.
        if (Application()->Terminated()) return;
        if (item->Codec()) {
            QString size;
            const media::CompressorTrialResult trial = TryCompressor(*item, &size);
            const TLabel* refusal = !trial.opened        ? lblCodecNaoAceitaImagensDe
                                    : !trial.FitsMemory() ? lblCodecUsaMemoriaDemais
                                                          : nullptr;
            if (refusal) {
                MessageBox(refusal->Caption() + QLatin1Char(' ') + size, kProduct, MB_OK | MB_ICONWARNING);
                return;
            }
            if (!trial.KeepsUp()) {
                MessageBox(lblCodecNaoAcompanhaTempoReal->Caption(), kProduct, MB_OK | MB_ICONWARNING);
                return;
            }
        }
        MessageBox(lblCodecCarregadoSucesso->Caption(), kProduct, MB_OK | MB_ICONINFORMATION);
    } catch (...) {
        MessageBox(lblNaoPossivelCarregarCodecSelecionado->Caption(), kProduct, MB_OK | MB_ICONWARNING);
    }
}

media::CompressorTrialResult TfrmPrincipal::TryCompressor(const media::TVideoCompressionItem& item, QString* size) {
    // The pictures of the stream now playing, or the usual broadcast size.
    int width = 720, height = 576;
    AVRational rate{25, 1};
    PlayerVideo->PictureFormat(width, height, rate);
    *size = QStringLiteral("%1x%2").arg(width).arg(height);
    // The window stays live meanwhile; the button waits for the outcome.
    BCarregarCodec->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const media::CompressorTrialResult result =
        InBackground([&, codec = item.Codec(), options = item.Options()] {
            return media::TryCompressor(codec, options, width, height, rate);
        });
    QGuiApplication::restoreOverrideCursor();
    BCarregarCodec->setEnabled(true);
    return result;
}

void TfrmPrincipal::ApplyVideoCodec() {
    try {
        media::TVideoCompression* compression = GravaVideo->VideoCompression();
        compression->SetEnabled(false);
        compression->Compressions()->Clear();
        compression->Compressions()->Add()->SetCompressor(FCodec);
        compression->SetEnabled(true);
    } catch (...) {
        // A compressor that cannot be set leaves the recordings uncompressed.
    }
}

// ---- Notification-area icon and window control ----

namespace {
const QString kMainIcon = QStringLiteral(":/images/icone1.svg");
}

void TfrmPrincipal::AddTrayIcon() {
    // The window shows the application's icon, so its task-bar button
    // follows the animation as the notification area does.
    Application()->SetIcon(QIcon(kMainIcon));
    FTrayIcon = CreateNotifyIcon(this);
    Bind(FTrayIcon, &TNotifyIcon::OnMouseDown, this, &TfrmPrincipal::WMTrayIcon);
    FTrayIcon->Add(windowIcon(), kProduct);
    Application()->SetIcon(ImgIcone1->Picture());
    ModifyTrayIcon();
}

void TfrmPrincipal::DeleteTrayIcon() {
    if (FTrayIcon) FTrayIcon->Delete();
}

void TfrmPrincipal::ModifyTrayIcon() {
    if (FTrayIcon) FTrayIcon->Modify(Application()->Icon());
}

void TfrmPrincipal::ShowFromTray() {
    // A window hidden while minimised comes back where it can be seen.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmPrincipal::WMTrayIcon(Qt::MouseButton button) {
    if (button == Qt::LeftButton) {
        if (isVisible())
            hide();
        else
            ShowFromTray();
    } else if (button == Qt::RightButton) {
        TimerPopup->SetEnabled(true);
    }
}

void TfrmPrincipal::TimerPopupTimer() {
    TimerPopup->SetEnabled(false);
    PopupTrayIcon->Popup(QCursor::pos());
}

void TfrmPrincipal::PopupTrayIconPopup() {
    if (isVisible()) {
        MenuOcultar_Restaurar->SetCaption(lblOcultar->Caption());
        MenuOcultar_Restaurar->SetImageIndex(1);
    } else {
        MenuOcultar_Restaurar->SetCaption(lblRestaurar->Caption());
        MenuOcultar_Restaurar->SetImageIndex(2);
    }
}

void TfrmPrincipal::MenuOcultar_RestaurarClick() {
    if (isVisible())
        BOcultarClick();
    else
        ShowFromTray();
}

void TfrmPrincipal::Fechar1Click() { BSairClick(); }

void TfrmPrincipal::TimerIconeTimer() {
    if (++FIconFrame > 4) FIconFrame = 1;
    const TcxImage* frames[] = {ImgIcone1, ImgIcone2, ImgIcone3, ImgIcone4};
    Application()->SetIcon(frames[FIconFrame - 1]->Picture());
    ModifyTrayIcon();
}

void TfrmPrincipal::BOcultarClick() {
    // Hidden only while the icon can bring it back; a desktop without a
    // notification area gets the window minimised instead.
    if (FTrayIcon && FTrayIcon->Reachable())
        hide();
    else
        BMinimizarClick();
}

void TfrmPrincipal::BMinimizarClick() { Application()->Minimize(); }

void TfrmPrincipal::BSairClick() { close(); }

void TfrmPrincipal::BSobreClick() {
    // The about panel and the configuration page share the picture area;
    // the page closes without saving.
    ScrollBoxConfig->SetVisible(false);
    PSobre->raise();
    Scroll->SetScroll(!PSobre->Visible());
    PSobre->SetVisible(!PSobre->Visible());
}
