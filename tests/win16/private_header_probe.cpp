// Must not compile: windows.h and testing.h are all of the layer that is in reach from here.
#include <windows.h>

#include "testing.h"

#include "core/layer.h"
