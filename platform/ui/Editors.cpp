#include "platform/ui/Editors.h"

#include "platform/system/ProgramPath.h"
#include "platform/ui/Application.h"

#include <QAction>
#include <QFileDialog>
#include <QPainter>

namespace platform {

TcxButtonEdit::TcxButtonEdit(QWidget* parent) : QLineEdit(parent), button_(new QAction(this)) {
    button_->setText(QStringLiteral("..."));
    addAction(button_, QLineEdit::TrailingPosition);
    connect(button_, &QAction::triggered, this, [this] { Guarded(this, [&] { emit properties_.OnButtonClick(); }); });
}

void TcxButtonEdit::SetGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    button_->setIcon(QIcon(glyph));
}

void TcxButtonEdit::ClickButton() {
    if (isEnabled()) button_->trigger();
}

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    FormatChanged();
}

void TDateTimePicker::SetDate(const QDate& d) {
    FormatChanged();
    setDate(d);
}

void TDateTimePicker::FormatChanged() { setDisplayFormat(ShortDateFormat()); }

TMMPanel::TMMPanel(QWidget* parent) : TPanel(parent) {}

void TMMPanel::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        const QRect r = rect().adjusted(0, 0, -1, -1);
        p.setPen(QColor(8, 10, 12));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(QColor(84, 92, 104));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    TPanel::paintEvent(event);
}

namespace {
TcxShellBrowserDialog::Hook& FolderHook() {
    static TcxShellBrowserDialog::Hook hook;
    return hook;
}
} // namespace

TcxShellBrowserDialog::TcxShellBrowserDialog(QWidget* parent) : TComponent(parent) {}

void TcxShellBrowserDialog::SetHook(Hook hook) { FolderHook() = std::move(hook); }

bool TcxShellBrowserDialog::Execute() {
    std::optional<QString> chosen;
    if (FolderHook()) {
        chosen = FolderHook()(path_);
    } else {
        const QString folder = QFileDialog::getExistingDirectory(window(), QString(), path_);
        if (!folder.isEmpty()) chosen = folder;
    }
    if (!chosen) return false;
    path_ = *chosen;
    return true;
}

} // namespace platform
