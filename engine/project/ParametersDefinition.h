#pragma once
// The engine's parameter list: the host-visible engine parameters declared by the data pack's
// "parameters.json", each driving module parameters or modulation-link fields of the loaded
// instrument.
//
// `ParametersDefinition` is the project's parameter definitions object (the project names it
// `DvkProject::ParametersDefinition`). It parses the document (a bare array of entries, or an
// object with "p" entries, "pg" group names, "pr" relations and an uninterpreted "c"), resolves
// parameter ids, linked parameters ("M") and relations, answers the static properties of each
// parameter, and publishes the parameter ids to the script context as globals holding their
// indices. Applying values to modules and links, display texts through modules, edits,
// triggers and relation actions build on the records held here.
//
// What it needs of its project and of the script context comes through two narrow
// interfaces, `ParametersOwner` and `ParameterScriptGlobals`.
//
// Errors while loading are shown with the framework's alert and loading goes on with what is
// there: "Error loading parameters.json" (text that is not JSON, a cycle of linked parameters
// or of relations), "Error" / "Error parsing parameter:<name>" (a number key of the wrong
// type), "Error looking up parameter" (an unknown id), "Dravik Engine" / "Parameters
// definition not found".
//
// Threading: `init`, `publishToScript`, `setCanBeAutomated`, the automatable cache and the
// target caches are main-thread operations; afterwards the structure (records, ids, groups,
// relations) is read-only and may be read from any thread. `canBeAutomated` is lock-free and
// may be asked on the host's parameter thread. The change, trigger and report bits, the
// relation slots and the four pending flags are atomics written on one thread and read and
// cleared on another (see EngineParameterBits.h).

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/project/EngineParameterBits.h"
#include "framework/core/ParametersDescription.h"

namespace Dvk {

class DvkPlugin;
class DvkModulator;
class FileSystem;
class ModulationLinkFields;
class ParameterApplier;

// What the parameter list needs of its project.
class ParametersOwner {
public:
    virtual ~ParametersOwner();
    // The file system of the main data pack (the first expansion); none when the project has
    // no expansion or the pack did not open.
    virtual FileSystem* getMainPackFileSystem() = 0;
};

// The engine's script context, as far as publishing parameter ids goes.
class ParameterScriptGlobals {
public:
    virtual ~ParameterScriptGlobals();
    // Defines (or replaces) the global variable `name` holding the integer `value`.
    virtual void defineGlobalInt(const std::string& name, int32_t value) = 0;
};

class ParametersDefinition : public Halvern::JsonParametersDescription {
public:
    // What one engine parameter drives: a module parameter, or a field of one modulation link.
    struct Target {
        std::string uid;           // "t": uid of the target module
        int32_t parameter = 0;     // "p": module parameter index, or the link field
        int32_t link = -1;         // "ml": link index of the module; -1 = a module parameter
        float outLow = 0.0f;       // "l"
        float outHigh = 1.0f;      // "h"
        float inLow = 0.0f;        // "x1"
        float inHigh = 1.0f;       // "x2"
        float inverseInRange = 1.0f; // 1 / (inHigh - inLow), 1 when they are equal
        // Caches resolved at run time (not owned).
        DvkPlugin* module = nullptr;
        DvkModulator* modulator = nullptr;
        ModulationLinkFields* linkFields = nullptr; // the module's link face, for link targets
    };

    // A "pr" entry, held by its source parameter.
    struct Relation {
        int32_t destination = -1; // index of the "dst" parameter
        int32_t mode = 0;         // bit 8: refresh first; low byte: 1 automate, 2 automate and
                                  // redraw, 3 begin and end edit, 4 redraw
        int32_t delay = 0;        // control ticks, never negative
        bool onEndEdit = false;   // fires when the source's edit ends, not when it is set
    };

    struct Parameter {
        std::vector<Target> targets;        // "m"
        std::vector<std::string> linkedIds; // "M" (only without "m")
        std::vector<int32_t> linked;        // indices of linkedIds that exist and form no cycle
        std::vector<Relation> relations;    // "pr" entries whose "src" is this parameter
        std::vector<int32_t> reapply;       // "pa", only indices inside the list
        bool applying = false;              // re-entrancy guard of `reapply`
        bool canModifyOtherParams = false;  // default: "M" gave at least one id
        bool hidden = false;
        char submenuDelimiter = 0;          // 0 = none
        int64_t group = -1;                 // "pg"
        bool isSwitch = false;              // bit 0 of "fl"
        bool isTrigger = false;             // "tr", switches only
        int32_t steps = -1;                 // "st"; 2 for a switch without one
        std::string randomGroup;            // "r"
        float defaultValue = -1.0f;         // "d"; -1 = none declared
        std::string displayModuleUid;       // "du"
        int32_t displayParameter = 0;       // "dp"
        std::vector<picojson::value> displayTexts; // "cd", else ["sd0", "sd1"]
        std::string unit;                   // "u"
        DvkPlugin* displayModule = nullptr; // cache resolved at run time (not owned)

