#include "recorder/U_Principal.h"

#include "common/LcUnit.h"
#include "common/U_Funcoes.h"
#include "platform/system/IniFile.h"
#include "platform/system/ProgramPath.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"

#include <QFile>

#include <optional>

using namespace platform;

namespace {
const QString kSystem = QStringLiteral("System");
const QString kConfig = QStringLiteral("Configuracao");
const QString kProduct = QStringLiteral("Cravelo");
constexpr std::int32_t kDefaultLanguage = 1046; // Portuguese (Brazil)
} // namespace

std::int32_t AddLanguageToList(std::int32_t LCID, void* Context) {
    auto* frm = static_cast<TfrmPrincipal*>(Context);
    frm->CBIdiomas->Properties()->Items()->AddObject(LanguageName(LCID), LCID);
    return 1;
}

TfrmPrincipal::TfrmPrincipal(QWidget* parent) : TForm(parent) {
    setupUi(this);
    connect(Application(), &TApplication::OnEndSession, this, &TfrmPrincipal::WMEndSession);
    DoCreate();
}

TfrmPrincipal::~TfrmPrincipal() { DoDestroy(); }

QString TfrmPrincipal::SettingsPath() { return ProgramFolder() + QStringLiteral("Cravelo.ini"); }

QString TfrmPrincipal::LanguagePackPath() { return ProgramPath() + QStringLiteral(".lcf"); }

void TfrmPrincipal::CreateDefaultSettings() {
    if (QFile::exists(SettingsPath())) return;
    TIniFile ini(SettingsPath());
    ini.WriteInteger(kSystem, QStringLiteral("iSomAtivo"), 1);
    ini.WriteInteger(kSystem, QStringLiteral("iVideoAtivo"), 1);
    ini.WriteInteger(kSystem, QStringLiteral("iTamanhoVideo"), 0);
    ini.WriteInteger(kSystem, QStringLiteral("iIdioma"), -1);
    ini.WriteString(kConfig, QStringLiteral("sAutoGravar"), QStringLiteral("N"));
    ini.WriteInteger(kConfig, QStringLiteral("iDiasGravar"), 30);
    ini.WriteInteger(kConfig, QStringLiteral("iTempoGravar"), 10);
    ini.WriteString(kConfig, QStringLiteral("sEnderecoUrl"), QString());
    ini.WriteString(kConfig, QStringLiteral("sLocalGravar"), QString());
    ini.WriteString(kConfig, QStringLiteral("sLocalBackup"), QString());
    ini.WriteString(kConfig, QStringLiteral("sCodec"), QString());
    ini.WriteString(kSystem, QStringLiteral("sVersao"), QString());
    ini.WriteString(kSystem, QStringLiteral("sGuid"), QString());
}

void TfrmPrincipal::LoadSettings() {
    if (!QFile::exists(SettingsPath())) CreateDefaultSettings();
    const TIniFile ini(SettingsPath());
    FSomAtivo = ini.ReadInteger(kSystem, QStringLiteral("iSomAtivo"), 1);
    FVideoAtivo = ini.ReadInteger(kSystem, QStringLiteral("iVideoAtivo"), 1);
    FTamanhoVideo = ini.ReadInteger(kSystem, QStringLiteral("iTamanhoVideo"), 0);
    FIdioma = ini.ReadInteger(kSystem, QStringLiteral("iIdioma"), -1);
    FAutoGravar = ini.ReadString(kConfig, QStringLiteral("sAutoGravar"), QStringLiteral("N"));
    FDiasGravar = ini.ReadInteger(kConfig, QStringLiteral("iDiasGravar"), 30);
    FTempoGravar = ini.ReadInteger(kConfig, QStringLiteral("iTempoGravar"), 10);
    FEnderecoUrl = ini.ReadString(kConfig, QStringLiteral("sEnderecoUrl"), QString());
    FLocalGravar = ini.ReadString(kConfig, QStringLiteral("sLocalGravar"), QString());
    FLocalBackup = ini.ReadString(kConfig, QStringLiteral("sLocalBackup"), QString());
    FCodec = ini.ReadString(kConfig, QStringLiteral("sCodec"), QString());
    FVersao = ini.ReadString(kSystem, QStringLiteral("sVersao"), QString());
    FGuid = ini.ReadString(kSystem, QStringLiteral("sGuid"), QString());

    FConfigAutoGravar = FAutoGravar;
    FConfigDiasGravar = FDiasGravar;
    FConfigTempoGravar = FTempoGravar;
    FConfigEnderecoUrl = FEnderecoUrl;
    FConfigLocalGravar = FLocalGravar;
    FConfigLocalBackup = FLocalBackup;
    FConfigCodec = FCodec;
}

