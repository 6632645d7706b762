/*
 * Implements a painted metal button. Its face is drawn as bands going from the outer colour to the
 * inner colour and back, with a border on top. A hover border, a glyph, the caption and a dotted
 * focus rectangle are drawn over the face, in that order. The glyph comes from a strip or, while
 * painting, from an image list. TButtonGlyph cuts per-state images from the strip when they are
 * first drawn. It stores them in TGlyphList slots, one list per image size, held by a global
 * TGlyphCache. The first TButtonGlyph creates that cache, and it is released when a glyph is
 * destroyed and no list remains.
 */
#include "player/BtnMetal.h"

#include "platform/ui/Application.h"

#include "platform/ui/Accessible.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <array>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {

int IntMin(int a, int b) { return a < b ? a : b; }
int IntMax(int a, int b) { return a > b ? a : b; }

// a * b / c with an exact product, rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c)
{
    // Gives -1 instead of dividing by zero.
    if (c == 0)
        return -1;
    // Products are formed in 64 bits, so 100000 * 100000 does not overflow.
    const long long p = static_cast<long long>(a) * b;
    long long q = p / c;
    const long long r = p % c;
    // MulDiv(12, 128, 11) gives 1536 = 11 * 139 + 7; since 14 >= 11, the result is 140. MulDiv(-3,
    // 1, 2) gives q -1, r -1, and the signs differ, so the result is -2.
    if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c)))
        q += ((p < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

QRgb Band(QRgb from, QRgb to, int i, int divisor)
{
    // Components leave 0..255 on purpose and wrap: the look rests on it.
    auto part = [&](int f, int t) { return (f + MulDiv(i, t - f, divisor)) & 0xFF; };
    return qRgb(part(qRed(from), qRed(to)), part(qGreen(from), qGreen(to)),
                part(qBlue(from), qBlue(to)));
}

} // namespace

// The ready-made glyph images of one size, in slots that are reused.
class TGlyphList {
public:
    explicit TGlyphList(QSize size) : size_(size) {}
    QSize Size() const { return size_; }
    int Count() const { return count_; }
    // The first emptied slot is reused, so indexes held for other images keep pointing at them.
    int Add(QImage image)
    {
        for (std::size_t i = 0; i < images_.size(); ++i)
            if (images_[i].isNull()) {
                images_[i] = std::move(image);
                ++count_;
                return int(i);
            }
        images_.push_back(std::move(image));
        ++count_;
        return int(images_.size()) - 1;
    }
    // Out-of-range or already empty slots are ignored, so count_ counts each live image once.
    void Delete(int index)
    {
        if (index < 0 || index >= int(images_.size()) || images_[index].isNull())
            return;
        images_[index] = QImage();
        --count_;
    }
    // Not checked; the index must come from Add and not have been deleted.
    const QImage& Image(int index) const { return images_[index]; }

private:
    QSize size_;
    std::vector<QImage> images_;
    // Live images, not slots; ReturnList uses it.
    int count_ = 0;
};

// One glyph list per glyph size, shared by all metal buttons of the program.
class TGlyphCache {
public:
    // A linear search by size; a miss makes a new list that the cache owns.
    TGlyphList* GetList(QSize size)
    {
        for (auto& list : lists_)
            if (list->Size() == size)
                return list.get();
        lists_.push_back(std::make_unique<TGlyphList>(size));
        return lists_.back().get();
    }
    // Destroys the list only when no image is left, so the caller must drop its pointer, as
    // Invalidate does.
    void ReturnList(TGlyphList* list)
    {
        if (list && list->Count() == 0)
            std::erase_if(lists_, [list](const auto& l) { return l.get() == list; });
    }
    bool Empty() const { return lists_.empty(); }

private:
    std::vector<std::unique_ptr<TGlyphList>> lists_;
};

namespace {
// Created by the first TButtonGlyph or by Prepare, and reset by a destructor that finds it empty.
std::unique_ptr<TGlyphCache> glyphCache;
}

// The glyph strip (up, disabled, down, exclusive) and its ready-made images.
class TButtonGlyph {
public:
    // The order matches the strip's pieces, since Prepare cuts piece int(state).
    enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

    TButtonGlyph()
    {
        if (!glyphCache)
            glyphCache = std::make_unique<TGlyphCache>();
    }
    ~TButtonGlyph()
    {
        // Frees this glyph's images first so the cache can become empty.
        Invalidate();
        if (glyphCache && glyphCache->Empty())
            glyphCache.reset();
    }
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    // DrawMetalButton clears it while painting.
    std::function<void()> OnChange;

    const QImage& Glyph() const { return original_; }
    void SetGlyph(const QImage& glyph)
    {
        // Cached state images belong to the old strip.
        Invalidate();
        original_ = glyph.isNull() ? QImage() : glyph.convertToFormat(QImage::Format_ARGB32);
        // The count is inferred only from an exact multiple: 64x16 gives 4, 80x16 gives 5 and so
        // 1, and 50x16 keeps the current count.
        if (original_.height() > 0 && original_.width() % original_.height() == 0) {
            int n = original_.width() / original_.height();
            if (n > 4)
                n = 1;
            numGlyphs_ = n;
        }
        Changed();
    }
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n)
    {
        // Images are dropped even when n is refused (not positive, or the same) and OnChange is
        // not called.
        Invalidate();
        if (n > 0 && n != numGlyphs_) {
            numGlyphs_ = n;
            Changed();
        }
    }
    QSize Size() const
    {
        if (original_.width() <= 0 || original_.height() <= 0)
            return {0, 0};
        // A 64x16 strip of 4 gives 16x16 cells.
        return {original_.width() / numGlyphs_, original_.height()};
    }
    void Draw(QPainter& p, QPoint at, TButtonState state)
    {
        // Draws nothing when Prepare returns -1.
        const int index = Prepare(state);
        if (index >= 0)
            p.drawImage(at, list_->Image(index));
    }

private:
    void Changed()
    {
        if (OnChange)
            OnChange();
    }
    void Invalidate()
    {
        for (int& index : indexes_) {
            if (list_)
                list_->Delete(index);
            index = -1;
        }
        // The list may be destroyed here, hence list_ is cleared after.
        if (glyphCache)
            glyphCache->ReturnList(list_);
        list_ = nullptr;
    }
    // The image at position n of the strip; pixels of its bottom-left
    // pixel's colour made transparent.
    QImage Piece(int n, QRgb* transparent) const
    {
        const QSize s = Size();
        QImage img = original_.copy(n * s.width(), 0, s.width(), s.height());
        *transparent = img.pixel(0, s.height() - 1);
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if (row[x] == *transparent)
                    row[x] = 0;
        }
        return img;
    }
    QImage Disabled() const
    {
        const QPalette pal = QApplication::palette();
        QRgb transparent;
        // A strip of two or more pieces has its own disabled image. Its white and mid-grey pixels
        // take the palette's Light and Dark.
        if (numGlyphs_ > 1) {
            QImage img = Piece(1, &transparent);
            for (int y = 0; y < img.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x) {
                    if (row[x] == qRgb(255, 255, 255))
                        row[x] = pal.color(QPalette::Active, QPalette::Light).rgb();
                    else if (row[x] == qRgb(128, 128, 128))
                        row[x] = pal.color(QPalette::Active, QPalette::Dark).rgb();
                }
            }
            return img;
        }
        // Embossed from the shape of the up image: light pixels and the
        // transparent colour are background.
        const QImage up = Piece(0, &transparent);
        QImage img(up.size(), QImage::Format_ARGB32);
        img.fill(0);
        const QRgb light = pal.color(QPalette::Active, QPalette::Light).rgb();
        const QRgb shadow = pal.color(QPalette::Active, QPalette::Dark).rgb();
        auto inShape = [&](int x, int y) {
            const QRgb c = up.pixel(x, y);
            return qAlpha(c) != 0 && c != qRgb(255, 255, 255);
        };
        // Light is put one pixel down and right of the shape.
        for (int y = 0; y < up.height(); ++y)
            for (int x = 0; x < up.width(); ++x)
                if (inShape(x, y) && x + 1 < up.width() && y + 1 < up.height())
                    img.setPixel(x + 1, y + 1, light);
        // The shadow pass overwrites the shape itself, so light shows only along the bottom-right
        // edges.
        for (int y = 0; y < up.height(); ++y)
            for (int x = 0; x < up.width(); ++x)
                if (inShape(x, y))
                    img.setPixel(x, y, shadow);
        return img;
    }
    int Prepare(TButtonState state)
    {
        // A two-piece strip draws its up piece when pressed; bsExclusive needs four pieces.
        if (state == bsDown && numGlyphs_ < 3)
            state = bsUp;
        if (state == bsExclusive && numGlyphs_ < 4)
            state = bsUp;
        // Each state is built once, until Invalidate.
        if (indexes_[state] >= 0)
            return indexes_[state];
        if (Size().isEmpty())
            return -1;
        // Another button may have freed the cache since this one was made.
        if (!glyphCache)
            glyphCache = std::make_unique<TGlyphCache>();
        if (!list_)
            list_ = glyphCache->GetList(Size());
        QRgb transparent;
        // Disabled images come from Disabled(), which also copes with one-piece strips.
        QImage img = state == bsDisabled ? Disabled() : Piece(int(state), &transparent);
        indexes_[state] = list_->Add(std::move(img));
        return indexes_[state];
    }

    QImage original_;
    int numGlyphs_ = 1;
    TGlyphList* list_ = nullptr;
    // Slot index for each state; -1 means not built yet.
    std::array<int, 4> indexes_{-1, -1, -1, -1};
};

