// Connects the application object to Qt's message dispatch.
#pragma once

// Application->ProcessMessages dispatches Qt's pending events. The message
// dialogs come from a TQtMessagePresenter that the program installs for its
// run (TMessagePresenterScope).
void InstallQtApplication();
