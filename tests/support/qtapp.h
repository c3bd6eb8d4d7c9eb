// The one QApplication of a test program, on the offscreen platform. Made on
// first use and destroyed after the last test, while Qt can still free its
// font caches (left to the end of the process, they are reported as leaks).
#pragma once

class QApplication;

namespace testenv {

QApplication& QtApp();

}  // namespace testenv
