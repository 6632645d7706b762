// The playback station.
#include "common/LcUnit.h"
#include "platform/system/ProgramPath.h"
#include "platform/ui/Application.h"
#include "player/U_Tocar.h"

#include <QApplication>

int main(int argc, char** argv) {
    platform::TakeProgramPath();
    QApplication qtApp(argc, argv);
    platform::TApplication* app = platform::Application();
    app->SetTitle(QStringLiteral("Cravelo (Player)"));

    auto* frmTocar = new TfrmTocar();
    app->SetMainForm(frmTocar);

    // The exit code is kept so that the window and the language pack are released before it is
    // returned.
    const int rc = app->Run();
    delete frmTocar;
    ReleaseLanguagePack();
    return rc;
}
