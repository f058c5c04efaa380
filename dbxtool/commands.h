// commands.h: what each of dbxtool's commands does, on the station files of the current folder,
// in one header for the programs and tests that call them. Each returns the process's exit
// status; each command's file declares its options, and table.cpp lists the commands.
#pragma once

#include "dbxtool/commands/birthdays.h"
#include "dbxtool/commands/change.h"
#include "dbxtool/commands/check.h"
#include "dbxtool/commands/duplicates.h"
#include "dbxtool/commands/export.h"
#include "dbxtool/commands/import/import.h"
#include "dbxtool/commands/licences.h"
#include "dbxtool/commands/lookup.h"
#include "dbxtool/commands/show.h"
#include "dbxtool/shared/console.h"
#include "dbxtool/shared/fieldforms.h"
