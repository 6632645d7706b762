/*
 * Runs one software update in a window, shown as six tree nodes numbered 0 to 5.
 * ConnectButtonClick takes the update lock, probes the server and asks for an update through
 * WebBrowser1. WebBrowser1NavigateComplete2 reads the answer, downloads the archive and calls
 * InstallUpdate, which unpacks it, installs the files and notifies the server. FFailed carries a
 * failure from step to step, and the lock in FRunning is dropped by EndRun at the end of each run.
 * The IdHTTP1 work handlers keep the gauge and transfer labels current during transfers.
 */
#include "update/U_AtualizacaoSemBanco.h"
#include "U_AtualizacaoSemBanco_layout.h"

#include "common/LcUnit.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "platform/system/ProgramPath.h"
#include "platform/system/Zip.h"
#include "platform/ui/Application.h"
#include "platform/ui/Background.h"
#include "platform/ui/Dialogs.h"
#include "update/U_HistoricoAtualizacoesSemBanco.h"
#include "update/UpdateFiles.h"
#include "update/UpdateProtocol.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>

using namespace platform;

TFrmAtualizacaoSemBanco* FrmAtualizacaoSemBanco = nullptr;

namespace {
// The archive's name inside UpdateFolder, shared by Download and UnzipUpdate.
const QString kArchiveName = QStringLiteral("atualizacao.zip");
// The index of the last tree node. SetStepState(kLastStep + 1, false) marks node 5 done and leaves
// no node current.
constexpr int kLastStep = 5;

// Two messages with one empty line between them.
QString TwoLines(const QString& a, const QString& b) { return a + QStringLiteral("\n\n") + b; }

// Rethrows the captured exception only to test its type: true for a certificate error alone.
bool CertificateRefused(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EIdCertificateError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool AnotherUpdateRuns(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const update::EUpdateRunning&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Sets the wait cursor for a scope and restores it on any way out of it, exceptions included.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};
} // namespace

TFrmAtualizacaoSemBanco::TFrmAtualizacaoSemBanco(QWidget* parent)
    : TForm(parent), ImageList1(new TImageList(this)) {
    setupUi(this);
    platform::BindLayout(this, layout::U_AtualizacaoSemBanco);
    // Added in this order so the image indexes match StepImage: pending 0, done 1, failed 2,
    // current 3.
    for (const char* step : {"pendente", "concluido", "falhou", "atual"})
        ImageList1->Add(QImage(QStringLiteral(":/images/passo-%1.png").arg(QLatin1String(step))));
    TreeView1->SetImages(ImageList1);
    DoCreate();
}

TFrmAtualizacaoSemBanco::~TFrmAtualizacaoSemBanco() { DoDestroy(); }

QString TFrmAtualizacaoSemBanco::Server() const {
    return update::ProgramServerAddress();
}

QString TFrmAtualizacaoSemBanco::UpdateFolder() { return ProgramFolder() + QStringLiteral("atualizacoes/"); }

void TFrmAtualizacaoSemBanco::FormCreate() {
    TranslateForm(this);
    NovaVersao.clear();
    ResetSteps();
}

void TFrmAtualizacaoSemBanco::ClearStatusTexts() {
    for (TLabel* l : {LStatus, LTamanho, LBaixado, LRestante}) l->SetCaption(QString());
    Gauge1->SetProgress(0);
}

// On failure, the step and every later node up to kLastStep show failed, the status texts clear
// and the button is enabled again. Otherwise the step becomes current and the one before it done.
// For example, SetStepState(3, false) makes node 3 current and node 2 done.
void TFrmAtualizacaoSemBanco::SetStepState(int step, bool failed) {
    if (failed) {
        ClearStatusTexts();
        ConnectButton->SetEnabled(true);
        for (int i = step; i <= kLastStep; ++i) TreeView1->Node(i)->SetImageIndex(imgFailed);
    } else {
        if (step <= kLastStep) TreeView1->Node(step)->SetImageIndex(imgCurrent);
        if (step >= 1) TreeView1->Node(step - 1)->SetImageIndex(imgDone);
    }
    TreeView1->repaint();
}

// Also clears FFailed and enables the button, so it must run before any step of a new run.
void TFrmAtualizacaoSemBanco::ResetSteps() {
    if (IdHTTP1->Connected()) IdHTTP1->Disconnect();
    for (int i = 0; i <= kLastStep; ++i) TreeView1->Node(i)->SetImageIndex(imgPending);
    TreeView1->repaint();
    ConnectButton->SetEnabled(true);
    FFailed = false;
}

void TFrmAtualizacaoSemBanco::ConnectButtonClick() {
    // One update at a time: no second start of this window's while its own
    // runs, and none beside another window's or another program's.
    if (FRunning) return;
    try {
        // Taking the lock throws when it cannot be had. Every such failure is logged, and the
        // message tells whether another update runs.
        FRunning = std::make_unique<update::UpdateLock>(ProgramFolder());
    } catch (...) {
        FFailed = true;
        SetStepState(0, true);
        const std::exception_ptr error = std::current_exception();
        Application()->HandleException(this, error);
        ShowMessage(AnotherUpdateRuns(error) ? lblOutraAtualizacaoEmAndamento->Caption()
                                             : lblErroNaoPossivelEfetuarAtualizacao->Caption());
        return;
    }
    // ResetSteps re-enables the button, so the button is disabled only after it.
    ClearUpdateFolder(UpdateFolder());
    NovaVersao.clear();
    ClearStatusTexts();
    ResetSteps();
    ConnectButton->SetEnabled(false);
    SetStepState(0, false);
    bool failed = false;
    try {
        const QString probe = Server() + QLatin1Char('/');
        // On success the run goes on in WebBrowser1NavigateComplete2, so the lock stays held after
        // this method returns.
        InBackground([&] { IdHTTP1->Get(probe); });
        LStatus->SetCaption(lblConectado->Caption());
        LStatus->repaint();
        SetStepState(1, false);
        QueryAvailableUpdate();
    } catch (...) {
        failed = true;
        FFailed = true;
        SetStepState(0, true);
        // A server whose certificate is refused may be an impostor: that is
        // put on record, not only told.
        const std::exception_ptr error = std::current_exception();
        // Only certificate refusals are logged here; other failures are only told.
        if (CertificateRefused(error)) Application()->HandleException(this, error);
        ShowMessage(lblErroNaoPossivelEfetuarAtualizacao->Caption());
    }
    // A failed probe or query ends the run here and releases the lock. The extra message appears
    // only when the connection is down.
    if (failed) {
        if (!IdHTTP1->Connected()) ShowMessage(lblNaoHaConexaoComInternet->Caption());
        EndRun();
    }
}

void TFrmAtualizacaoSemBanco::EndRun() { FRunning.reset(); }

void TFrmAtualizacaoSemBanco::QueryAvailableUpdate() {
    WebBrowser1->Navigate(update::WindowQueryUrl(Server(), Versao, Produto, Alias, Guid));
}

// Ignored unless a run holds the lock.
void TFrmAtualizacaoSemBanco::WebBrowser1NavigateComplete2(QObject*, const QString&) {
    if (!FRunning) return;
    // Whichever way this handler ends, the update has ended with it.
    struct EndOfRun {
        TFrmAtualizacaoSemBanco* w;
        ~EndOfRun() { w->EndRun(); }
    } endOfRun{this};
    FAnswer = WebBrowser1->BodyText();
    if (update::IsAnswer(FAnswer, "NADA")) {
        ShowMessage(lblNaoHaAtualizacoesDisponiveis->Caption());
        FFailed = true;
        SetStepState(1, true);
        ResetSteps();
        Abort();
    }
    if (update::IsAnswer(FAnswer, "ERRO")) {
        FFailed = true;
        SetStepState(1, true);
        ShowMessage(lblNaoPossivelBaixarArquivoAtualizacao->Caption());
        Abort();
    }
    QDir().mkdir(UpdateFolder());
    WebBrowser1->Stop();
    SetStepState(2, false);

    // Declared after endOfRun, so it is destroyed first: the connection is closed and the button
    // enabled before the lock goes.
    struct AfterDownload {
        TFrmAtualizacaoSemBanco* w;
        ~AfterDownload() {
            if (w->IdHTTP1->Connected()) w->IdHTTP1->Disconnect();
            w->ConnectButton->SetEnabled(true);
        }
    } after{this};
    try {
        Download();
    } catch (const EIdConnClosedGracefully&) {
        return;
    }
    InstallUpdate();
}

// Downloads the archive whose URL is built from the server's answer, in the background, into
// UpdateFolder.
void TFrmAtualizacaoSemBanco::Download() {
    const QString url = update::ArchiveUrl(Server(), Produto, FAnswer);
    const QString path = UpdateFolder() + kArchiveName;
    InBackground([&] {
        // Written only once the whole body is in, and in one piece: a broken
        // transfer never leaves a partial archive behind.
        const QByteArray archive = IdHTTP1->Get(url);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size() || !file.flush() ||
            !file.commit()) {
            // Read right after the failed step: a write the disk cut short
            // leaves Qt with no reason of its own.
            const int cause = errno;
            throw EInOutError(file.fileName() + QStringLiteral(": ") + FileFailure(file, cause));
        }
    });
}

