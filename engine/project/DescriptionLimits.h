#pragma once
// The sizes a plug-in description ("pluginDescription.json") may ask for, limited to what the
// engine supports.
//
// A description names channel counts, the program count, the control block size, voice counts
// and queue sizes that the engine and its host use to allocate and to build channel layouts. A
// value outside the supported range (a million outputs, a negative output count, a control
// block of a billion samples) would hang or break the plug-in, so the loaded description is
// limited key by key: each integer or number member outside its range is replaced by the
// nearest bound (as an integer), and the caller tells the user what was changed. Missing keys
// and members of other kinds are left alone (their getters answer the defaults).
//
// Threading: pure functions over the value passed in.

#include <picojson.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk {

struct DescriptionLimit {
    const char* key;
    int64_t minimum;
    int64_t maximum;
};

// The limited keys and their ranges (inclusive).
const std::vector<DescriptionLimit>& descriptionLimits();

// Limits the members of a description object; one text per changed key, in the table's order
// ("numOutputs 1000000 is outside 2..32; 32 is used"). Nothing for a value that is no object.
std::vector<std::string> limitDescriptionSizes(picojson::value& description);

} // namespace Dvk
