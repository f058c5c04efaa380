// Instances and procedure instances. A process is one instance of one module; as in 32-bit
// Windows, hPrevInstance is always 0, so each instance registers its own window class and
// GetInstanceData has no earlier instance to copy from.
#include "core/internal.h"

namespace win16 {

HINSTANCE processInstance() {
    Layer::get();  // the application and the layer exist before anything is created for it
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(1));
}

}  // namespace win16

int WINAPI GetInstanceData(HINSTANCE, BYTE*, int) { return 0; }

// Procedures need no thunk on a flat address space: the address is the procedure itself.
FARPROC WINAPI MakeProcInstance(FARPROC lpProc, HINSTANCE) { return lpProc; }

void WINAPI FreeProcInstance(FARPROC) {}
