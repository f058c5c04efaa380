# cmake -DSOURCE=... -DTARGET=... -P WindowsLineEnds.cmake: a text with Windows' line ends.
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TARGET}" "${text}")
