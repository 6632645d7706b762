#pragma once
// The update window: probes the update server, asks it for an update,
// downloads, unpacks and installs it through six steps shown in a tree.
#include "platform/net/NetComponents.h"
#include "platform/ui/Form.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/TreeView.h"

#include "ui_U_AtualizacaoSemBanco.h"

#include <QDateTime>

#include <memory>

namespace update {
class UpdateLock;
}

class TFrmAtualizacaoSemBanco : public platform::TForm, public Ui::TFrmAtualizacaoSemBanco {
    Q_OBJECT
public:
    explicit TFrmAtualizacaoSemBanco(QWidget* parent = nullptr);
    ~TFrmAtualizacaoSemBanco() override;

    // Set by the caller before the window runs.
    QString Produto;
    QString Alias;
    QString Guid;
    QString Versao;
    // The version a successful update installed; empty otherwise.
    QString NovaVersao;

    // The update server's address, from the settings beside the program.
    QString Server() const;
    // Program folder + "atualizacoes/".
    static QString UpdateFolder();

    // An update runs: from its start until the step that ends it has returned.
    bool Running() const { return FRunning != nullptr; }

    enum StepImage { imgPending = 0, imgDone = 1, imgFailed = 2, imgCurrent = 3 };
    int StepImageOf(int step) const { return TreeView1->Node(step)->ImageIndex(); }

signals:
    // NovaVersao holds the installed version; raised once the install is
    // committed and before its journal goes, so the version is on record
    // whatever happens to the program then.
    void OnInstalled();

public slots:
    void FormCreate();
    void ConnectButtonClick();
    void WebBrowser1NavigateComplete2(QObject* Sender, const QString& URL);
    void BDetalhesClick();
    void BFecharClick();
    void IdHTTP1WorkBegin(QObject* Sender, int AWorkMode, qint64 AWorkCountMax);
    void IdHTTP1Work(QObject* Sender, int AWorkMode, qint64 AWorkCount);
    void IdHTTP1WorkEnd(QObject* Sender, int AWorkMode);

private:
    void QueryAvailableUpdate();
    void InstallUpdate();
    void SetStepState(int step, bool failed);
    void ResetSteps();
    void ClearStatusTexts();
    void ClearUpdateFolder(const QString& folder);
    bool UnzipUpdate();
    void InstallUpdateFiles(const QString& folder);
    void Download();
    void EndRun();

    QString FAnswer;
    bool FFailed = false;
    qint64 FTotalBytes = 0;
    double FRateKBps = 0;
    QDateTime FTransferStart;
    // Held while an update runs.
    std::unique_ptr<update::UpdateLock> FRunning;
    // The step icons: pending, done, failed, current.
    platform::TImageList* ImageList1;
};

// The update window of the running launch, or the program entry's hidden one.
extern TFrmAtualizacaoSemBanco* FrmAtualizacaoSemBanco;