// finish runs on both the normal and the failing path. It shows success only when nothing failed,
// then always empties the update folder and closes the window.
void TFrmAtualizacaoSemBanco::InstallUpdate() {
    IdAntiFreeze1->SetActive(false);
    if (FFailed) return;
    SetStepState(3, false);
    auto finish = [this] {
        if (!FFailed) {
            SetStepState(kLastStep + 1, false);
            LStatus->SetCaption(lblConcluido->Caption());
            ShowMessage(TwoLines(lblAtualizacaoConcluidaSucesso->Caption(),
                                 lblReinicieSistemaParaAtualizacoesTenhamEfeito->Caption()));
        }
        ClearUpdateFolder(UpdateFolder());
        close();
    };
    try {
        if (!UnzipUpdate()) {
            FFailed = true;
            SetStepState(3, true);
            ShowMessage(TwoLines(lblNaoPossivelEfetuarAtualizacao->Caption(),
                                 lblErroDescompactarArquivoAtualizacao->Caption()));
            Abort();
        }
        // Any failure of the install or of the notice is logged and marks node 4 onward as failed.
        try {
            SetStepState(4, false);
            InstallUpdateFiles(UpdateFolder());
            SetStepState(5, false);
            WebBrowser2->Navigate(update::InstalledNoticeUrl(Server(), Versao, Produto, Guid));
        } catch (...) {
            // Which file failed, and why, goes on record (a cancelled install was recorded where it stopped).
            Application()->HandleException(this, std::current_exception());
            FFailed = true;
            SetStepState(4, true);
            ShowMessage(lblNaoPossivelEfetuarAtualizacao->Caption());
            Abort();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TFrmAtualizacaoSemBanco::ClearUpdateFolder(const QString& folder) {
    InBackground([&] { update::ClearUpdateFolder(folder); });
}

// ProcessMessages lets the new caption paint before unpacking. A missing archive is reported with
// the text for ENOENT. A failure is logged as EUnpackFailed with the error and returns false.
bool TFrmAtualizacaoSemBanco::UnzipUpdate() {
    LStatus->SetCaption(lblDescompactando->Caption());
    Application()->ProcessMessages();
    const QString archive = UpdateFolder() + kArchiveName;
    QString error;
    bool unpacked = false;
    if (!QFile::exists(archive)) {
        error = archive + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOENT));
    } else {
        WaitCursor wait;
        const QString base = UpdateFolder();
        unpacked = InBackground([&] { return UnzipAll(archive, base, error); });
    }
    // The operator is told in general; the log says which entry or file, and why.
    if (!unpacked) Application()->HandleException(this, std::make_exception_ptr(update::EUnpackFailed(error)));
    return unpacked;
}

// Installs from UpdateFolder into ProgramFolder. The version callback sets NovaVersao and emits
// OnInstalled on the window's thread. From another thread it blocks until that is done, and on the
// window's own thread it is called directly, because a blocking queued call to the same thread
// would deadlock.
void TFrmAtualizacaoSemBanco::InstallUpdateFiles(const QString& folder) {
    update::FileInstaller installer(UpdateFolder(), ProgramFolder());
    installer.SetVersion(update::NovaVersaoFrom(FAnswer), [this](const QString& version) {
        // Recorded on the window's thread, before the install goes on.
        const auto record = [this, version] {
            NovaVersao = version;
            emit OnInstalled();
        };
        if (QThread::currentThread() == thread())
            record();
        else
            QMetaObject::invokeMethod(this, record, Qt::BlockingQueuedConnection);
    });
    try {
        InBackground([&] { installer.Install(folder); });
    } catch (const update::EInstallCancelled&) {
        Application()->HandleException(this, std::current_exception());
        ShowMessage(lblAtualizacaoCancelada->Caption());
        Abort();
    }
}

// The history window has no parent; it marks itself for deletion when it closes.
void TFrmAtualizacaoSemBanco::BDetalhesClick() {
    auto* history = new TFrmHistoricoAtualizacoesSemBanco();
    history->Produto = Produto;
    history->Versao = Versao;
    history->ShowModal();
}

void TFrmAtualizacaoSemBanco::BFecharClick() { close(); }

// The gauge's maximum is 0 when the size is unknown.
void TFrmAtualizacaoSemBanco::IdHTTP1WorkBegin(QObject*, int, qint64 AWorkCountMax) {
    FTransferStart = Now();
    FRateKBps = 0;
    FTotalBytes = AWorkCountMax;
    Gauge1->SetMaxValue(AWorkCountMax > 0 ? AWorkCountMax : 0);
    IdAntiFreeze1->SetActive(true);
}

// The rate is bytes / 1024 / seconds; for example, 512000 bytes after 5 s gives 100 KB/s. When no
// time has passed, the last rate is kept.
void TFrmAtualizacaoSemBanco::IdHTTP1Work(QObject*, int, qint64 AWorkCount) {
    const double seconds = update::ElapsedSeconds(FTransferStart, Now());
    if (seconds > 0) FRateKBps = double(AWorkCount) / 1024.0 / seconds;
    LStatus->SetCaption(lblTaxaTransferencia->Caption() + QLatin1Char(' ') + update::FormatRate(FRateKBps));
    Gauge1->SetMaxValue(FTotalBytes);
    Gauge1->SetProgress(AWorkCount);
    LTamanho->SetCaption(update::FormatKB(double(FTotalBytes) / 1024.0));
    LBaixado->SetCaption(update::FormatKB(double(AWorkCount) / 1024.0));
    LRestante->SetCaption(update::FormatKB(double(FTotalBytes - AWorkCount) / 1024.0));
    for (TLabel* l : {LStatus, LTamanho, LBaixado, LRestante}) l->repaint();
}

// Clears the transfer state so the next transfer starts from zero.
void TFrmAtualizacaoSemBanco::IdHTTP1WorkEnd(QObject*, int) {
    LStatus->SetCaption(lblTransferenciaCompleta->Caption());
    FTotalBytes = 0;
    FRateKBps = 0;
    Gauge1->SetProgress(0);
    for (TLabel* l : {LTamanho, LBaixado, LRestante}) l->SetCaption(QString());
    Application()->ProcessMessages();
}
