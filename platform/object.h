// The root of the program's object classes: every event passes its sender as one.
#pragma once

class TObject {
 public:
  virtual ~TObject() = default;
};
