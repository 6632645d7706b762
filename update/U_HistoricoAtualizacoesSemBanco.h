#pragma once
// The update server's history page for the product and installed version.
// Never translated; frees itself when it closes.
#include "platform/net/EmbeddedWB.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

#include "ui_U_HistoricoAtualizacoesSemBanco.h"

class TFrmHistoricoAtualizacoesSemBanco : public platform::TForm, public Ui::TFrmHistoricoAtualizacoesSemBanco {
    Q_OBJECT
public:
    explicit TFrmHistoricoAtualizacoesSemBanco(QWidget* parent = nullptr);
    ~TFrmHistoricoAtualizacoesSemBanco() override;

    QString Produto;
    QString Versao;

public slots:
    void FormShow();
    void FormClose();
    void FormKeyDown(int Key, int Shift);
    void webHistoricoAtualizacoesKeyDown(QObject* Sender, int Key, int ScanCode, int Shift);
    void BSairClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
