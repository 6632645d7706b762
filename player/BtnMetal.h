#pragma once
// A push button that paints itself: a face of colour bands running from an
// outer to an inner colour and on past it, a border whose colour follows the
// focus and the mouse, and a glyph and caption laid out as on a bitmap button.
// Clicking by mouse and keyboard, focus and hints are the push button's own.
#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <cstdint>
#include <memory>

#include "platform/ui/ImageList.h"

class QPainter;
class TButtonGlyph;

// Keeps a button registered with an image list's change notification; the
// registration ends with the link.
class TChangeLink {
public:
    TChangeLink() = default;
    TChangeLink(const TChangeLink&) = delete;
    TChangeLink& operator=(const TChangeLink&) = delete;
    ~TChangeLink() { Detach(); }
    template <typename Handler>
    void Attach(platform::TImageList* list, QObject* context, Handler handler)
    {
        Detach();
        connection_ = QObject::connect(list, &platform::TImageList::OnChange, context, handler);
    }
    void Detach() { QObject::disconnect(connection_); }

private:
    QMetaObject::Connection connection_;
};

class TBtnMetal : public QPushButton {
    Q_OBJECT
public:
    // Bands as rows stacked from the top, or as columns from the left.
    enum TDirecao : std::uint8_t { diTopoBaixo, diEsquerdaDireita };
    Q_ENUM(TDirecao)
    enum TButtonLayout : std::uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
    Q_ENUM(TButtonLayout)

private:
    Q_PROPERTY(platform::TImageList* ImageList READ ImageList WRITE SetImageList)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool FocoPontilhado READ FocoPontilhado WRITE SetFocoPontilhado)
    Q_PROPERTY(QColor CorTextoOver READ CorTextoOver WRITE SetCorTextoOver)
    Q_PROPERTY(QColor CorBordaOver READ CorBordaOver WRITE SetCorBordaOver)
    Q_PROPERTY(QColor CorInterna READ CorInterna WRITE SetCorInterna)
    Q_PROPERTY(QColor CorExterna READ CorExterna WRITE SetCorExterna)
    Q_PROPERTY(QColor CorAfundado READ CorAfundado WRITE SetCorAfundado)
    Q_PROPERTY(QColor CorFocado READ CorFocado WRITE SetCorFocado)
    Q_PROPERTY(QColor CorDesFocado READ CorDesFocado WRITE SetCorDesFocado)
    Q_PROPERTY(int LarguraDaBorda READ LarguraDaBorda WRITE SetLarguraDaBorda)
    Q_PROPERTY(int Cores READ Cores WRITE SetCores)
    Q_PROPERTY(TDirecao Direcao READ Direcao WRITE SetDirecao)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(TButtonLayout Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Afundado READ Afundado WRITE SetAfundado)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)

public:
    explicit TBtnMetal(QWidget* parent = nullptr);
    ~TBtnMetal() override;

    platform::TImageList* ImageList() const { return imageList_; }
    void SetImageList(platform::TImageList* list);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    bool FocoPontilhado() const { return focoPontilhado_; }
    void SetFocoPontilhado(bool on) { focoPontilhado_ = on; }
    QColor CorTextoOver() const { return corTextoOver_; }
    void SetCorTextoOver(const QColor& c) { corTextoOver_ = c; }
    QColor CorBordaOver() const { return corBordaOver_; }
    void SetCorBordaOver(const QColor& c) { corBordaOver_ = c; }
    QColor CorInterna() const { return corInterna_; }
    void SetCorInterna(const QColor& c);
    QColor CorExterna() const { return corExterna_; }
    void SetCorExterna(const QColor& c);
    QColor CorAfundado() const { return corAfundado_; }
    void SetCorAfundado(const QColor& c);
    QColor CorFocado() const { return corFocado_; }
    void SetCorFocado(const QColor& c);
    QColor CorDesFocado() const { return corDesFocado_; }
    void SetCorDesFocado(const QColor& c);
    int LarguraDaBorda() const { return larguraDaBorda_; }
    void SetLarguraDaBorda(int width);
    // The band count of each half of the face, 0 to 255; a value outside
    // keeps its low 8 bits. Painting stores the count it used.
    int Cores() const { return cores_; }
    void SetCores(int count);
    TDirecao Direcao() const { return direcao_; }
    void SetDirecao(TDirecao d);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    // Empty between paintings while an image list is assigned.
    QPixmap Glyph() const;
    void SetGlyph(const QPixmap& glyph);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout layout);
    int Margin() const { return margin_; }
    void SetMargin(int margin);
    int NumGlyphs() const;
    void SetNumGlyphs(int count);
    int Spacing() const { return spacing_; }
    void SetSpacing(int spacing);
    bool TabStop() const { return focusPolicy() & Qt::TabFocus; }
    void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }
    bool Visible() const { return !isHidden(); }
    void SetVisible(bool visible) { setVisible(visible); }
    // The sunken look: one gradient across the face, a border 3 wide.
    bool Afundado() const { return afundado_; }
    void SetAfundado(bool on);
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint) { setToolTip(hint); }

    QSize sizeHint() const override;

signals:
    // A click by mouse or keyboard.
    void OnClick();

protected:
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void SetButtonStyle(bool active);
    void FocusMoved(QWidget* now);
    void GlyphStripChanged() { update(); }
    void ImagesChanged() { update(); }
    void ImageListDestroyed();
    void DrawMetalButton(QPainter& p);
    void PaintMetalFace(QPainter& p, bool down, const QRect& r);
    void DrawBorder(QPainter& p, const QColor& color) const;
    void DrawCaption(QPainter& p, const QRect& bounds, bool hovering) const;

    std::unique_ptr<TButtonGlyph> FButtonGlyph;
    TButtonLayout layout_ = blGlyphLeft;
    int spacing_ = 4;
    int margin_ = -1;
    bool FActiveStyle = false;
    bool afundado_ = false;
    QColor corAfundado_ = Qt::lightGray;
    QColor corExterna_ = Qt::black;
    QColor corInterna_ = Qt::white;
    std::uint8_t cores_ = 50;
    TDirecao direcao_ = diTopoBaixo;
    QColor corFocado_ = Qt::black;
    QColor corDesFocado_ = Qt::black;
    int larguraDaBorda_ = 2;
    bool FHovering = false;
    QColor corTextoOver_ = Qt::black;
    QColor corBordaOver_ = Qt::black;
    bool focoPontilhado_ = false;
    platform::TImageList* imageList_ = nullptr;
    int imageIndex_ = 0;
    TChangeLink FImagesLink;
    QMetaObject::Connection imageListGone_;
};
