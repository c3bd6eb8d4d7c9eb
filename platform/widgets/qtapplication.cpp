// The application object over Qt.
#include "platform/widgets/qtapplication.h"

#include <QCoreApplication>

#include "platform/application.h"

void InstallQtApplication() {
  Application->OnProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
}
