// uslicences.h: the US amateur licence files (HD.dat, EN.dat, AM.dat, as the FCC's weekly
// l_amat.zip and daily l_am_*.zip hold them) as a national list of licences.
#pragma once

#include <memory>
#include <string>

#include "dbxtool/shared/console.h"
#include "dbxtool/sources/licencelist.h"

namespace dbxtool {

// The files of the zip archive, or of the folder that holds them, at `path`; nullptr with *why
// when it cannot be opened. The list says why on the console when a file cannot be read.
std::unique_ptr<LicenceList> openUsLicences(Console& console, const std::string& path, std::string* why);

}  // namespace dbxtool
