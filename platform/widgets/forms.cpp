// Forms are their own widgets.
#include "platform/widgets/forms.h"

#include "platform/widgets/accessible.h"

// Makes a parentless widget that serves as its own control, and installs the accessible
// descriptions.
TCustomForm::TCustomForm(TComponent* AOwner) : QWidget(nullptr), TWinControl(AOwner, this, TSelfWidget{}) {
  InstallAccessibleControls();
}

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
