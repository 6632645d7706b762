#pragma once
// The recording station's main window.
#include "platform/system/Exceptions.h"
#include "platform/system/FilePurge.h"
#include "platform/media/CompressorTrial.h"
#include "platform/net/NetComponents.h"
#include "platform/ui/Form.h"
#include "platform/ui/NotifyIcon.h"
#include "recorder/RecordingRoad.h"

#include "ui_U_Principal.h"

#include <cstdint>
#include <exception>
#include <memory>

// Adds a language of the pack to the window's language list; the window is
// the context.
std::int32_t AddLanguageToList(std::int32_t LCID, void* Context);
// The recording time stamp of the current local minute: day, month,
// two-digit year, hour and minute, ten digits.
QString MakeFileStamp();

// Used space of a drive in whole percent, halves to the even neighbour;
// 0 for a drive of no size.
int UsedSpacePercent(qint64 totalMB, qint64 freeMB);

class TfrmPrincipal : public platform::TForm, public Ui::TfrmPrincipal {
    Q_OBJECT
public:
    explicit TfrmPrincipal(QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    // Settings file beside the program.
    static QString SettingsPath();
    void CreateDefaultSettings();
    void LoadSettings();
    void SaveSettings();

    // A recording is under way, from the claim of a start to the end of the stop.
    bool Recording() const { return FRoad->Active(); }
    // The recording road below the window: start, stop, rotation, the
    // minute check, closing names, backup copies and failure episodes.
    TRecordingRoad* Road() const { return FRoad.get(); }

    // The language pack beside the program.
    static QString LanguagePackPath();
    // The status line: accents removed, capitals, centred or scrolling.
    void ShowStatus(const QString& text, bool scroll);
    void DeleteOldRecordings();

public slots:
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void ApplicationEvents1Exception(QObject* Sender, const platform::ExceptionInfo& E);
    // The end of the desktop session (session manager or SIGTERM).
    void WMEndSession();
    // The display went away and the platform ends the program.
    void DisplayLost();
    void TimerAtualizaInformacaoTimer();
    // Starts a recording when none runs, stops it otherwise.
    void BAtivarClick();
    void BDesativarClick();
    void MenuAtivar_DesativarClick();
    // Notification-area icon and window control.
    void WMTrayIcon(Qt::MouseButton button);
    void TimerIconeTimer();
    void TimerPopupTimer();
    void PopupTrayIconPopup();
    void MenuOcultar_RestaurarClick();
    void Fechar1Click();
    void BOcultarClick();
    void BMinimizarClick();
    void BSairClick();
    void BSobreClick();
    void TimerInicioTimer();
    // Sound, picture and picture size.
    void BSomAtivoClick();
    void BSomDesativoClick();
    void BVideoAtivadoClick();
    void BVideoDesativadoClick();
    void ApplyVideoSize();
    void imeVideoTelaClick();
    void imeVideo100Click();
    // Opens the update window idle; the operator starts the update.
    void btnVerificarAtualizacoesClick();

    // Purge of old recordings, configuration page and compressor choice.
    void TimerMataArquivosTimer();
    void BConfigArqClick();
    void BCancelarURLClick();
    void BSalvarArqClick();
    void editLocalSalvarPropertiesButtonClick(QObject* Sender, int AButtonIndex);
    void editLocalBackupPropertiesButtonClick(QObject* Sender, int AButtonIndex);
    void CBIdiomasPropertiesChange();
    void CheckListBoxCompressorClickCheck(QObject* Sender, int AIndex, int APrevState, int ANewState);
    void BCarregarCodecClick();

public:
    // Asks the update server for a newer version and offers it; never raises.
    void CheckForUpdates();
    // Runs an update window (started at once when asked) and records the
    // version it installed.
    void OpenUpdateWindow(bool StartNow);
    // Fills the page from the edited copies and lists the compressors.
    void FillConfigPage();
    // The chosen compressor on the recorder; errors are swallowed.
    void ApplyVideoCodec();
    // The purge runs on its own worker; tests wait for it here.
    platform::TFilePurger* Purger() const { return FPurger; }

private:
    // The installed version, in the settings file at once.
    void RecordInstalledVersion(const QString& version);
    void StopRecording();
    // The steps of the start after the stream has opened (or not); cause
    // says why the first file could not be begun.
    void FinishStart(bool started, const QString& cause, const QString& detail);
    // Says the connection failed and undoes this start; cause, when not
    // empty, is logged.
    [[noreturn]] void ConnectionFailed(std::exception_ptr cause);
    // An episode of trouble the road reports: one record in the error log.
    void RoadFault(TRecordingRoad::Fault kind, const QString& message, const QString& detail);
    // The status line follows what the road says while it records.
    void ShowRoadStatus();
    // The duration counters show what the road counted.
    void ShowElapsed(int days, qint64 ms);
    // ShowStatus without letting other events run.
    void SetStatusText(const QString& text, bool scroll);
    void AddTrayIcon();
    void DeleteTrayIcon();
    // Shows the icon's current picture in the notification area.
    void ModifyTrayIcon();
    void ShowFromTray();
    void PickFolder(platform::TcxButtonEdit* edit);
    // Shows the message, focuses the control and ends the save.
    [[noreturn]] void RefuseSave(const platform::TLabel* message, QWidget* control);
    // Tries the item's compressor at the playing stream's picture size
    // (given as text in size) on a worker, the window live meanwhile.
    platform::media::CompressorTrialResult TryCompressor(const platform::media::TVideoCompressionItem& item,
                                                         QString* size);
    // "Carregar codec" is under way (its dialog or its trial).
    bool FTryingCodec = false;
    platform::TFilePurger* FPurger;

public:
    // The notification-area icon; none before the start-up adds it.
    platform::TNotifyIcon* FTrayIcon = nullptr;
    // The animation frame last shown, 1 to 4; 0 before the first.
    quint8 FIconFrame = 0;
    // Settings of section System (one value each).
    int FSomAtivo = 1;
    int FVideoAtivo = 1;
    // Settings of section Configuracao: running values, read at start.
    QString FAutoGravar;
    QString FLocalGravar;
    QString FLocalBackup;
    QString FEnderecoUrl;
    QString FCodec;
    int FDiasGravar = 30;
    int FTempoGravar = 10;
    int FTamanhoVideo = 0;
    // Position of the chosen language in CBIdiomas; -1 when none was chosen.
    int FIdioma = -1;
    // Edited copies, shown by the configuration page and written by every save.
    QString FConfigAutoGravar;
    int FConfigDiasGravar = 30;
    int FConfigTempoGravar = 10;
    QString FConfigEnderecoUrl;
    QString FConfigLocalGravar;
    QString FConfigLocalBackup;
    QString FConfigCodec;
    QString FVersao;
    QString FGuid;

    qint64 FFreeMB = 0;
    qint64 FTotalMB = 0;
    // The automatic start hides the window once the recording runs.
    bool FHideWhenStarted = false;
    // Why the settings file could not be written at start-up, when it could not.
    QString FSettingsError;
    // A language was taken from the pack at start or saved from the page:
    // only then is FIdioma a choice worth writing.
    bool FIdiomaTaken = false;

    // The start-up update check's client.
    platform::TIdHTTP* IdHTTP1;

private:
    // Made once the layout's engines exist; goes before them.
    std::unique_ptr<TRecordingRoad> FRoad;
};
