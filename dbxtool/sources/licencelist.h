// licencelist.h: a national list of amateur licences, as import-licences takes it: each
// licence's status, callsign and former callsign, then the station of each active licence as
// fields. Each country's list is a reader of its own behind this interface.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "dbxtool/shared/callkey.h"
#include "dbxtool/shared/fields.h"

namespace dbxtool {

// An active licence's station: each field's text in Windows-1252, empty where the list gives
// none; the former callsign in oldcall, the class and dates in notiz. Values may be longer than
// their fields.
using LicenceFields = std::array<std::string, kFieldCount>;

class LicenceList {
public:
    virtual ~LicenceList() = default;

    // The first reading: each licence's status, callsign and former callsign. False after saying
    // why when the list cannot be read; records that cannot be read are skipped and counted.
    virtual bool readLicences() = 0;
    // Then each active licence's station, handed to `take` in the list's order, one licence to a
    // callsign; false after saying why.
    virtual bool eachActiveStation(const std::function<void(LicenceFields&)>& take) = 0;

    // The callsigns of cancelled, expired and terminated licences that no active licence has
    // now, sorted, each once.
    virtual std::vector<CallKey> inactiveCalls() const = 0;

    // What was read: the licences, the active ones, those no longer in force.
    virtual std::size_t licenceCount() const = 0;
    virtual std::size_t activeCount() const = 0;
    virtual std::size_t inactiveCount() const = 0;
    // The records skipped, and the first of them each on a line of its own with file and line.
    virtual std::size_t problemCount() const = 0;
    virtual std::string problemText() const = 0;
};

}  // namespace dbxtool
