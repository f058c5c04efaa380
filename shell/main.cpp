// The program is WinMain and what it calls; the process entry comes with the layer.
#include "shell/call.h"
