/*
 * Draws a caption as a row of LED cells. Each character's 5 by 7 dot pattern is sampled once from
 * a rendered fixed font and cached for the rest of the program. Each cell, as drawn in the current
 * size, colours and pixel ratio, is cached as a pixmap; colour and size setters drop that cache,
 * and paintEvent drops it when the pixel ratio changes. Setters that move the text compare
 * CellText before and after, and repaint only when the cells differ. With AutoScroll, a timer
 * advances CurrentStep, the caption index at which the cells begin.
 */
#include "platform/ui/LedLabel.h"

#include "platform/ui/Accessible.h"

#include "platform/ui/Controls.h"

#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <array>

namespace platform {
namespace {

constexpr int kDotsX = 5;
constexpr int kDotsY = 7;
using Glyph = std::array<quint8, kDotsY>;  // one row per byte, bit 4 = leftmost dot

// Dot patterns are sampled once per character from a rendered fixed font,
// so every character the captions can hold has a face.
Glyph MakeGlyph(QChar c) {
    // The character is rendered at 12 pixels per dot, and each 12x12 block is then voted into one
    // dot.
    constexpr int kScale = 12;
    QImage img(kDotsX * kScale, kDotsY * kScale, QImage::Format_Grayscale8);
    img.fill(0);
    {
        QPainter p(&img);
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // 7 * 12 * 13 / 10 = 109 pixels, taller than the 84-pixel image, so the glyph fills the
        // grid; whatever overflows falls outside the image.
        f.setPixelSize(kDotsY * kScale * 13 / 10);
        f.setBold(true);
        // Without antialiasing the pixels come out as plain black or white, so the 127 threshold
        // separates them cleanly.
        f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(img.rect(), Qt::AlignCenter, QString(c));
    }
    Glyph g{};
    for (int y = 0; y < kDotsY; ++y)
        for (int x = 0; x < kDotsX; ++x) {
            int lit = 0;
            for (int yy = 0; yy < kScale; ++yy) {
                const uchar* line = img.constScanLine(y * kScale + yy);
                for (int xx = 0; xx < kScale; ++xx) lit += line[x * kScale + xx] > 127;
            }
            // A dot lights when more than a quarter of its 144 pixels are white, that is 37 or
            // more. Column x = 0 sets bit 4.
            if (lit * 4 > kScale * kScale) g[y] |= quint8(1 << (kDotsX - 1 - x));
        }
    return g;
}

const Glyph& GlyphOf(QChar c) {
    static QHash<QChar, Glyph> cache;
    auto it = cache.find(c);
    // Whitespace gets a pattern with every dot off, without rendering anything.
    if (it == cache.end()) it = cache.insert(c, c.isSpace() ? Glyph{} : MakeGlyph(c));
    return *it;
}

// There is only one font size, so every size maps to 11x13.
QSize CellSize(TMMLEDLABEL::TLEDFontSize) { return {11, 13}; }

} // namespace

TMMLEDLABEL::TMMLEDLABEL(QWidget* parent) : QWidget(parent) {
    InstallAccessibleInterfaces();
    // With a fully opaque background, paintEvent covers every pixel, so Qt need not clear behind
    // it first.
    setAttribute(Qt::WA_OpaquePaintEvent, color_.alpha() == 255);
    connect(&timer_, &QTimer::timeout, this, &TMMLEDLABEL::Step);
}

// The window sets the same texts several times a second; only a change of
// what the cells show is worth a repaint.
void TMMLEDLABEL::Changed(const QString& cellsBefore) {
    if (CellText() != cellsBefore) update();
}

void TMMLEDLABEL::ForgetCells() {
    cells_.clear();
    update();
}

void TMMLEDLABEL::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    const QString before = CellText();
    caption_ = caption;
    NotifyAccessibleName(this);
    // A shorter caption could leave the step past its end, so scrolling restarts at 0. A step
    // equal to the length is kept and shows blank cells.
    if (currentStep_ > caption_.size()) currentStep_ = 0;
    Changed(before);
}

void TMMLEDLABEL::SetNumChars(int n) {
    n = qMax(0, n);
    if (n == numChars_) return;
    numChars_ = n;
    updateGeometry();
    update();
}

void TMMLEDLABEL::SetAlignment(TAlignment a) {
    const QString before = CellText();
    alignment_ = a;
    Changed(before);
}

void TMMLEDLABEL::SetAutoScroll(bool on) {
    const QString before = CellText();
    autoScroll_ = on;
    UpdateTimer();
    Changed(before);
}

