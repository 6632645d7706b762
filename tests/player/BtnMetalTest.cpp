// The metal push button rendered on the offscreen platform and driven by
// mouse and keyboard events.
#include "player/BtnMetal.h"

#include <QAccessible>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Magenta is a colour the button is not expected to paint. A pixel that still holds it after a
// render was left untouched, and BandsAndStrip checks for it wherever a case expects -1.
const QRgb kUnpainted = qRgb(255, 0, 255);

// The face of the play and stop buttons, top to bottom.
const std::vector<int> kPlayFace = {0,   23,  46,  70,  93,  116, 139, 162, 185, 209, 232, 255, 233,
                                    210, 186, 163, 140, 117, 94,  71,  47,  24,  1,   234, 0};

// What one painting leaves, over a background it does not touch.
QImage Render(TBtnMetal& b)
{
    // Format_RGB32 has no alpha, so pixel() returns the same opaque value that qRgb builds. An
    // untouched pixel therefore compares equal to kUnpainted exactly.
    QImage img(b.size(), QImage::Format_RGB32);
    img.fill(kUnpainted);
    b.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

// Returns the shared level only for a neutral pixel and -1 for anything coloured. For example,
// qRgb(40, 40, 40) gives 40, while kUnpainted or the red border gives -1, so neither can pass for
// a band level.
int Grey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) ? qRed(c) : -1; }

// A glyph of one colour on a grey ground (the ground is its transparent colour).
QPixmap Glyph(int w, int h, QRect shape, QColor colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The ground is grey 128. StopGlyphCentredAndShiftedWhileDown checks that this level does not
    // show through on the button.
    img.fill(QColor(128, 128, 128));
    // The temporary QPainter is destroyed at the end of this statement, which ends painting before
    // the image is turned into a pixmap.
    QPainter(&img).fillRect(shape, colour);
    return QPixmap::fromImage(img);
}

// SetCores comes after resize, so the count is applied to a button that already has its final
// extent.
std::unique_ptr<TBtnMetal> Button(int w, int h, int cores = 12)
{
    auto b = std::make_unique<TBtnMetal>();
    b->resize(w, h);
    b->SetCores(cores);
    return b;
}

} // namespace

TEST(BtnMetal, PlayFaceRowByRow)
{
    // Both requests must give the same 23 rows and leave Cores() at 12. At height 25, a request of
    // 50 therefore reads back as 12.
    for (int cores : {12, 50}) {
        auto b = Button(80, 25, cores);
        const QImage img = Render(*b);
        // Rows 23 and 24 lie under the bottom border line.
        for (int y = 0; y < 23; ++y)
            EXPECT_EQ(Grey(img.pixel(40, y)), kPlayFace[y]) << "Cores " << cores << " row " << y;
        // Row 23 is the bottom border line, black here because no border colour is set.
        EXPECT_EQ(img.pixel(40, 23), qRgb(0, 0, 0));
        EXPECT_EQ(b->Cores(), 12);
        // A button that is not sunken reports a border width of 2.
        EXPECT_EQ(b->LarguraDaBorda(), 2);
    }
}

struct FaceCase {
    const char* name;
    int w, h;
    TBtnMetal::TDirecao dir;
    int cores;
    bool sunken;
    // Grey level of each pixel along the direction, -1 for one left unpainted;
    // the first and last two are under the border and not checked.
    std::vector<int> line;
    // The value Cores() reads back after one painting, which can differ from the count requested.
    int coresAfter;
};

class BtnMetalFace : public testing::TestWithParam<FaceCase> {};

