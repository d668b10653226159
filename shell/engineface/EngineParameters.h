#pragma once
// The host-facing parameter list of the engine: how many parameters the effect shows its host
// and what they are called, read from "parameters.json" of the product's data pack when the
// effect object is constructed (before the engine exists).
//
// `Halvern::DravikParametersDescription` holds the table (index -> host properties of the entry,
// read by `Halvern::readParameterProperties`) and answers the queries; `Dvk::EngineParameters`
// adds the constructor that loads the file from the data pack.
//
// At most kMaxHostParameters entries are read (ParametersDescription.h); more are refused with
// one log line.
//
// File shape: a bare array of entries, or an object whose "p" member is that array. Anything
// else gives no parameters (the implementer's choice where the format is silent: a root of
// another kind, a "p" that is not an array); elements that are not objects become entries with
// the defaults, so later indices keep their positions; keys of the wrong JSON type keep their
// defaults.
//
// Threading: built on the main thread during effect construction; afterwards read-only from
// any thread without locks.

#include <picojson.h>

#include <cstdint>
#include <map>
#include <string>

#include "framework/core/ParametersDescription.h"

namespace Halvern {

class DravikParametersDescription : public ParametersDescription {
public:
    DravikParametersDescription() = default;
    ~DravikParametersDescription() override;

    int32_t getNumParameters() const override;
    // Empty outside 0 .. count - 1 (compared unsigned, so a negative index is outside).
    std::string getParameterName(int32_t index) const override;
    // False outside 0 .. count - 1 (compared unsigned).
    bool canBeAutomated(int32_t index) const override;
    // False at or beyond the count and, naming no entry, for a negative index.
    bool hasFeature(int32_t index, int32_t feature) const override;

    // The whole entry (defaults when there is none).
    ParameterProperties getEntry(int32_t index) const;

    // Replaces the table with the entries of a parsed "parameters.json" value.
    void setFromJson(const picojson::value& root);

protected:
    std::map<int32_t, ParameterProperties> table;
};

} // namespace Halvern

namespace Dvk {

class EngineParameters : public Halvern::DravikParametersDescription {
public:
    // `dataPackPath`: the data folder, "/" and the data pack name. Never fails: a missing pack
    // or list is reported in an alert titled "Dravik Engine" and leaves the table empty; a list
    // that does not parse gives the entries before the error.
    explicit EngineParameters(const std::string& dataPackPath);
    // From the text of a "parameters.json" (the product's built-in face); nothing is reported.
    struct FromText {};
    EngineParameters(FromText, const std::string& parametersText);
    ~EngineParameters() override;

    // What is wrong with the pack's "parameters.json" (missing or empty, damaged, no entries),
    // naming the file; empty when it read cleanly or the list came from text.
    const std::string& getProblem() const { return problem; }

private:
    std::string problem;
};

} // namespace Dvk