void TfrmPrincipal::SaveSettings() {
    TIniFile ini(SettingsPath());
    ini.WriteInteger(kSystem, QStringLiteral("iSomAtivo"), FSomAtivo);
    ini.WriteInteger(kSystem, QStringLiteral("iVideoAtivo"), FVideoAtivo);
    ini.WriteInteger(kSystem, QStringLiteral("iTamanhoVideo"), FTamanhoVideo);
    ini.WriteInteger(kSystem, QStringLiteral("iIdioma"), FIdioma);
    ini.WriteString(kConfig, QStringLiteral("sAutoGravar"), FConfigAutoGravar);
    ini.WriteInteger(kConfig, QStringLiteral("iDiasGravar"), FConfigDiasGravar);
    ini.WriteInteger(kConfig, QStringLiteral("iTempoGravar"), FConfigTempoGravar);
    ini.WriteString(kConfig, QStringLiteral("sEnderecoUrl"), FConfigEnderecoUrl);
    ini.WriteString(kConfig, QStringLiteral("sLocalGravar"), FConfigLocalGravar);
    ini.WriteString(kConfig, QStringLiteral("sLocalBackup"), FConfigLocalBackup);
    ini.WriteString(kConfig, QStringLiteral("sCodec"), FConfigCodec);
    ini.WriteString(kSystem, QStringLiteral("sVersao"), FVersao);
    ini.WriteString(kSystem, QStringLiteral("sGuid"), FGuid);
}

void TfrmPrincipal::FormCreate() {
    FRecording = false;
    SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    LoadSettings();

    // Language: list the pack's languages, select the stored one or
    // Portuguese (Brazil), load it and translate the window.
    const QString pack = LanguagePackPath();
    LoadLanguagePack(pack, kDefaultLanguage, AddLanguageToList, this);
    TStrings* languages = CBIdiomas->Properties()->Items();
    CBIdiomas->SetItemIndex(languages->IndexOfObject(kDefaultLanguage));
    if (FIdioma < 0)
        FIdioma = CBIdiomas->ItemIndex();
    else
        CBIdiomas->SetItemIndex(FIdioma);
    std::optional<std::int32_t> lcid;
    try {
        lcid = static_cast<std::int32_t>(languages->Objects(CBIdiomas->ItemIndex()));
    } catch (...) {
        // No language can be taken (no usable pack, or nothing selected):
        // one record, the layout's texts stay, and the start-up goes on.
        Application()->HandleException(this, std::current_exception());
    }
    if (lcid) {
        LoadLanguagePack(pack, *lcid);
        TranslateForm(this);
    }

    update();
}

void TfrmPrincipal::FormClose() {
    if (FRecording) {
        MessageBox(lblNecessarioPararGravacaoFinalizarSistema->Caption(), kProduct, MB_OK | MB_ICONINFORMATION);
        Abort();
    }
    Application()->Terminate();
}

void TfrmPrincipal::FormDestroy() {
    TimerAtualizaInformacao->SetEnabled(false);
    SaveSettings();
    Application()->ProcessMessages();
}

void TfrmPrincipal::ApplicationEvents1Exception(QObject*, const ExceptionInfo& E) {
    LogError(kProduct, QString(), E.message, E.className, QString());
}

void TfrmPrincipal::WMEndSession() {
    // Nobody can answer a box at the end of the session: no box; a running
    // recording is stopped the normal way so its file gets its closed name.
    Application()->Terminate();
}