TEST_P(BtnMetalFace, BandsAndStrip)
{
    const FaceCase& c = GetParam();
    auto b = Button(c.w, c.h, c.cores);
    b->SetDirecao(c.dir);
    b->SetAfundado(c.sunken);
    // A red border keeps border pixels from reading as a grey level, so a border that reached into
    // the checked span would fail.
    b->SetCorDesFocado(QColor(255, 0, 0));
    const QImage img = Render(*b);
    // Top-to-bottom cases are sampled down the middle column; every other direction is sampled
    // along the middle row.
    const bool rows = c.dir == TBtnMetal::diTopoBaixo;
    const int extent = rows ? c.h : c.w;
    // Guards the indexing below: the expected line must have one entry per pixel of the extent.
    ASSERT_EQ(int(c.line.size()), extent);
    // Skips two pixels at each end, which lie under the border.
    for (int i = 2; i < extent - 2; ++i) {
        const QRgb px = rows ? img.pixel(c.w / 2, i) : img.pixel(i, c.h / 2);
        // An unpainted pixel is compared whole, because Grey would give -1 for any coloured pixel,
        // not only kUnpainted.
        if (c.line[i] < 0)
            EXPECT_EQ(px, kUnpainted) << "pixel " << i;
        else
            EXPECT_EQ(Grey(px), c.line[i]) << "pixel " << i;
    }
    EXPECT_EQ(b->Cores(), c.coresAfter);
}

// Repeats each value size times, in order. Repeat({255, 254}, 12) gives twelve 255s followed by
// twelve 254s, which CoresZero and CoresOne extend to 25 entries with one more 254.
std::vector<int> Repeat(const std::vector<int>& bands, int size)
{
    std::vector<int> out;
    for (int v : bands)
        out.insert(out.end(), size, v);
    return out;
}

std::vector<int> Columns80()
{
    // kPlayFace without its last entry has 24 bands; at 3 columns each they fill columns 0 to 71.
    std::vector<int> line = Repeat(std::vector<int>(kPlayFace.begin(), kPlayFace.end() - 1), 3);
    line.push_back(211); // band 24
    line.resize(75, 211);
    line.resize(80);
    // Columns 72 to 79 all end up 255, and the last two of these are under the border.
    for (int x = 72; x < 80; ++x)
        line[x] = 255; // strip in the inner colour
    return line;
}

std::vector<int> Extent29()
{
    // With extent 29 and 5 requested, the face is 11 bands of 2 pixels (22 entries). Three
    // unpainted pixels and four black ones follow, making 29.
    std::vector<int> line = Repeat({0, 64, 128, 191, 255, 192, 128, 65, 1, 193, 129}, 2);
    line.insert(line.end(), {-1, -1, -1, 0, 0, 0, 0});
    return line;
}

std::vector<int> Sunken25()
{
    // The sunken face over 25 rows; the case expects Cores() to read 24 afterwards.
    return {0,   11,  22,  33,  44,  55,  67,  78,  89,  100, 111, 122, 133,
            144, 155, 166, 177, 188, 200, 211, 222, 233, 244, 255, 0};
}

