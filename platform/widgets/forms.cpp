// Forms are their own widgets.
#include "platform/widgets/forms.h"

TCustomForm::TCustomForm(TComponent* AOwner) : QWidget(nullptr), TWinControl(AOwner, this, TSelfWidget{}) {}

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