void TMMLEDLABEL::SetScrollSpeed(int ms) {
    scrollSpeed_ = qMax(1, ms);
    UpdateTimer();
}

void TMMLEDLABEL::SetCurrentStep(int step) {
    const QString before = CellText();
    // The step is bounded to 0 through the caption length.
    currentStep_ = qBound(0, step, int(caption_.size()));
    Changed(before);
}

void TMMLEDLABEL::SetFontSize(TLEDFontSize size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    updateGeometry();
    ForgetCells();
}

void TMMLEDLABEL::SetActiveColor(const QColor& c) {
    if (c == active_) return;
    active_ = c;
    ForgetCells();
}

void TMMLEDLABEL::SetInactiveColor(const QColor& c) {
    if (c == inactive_) return;
    inactive_ = c;
    ForgetCells();
}

void TMMLEDLABEL::SetColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    setAttribute(Qt::WA_OpaquePaintEvent, color_.alpha() == 255);
    ForgetCells();
}

bool TMMLEDLABEL::Visible() const { return OwnVisible(this); }

void TMMLEDLABEL::UpdateTimer() {
    timer_.stop();
    // Each call restarts the timer, so a new speed takes effect from a full interval.
    if (autoScroll_) timer_.start(scrollSpeed_);
}

void TMMLEDLABEL::Step() {
    const QString before = CellText();
    // Once the whole caption has passed, the cycle starts again.
    currentStep_ = currentStep_ + 1 >= caption_.size() ? 0 : currentStep_ + 1;
    Changed(before);
}

QString TMMLEDLABEL::CellText() const {
    const QString text = caption_.mid(currentStep_);
    // The result always has exactly NumChars characters: longer text is cut, shorter text is
    // padded with spaces.
    if (text.size() >= numChars_) return text.left(numChars_);
    const int spare = numChars_ - int(text.size());
    int left = 0;
    // Scrolling text is always left-aligned. For fixed text with 5 spare cells, centring puts 2
    // spaces before it and 3 after.
    if (!autoScroll_) {
        if (alignment_ == taCenter) left = spare / 2;
        else if (alignment_ == taRightJustify) left = spare;
    }
    return QString(left, QLatin1Char(' ')) + text + QString(spare - left, QLatin1Char(' '));
}

QSize TMMLEDLABEL::sizeHint() const {
    const QSize cell = CellSize(fontSize_);
    return {cell.width() * numChars_, cell.height()};
}

const QPixmap& TMMLEDLABEL::CellPixmap(QChar c, qreal dpr) {
    auto it = cells_.find(c);
    if (it != cells_.end()) return *it;
    const QSize cell = CellSize(fontSize_);
    // The pixmap is sized in device pixels, for example 22x26 at ratio 2, and drawn at 11x13
    // logical pixels.
    QPixmap pix((QSizeF(cell) * dpr).toSize());
    pix.setDevicePixelRatio(dpr);
    // On an opaque background the dots blend exactly as if drawn on the label.
    pix.fill(color_.alpha() == 255 ? color_ : QColor(Qt::transparent));
    {
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // One pixel of width is left as the gap to the next cell. The pitch is 10 / 5 = 2 across
        // and 13 / 7 ≈ 1.86 down, and each dot is 80% of the smaller pitch, about 1.49.
        const qreal pitchX = qreal(cell.width() - 1) / kDotsX;
        const qreal pitchY = qreal(cell.height()) / kDotsY;
        const qreal dot = qMin(pitchX, pitchY) * 0.8;
        const Glyph& g = GlyphOf(c);
        for (int y = 0; y < kDotsY; ++y)
            for (int x = 0; x < kDotsX; ++x) {
                const bool lit = g[y] & (1 << (kDotsX - 1 - x));
                p.setBrush(lit ? active_ : inactive_);
                p.drawEllipse(QRectF(x * pitchX, y * pitchY, dot, dot));
            }
    }
    return *cells_.insert(c, pix);
}

void TMMLEDLABEL::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color_);
    const qreal dpr = devicePixelRatioF();
    // After moving to a screen with another pixel ratio, the cached cells have the wrong pixel
    // size, so they are rebuilt.
    if (dpr != cellsDpr_) {
        cells_.clear();
        cellsDpr_ = dpr;
    }
    const QSize cell = CellSize(fontSize_);
    // The cells are centred vertically, and their top never goes above 0.
    const int top = qMax(0, (height() - cell.height()) / 2);
    const QString cells = CellText();
    for (int i = 0; i < cells.size(); ++i) p.drawPixmap(QPoint(i * cell.width(), top), CellPixmap(cells[i], dpr));
}

} // namespace platform
