// The recording station.
#include "common/LcUnit.h"
#include "platform/system/ProgramPath.h"
#include "platform/ui/Application.h"
#include "recorder/U_Principal.h"
#include "update/U_AtualizacaoSemBanco.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
    platform::TakeProgramPath();
    // A file-size limit refuses the write, which the recorder reports,
    // instead of killing the program with its recording open.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qtApp(argc, argv);
    platform::TApplication* app = platform::Application();
    app->SetTitle(QStringLiteral("Cravelo 2012"));
    // From here on the end of the session ends the program the normal way,
    // also while the start-up shows a box.
    app->InstallEndSessionHandler();

    auto* frmPrincipal = new TfrmPrincipal();
    app->SetMainForm(frmPrincipal);
    // Created once, translating itself, and never shown.
    auto* entryUpdateWindow = new TFrmAtualizacaoSemBanco();
    FrmAtualizacaoSemBanco = entryUpdateWindow;

    const int rc = app->Run();
    delete frmPrincipal;
    if (FrmAtualizacaoSemBanco == entryUpdateWindow) FrmAtualizacaoSemBanco = nullptr;
    delete entryUpdateWindow;
    // The pack goes only after the windows, whose last steps may still use it.
    ReleaseLanguagePack();
    return rc;
}
