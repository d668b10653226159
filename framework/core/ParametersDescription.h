#pragma once
// The host-visible parameter list of a plug-in.
//
// `ParametersDescription` is what the VST 2.4 plug-in object asks: how many parameters there
// are, their names, whether the host may automate each one and which property features an
// entry declares. `JsonParametersDescription` answers from the entries of a
// "parameters.json" document, which is either a bare array of entries or an object
// {"p": entries, "pg": group names, "pr": relations, "c": anything}. The engine's parameter
// definitions build on it; the host-facing reader of the shell can take the per-entry host
// properties ("sn", "fl", "mi1", "mi2", "sf1".."sf3", "si1", "si2", "di") from
// `readParameterProperties`.
//
// Feature numbers: 0 integer range ("fl" flag 2), 1 float steps (flag 4), 2 integer steps
// (flag 8), 3 display index (flag 16). Flag 1 marks a switch; the JSON description does not
// answer it as a feature (hasFeature(i, 4) is false), `ParameterProperties` records it as
// feature 4 for host-side readers.
//
// Threading: the list is filled on the main thread before the plug-in is shared. Afterwards
// the getters only read. `setCanBeAutomated` edits the held JSON and must run on the main
// thread; classes that let other threads ask `canBeAutomated` keep their own lock-free copy
// (see the engine's parameter definitions).

#include <picojson.h>

#include <cstdint>
#include <string>

#include "framework/core/JsonSerializable.h"

namespace Halvern {

// The most parameters a list gives its host. A host makes an automatable parameter of each
// entry and maps its session by index; the factory pack has 24, and a list of 100,000 took the
// product 38 s and 842 MB to load. 4,096 leaves room for any real instrument. Entries after
// the first 4,096 are refused, with one log line per reading of the list (the product reads it
// twice: for its host, then for the engine).
constexpr int32_t kMaxHostParameters = 4096;

// The log line of a list read from `file` with `entries` entries (more than kMaxHostParameters):
// how many were used and how many refused.
void logRefusedParameters(const std::string& file, size_t entries);

class ParametersDescription {
public:
    virtual ~ParametersDescription();
    virtual int32_t getNumParameters() const = 0;
    virtual std::string getParameterName(int32_t index) const = 0;
    virtual bool canBeAutomated(int32_t index) const = 0;
    virtual bool hasFeature(int32_t index, int32_t feature) const = 0;
};

// The host-side properties of one entry, as VST 2.4 parameter properties describe them.
// Keys that depend on a flag are read only when "fl" has that flag. Integer keys take JSON
// integers only (low 32 bits; "di" its low 16 bits as a signed value; "si2" through a 32-bit
// float); step keys take any JSON number. A key of another type keeps its default.
struct ParameterProperties {
    enum Feature : int32_t {
        IntegerRange = 0,   // "fl" flag 2
        FloatSteps = 1,     // flag 4
        IntegerSteps = 2,   // flag 8
        DisplayIndex = 3,   // flag 16
        Switch = 4,         // flag 1
    };

    std::string name;           // "n"
    std::string shortName;      // "sn"
    bool canBeAutomated = true; // "cba"
    uint32_t features = 0;      // bit f set = feature f
    bool hasDisplayIndex = false;
    int16_t displayIndex = 0;   // "di"
    int32_t minInteger = 0;     // "mi1"
    int32_t maxInteger = 100;   // "mi2"
    float stepFloat = 0.01f;       // "sf1"
    float smallStepFloat = 0.001f; // "sf2"
    float largeStepFloat = 0.1f;   // "sf3"
    int32_t stepInteger = 1;       // "si1"
    int32_t largeStepInteger = 2;  // "si2"

    bool hasFeature(int32_t feature) const {
        return feature >= 0 && feature < 32 && (features & (1u << feature)) != 0;
    }
};

// Reads one entry; anything that is not an object gives the defaults.
ParameterProperties readParameterProperties(const picojson::value& entry);

class JsonParametersDescription : public ParametersDescription, public Serializable {
public:
    JsonParametersDescription();
    ~JsonParametersDescription() override;

    // The size of the entry array (0 when the held value is not an array).
    int32_t getNumParameters() const override;
    // The entry's "n" string; empty without one and for an index outside the list.
    std::string getParameterName(int32_t index) const override;
    // False outside the list; true without a boolean "cba"; else its value.
    bool canBeAutomated(int32_t index) const override;
    // Features 0..3 test bits 1..4 of the entry's integer "fl" (0 when absent); any other
    // feature, and an index outside the list, give false.
    bool hasFeature(int32_t index, int32_t feature) const override;

    // Writes the boolean "cba" of the entry (adding it when missing); ignored outside the list
    // or for an entry that is not an object. Main thread only. Virtual so that a derived list
    // can keep its own copy of the flag in step.
    virtual void setCanBeAutomated(int32_t index, bool value);

    // The description is read only; nothing is written.
    void getState(picojson::value& value) override;
    // A bare array becomes the entry list (true). An object with "p" gives the entries from
    // "p" and `extra` from "c" (null when missing) (true). Anything else changes nothing
    // (false). The entries are not checked here and all of them are kept (the host-facing list
    // of the product face keeps at most kMaxHostParameters of its own).
    bool setState(const picojson::value& value) override;
    using Serializable::setState;

    // The entry at `index`; none outside the list.
    const picojson::value* getEntry(int32_t index) const;
    // The host properties of an entry (defaults outside the list).
    ParameterProperties getParameterProperties(int32_t index) const;
    const picojson::value& getParameters() const { return parameters; }
    const picojson::value& getExtra() const { return extra; }

protected:
    picojson::value parameters; // the entry array; an empty array at first
    picojson::value extra;      // the document's "c", kept uninterpreted
};

} // namespace Halvern