// The last argument names each instance after its case, so a failure is reported as, for example,
// Cases/BtnMetalFace.BandsAndStrip/Sunken.
INSTANTIATE_TEST_SUITE_P(
    Cases, BtnMetalFace,
    testing::Values(
        FaceCase{"Columns", 80, 25, TBtnMetal::diEsquerdaDireita, 12, false, Columns80(), 12},
        FaceCase{"CoresZero", 40, 25, TBtnMetal::diTopoBaixo, 0, false,
                 [] { auto l = Repeat({255, 254}, 12); l.push_back(254); return l; }(), 1},
        FaceCase{"CoresOne", 40, 25, TBtnMetal::diTopoBaixo, 1, false,
                 [] { auto l = Repeat({255, 254}, 12); l.push_back(254); return l; }(), 1},
        FaceCase{"Extent29", 40, 29, TBtnMetal::diTopoBaixo, 5, false, Extent29(), 5},
        FaceCase{"Sunken", 40, 25, TBtnMetal::diTopoBaixo, 12, true, Sunken25(), 24},
        // 2 x 128 bands wrap to 0: nothing to size bands by, only the border.
        FaceCase{"CountWrapsToZero", 300, 256, TBtnMetal::diEsquerdaDireita, 128, false,
                 std::vector<int>(300, -1), 0},
        // 257 bands wrap to 1 and halve to 0: one band of the inner colour.
        FaceCase{"HalfCountZero", 40, 257, TBtnMetal::diTopoBaixo, 200, false,
                 std::vector<int>(257, 255), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BtnMetal, SunkenFaceSettlesOnWhiteLastBand)
{
    auto b = Button(40, 25);
    // The border width set to 0 does not hold: turning sunken on makes it read 3.
    b->SetLarguraDaBorda(0);
    b->SetAfundado(true);
    EXPECT_EQ(b->LarguraDaBorda(), 3);
    // Each painting can change the count: 24 after the first, 25 after the second. The third
    // painting is the one measured.
    Render(*b);
    EXPECT_EQ(b->Cores(), 24);
    Render(*b);
    EXPECT_EQ(b->Cores(), 25);
    const QImage img = Render(*b);
    // 25 bands of one pixel: row 22 is band 22 of 24 steps, not of 23.
    EXPECT_EQ(Grey(img.pixel(20, 21)), 223);
    EXPECT_EQ(Grey(img.pixel(20, 22)), 234);
    // Leaving the sunken state brings the width back to 2.
    b->SetAfundado(false);
    EXPECT_EQ(b->LarguraDaBorda(), 2);
}

TEST(BtnMetal, ExtentOfOnePaintsOnlyTheBorder)
{
    // A button one row high: the count is set to 1 and the single row is all border.
    auto b = Button(40, 1);
    b->SetCorDesFocado(QColor(255, 0, 0));
    const QImage img = Render(*b);
    EXPECT_EQ(b->Cores(), 1);
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(img.pixel(x, 0), qRgb(255, 0, 0)) << x;
}

class BtnMetalWindow : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 60);
        // Both buttons are children of the window, which owns and deletes them.
        play = new TBtnMetal(&window);
        play->setGeometry(2, 2, 80, 25);
        play->SetCaption("F10");
        play->SetHint("Executa a música selecionada...");
        play->SetCores(12);
        stop = new TBtnMetal(&window);
        stop->setGeometry(80, 2, 35, 25);
        stop->SetHint("Interrompe a música selecionada...");
        stop->SetGlyph(Glyph(19, 15, QRect(2, 2, 15, 11), Qt::red));
        stop->SetCores(12);
        for (TBtnMetal* b : {play, stop})
            b->SetTabStop(false);
        window.show();
        window.activateWindow();
        // An ASSERT in SetUp stops the test if the window never becomes active; focus checks below
        // depend on it being active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
        // The pointer of the offscreen screen may rest on a button.
        for (QWidget* b : {play, stop}) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(b, &leave);
        }
    }
    QWidget window;
    TBtnMetal* play;
    TBtnMetal* stop;
};

TEST_F(BtnMetalWindow, BorderFollowsFocusAndMouse)
{
    const QRgb focused = qRgb(255, 0, 0), unfocused = qRgb(0, 0, 255), over = qRgb(0, 255, 0);
    play->SetCorFocado(focused);
    play->SetCorDesFocado(unfocused);
    play->SetCorBordaOver(over);
    play->SetCorTextoOver(over);
    // Samples the middle of the top row, which lies on the border.
    auto border = [&] { return Render(*play).pixel(40, 0); };

    // With no focus and no pointer over it, the border takes the unfocused colour.
    EXPECT_EQ(border(), unfocused);
    play->setFocus();
    EXPECT_EQ(border(), focused);

    // Delivered directly, so the hover state does not depend on where the offscreen pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(play, &enter);
    QImage img = Render(*play);
    EXPECT_EQ(img.pixel(40, 0), over);
    bool overText = false;
    // Scans the caption area for any pixel in the hover colour, since the text position is not
    // fixed here.
    for (int y = 0; y < 25 && !overText; ++y)
        for (int x = 20; x < 70 && !overText; ++x)
            overText = img.pixel(x, y) == over;
    EXPECT_TRUE(overText) << "caption in the hover colour";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(play, &leave);
    // After the pointer leaves, the border returns to the focused colour, because focus was kept.
    EXPECT_EQ(border(), focused);
    stop->setFocus();
    EXPECT_EQ(border(), unfocused);
}

