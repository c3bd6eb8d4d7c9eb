// The application object over Qt.
#include "platform/widgets/qtapplication.h"

#include <QCoreApplication>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/widgets/messageform.h"

void InstallQtApplication() {
  static TQtMessagePresenter presenter;
  SetMessagePresenter(&presenter);
  Application->OnProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
}