TBtnMetal::TBtnMetal(QWidget* parent)
    : QPushButton(parent), FButtonGlyph(std::make_unique<TButtonGlyph>())
{
    FButtonGlyph->OnChange = [this] { GlyphStripChanged(); };
    // A handler's error goes to the application's handling, not through Qt's event dispatch.
    connect(this, &QAbstractButton::clicked, this, [this] { emit OnClick(); });
    // Every focus change in the program reaches each button; FocusMoved filters them.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { FocusMoved(now); });
}

TBtnMetal::~TBtnMetal() = default;

void TBtnMetal::SetImageList(platform::TImageList* list)
{
    // The old list's links are removed first, so its signals stop reaching this button.
    FImagesLink.Detach();
    disconnect(imageListGone_);
    imageList_ = list;
    if (list) {
        FImagesLink.Attach(list, this, [this] { ImagesChanged(); });
        imageListGone_ = connect(list, &QObject::destroyed, this, [this] { ImageListDestroyed(); });
    }
    update();
}

void TBtnMetal::ImageListDestroyed()
{
    SetImageList(nullptr);
    update();
}

void TBtnMetal::SetImageIndex(int index)
{
    imageIndex_ = index;
    update();
}

namespace {
template <typename T>
bool Store(T& field, const T& value)
{
    // True only on a real change, so the setters repaint only then.
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void TBtnMetal::SetCorInterna(const QColor& c) { if (Store(corInterna_, c)) update(); }
void TBtnMetal::SetCorExterna(const QColor& c) { if (Store(corExterna_, c)) update(); }
void TBtnMetal::SetCorAfundado(const QColor& c) { if (Store(corAfundado_, c)) update(); }
void TBtnMetal::SetCorFocado(const QColor& c) { if (Store(corFocado_, c)) update(); }
void TBtnMetal::SetCorDesFocado(const QColor& c) { if (Store(corDesFocado_, c)) update(); }
void TBtnMetal::SetLarguraDaBorda(int width) { if (Store(larguraDaBorda_, width)) update(); }
// The count is narrowed to 8 bits, so 300 becomes 44.
void TBtnMetal::SetCores(int count) { if (Store(cores_, static_cast<std::uint8_t>(count))) update(); }
void TBtnMetal::SetDirecao(TDirecao d) { if (Store(direcao_, d)) update(); }
void TBtnMetal::SetLayout(TButtonLayout layout) { if (Store(layout_, layout)) update(); }
void TBtnMetal::SetSpacing(int spacing) { if (Store(spacing_, spacing)) update(); }

void TBtnMetal::SetMargin(int margin)
{
    // -1 asks CalcButtonLayout for an automatic margin; anything lower is refused.
    if (margin < -1 || !Store(margin_, margin))
        return;
    update();
}

void TBtnMetal::SetAfundado(bool on)
{
    if (!Store(afundado_, on))
        return;
    // Set directly, so PaintMetalFace keeps 3 for a sunken button when released.
    larguraDaBorda_ = on ? 3 : 2;
    update();
}

void TBtnMetal::SetCaption(const QString& caption)
{
    setText(caption);
    platform::NameAfterCaptionOrHint(this);
    update();
}

QPixmap TBtnMetal::Glyph() const { return QPixmap::fromImage(FButtonGlyph->Glyph()); }

void TBtnMetal::SetGlyph(const QPixmap& glyph)
{
    FButtonGlyph->SetGlyph(glyph.toImage());
    update();
}

int TBtnMetal::NumGlyphs() const { return FButtonGlyph->NumGlyphs(); }

void TBtnMetal::SetNumGlyphs(int count)
{
    // Counts above 4 become 4. TButtonGlyph refuses counts of 0 or less but still drops its
    // images.
    count = IntMin(count, 4);
    if (count != FButtonGlyph->NumGlyphs()) {
        FButtonGlyph->SetNumGlyphs(count);
        update();
    }
}

QSize TBtnMetal::sizeHint() const { return {75, 25}; }

bool TBtnMetal::event(QEvent* e)
{
    // Runs again on a tooltip change, as SetCaption does after a caption change.
    if (e->type() == QEvent::ToolTipChange)
        platform::NameAfterCaptionOrHint(this);
    return QPushButton::event(e);
}

void TBtnMetal::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::EnabledChange)
        update();
}

