// fields.h: the fields of a station record as the command line names and shows them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/dbxfile.h"

namespace dbxtool {

using dbxfile::kBornField;
using dbxfile::kCallField;
using dbxfile::kFieldCount;
using dbxfile::kLocatorField;
using dbxfile::kMailField;
using dbxfile::kNameField;
using dbxfile::kNoteField;
using dbxfile::kOldcallField;
using dbxfile::kPlzField;
using dbxfile::kStreetField;
using dbxfile::kTelField;
using dbxfile::kTownField;

// One of the fields' texts of the record's table, field by field.
struct FieldTexts {
    const char* dbxfile::Field::*text;
    const char* operator[](int field) const { return dbxfile::kFields[field].*text; }
};
// The record's own field names, as the CSV header and JSON keys carry them.
constexpr FieldTexts kFieldNames{&dbxfile::Field::name};
// The labels of the record card.
constexpr FieldTexts kFieldLabels{&dbxfile::Field::label};

// The names of `fields`, or of every field in the record's order when none are given, with
// `separator` between them.
std::string fieldNamesJoined(std::string_view separator, std::span<const int> fields = {});

// The field of that name, letters in either case; nullopt for none.
std::optional<int> fieldNamed(std::string_view name);

// A comma-separated list of field names, in the order given; nullopt (with the unknown or
// repeated name in *bad) when one is not a field or comes twice.
std::optional<std::vector<int>> fieldList(std::string_view names, std::string* bad);

// The field's text up to its terminator, never past the field: what the field holds. A field
// without a terminator gives all its bytes.
std::string_view fieldText(const char* record, int field);

// The field's text as the card draws it: up to the terminator, which may lie in a later field.
std::string_view cardText(const char* record, int field);

}  // namespace dbxtool
