// writers.h: the import's writes: the rows merged into the directory (or made into a new one),
// or written as the update file for the program's Update command.
#pragma once

#include "dbxtool/commands/import/conversion.h"
#include "dbxtool/commands/import/import.h"
#include "dbxtool/commands/import/rows.h"

namespace dbxtool::importing {

// The rows merged into the directory: each over the stored station it updates, the rest
// added at the end, in one walk. A folder without a directory gets one, made whole.
int mergeRows(Console& console, CsvImport& csv, const RowKeys& rows, const StoredVisitor& seeStored);

// The rows as "quintara.upd", made whole before the program's Update can see it. Each row lies
// over the first stored station of its callsign, so that the fields the CSV leaves out keep
// what is stored.
int writeUpdateFile(Console& console, CsvImport& csv, const RowKeys& rows, const StoredVisitor& seeStored);

}  // namespace dbxtool::importing
