// dryrun.h: everything the import does before it writes: the rows matched to the stations they
// would change, the warnings that need the stored stations, the rows --only-existing and
// --only-new skip, and the dry run's account of what would change.
#pragma once

#include <optional>

#include "dbxtool/commands/import/conversion.h"
#include "dbxtool/commands/import/rows.h"

namespace dbxtool::importing {

// What the look before the write came to: the status to end with (a refusal, or the dry run's
// end), or none when the rows left in `rows` are to be written.
struct Looked {
    std::optional<int> status;
    bool everyRowSkipped = false;
};
// The look before the write, under the import's lock; the rows skipped are dropped from `rows`.
Looked lookBeforeWriting(Console& console, const ImportOptions& options, CsvImport& csv, RowKeys& rows);

}  // namespace dbxtool::importing