void TBtnMetal::enterEvent(QEnterEvent*)
{
    FHovering = true;
    update();
}

void TBtnMetal::leaveEvent(QEvent*)
{
    FHovering = false;
    update();
}

void TBtnMetal::FocusMoved(QWidget* now)
{
    // Focus leaving the program, or moving in another window, changes
    // nothing here.
    if (!now || now->window() != window())
        return;
    // Active while this button has focus, or while it is the default button and the focus sits on
    // something that is not a button.
    SetButtonStyle(now == this || (isDefault() && !qobject_cast<QAbstractButton*>(now)));
}

void TBtnMetal::SetButtonStyle(bool active)
{
    if (active == FActiveStyle)
        return;
    FActiveStyle = active;
    // repaint draws at once rather than queuing.
    repaint();
}

void TBtnMetal::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawMetalButton(p);
}

void TBtnMetal::DrawBorder(QPainter& p, const QColor& color) const
{
    // A width of 0 is Qt's one-pixel cosmetic pen.
    p.setPen(QPen(color, IntMax(0, larguraDaBorda_), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Minus one so the outline runs on the last pixel row and column.
    const int w = width() - 1, h = height() - 1;
    const QPoint path[] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
    p.drawPolyline(path, 5);
}

void TBtnMetal::PaintMetalFace(QPainter& p, bool down, const QRect& r)
{
    // Pressed gives 5, released gives 2, and a sunken button keeps the width it already had.
    if (down)
        SetLarguraDaBorda(5);
    else if (!afundado_)
        SetLarguraDaBorda(2);

    const QRgb inner = corInterna_.rgb();
    const QRgb outer = corExterna_.rgb();
    // diTopoBaixo stacks horizontal bands top to bottom; otherwise vertical bands run left to
    // right.
    const bool rows = direcao_ == diTopoBaixo;
    const int extent = rows ? r.height() : r.width();

    // Rewritten on every paint. With cores_ 16 and height 25, the count is 32, capped to 25, so
    // the band size is 1. Halving gives 12, and the next paint gets 24, size 1 and 12 again.
    cores_ = static_cast<std::uint8_t>(IntMax(2, IntMin(2 * cores_, extent)));
    // A count that wrapped to 0 leaves no band size: no bands are painted.
    const int size = cores_ ? extent / cores_ : 0;
    if (!afundado_)
        cores_ /= 2;
    const int halves = cores_;

    auto band = [&](int start, int length) {
        return rows ? QRect(r.left(), r.top() + start, r.width(), length)
                    : QRect(r.left() + start, r.top(), length, r.height());
    };
    if (size > 0) {
        // The first pass runs outer to inner and the second inner to outer. Band halves is painted
        // by both, and the second wins.
        for (int i = 0; i <= halves; ++i)
            p.fillRect(band(i * size, size), QColor(Band(outer, inner, i, halves - 1)));
        for (int i = halves; i <= 2 * halves; ++i)
            p.fillRect(band(i * size, size), QColor(Band(inner, outer, i, halves - 1)));
    }
    // A halved count of 0 leaves no remainder to fill.
    const int rest = halves ? extent % halves : 0;
    // With extent 25 and 12 halves, the last pixel gets the outer colour.
    if (rest > 0)
        p.fillRect(band(extent - rest, rest), QColor(rows ? outer : inner));

    DrawBorder(p, hasFocus() ? corFocado_ : corDesFocado_);
}

void TBtnMetal::DrawCaption(QPainter& p, const QRect& bounds, bool hovering) const
{
    if (isEnabled()) {
        p.setPen(hovering ? corTextoOver_ : palette().color(foregroundRole()));
        p.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
        return;
    }
    // The system's button highlight and shadow, not the disabled group's.
    p.setPen(palette().color(QPalette::Active, QPalette::Light));
    // No alignment flags, so the disabled text sits at the top-left of bounds, with the light copy
    // one pixel down and right of the dark one.
    p.drawText(bounds.translated(1, 1), Qt::TextShowMnemonic, text());
    p.setPen(palette().color(QPalette::Active, QPalette::Dark));
    p.drawText(bounds, Qt::TextShowMnemonic, text());
}

namespace {

struct ButtonLayout {
    QPoint glyph;
    QRect text;
};

// Places glyph and caption as a bitmap button does.
ButtonLayout CalcButtonLayout(const QRect& client, QSize glyph, QSize text,
                              TBtnMetal::TButtonLayout layout, int margin, int spacing)
{
    ButtonLayout out;
    QPoint g, t;
    // Glyph and text are centred on the other axis; the +1 rounds odd leftovers up.
    const bool across = layout == TBtnMetal::blGlyphLeft || layout == TBtnMetal::blGlyphRight;
    if (across) {
        g.setY((client.height() - glyph.height() + 1) / 2);
        t.setY((client.height() - text.height() + 1) / 2);
    } else {
        g.setX((client.width() - glyph.width() + 1) / 2);
        t.setX((client.width() - text.width() + 1) / 2);
    }
    if (text.width() == 0 || glyph.width() == 0)
        spacing = 0;
    const int room = across ? client.width() : client.height();
    const int gs = across ? glyph.width() : glyph.height();
    const int ts = across ? text.width() : text.height();
    // Client 75 wide, glyph 16, text 30, margin -1 and spacing 4 give margin (75 - 50 + 1) / 2 =
    // 13. With the glyph on the left, it lands at 13 and the text at 33.
    if (margin == -1) {
        if (spacing == -1) {
            // Both automatic: margin and spacing each take a third of the free room.
            margin = (room - gs - ts) / 3;
            spacing = margin;
        } else {
            margin = (room - (gs + spacing + ts) + 1) / 2;
        }
    } else if (spacing == -1) {
        // With a fixed margin, the spacing takes half of what is left.
        spacing = (room - margin - gs - ts) / 2;
    }
    switch (layout) {
    case TBtnMetal::blGlyphLeft:
        g.setX(margin);
        t.setX(g.x() + glyph.width() + spacing);
        break;
    case TBtnMetal::blGlyphRight:
        g.setX(client.width() - margin - glyph.width());
        t.setX(g.x() - spacing - text.width());
        break;
    case TBtnMetal::blGlyphTop:
        g.setY(margin);
        t.setY(g.y() + glyph.height() + spacing);
        break;
    case TBtnMetal::blGlyphBottom:
        g.setY(client.height() - margin - glyph.height());
        t.setY(g.y() - spacing - text.height());
        break;
    }
    // Moved into widget coordinates, so the press offset moves glyph and text together.
    out.glyph = g + client.topLeft();
    out.text = QRect(t + client.topLeft(), text);
    return out;
}

} // namespace

void TBtnMetal::DrawMetalButton(QPainter& p)
{
    // Changing the glyph while painting must not ask for another painting;
    // the guard also puts things back when painting throws.
    FButtonGlyph->OnChange = nullptr;
    struct Restore {
        TBtnMetal* self;
        ~Restore()
        {
            // A glyph taken from the image list lasts one paint. Clearing it makes the next paint
            // fetch it again and rebuild the state images.
            if (self->imageList_)
                self->FButtonGlyph->SetGlyph(QImage());
            self->FButtonGlyph->OnChange = [s = self] { s->GlyphStripChanged(); };
        }
    } restore{this};

    QRect r = rect();
    const bool down = isDown();
    const bool focus = hasFocus();
    // Disabled wins over pressed; bsExclusive is never chosen here.
    const auto state = !isEnabled() ? TButtonGlyph::bsDisabled
                       : down       ? TButtonGlyph::bsDown
                                    : TButtonGlyph::bsUp;

    PaintMetalFace(p, down, r);

    p.setFont(font());
    if (FHovering)
        DrawBorder(p, corBordaOver_);

    if (imageList_) {
        // A null image leaves the strip's glyph in place.
        const QImage image = imageList_->Image(imageIndex_);
        if (!image.isNull())
            FButtonGlyph->SetGlyph(image);
    }
    if (down)
        r.translate(1, 1);

    const QString caption = text();
    QSize textSize;
    if (!caption.isEmpty())
        textSize = QFontMetrics(font())
                       .boundingRect(QRect(0, 0, r.width(), 0), Qt::TextShowMnemonic, caption)
                       .size();
    else
        textSize = QSize(0, 0);
    const ButtonLayout at =
        CalcButtonLayout(r, FButtonGlyph->Size(), textSize, layout_, margin_, spacing_);
    FButtonGlyph->Draw(p, at.glyph, state);
    if (!caption.isEmpty())
        DrawCaption(p, at.text, FHovering);

    // Only in active style, with focus, and when focoPontilhado_ is set.
    if (FActiveStyle && focus && focoPontilhado_) {
        // Drawn inverting, as a focus rectangle is.
        p.save();
        // XOR keeps the dots visible on any face colour; save and restore stop the mode leaking
        // into later painting.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 0, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(4, 4, -5, -5));
        p.restore();
    }
}
