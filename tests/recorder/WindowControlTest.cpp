// The notification-area icon through a test double, the window's own
// minimise, hide and close, the about panel, and the artwork of the window.
#include "platform/ui/ScrollText.h"
#include "tests/recorder/RecorderFixture.h"
#include "tests/support/FakeNotifyIcon.h"
#include "tests/support/MediaKit.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

using platform::Application;
using testsupport::WaitUntil;

namespace {

class WindowControl : public RecorderFixture {
protected:
    // Dereferences the factory's icon, so it may only be called after Window() has created it.
    testsupport::FakeNotifyIcon& Icon() { return *icons.Icon(); }
    // The animation frame a picture is, 1 to 4; 0 for none of them.
    int Frame(qint64 cacheKey) const {
        // The frames are matched by cacheKey, which identifies the exact picture object rather
        // than pixels that merely look alike.
        const platform::TcxImage* frames[] = {frm->ImgIcone1, frm->ImgIcone2, frm->ImgIcone3, frm->ImgIcone4};
        for (int i = 0; i < 4; ++i)
            if (frames[i]->Picture().cacheKey() == cacheKey) return i + 1;
        return 0;
    }
    testsupport::FakeNotifyIconFactory icons;
};

// The icon is added at start-up with the first frame, the application gets the same frame, and
// destroying the form deletes the icon exactly once.
TEST_F(WindowControl, TheIconLivesFromStartUpToTheEndWithTheFirstFrame) {
    auto& w = Window();
    ASSERT_NE(icons.Icon(), nullptr);
    EXPECT_TRUE(Icon().added);
    EXPECT_EQ(Icon().tip, "Cravelo");
    EXPECT_EQ(Frame(Icon().shown.cacheKey()), 1);
    EXPECT_EQ(Frame(Application()->Icon().cacheKey()), 1);
    EXPECT_FALSE(w.windowIcon().isNull());
    frm.reset();
    EXPECT_EQ(icons.Deletions(), 1);
}

TEST_F(WindowControl, TheLeftPressTogglesTheWindow) {
    auto& w = Window();
    // The window is made the main form before it is shown, as the left-press test expects.
    Application()->SetMainForm(&w);
    w.show();
    Icon().Press(Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    Icon().Press(Qt::LeftButton);
    EXPECT_TRUE(w.isVisible());
    // Other buttons do nothing.
    Icon().Press(Qt::MiddleButton);
    EXPECT_TRUE(w.isVisible());
    // A middle press must not arm the timer that opens the menu.
    EXPECT_FALSE(w.TimerPopup->Enabled());

    // A minimised window is visible: the press hides it, the next brings it
    // back where it can be seen.
    w.BMinimizar->Click();
    EXPECT_TRUE(w.isMinimized());
    Icon().Press(Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    Icon().Press(Qt::LeftButton);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
}

// A right press only arms a timer; the menu appears once it fires, and its middle item reads
// "Ocultar" with image 1 when the window is visible, or "Restaurar" with image 2 when it is
// hidden.
TEST_F(WindowControl, TheRightPressOpensTheMenuAfterItsTimerWithHideOrRestore) {
    struct Case {
        bool visible;
        QString caption;
        int image;
    };
    auto& w = Window();
    QMenu* menu = w.PopupTrayIcon->Menu();
    EXPECT_EQ(w.TimerPopup->Interval(), 200);
    for (const Case& c : {Case{true, "Ocultar", 1}, Case{false, "Restaurar", 2}}) {
        SCOPED_TRACE(c.caption.toStdString());
        w.setVisible(c.visible);
        QElapsedTimer t;
        t.start();
        Icon().Press(Qt::RightButton);
        EXPECT_TRUE(w.TimerPopup->Enabled());
        EXPECT_FALSE(menu->isVisible());
        ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
        // The check uses 180 rather than the 200 interval, leaving room for timer slack while
        // still proving the menu waited.
        EXPECT_GE(t.elapsed(), 180);
        EXPECT_FALSE(w.TimerPopup->Enabled());
        EXPECT_EQ(w.MenuOcultar_Restaurar->Caption(), c.caption);
        EXPECT_EQ(w.MenuOcultar_Restaurar->ImageIndex(), c.image);
        // The action shows the same cached image as the list entry, not a copy made from it.
        EXPECT_EQ(w.MenuOcultar_Restaurar->Action()->icon().cacheKey(), w.ListaImagemTray->Icon(c.image).cacheKey());
        menu->hide();
    }
    // The menu's texts and pictures in their order, the separators as lines.
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "|" : a->text());
    // The loop left the window hidden, so the middle item now reads "Restaurar".
    EXPECT_EQ(texts, (QStringList{"Gravar", "|", "Restaurar", "|", "Fechar"}));
    EXPECT_EQ(w.Fechar1->Action()->icon().cacheKey(), w.ListaImagemTray->Icon(0).cacheKey());

    // The middle item restores, then hides.
    w.MenuOcultar_Restaurar->Click();
    EXPECT_TRUE(w.isVisible());
    w.MenuOcultar_Restaurar->Click();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowControl, HidingNeverLeavesTheWindowOutOfReach) {
    // With a notification area, hiding leaves the window invisible and not minimised; without one,
    // the window stays visible but minimised, so the user can still reach it.
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a notification area" : "without one");
        // Each pass starts from a fresh window so that the previous pass's state does not carry
        // over.
        frm.reset();
        auto& w = Window();
        Application()->SetMainForm(&w);
        Icon().trayExists = tray;
        w.show();
        w.BOcultar->Click();
        EXPECT_EQ(w.isVisible(), !tray);
        EXPECT_EQ(w.isMinimized(), !tray);

        // The automatic start hides the same way, here after its message.
        w.showNormal();
        // With FAutoGravar set to "S" and no URL configured, calling the start timer's handler
        // directly shows the "Sem streaming configurado" message and then hides the window the
        // same way.
        w.FAutoGravar = "S";
        w.TimerInicioTimer();
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes().back().text, "Sem streaming configurado");
        EXPECT_EQ(w.isVisible(), !tray);
        EXPECT_EQ(w.isMinimized(), !tray);
    }
}

