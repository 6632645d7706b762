#pragma once
// The recording station's main window.
#include "platform/system/Exceptions.h"
#include "platform/ui/Form.h"
#include "ui_U_Principal.h"

#include <cstdint>

// Adds a language of the pack to the window's language list; the window is
// the context.
std::int32_t AddLanguageToList(std::int32_t LCID, void* Context);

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

    bool Recording() const { return FRecording; }

    // The language pack beside the program.
    static QString LanguagePackPath();

public slots:
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void ApplicationEvents1Exception(QObject* Sender, const platform::ExceptionInfo& E);
    // The end of the desktop session (session manager or SIGTERM).
    void WMEndSession();

public:
    // Settings of section System (one value each).
    int FSomAtivo = 1;
    int FVideoAtivo = 1;
    bool FRecording = false;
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
};
