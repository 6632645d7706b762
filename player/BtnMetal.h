#pragma once
// A push button with a banded metal face. Until its own painting is in,
// it draws as a plain push button with its glyph.
#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class TBtnMetal : public QPushButton {
    Q_OBJECT
public:
    enum TDirecao { diTopoBaixo, diEsquerdaDireita };
    Q_ENUM(TDirecao)

private:
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool FocoPontilhado MEMBER FocoPontilhado_)
    Q_PROPERTY(QColor CorTextoOver MEMBER CorTextoOver_)
    Q_PROPERTY(QColor CorBordaOver MEMBER CorBordaOver_)
    Q_PROPERTY(QColor CorInterna MEMBER CorInterna_)
    Q_PROPERTY(QColor CorExterna MEMBER CorExterna_)
    Q_PROPERTY(QColor CorAfundado MEMBER CorAfundado_)
    Q_PROPERTY(QColor CorFocado MEMBER CorFocado_)
    Q_PROPERTY(QColor CorDesFocado MEMBER CorDesFocado_)
    Q_PROPERTY(int Cores MEMBER Cores_)
    Q_PROPERTY(TDirecao Direcao MEMBER Direcao_)
    Q_PROPERTY(int LarguraDaBorda MEMBER LarguraDaBorda_)
    Q_PROPERTY(bool Afundado MEMBER Afundado_)
    Q_PROPERTY(int Layout MEMBER Layout_)
    Q_PROPERTY(int Margin MEMBER Margin_)
    Q_PROPERTY(int NumGlyphs MEMBER NumGlyphs_)
    Q_PROPERTY(int Spacing MEMBER Spacing_)

public:
    explicit TBtnMetal(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint) { setToolTip(hint); }
    QPixmap Glyph() const { return glyph_; }
    void SetGlyph(const QPixmap& glyph);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index) { imageIndex_ = index; }

signals:
    void OnClick();

private:
    QPixmap glyph_;
    int imageIndex_ = 0;
    bool FocoPontilhado_ = false;
    QColor CorTextoOver_ = Qt::black, CorBordaOver_ = Qt::black;
    QColor CorInterna_ = Qt::white, CorExterna_ = Qt::black, CorAfundado_ = Qt::lightGray;
    QColor CorFocado_ = Qt::black, CorDesFocado_ = Qt::black;
    int Cores_ = 50;
    TDirecao Direcao_ = diTopoBaixo;
    int LarguraDaBorda_ = 2;
    bool Afundado_ = false;
    int Layout_ = 0, Margin_ = -1, NumGlyphs_ = 1, Spacing_ = 4;
};
