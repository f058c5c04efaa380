// viewers.h: the station's picture and the help page, each opened by another program.
#pragma once

void ZeigeBild(void);   // the picture bildname names, in the image viewer "i_view32"
void ZeigeHilfe(void);  // the help page "quintr_e.htm", through the desktop's document starter
