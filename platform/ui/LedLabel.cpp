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
    constexpr int kScale = 12;
    QImage img(kDotsX * kScale, kDotsY * kScale, QImage::Format_Grayscale8);
    img.fill(0);
    {
        QPainter p(&img);
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(kDotsY * kScale * 13 / 10);
        f.setBold(true);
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
            if (lit * 4 > kScale * kScale) g[y] |= quint8(1 << (kDotsX - 1 - x));
        }
    return g;
}

const Glyph& GlyphOf(QChar c) {
    static QHash<QChar, Glyph> cache;
    auto it = cache.find(c);
    if (it == cache.end()) it = cache.insert(c, c.isSpace() ? Glyph{} : MakeGlyph(c));
    return *it;
}

QSize CellSize(TMMLEDLABEL::TLEDFontSize) { return {11, 13}; }

} // namespace

TMMLEDLABEL::TMMLEDLABEL(QWidget* parent) : QWidget(parent) {
    InstallAccessibleInterfaces();
    connect(&timer_, &QTimer::timeout, this, &TMMLEDLABEL::Step);
}

void TMMLEDLABEL::SetCaption(const QString& caption) {
    const bool changed = caption != caption_;
    caption_ = caption;
    if (changed) NotifyAccessibleName(this);
    if (currentStep_ > caption_.size()) currentStep_ = 0;
    update();
}

void TMMLEDLABEL::SetNumChars(int n) {
    numChars_ = qMax(0, n);
    updateGeometry();
    update();
}

void TMMLEDLABEL::SetAlignment(TAlignment a) {
    alignment_ = a;
    update();
}

void TMMLEDLABEL::SetAutoScroll(bool on) {
    autoScroll_ = on;
    UpdateTimer();
}

void TMMLEDLABEL::SetScrollSpeed(int ms) {
    scrollSpeed_ = qMax(1, ms);
    UpdateTimer();
}

void TMMLEDLABEL::SetCurrentStep(int step) {
    currentStep_ = qBound(0, step, int(caption_.size()));
    update();
}

void TMMLEDLABEL::SetFontSize(TLEDFontSize size) {
    fontSize_ = size;
    updateGeometry();
    update();
}

void TMMLEDLABEL::SetActiveColor(const QColor& c) {
    active_ = c;
    update();
}

void TMMLEDLABEL::SetInactiveColor(const QColor& c) {
    inactive_ = c;
    update();
}

void TMMLEDLABEL::SetColor(const QColor& c) {
    color_ = c;
    update();
}

bool TMMLEDLABEL::Visible() const { return OwnVisible(this); }

void TMMLEDLABEL::UpdateTimer() {
    timer_.stop();
    if (autoScroll_) timer_.start(scrollSpeed_);
}

void TMMLEDLABEL::Step() {
    // Once the whole caption has passed, the cycle starts again.
    currentStep_ = currentStep_ + 1 >= caption_.size() ? 0 : currentStep_ + 1;
    update();
}

QString TMMLEDLABEL::CellText() const {
    const QString text = caption_.mid(currentStep_);
    if (text.size() >= numChars_) return text.left(numChars_);
    const int spare = numChars_ - int(text.size());
    int left = 0;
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

void TMMLEDLABEL::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QSize cell = CellSize(fontSize_);
    const qreal pitchX = qreal(cell.width() - 1) / kDotsX;
    const qreal pitchY = qreal(cell.height()) / kDotsY;
    const qreal dot = qMin(pitchX, pitchY) * 0.8;
    const int top = qMax(0, (height() - cell.height()) / 2);
    const QString cells = CellText();
    for (int i = 0; i < cells.size(); ++i) {
        const Glyph& g = GlyphOf(cells[i]);
        for (int y = 0; y < kDotsY; ++y)
            for (int x = 0; x < kDotsX; ++x) {
                const bool lit = g[y] & (1 << (kDotsX - 1 - x));
                p.setBrush(lit ? active_ : inactive_);
                p.drawEllipse(QRectF(i * cell.width() + x * pitchX, top + y * pitchY, dot, dot));
            }
    }
}

} // namespace platform
