#pragma once
// What the custom-painted controls are called on the accessibility bus, so
// screen readers and desktop automation reach them by what a person sees.
class QAbstractButton;
class QWidget;

namespace platform {

// A button's name: its caption, or its hint when it has no caption.
void NameAfterCaptionOrHint(QAbstractButton* button);

// Gives the LED labels and the progress bar their roles, names and values;
// their constructors call it, once is enough.
void InstallAccessibleInterfaces();

// For a control whose name follows what it shows.
void NotifyAccessibleName(QWidget* control);

} // namespace platform