TEST_F(BtnMetalWindow, DottedFocusRectOnlyWhenAsked)
{
    // With no caption, row 4 can only change because of the focus rectangle.
    play->SetCaption("");
    play->setFocus();
    const QImage plain = Render(*play);
    play->SetFocoPontilhado(true);
    const QImage dotted = Render(*play);
    int changed = 0;
    // Counts differences along row 4 between columns 4 and 75; more than 20 means a line was drawn
    // there.
    for (int x = 4; x < 76; ++x)
        changed += plain.pixel(x, 4) != dotted.pixel(x, 4);
    EXPECT_GT(changed, 20);
    // The centre of the face stays as it was, so the option adds only the rectangle.
    EXPECT_EQ(plain.pixel(40, 12), dotted.pixel(40, 12));
    stop->setFocus();
    // Once focus moves to stop, the dotted rectangle is gone even with the option still on.
    EXPECT_EQ(Render(*play).pixel(10, 4), plain.pixel(10, 4));
}

TEST_F(BtnMetalWindow, StopGlyphCentredAndShiftedWhileDown)
{
    QImage img = Render(*stop);
    // The 19x15 glyph is centred on the 35x25 button at (8, 5): (35-19)/2 = 8 and (25-15)/2 = 5.
    // The shape's top-left corner (2, 2) therefore lands at (10, 7).
    EXPECT_EQ(img.pixel(8 + 2, 5 + 2), qRgb(255, 0, 0));
    EXPECT_NE(img.pixel(8 + 1, 5 + 1), qRgb(128, 128, 128)) << "ground is transparent";
    EXPECT_NE(img.pixel(8 + 1, 5 + 2), qRgb(255, 0, 0));
    // QRect(2, 2, 15, 11) ends inclusively at (16, 12), so its last pixel is at (24, 17) and the
    // pixel one step beyond is not red.
    EXPECT_EQ(img.pixel(8 + 16, 5 + 12), qRgb(255, 0, 0));
    EXPECT_NE(img.pixel(8 + 17, 5 + 13), qRgb(255, 0, 0));

    // While down, the glyph moves one pixel right and down, to (9, 6), and the border width reads
    // 5.
    stop->setDown(true);
    img = Render(*stop);
    EXPECT_EQ(stop->LarguraDaBorda(), 5);
    EXPECT_EQ(img.pixel(9 + 2, 6 + 2), qRgb(255, 0, 0));
    EXPECT_NE(img.pixel(9 + 1, 6 + 2), qRgb(255, 0, 0));
    stop->setDown(false);
    // The width is checked after a painting, which is where it returns to 2.
    Render(*stop);
    EXPECT_EQ(stop->LarguraDaBorda(), 2);

    stop->setEnabled(false);
    img = Render(*stop);
    const QRgb shadow = QApplication::palette().color(QPalette::Active, QPalette::Dark).rgb();
    // Disabled, the glyph is drawn embossed. Shape pixels take the palette's dark colour, and the
    // pixel one step past the shape's bottom-right takes the light colour.
    EXPECT_EQ(img.pixel(8 + 2, 5 + 2), shadow) << "embossed disabled image";
    EXPECT_EQ(img.pixel(8 + 17, 5 + 13), QApplication::palette().color(QPalette::Active, QPalette::Light).rgb());
}

TEST_F(BtnMetalWindow, ClicksByMouseAndKeyboard)
{
    QSignalSpy clicks(play, &TBtnMetal::OnClick);
    // The pointer leaves the button, so this click is counted as exactly one.
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // The events a double click delivers: the second press comes with a
    // double-click event.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonPress, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        const QPointF at(10, 10);
        const bool pressed = type != QEvent::MouseButtonRelease;
        QMouseEvent e(type, at, play->mapToGlobal(at), Qt::LeftButton,
                      pressed ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(play, &e);
    }
    // Starting from 1, the double-click sequence adds two clicks, which brings the count to 3.
    EXPECT_EQ(clicks.count(), 3) << "a double click is two clicks";
    play->setFocus();
    // Space on the focused button is a click as well.
    QTest::keyClick(play, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 4);
    QTest::mouseClick(stop, Qt::LeftButton);
    // A click on stop does not reach play's signal.
    EXPECT_EQ(clicks.count(), 4);
}

