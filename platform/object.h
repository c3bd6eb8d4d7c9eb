// The root of the program's object classes and the plain event; the image
// library defines them, since its bitmap and JPEG image are objects too.
#pragma once

#include "image/object.h"
