// dosfind.h: findfirst and findnext, the DOS directory search, over the current directory and
// without any window: the layer offers them in its windows.h, and so does the shim of the Win32
// build, which has them no more.
#pragma once

#define FA_RDONLY 0x01
#define FA_HIDDEN 0x02
#define FA_SYSTEM 0x04
#define FA_LABEL 0x08
#define FA_DIREC 0x10
#define FA_ARCH 0x20

struct ffblk {
    char ff_reserved[21];  // the search's state
    char ff_attrib;
    unsigned short ff_ftime;
    unsigned short ff_fdate;
    long ff_fsize;
    char ff_name[13];
};

// Finds the first entry of the current directory whose name is a valid 8.3 name matching the
// DOS wildcard `pathname` (`*`, `?`; letters without case; `*` in the extension matches any
// extension, none included). Ordinary files only, unless `attrib` adds FA_DIREC. Hidden
// entries (names starting with a dot) are never valid 8.3 names and never found. Entries come
// in the order of the directory. A pattern holding a path separator matches nothing: the
// search never leaves the current directory.
// Returns 0 when found, -1 otherwise.
int findfirst(const char* pathname, struct ffblk* ffblk, int attrib);
// The next entry of the search findfirst began; 0 when found, -1 when there is no more.
int findnext(struct ffblk* ffblk);
