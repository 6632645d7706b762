/*
 * Gives custom controls their accessible names, roles and values. The button and name-change
 * helpers work on any widget. A factory, installed once, hands Qt interfaces for TMMLEDLABEL
 * (static text) and TcxProgressBar (progress bar with value interface).
 */
#include "platform/ui/Accessible.h"

#include "platform/ui/LedLabel.h"
#include "platform/ui/ProgressBar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

namespace platform {

void NameAfterCaptionOrHint(QAbstractButton* button)
{
    // With a caption the button's own name is the caption (mnemonic removed).
    button->setAccessibleName(button->text().isEmpty() ? button->toolTip() : QString());
}

void NotifyAccessibleName(QWidget* control)
{
    // Assistive tools may keep the old name until this NameChanged event tells them to read it
    // again.
    QAccessibleEvent event(control, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

namespace {

// An LED label reads as a label with the text it shows.
class LedLabelAccessible : public QAccessibleWidget {
public:
    explicit LedLabelAccessible(TMMLEDLABEL* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        // An explicit accessible name wins; only without one does the shown caption serve as the
        // name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<TMMLEDLABEL*>(widget())->Caption();
        return QAccessibleWidget::text(t);
    }
};

// A progress bar named by its text, with its position as value.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(TcxProgressBar* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Bar()->Properties()->Text();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return Bar()->Position(); }
    // Values are read-only from outside: a request to set the position is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Bar()->Properties()->Max(); }
    QVariant minimumValue() const override { return Bar()->Properties()->Min(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    TcxProgressBar* Bar() const { return static_cast<TcxProgressBar*>(widget()); }
};

// Returning nullptr leaves every other class to Qt's own interfaces.
QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (auto* led = qobject_cast<TMMLEDLABEL*>(object))
        return new LedLabelAccessible(led);
    if (auto* bar = qobject_cast<TcxProgressBar*>(object))
        return new ProgressBarAccessible(bar);
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces()
{
    // call_once makes repeated calls from many constructors install the factory just once, even
    // across threads.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(Factory); });
}

} // namespace platform
