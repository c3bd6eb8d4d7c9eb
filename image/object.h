// The root of the program's object classes: every event passes its sender as one.
#pragma once

#include <functional>

class TObject {
 public:
  virtual ~TObject() = default;
};

// The plain event of controls and forms: who raised it, nothing more.
using TNotifyEvent = std::function<void(TObject* Sender)>;
