/*
 * Qt widgets for configuration screens: a scroll box, a group box that names its lists after its
 * caption, a spin edit, a line edit with a trailing button, a check list and a folder dialog. The
 * spin edit and button edit take layout settings written as dynamic properties named
 * "Properties.<name>" in their event(). The spin edit and check list pass wheel events on only
 * when TakesWheel allows it. The check list tells user clicks from program changes with a flag
 * that is set around each change made by the program.
 */
#include "platform/ui/ConfigControls.h"

#include "platform/system/ResourceStrings.h"
#include "platform/ui/Application.h"

#include <QAction>
#include <QChildEvent>
#include <QDynamicPropertyChangeEvent>
#include <QFileDialog>
#include <QListView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <climits>
#include <numeric>

namespace platform {
namespace {

// The sub-object settings a layout gives as "Properties.<name>".
bool IsPropertiesSetting(QEvent* e, QByteArray& name) {
    if (e->type() != QEvent::DynamicPropertyChange) return false;
    name = static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName();
    if (!name.startsWith("Properties.")) return false;
    // Cuts the 11-character prefix, so "Properties.MinValue" yields "MinValue".
    name = name.mid(11);
    return true;
}

} // namespace

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int TScrollBox::VertScrollBarIncrement() const { return verticalScrollBar()->singleStep(); }
void TScrollBox::SetVertScrollBarIncrement(int step) { verticalScrollBar()->setSingleStep(step); }
int TScrollBox::VertScrollBarPosition() const { return verticalScrollBar()->value(); }
void TScrollBox::SetVertScrollBarPosition(int position) { verticalScrollBar()->setValue(position); }

TcxGroupBox::TcxGroupBox(QWidget* parent) : QGroupBox(parent) {}

void TcxGroupBox::SetCaption(const QString& caption) {
    setTitle(caption);
    NameLists();
}

void TcxGroupBox::childEvent(QChildEvent* event) {
    QGroupBox::childEvent(event);
    // Lists added after the caption get its name as well, not only those present when SetCaption
    // ran.
    if (event->added()) NameLists();
}

void TcxGroupBox::NameLists() {
    QString name = title();
    // A trailing colon is dropped: "Folders:" names its lists "Folders".
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    for (QAbstractItemView* list : findChildren<QAbstractItemView*>(Qt::FindDirectChildrenOnly))
        list->setAccessibleName(name);
}

TcxSpinEdit::TcxSpinEdit(QWidget* parent) : QSpinBox(parent) {
    // The full int range replaces QSpinBox's default 0 to 99, so values are not clipped before a
    // layout sets MinValue or MaxValue.
    setRange(INT_MIN, INT_MAX);
    WheelNeedsFocus(this);
}

void TcxSpinEdit::wheelEvent(QWheelEvent* e) {
    if (TakesWheel(this, e)) QSpinBox::wheelEvent(e);
}

bool TcxSpinEdit::event(QEvent* e) {
    QByteArray name;
    if (IsPropertiesSetting(e, name)) {
        const QVariant v = property(("Properties." + name).constData());
        if (name == "MinValue") setMinimum(v.toInt());
        if (name == "MaxValue") setMaximum(v.toInt());
        // Consumed even for unknown names, so no "Properties." setting reaches QSpinBox.
        return true;
    }
    return QSpinBox::event(e);
}

TcxButtonEdit::TcxButtonEdit(QWidget* parent) : QLineEdit(parent) {}

QString TcxButtonEdit::ButtonHint() const { return button_ ? button_->toolTip() : QString(); }

void TcxButtonEdit::SetButtonHint(const QString& hint) {
    if (!button_) return;
    button_->setToolTip(hint);
    button_->setText(hint);
}

void TcxButtonEdit::ClickButton() {
    if (button_ && isEnabled()) button_->trigger();
}

void TcxButtonEdit::SetButtons(int count) {
    // Only whether a button exists matters: any count above zero gives exactly one, so going from
    // 1 to 3 does nothing.
    if ((count > 0) == (button_ != nullptr)) return;
    if (count <= 0) {
        // Deleting the action also removes it from the line edit.
        delete button_;
        button_ = nullptr;
        return;
    }
    button_ = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    // The reported button index is always 0, the only button.
    connect(button_, &QAction::triggered, this, [this] { emit OnButtonClick(this, 0); });
}

bool TcxButtonEdit::event(QEvent* e) {
    QByteArray name;
    if (IsPropertiesSetting(e, name)) {
        if (name == "Buttons") SetButtons(property("Properties.Buttons").toInt());
        return true;
    }
    return QLineEdit::event(e);
}

TcxCheckListBox::TcxCheckListBox(QWidget* parent) : QListWidget(parent) {
    WheelNeedsFocus(this);
    connect(this, &QListWidget::itemChanged, this, &TcxCheckListBox::ItemChanged);
}

void TcxCheckListBox::wheelEvent(QWheelEvent* e) {
    if (TakesWheel(this, e)) QListWidget::wheelEvent(e);
}

void TcxCheckListBox::Clear() { clear(); }

void TcxCheckListBox::Add(const QString& text, bool checked) {
    // The flag keeps itemChanged, which fires while the entry is being set up, from reporting it
    // as a user click.
    programChange_ = true;
    auto* entry = new QListWidgetItem(text, this);
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    programChange_ = false;
    // A checked entry far down the list is shown, not left out of sight.
    if (checked) scrollToItem(entry);
}

QString TcxCheckListBox::Text(int index) const {
    const QListWidgetItem* entry = item(index);
    // An index outside the list raises EListError here, while Checked answers false and SetChecked
    // does nothing.
    if (!entry) throw EListError(FormatRes(ResString(SListIndexError), {QString::number(index)}));
    return entry->text();
}

bool TcxCheckListBox::Checked(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry && entry->checkState() == Qt::Checked;
}

void TcxCheckListBox::SetChecked(int index, bool checked) {
    QListWidgetItem* entry = item(index);
    if (!entry) return;
    programChange_ = true;
    entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    programChange_ = false;
}

void TcxCheckListBox::ClickCheck(int index) {
    QListWidgetItem* entry = item(index);
    // Unlike SetChecked, this leaves the flag clear, so ItemChanged raises OnClickCheck as a click
    // would.
    if (entry) entry->setCheckState(entry->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TcxCheckListBox::ItemChanged(QListWidgetItem* entry) {
    if (programChange_) return;
    const int newState = entry->checkState() == Qt::Checked ? cbsChecked : cbsUnchecked;
    const int index = row(entry);
    // The old state is taken as 1 - newState, the other of the two states.
    emit OnClickCheck(this, index, 1 - newState, newState);
}

bool TcxShellBrowserDialog::Execute() {
    QFileDialog dialog(window(), title_, path_);
    dialog.setObjectName(QStringLiteral("dlgAbrirPasta"));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog, not the native one, so its sidebar and splitter can be found by object name
    // below.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Qt's list of places starts narrower than its translated names; its
    // sizes are known once the dialog is up.
    QTimer::singleShot(0, &dialog, [&dialog] {
        auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!places || !splitter) return;
        // Widest place name plus both frames and a scroll bar: names of 120 px, a frame of 1 and a
        // bar of 14 give 136.
        const int wide = places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                         places->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const QList<int> sizes = splitter->sizes();
        const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
        // Widened only when narrower than that and the splitter has more than twice the width, so
        // the file list keeps at least as much.
        if (sizes.size() == 2 && sizes[0] < wide && total > 2 * wide) splitter->setSizes({wide, total - wide});
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    // path_ changes only on acceptance, so cancelling keeps the previous folder.
    path_ = dialog.selectedFiles().constFirst();
    return true;
}

void FocusIfPossible(QWidget* control) {
    // A hidden or disabled control is left without focus rather than given it.
    if (control && control->isEnabled() && control->isVisible()) control->setFocus(Qt::OtherFocusReason);
}

} // namespace platform
