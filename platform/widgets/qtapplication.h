// Connects the application object to Qt: its message dispatch and its
// message dialogs.
#pragma once

// Application->ProcessMessages dispatches Qt's pending events; questions,
// notices and the error report show as TMessageForm.
void InstallQtApplication();