TEST_F(WindowControl, WhileRecordingTheIconAnimatesAndCloseIsRefused) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    auto& w = Window("sEnderecoUrl=" + server.Url().toUtf8() + "\r\n");
    w.show();
    w.BAtivar->Click();
    // The long timeouts allow for the stream to connect and start.
    ASSERT_TRUE(WaitUntil([&] { return w.Road()->Active() && w.BDesativar->Enabled(); }, 15000));

    // Five changes: every frame shows, each followed by the next.
    const qsizetype from = Icon().history.size();
    ASSERT_TRUE(WaitUntil([&] { return Icon().history.size() >= from + 5; }, 15000));
    std::vector<int> frames;
    for (qsizetype i = from; i < from + 5; ++i) frames.push_back(Frame(Icon().history[i]));
    // frames[i - 1] % 4 + 1 makes 4 wrap to 1; for example, 3, 4, 1, 2, 3 passes.
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] % 4 + 1) << i;
    // Without this check, a run starting at 0 (no known frame) could still pass, since 0 % 4 + 1
    // is 1.
    EXPECT_NE(frames[0], 0);
    EXPECT_EQ(Application()->Icon().cacheKey(), Icon().shown.cacheKey());
    // The window gets the same picture as fixed images of the usual sizes.
    for (int side : {16, 24, 48})
        EXPECT_EQ(w.windowIcon().pixmap(QSize(side, side), 1.0).toImage(), Icon().shown.pixmap(QSize(side, side), 1.0).toImage())
            << side;
    EXPECT_FALSE(w.windowIcon().availableSizes().isEmpty());

    // "Fechar" asks the window to close, which a recording refuses.
    w.Fechar1->Click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Road()->Active());
    EXPECT_FALSE(Application()->Terminated());
    // Exactly one message box, the refusal, has appeared so far.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "É necessário parar a gravação para finalizar o sistema");

    w.BDesativar->Click();
    ASSERT_TRUE(WaitUntil([&] { return !w.Road()->Active(); }, 15000));
    // Stopping halts the animation and puts the first frame back on both the tray icon and the
    // application.
    EXPECT_FALSE(w.TimerIcone->Enabled());
    EXPECT_EQ(Frame(Icon().shown.cacheKey()), 1);
    EXPECT_EQ(Frame(Application()->Icon().cacheKey()), 1);

    // With no recording running, the same close request now ends the application.
    w.Fechar1->Click();
    EXPECT_TRUE(Application()->Terminated());
}

TEST_F(WindowControl, TheAboutButtonShowsAndHidesTheScrollingCredits) {
    auto& w = Window();
    w.show();
    // The configuration page over the picture closes when the credits open.
    w.BConfigArq->Click();
    ASSERT_TRUE(w.ScrollBoxConfig->isVisible());
    EXPECT_FALSE(w.PSobre->isVisible());
    EXPECT_FALSE(w.Scroll->Scroll());

    w.BSobre->Click();
    EXPECT_FALSE(w.ScrollBoxConfig->isVisible());
    EXPECT_TRUE(w.PSobre->isVisible());
    EXPECT_TRUE(w.Scroll->Scroll());
    // The credits panel covers exactly the video display's area, and the scroller fills the panel.
    EXPECT_EQ(w.PSobre->geometry(), w.DisplayVideo->geometry());
    EXPECT_EQ(w.Scroll->geometry(), w.PSobre->rect());
    // The widget found at the panel's centre must be the panel or lie inside it, which shows the
    // panel is drawn on top of the other controls.
    QWidget* top = w.childAt(w.PSobre->geometry().center());
    EXPECT_TRUE(top == w.PSobre || w.PSobre->isAncestorOf(top));
    ASSERT_EQ(w.Scroll->Lines()->Count(), 16);
    EXPECT_EQ(w.Scroll->Lines()->Strings(2), "Versão 2012");
    // A screen reader reads all the credits at once.
    QAccessibleInterface* credits = QAccessible::queryAccessibleInterface(w.Scroll);
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(credits->text(QAccessible::Name).startsWith("Cravelo\nVersão 2012\nTalvo Revoveru Sistemas\n"));
    // Reaching at least 3 positions past the starting one proves that the credits really move.
    const int at = w.Scroll->Position();
    EXPECT_TRUE(WaitUntil([&] { return w.Scroll->Position() >= at + 3; }));

    w.BSobre->Click();
    EXPECT_FALSE(w.PSobre->isVisible());
    EXPECT_FALSE(w.Scroll->Scroll());
}

