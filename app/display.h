// Which window systems this program's window could open, decided without
// loading any widget library: the front-end choice of velmora32 and the check
// velmora32-window makes before it starts its toolkit.
#pragma once

#include <string>

struct TDisplays {
  bool X11 = false;      // DISPLAY names an X server that accepted us
  bool Wayland = false;  // WAYLAND_DISPLAY names a compositor that accepted us
  bool Any() const { return X11 || Wayland; }
};

// Opens (and closes again) a real client connection to each display the
// environment names. For X11 this includes the authorisation handshake, so a
// server that refuses us counts as absent, as it would for the toolkit.
TDisplays OpenableDisplays();

// The cheap first step for X11: whether anything listens where DISPLAY
// ([protocol/][host]:number[.screen]) points; a TCP host gets two seconds.
bool XServerListens(const std::string& display);