TEST_F(BtnMetalWindow, AccessibleNameIsCaptionOrHint)
{
    auto name = [](QWidget* w) {
        // The name comes from the caption when there is one, otherwise from the hint.
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(play), "F10");
    EXPECT_EQ(name(stop), "Interrompe a música selecionada...");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(stop)->role(), QAccessible::Button);
    stop->SetHint("Stop");
    EXPECT_EQ(name(stop), "Stop");
    stop->SetCaption("&Parar");
    // The & in "&Parar" does not appear in the name.
    EXPECT_EQ(name(stop), "Parar");
    play->SetCaption("");
    // Emptying the caption brings the hint back as the name.
    EXPECT_EQ(name(play), "Executa a música selecionada...");
}

TEST(BtnMetal, GlyphCountFollowsTheStrip)
{
    TBtnMetal b;
    b.SetGlyph(Glyph(64, 16, {}, Qt::black));
    // A strip 64 wide and 16 high gives 4 glyphs; one 80 wide gives 1.
    EXPECT_EQ(b.NumGlyphs(), 4);
    b.SetGlyph(Glyph(80, 16, {}, Qt::black));
    EXPECT_EQ(b.NumGlyphs(), 1);
    // A count set before SetGlyph is kept for a 25-wide strip.
    b.SetNumGlyphs(3);
    b.SetGlyph(Glyph(25, 16, {}, Qt::black));
    EXPECT_EQ(b.NumGlyphs(), 3);
    b.SetNumGlyphs(7);
    // Asking for 7 reads back 4, and asking for 0 leaves 4 in place.
    EXPECT_EQ(b.NumGlyphs(), 4);
    b.SetNumGlyphs(0);
    EXPECT_EQ(b.NumGlyphs(), 4);
    b.SetMargin(-2);
    // A margin of -2 reads back as -1, and -1 after 3 gives -1 as well.
    EXPECT_EQ(b.Margin(), -1);
    b.SetMargin(3);
    b.SetMargin(-1);
    EXPECT_EQ(b.Margin(), -1);
}

TEST(BtnMetal, GlyphDrawnAfterAnotherButtonIsGone)
{
    auto first = Button(35, 25);
    auto second = Button(35, 25);
    first.reset(); // the last image list left: the shared cache goes with it
    second->SetGlyph(Glyph(19, 15, QRect(2, 2, 15, 11), Qt::red));
    // (10, 7) is the shape's top-left corner once the glyph is centred at (8, 5).
    EXPECT_EQ(Render(*second).pixel(10, 7), qRgb(255, 0, 0));
}

TEST(BtnMetal, ImageListSuppliesTheGlyph)
{
    auto b = Button(35, 25);
    auto list = std::make_unique<platform::TImageList>();
    list->SetWidth(19);
    list->SetHeight(15);
    for (QColor c : {Qt::red, Qt::green, Qt::blue})
        list->Add(Glyph(19, 15, QRect(2, 2, 15, 11), c).toImage());
    b->SetImageList(list.get());
    // Index 2 selects the third image added, the blue one.
    b->SetImageIndex(2);
    EXPECT_EQ(Render(*b).pixel(10, 7), qRgb(0, 0, 255));
    // The image taken from the list is not kept in Glyph() once painting ends.
    EXPECT_TRUE(b->Glyph().isNull()) << "empty between paintings";

    b->SetImageIndex(7);
    // An index past the three images does not draw the blue glyph.
    EXPECT_NE(Render(*b).pixel(10, 7), qRgb(0, 0, 255));

    list.reset();
    // Deleting the list clears the button's pointer to it, and the painting that follows must
    // still succeed.
    EXPECT_EQ(b->ImageList(), nullptr);
    Render(*b);
}
