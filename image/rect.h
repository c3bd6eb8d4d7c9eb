// A rectangle in pixels, as the JPEG image's progress event reports it.
#pragma once

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};