// The picture a control shows, painted at twice the screen's scale.
QImage Painted(QWidget* w) {
    // A buffer of twice the size with a device pixel ratio of 2 lets the widget paint in logical
    // coordinates at double density. The transparent fill leaves unpainted pixels at 0, which the
    // centre-pixel check relies on.
    QImage image(w->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Returns the fraction of a's pixels whose ARGB value differs from b's at the same spot: 0 when
// identical, 1 when every pixel differs.
double DifferentPixels(const QImage& a, const QImage& b) {
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
    return double(differ) / (a.width() * a.height());
}

TEST_F(WindowControl, EveryPictureIsSharpAndOnAndOffDifferAtAGlance) {
    auto& w = Window();
    for (auto* b : w.findChildren<platform::TPNGButton*>()) {
        SCOPED_TRACE(b->objectName().toStdString());
        // Drawn from vector art: twice the size gives twice the pixels.
        EXPECT_EQ(b->ImageNormal().pixmap(b->size(), 2.0).size(), b->size() * 2);
        const QImage image = Painted(b);
        // A non-zero centre pixel means the button painted something over the transparent fill.
        EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), 0u);
    }
    for (auto* i : w.findChildren<platform::TcxImage*>()) {
        SCOPED_TRACE(i->objectName().toStdString());
        EXPECT_EQ(i->Picture().pixmap(i->size(), 2.0).size(), i->size() * 2);
    }
    // The skin is drawn sharp too, and its rounded corners cut the window's shape.
    EXPECT_EQ(w.Skin->size(), QSize(692, 495));
    EXPECT_EQ(w.Skin->Picture().pixmap(w.Skin->size(), 2.0).size(), w.Skin->size() * 2);
    // The rounded corner cuts (1, 1) out of the mask, while (346, 200), at half the skin's 692
    // width, stays inside it.
    EXPECT_FALSE(w.mask().contains(QPoint(1, 1)));
    EXPECT_TRUE(w.mask().contains(QPoint(346, 200)));
    // Each of the five tray images asked for at 16 pixels and a ratio of 2 comes out at 32.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.ListaImagemTray->Icon(i).pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32)) << i;

    const std::pair<platform::TPNGButton*, platform::TPNGButton*> pairs[] = {
        {w.BAtivar, w.BDesativar}, {w.BSomAtivo, w.BSomDesativo}, {w.BVideoAtivado, w.BVideoDesativado}};
    for (const auto& [on, off] : pairs) {
        SCOPED_TRACE(on->objectName().toStdString());
        // More than 30% of the pixels must differ, so the on and off states can be told apart at a
        // glance.
        EXPECT_GT(DifferentPixels(Painted(on), Painted(off)), 0.3);
    }
    const platform::TcxImage* frames[] = {w.ImgIcone1, w.ImgIcone2, w.ImgIcone3, w.ImgIcone4};
    // Using (i + 1) % 4 also compares frame 4 with frame 1, so every step of the animation changes
    // at least 2% of the pixels.
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(DifferentPixels(Painted(const_cast<platform::TcxImage*>(frames[i])),
                                  Painted(const_cast<platform::TcxImage*>(frames[(i + 1) % 4]))),
                  0.02)
            << i;
}

TEST(Pictures, ALayoutMayGiveAPictureAsAPixmap) {
    QPixmap red(22, 22);
    red.fill(Qt::red);
    platform::TPNGButton button;
    platform::TcxImage image;
    platform::TdxfShapedForm skin;
    // setProperty returns true only for a declared property that accepted the value, so this shows
    // that a QPixmap converts for each of the three.
    ASSERT_TRUE(button.setProperty("ImageNormal", red));
    ASSERT_TRUE(image.setProperty("Picture", red));
    ASSERT_TRUE(skin.setProperty("Picture", red));
    EXPECT_EQ(button.ImageNormal().pixmap(QSize(22, 22)).toImage().pixel(5, 5), QColor(Qt::red).rgb());
    EXPECT_FALSE(image.Picture().isNull());
    // A picture of one size gives the skin its size.
    EXPECT_EQ(skin.size(), QSize(22, 22));
}

} // namespace
