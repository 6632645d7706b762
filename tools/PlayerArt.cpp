// Draws the playback station's artwork into resources/images/player:
//   player_art OUTPUT_FOLDER
// Run by hand when the look changes; the pictures are kept in the sources.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void Save(const QImage& img, const QString& folder, const QString& name) { img.save(folder + "/" + name + ".png"); }

// The window: a rounded slab of dark blue-grey metal with a title band, a
// bevelled well for the picture and controls, and a foot for the caption.
QImage Skin() {
    const int W = 685, H = 489;
    QImage img = Canvas(W, H);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0.5, 0.5, W - 1, H - 1);
    QLinearGradient slab(0, 0, 0, H);
    slab.setColorAt(0, QColor(52, 62, 76));
    slab.setColorAt(0.08, QColor(34, 42, 52));
    slab.setColorAt(1, QColor(22, 27, 34));
    p.setPen(QPen(QColor(10, 12, 16), 1));
    p.setBrush(slab);
    p.drawRoundedRect(body, 14, 14);
    // A thin highlight along the top edge.
    p.setPen(QPen(QColor(110, 124, 142, 160), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body.adjusted(1, 1, -1, -1), 13, 13);

    // Title band.
    QRectF band(8, 6, W - 16, 28);
    QLinearGradient bandFill(band.topLeft(), band.bottomLeft());
    bandFill.setColorAt(0, QColor(66, 80, 98));
    bandFill.setColorAt(1, QColor(40, 50, 62));
    p.setPen(QPen(QColor(16, 20, 26), 1));
    p.setBrush(bandFill);
    p.drawRoundedRect(band, 9, 9);
    // The mark: a small play triangle in a ring, then the name.
    p.setPen(QPen(QColor(120, 210, 250), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(26, 20), 7.5, 7.5);
    QPolygonF tri;
    tri << QPointF(23.5, 16) << QPointF(30, 20) << QPointF(23.5, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 210, 250));
    p.drawPolygon(tri);
    QFont f("DejaVu Sans");
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(222, 230, 238));
    p.drawText(QRectF(40, 6, 300, 28), Qt::AlignVCenter | Qt::AlignLeft, "Cravelo");
    const int nameWidth = QFontMetrics(f).horizontalAdvance("Cravelo ");
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(120, 210, 250));
    p.drawText(QRectF(40 + nameWidth, 6, 300, 28), Qt::AlignVCenter | Qt::AlignLeft, "Player");

    // The well around the picture panel (27, 38, 630 x 372).
    const QRectF well(23.5, 34.5, 638, 380);
    p.setPen(QPen(QColor(8, 10, 13), 1));
    p.setBrush(QColor(12, 14, 18));
    p.drawRoundedRect(well, 6, 6);
    p.setPen(QPen(QColor(90, 102, 118, 140), 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(well.left() + 6, well.bottom() + 1), QPointF(well.right() - 6, well.bottom() + 1));

    // Foot: a groove that separates the caption.
    p.setPen(QPen(QColor(12, 15, 19), 1));
    p.drawLine(QPointF(24, 420.5), QPointF(W - 24, 420.5));
    p.setPen(QPen(QColor(70, 82, 98), 1));
    p.drawLine(QPointF(24, 421.5), QPointF(W - 24, 421.5));
    // Screw heads in the lower corners, as on a rack panel.
    for (const QPointF c : {QPointF(W - 40, 452), QPointF(W - 24, 452)}) {
        QRadialGradient head(c - QPointF(1.5, 1.5), 6);
        head.setColorAt(0, QColor(190, 198, 208));
        head.setColorAt(1, QColor(60, 68, 78));
        p.setPen(QPen(QColor(14, 16, 20), 1));
        p.setBrush(head);
        p.drawEllipse(c, 5, 5);
        p.setPen(QPen(QColor(30, 34, 40), 1.2));
        p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
    }
    return img;
}

// A round title-bar key with a symbol; the lit variant for the mouse-over.
QImage TitleKey(bool close, bool lit) {
    QImage img = Canvas(22, 22);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 2, 0, 20);
    if (close && lit) {
        g.setColorAt(0, QColor(236, 110, 96));
        g.setColorAt(1, QColor(170, 40, 30));
    } else {
        g.setColorAt(0, lit ? QColor(120, 140, 164) : QColor(92, 106, 124));
        g.setColorAt(1, lit ? QColor(62, 76, 94) : QColor(44, 54, 66));
    }
    p.setPen(QPen(QColor(12, 14, 18), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 18, 18));
    p.setPen(QPen(QColor(240, 244, 248), 2, Qt::SolidLine, Qt::RoundCap));
    if (close) {
        p.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 14.5));
        p.drawLine(QPointF(14.5, 7.5), QPointF(7.5, 14.5));
    } else {
        p.drawLine(QPointF(7, 14), QPointF(15, 14));
    }
    return img;
}

