// The layer's line store, compiled into the Windows build as it stands, includes the layer's
// boundary to Qt for the code page's calls it uses; here those calls come without Qt.
#pragma once

#include "codepage/codepage.h"

namespace win16 {

using codepage::compareAnsiNoCase;

}  // namespace win16
