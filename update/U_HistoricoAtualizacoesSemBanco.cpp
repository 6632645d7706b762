/*
 * Shows the update server's history page for Produto and Versao, loaded when the window is shown.
 * Escape, pressed on the form or in the page, or the exit button closes it, and closing marks it
 * for deletion.
 */
#include "update/U_HistoricoAtualizacoesSemBanco.h"
#include "U_HistoricoAtualizacoesSemBanco_layout.h"

#include "update/UpdateProtocol.h"

#include <QKeyEvent>

TFrmHistoricoAtualizacoesSemBanco::TFrmHistoricoAtualizacoesSemBanco(QWidget* parent) : TForm(parent) {
    setupUi(this);
    platform::BindLayout(this, layout::U_HistoricoAtualizacoesSemBanco);
    DoCreate();
}

TFrmHistoricoAtualizacoesSemBanco::~TFrmHistoricoAtualizacoesSemBanco() { DoDestroy(); }

void TFrmHistoricoAtualizacoesSemBanco::FormShow() {
    webHistoricoAtualizacoes->Navigate(update::HistoryUrl(update::ProgramServerAddress(), Produto, Versao));
}

// Set during the close in progress, so that close deletes the window; its opener keeps no pointer
// to it.
void TFrmHistoricoAtualizacoesSemBanco::FormClose() { setAttribute(Qt::WA_DeleteOnClose); }

void TFrmHistoricoAtualizacoesSemBanco::FormKeyDown(int Key, int) {
    // 0x1B is the Escape virtual-key code.
    if (Key == 0x1B) close();
}

void TFrmHistoricoAtualizacoesSemBanco::webHistoricoAtualizacoesKeyDown(QObject*, int Key, int, int Shift) {
    FormKeyDown(Key, Shift);
}

void TFrmHistoricoAtualizacoesSemBanco::BSairClick() { close(); }

void TFrmHistoricoAtualizacoesSemBanco::keyPressEvent(QKeyEvent* event) {
    // Maps Qt's key to a virtual-key code first, so FormKeyDown sees the same codes as from the
    // page.
    FormKeyDown(platform::VirtualKeyOf(event->key()), 0);
    TForm::keyPressEvent(event);
}
