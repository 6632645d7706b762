// The recording station's window as the accessibility bus shows it.
#include "platform/ui/Controls.h"
#include "platform/ui/LedLabel.h"
#include "platform/ui/ProgressBar.h"
#include "tests/recorder/RecorderFixture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>

namespace {

// Hands back Qt's accessible interface for the object. Neither helper checks it for null, so each
// test relies on every widget it asks about having an interface.
QAccessibleInterface* Bus(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
// The accessible Name is what a screen reader announces, and the tests compare it with the
// widget's own Caption or Hint.
QString Name(QObject* o) { return Bus(o)->text(QAccessible::Name); }

} // namespace

class AccessibleNames : public RecorderFixture {};

TEST_F(AccessibleNames, EveryVisibleButtonAndDisplayHasItsName)
{
    // The window is shown because the loops below skip every widget that isVisible reports as
    // hidden, and nothing is visible before show.
    TfrmPrincipal& w = Window();
    w.show();
    int buttons = 0, leds = 0;
    for (auto* b : w.findChildren<platform::TPNGButton*>()) {
        if (!b->isVisible())
            continue;
        ++buttons;
        // A captioned button is named by its caption and an uncaptioned one by its hint. Requiring
        // the chosen text to be non-empty catches a visible button that a reader could not name at
        // all.
        const QString expected = b->Caption().isEmpty() ? b->Hint() : b->Caption();
        EXPECT_FALSE(expected.isEmpty()) << qPrintable(b->objectName());
        EXPECT_EQ(Name(b), expected) << qPrintable(b->objectName());
        EXPECT_EQ(Bus(b)->role(), QAccessible::Button);
    }
    for (auto* led : w.findChildren<platform::TMMLEDLABEL*>()) {
        if (!led->isVisible())
            continue;
        ++leds;
        EXPECT_EQ(Name(led), led->Caption()) << qPrintable(led->objectName());
        EXPECT_EQ(Bus(led)->role(), QAccessible::StaticText);
    }
    // These lower bounds make sure the loops really ran over the window's buttons and displays, so
    // the per-widget checks cannot pass on an empty set.
    EXPECT_GE(buttons, 6);
    EXPECT_GE(leds, 5);
    EXPECT_EQ(Name(w.BSair), "Sair");
    EXPECT_EQ(Name(w.LTempo), "00:00:00");

    auto* bar = w.findChild<platform::TcxProgressBar*>("BarraProgressoEspaco");
    // This is asserted so the dereferences below never run on a null bar.
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Bus(bar)->role(), QAccessible::ProgressBar);
    EXPECT_EQ(Name(bar), bar->Properties()->Text());
    EXPECT_FALSE(Name(bar).isEmpty());
    ASSERT_NE(Bus(bar)->valueInterface(), nullptr);
    EXPECT_EQ(Bus(bar)->valueInterface()->currentValue().toDouble(), bar->Position());
}

TEST_F(AccessibleNames, NamesFollowCaptionAndHint)
{
    TfrmPrincipal& w = Window();
    w.show();
    w.LTempo->SetCaption("01:02:03");
    EXPECT_EQ(Name(w.LTempo), "01:02:03");

    w.BAtivar->setProperty("Hint", "Record");
    EXPECT_EQ(Name(w.BAtivar), "Record");
    // The ampersand that marks the keyboard accelerator is dropped from the name, so "&Go" reads
    // "Go".
    w.BAtivar->SetCaption("&Go");
    EXPECT_EQ(Name(w.BAtivar), "Go");
    // With the caption cleared, the name falls back to the hint set above.
    w.BAtivar->SetCaption("");
    EXPECT_EQ(Name(w.BAtivar), "Record");

    auto* bar = w.findChild<platform::TcxProgressBar*>("BarraProgressoEspaco");
    // The value interface has to follow a position set after start-up, not only the one the bar
    // was built with.
    bar->SetPosition(bar->Properties()->Min() + 1);
    EXPECT_EQ(Bus(bar)->valueInterface()->currentValue().toDouble(), bar->Properties()->Min() + 1);
}
