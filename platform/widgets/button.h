// The push button. A Default button is pressed by Enter (without Shift, Ctrl
// or Alt) anywhere in its window while it is shown and enabled; an "&" in the
// caption makes the next letter its Alt accelerator.
#pragma once

#include <QPushButton>

#include "platform/object.h"

class TButton : public QPushButton, public TObject {
  Q_OBJECT

 public:
  TButton(const QString& caption, QWidget* parent);

  bool Default() const { return FDefault; }
  void SetDefault(bool value);

  TNotifyEvent OnClick;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FDefault = false;
  QWidget* FWatchedWindow = nullptr;
};
