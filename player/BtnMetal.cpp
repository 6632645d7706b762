#include "player/BtnMetal.h"

#include "platform/ui/Application.h"

TBtnMetal::TBtnMetal(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, [this] { platform::Guarded(this, [&] { emit OnClick(); }); });
}

void TBtnMetal::SetGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    setIcon(QIcon(glyph));
    setIconSize(glyph.size());
}