// The play glyph: a right-pointing triangle, cut as from anodised metal.
QImage PlayGlyph() {
    QImage img = Canvas(25, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF tri;
    tri << QPointF(7, 1.5) << QPointF(20, 8) << QPointF(7, 14.5);
    QLinearGradient g(0, 1, 0, 15);
    g.setColorAt(0, QColor(150, 255, 150));
    g.setColorAt(1, QColor(0, 150, 40));
    p.setPen(QPen(QColor(0, 50, 10), 1));
    p.setBrush(g);
    p.drawPolygon(tri);
    return img;
}

QImage StopGlyph() {
    QImage img = Canvas(19, 15);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 2, 0, 13);
    g.setColorAt(0, QColor(255, 150, 130));
    g.setColorAt(1, QColor(190, 30, 20));
    p.setPen(QPen(QColor(60, 6, 0), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(4.5, 2.5, 10, 10), 1.5, 1.5);
    return img;
}

// The small pause key: two bars on a round metal key.
QImage PauseKey(int state) {  // 0 normal, 1 pressed, 2 mouse-over
    QImage img = Canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 1, 0, 15);
    const QColor top = state == 2 ? QColor(236, 242, 248) : QColor(205, 212, 222);
    const QColor bottom = state == 2 ? QColor(130, 140, 154) : QColor(96, 104, 116);
    g.setColorAt(0, state == 1 ? bottom : top);
    g.setColorAt(1, state == 1 ? top : bottom);
    p.setPen(QPen(QColor(14, 16, 20), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 28, 34));
    const qreal d = state == 1 ? 0.6 : 0;
    p.drawRoundedRect(QRectF(5 + d, 4.5 + d, 2.2, 7), 0.6, 0.6);
    p.drawRoundedRect(QRectF(8.8 + d, 4.5 + d, 2.2, 7), 0.6, 0.6);
    return img;
}

// The product icon: a play key on a rounded blue-grey tile.
QImage Icon() {
    QImage img = Canvas(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, 32);
    tile.setColorAt(0, QColor(92, 170, 220));
    tile.setColorAt(1, QColor(24, 84, 140));
    p.setPen(QPen(QColor(10, 30, 50), 1));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 7, 7);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 6, 6);
    QPolygonF tri;
    tri << QPointF(12, 9) << QPointF(23, 16) << QPointF(12, 23);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 252, 255));
    p.drawPolygon(tri);
    return img;
}

// The picture-size menu's images: a screen with the picture fitted to it,
// and one with the picture at its own size; lit when chosen.
QImage SizeImage(bool fit, bool chosen) {
    QImage img = Canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor frame = chosen ? QColor(20, 110, 170) : QColor(120, 126, 136);
    const QColor picture = chosen ? QColor(90, 190, 250) : QColor(190, 194, 200);
    p.setPen(QPen(frame, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(picture);
    if (fit) {
        p.drawRect(QRectF(2, 4, 12, 8));
    } else {
        p.drawRect(QRectF(5, 6, 6, 4));
        p.setPen(QPen(frame, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(4.5, 5.5, 7, 5));
    }
    return img;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    Save(Skin(), out, "skin");
    Save(TitleKey(false, false), out, "minimizar");
    Save(TitleKey(false, true), out, "minimizar-over");
    Save(TitleKey(true, false), out, "sair");
    Save(TitleKey(true, true), out, "sair-over");
    Save(PlayGlyph(), out, "play");
    Save(StopGlyph(), out, "stop");
    Save(PauseKey(0), out, "pausa");
    Save(PauseKey(1), out, "pausa-down");
    Save(PauseKey(2), out, "pausa-over");
    Save(Icon(), out, "icone");
    Save(SizeImage(true, true), out, "tamanho0");
    Save(SizeImage(true, false), out, "tamanho1");
    Save(SizeImage(false, false), out, "tamanho2");
    Save(SizeImage(false, true), out, "tamanho3");
    return 0;
}
