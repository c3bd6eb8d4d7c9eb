// What a screen reader learns of the hand-painted controls: Qt describes its
// own widgets (slider, check box, button, label) to the accessibility bus,
// but a widget that paints itself is only an empty filler to it. The form is
// a frame with its title, the gauge a progress bar named by its percentage,
// the status bar a row of text panels.
#pragma once

// Tells Qt how to describe the forms, the gauge and the status bar; once is
// enough, more calls do nothing. Their constructors call it.
void InstallAccessibleControls();

class TStatusBar;
// Tells a screen reader that the panel's text has changed.
void NotifyPanelText(TStatusBar* bar, int index);