        // The display text for the engine value x: the text at int(x * (count - 1) + 0.5),
        // limited to the list (NaN counts as 0); a non-string text is shown as its JSON
        // scalar text. Empty without display texts.
        std::string displayTextAt(float x) const;
    };

    explicit ParametersDefinition(ParametersOwner* owner);
    ~ParametersDefinition() override;
    ParametersDefinition(const ParametersDefinition&) = delete;
    ParametersDefinition& operator=(const ParametersDefinition&) = delete;

    // Reads a "parameters.json" text (plain, or a zlib stream beginning with "x"). Text that
    // does not parse shows "Error loading parameters.json" with the parser's message and
    // changes nothing. Otherwise the document's entries replace the list, which is then built;
    // the target caches and the automatable cache are emptied. (The inherited setState only
    // replaces the entries; the records, ids and signals are built by init.)
    void init(const std::string& text);

    // Reads "parameters.json" of the main pack and `init`s the list with it (the alert
    // "Dravik Engine" / "Parameters definition not found" when it is missing or empty), then
    // defines one script global per parameter, named by its id (an entry without an id: the
    // global with the empty name) and holding the parameter's index. Nothing at all
    // when the owner has no main pack file system. Main thread.
    void publishToScript(ParameterScriptGlobals& script);

    // The cached answer while the automatable cache covers the index, else the entry's "cba"
    // (kept in a lock-free copy, so this never reads the JSON). False outside the list.
    bool canBeAutomated(int32_t index) const override;
    // Edits "cba" of the entry and its lock-free copy. Main thread.
    void setCanBeAutomated(int32_t index, bool value) override;
    // Shows the alert "Error loading parameters.json" with the parser's message.
    void jonParseError(const std::string& message) override;

    // The entry's string "id"; empty when absent or outside the list.
    std::string getParameterId(int32_t index) const;
    // The index of the parameter with `id`; -1 and the alert "Error looking up parameter"
    // (text: the id) when there is none.
    int32_t getParameterIndex(const std::string& id) const;
    // The same without the alert.
    int32_t findParameterIndex(const std::string& id) const;

    // Static properties; false, 0 or -1 outside the list.
    int64_t getParameterGroup(int32_t index) const;
    bool isHidden(int32_t index) const;
    bool canModifyOtherParams(int32_t index) const;
    char getSubmenuDelimiter(int32_t index) const;
    bool isSwitch(int32_t index) const;
    bool isTrigger(int32_t index) const;
    bool hasLinkedParameters(int32_t index) const;
    // False outside the list or without a random group; true for "*" or an equal group.
    bool matchesRandomGroup(int32_t index, const std::string& group) const;

    // Group names of "pg": 0 before a successful `init`; empty names outside the list or for
    // elements that are not strings.
    int32_t getNumGroups() const;
    std::string getGroupName(int32_t index) const;

    // The record of a parameter; none outside the list.
    const Parameter* getParameter(int32_t index) const;
    Parameter* getParameter(int32_t index);
    const picojson::value& getGroups() const { return groups; }
    const picojson::value& getRelations() const { return relations; }

    // Fills the automatable cache with each entry's "cba" answer (main thread, after the
    // targets are bound) / empties it (before a preset is read).
    void fillAutomatableCache();
    void clearAutomatableCache();
    bool isAutomatableCacheFilled() const { return automatableCount.load() != 0; }
    // Forgets every cached module, modulator and display module and empties the automatable
    // cache. Main thread.
    void clearTargetCaches();
    // Clears the change, trigger and report bits, the relation slots and the pending flags.
    // Main thread, while the audio thread does not apply parameters.
    void resetRunState();
    // Clears the four pending flags only (the bits and relation slots keep what they hold).
    void clearPendingFlags();

protected:
    // Applies values and reads the run-time signals (ParameterApplier.h).
    friend class ParameterApplier;

    // The records and the id map are filled by `init` and read-only afterwards.
    std::vector<Parameter> params;
    std::map<std::string, int32_t> indexById;
    EngineParameterBits automatableCache;    // valid for indices below automatableCount
    std::atomic<int32_t> automatableCount{0};
    EngineParameterBits automatableDeclared; // lock-free copy of each entry's "cba"
    EngineRelationSlots pendingRelations;
    std::atomic<bool> relationsPending{false};
    EngineParameterBits triggered;
    std::atomic<bool> triggeredPending{false};
    EngineParameterBits toReport;
    std::atomic<bool> toReportPending{false};
    EngineParameterBits changed;
    std::atomic<bool> changedPending{false};
    ParametersOwner* owner;
    picojson::value groups;    // "pg"; null until `init` succeeds
    picojson::value relations; // "pr"; null until `init` succeeds

private:
    void buildParameters();
    void resolveLinks();
    void resolveRelations();
    // Parses one entry into `parameter`; false when a number key held something else (the
    // fields read before it are kept).
    bool parseEntry(const picojson::value& entry, Parameter& parameter, int32_t count) const;

    bool parseErrorReported = false;
};

} // namespace Dvk
