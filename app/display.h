// Which window systems this program's window could open, decided without
// loading any widget library: the front-end choice of velmora32 and the check
// velmora32-window makes before it starts its toolkit.
#pragma once

#include <memory>
#include <string>

#include "image/posixfile.h"

struct TDisplays {
  bool X11 = false;      // DISPLAY names an X server that accepted us
  bool Wayland = false;  // WAYLAND_DISPLAY names a compositor that accepted us
  // The check's connection to that X server, kept open until the toolkit
  // has its own: an X server whose last client leaves resets, and a
  // connection made during the reset fails (the toolkit would abort on it).
  std::shared_ptr<TFileHandle> XConnection;
  // The environment named a display (DISPLAY, WAYLAND_DISPLAY not empty),
  // whether or not it took us.
  bool XNamed = false;
  bool WaylandNamed = false;
  bool Any() const { return X11 || Wayland; }
};

// Opens a real client connection to each display the environment names (the
// Wayland one is closed again). For X11 this includes the authorisation
// handshake, so a server that refuses us counts as absent, as it would for
// the toolkit.
TDisplays OpenableDisplays();

// The line standard error shows when the command line goes to the terminal
// although the environment names a display: a run that was meant for the
// window should not end up elsewhere without a word, whether nothing answers
// there, or it refused us, or it kept resetting while we connected. The line
// names each named display that did not take us; empty when there is none.
std::string TerminalInsteadOfWindowNotice(const TDisplays& displays);

// Lets the X connection of `displays` live on in the program this process
// is about to become by exec, which takes it with TakeHandedOverConnection.
void HandOverAcrossExec(const TDisplays& displays);
// The connection an earlier program of this process handed over (none: an
// invalid handle). It is not handed on further.
TFileHandle TakeHandedOverConnection();

// The cheap first step for X11: whether anything listens where DISPLAY
// ([protocol/][host]:number[.screen]) points; a TCP host gets two seconds.
bool XServerListens(const std::string& display);
