#pragma once
// Run-time face of the engine parameter list: turns a host value of an engine parameter into
// module parameter values or modulation-link fields, reads the current value back from the
// modules, answers defaults, step counts, names and display texts, parses typed text, forwards
// edit gestures, collects triggers, queues the relation actions, and keeps the cached pointers
// to target modules valid across preset loads and module removal.
//
// A target maps an engine value v (0..1) to a module value f through its ranges:
//   f = outLow for v < inLow, outHigh for v > inHigh, else (v - inLow) * (outHigh - outLow) *
//   inverseInRange + outLow;
// and reads a module value b back as (inHigh - inLow) * ((b - outLow) / (outHigh - outLow)) +
// inLow clamped to 0..1. A target with `link` >= 0 addresses a field of that link of its
// module, which must offer `ModulationLinkFields` (the modulator kind does):
//   0 enabled (f > 0.5), 1 min, 2 max, 3 amount, 4 mapping mode int(f*5+0.5),
//   5 shape int(f*14+0.5), 6 shape amount; other fields set nothing and read 0.
//
// `registry` is the instance's uid registry (a target's "t" uid resolves through it);
// `values` is the engine value array, one float per engine parameter.
//
// Threading: the operations that take a `ParameterTargetSnapshot` (setValue, getValue) run on
// any thread, the host's parameter thread (often the audio thread) included: they read only the
// immutable snapshot and the read-only records, take no lock, look nothing up and do not
// allocate (apart from what module setters do); the bit sets and relation slots are atomics
// (EngineParameterBits.h). `processTriggers` runs on the audio thread's control tick.
// Everything that takes the registry (display, parsing, edits, defaults, and the
// registry-resolving setValue/getValue) resolves through the per-target caches of the records
// and runs on the main thread only, as do `clearTargetCaches`, `bindTargets` and
// `buildSnapshot`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/ParameterTargetSnapshot.h"
#include "engine/project/ParametersDefinition.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/RelaxedAtomic.h"

namespace Halvern {
class ModulationLinksModel;
}

namespace Dvk {

class DvkPlugin;

// What a module with modulation links offers to link targets of engine parameters. The
// modulator kind implements it over its links model and its link setters.
class ModulationLinkFields {
public:
    virtual ~ModulationLinkFields() = default;
    virtual const Halvern::ModulationLinksModel& getLinksModel() const = 0;
    virtual void setLinkEnabled(int32_t link, bool enabled) = 0;
    virtual void setLinkMin(int32_t link, float value) = 0;
    virtual void setLinkMax(int32_t link, float value) = 0;
    virtual void setLinkAmount(int32_t link, float value) = 0;
    virtual void setLinkMode(int32_t link, int32_t mode) = 0;
    virtual void setLinkShape(int32_t link, int32_t shape) = 0;
    virtual void setLinkShapeAmount(int32_t link, float value) = 0;
};

// What the relation actions reach of the plug-in object (the instrument's control tick hands
// them on).
class RelationActions {
public:
    virtual ~RelationActions() = default;
    // The plug-in object's refreshParameter (re-reads the value from the modules).
    virtual void refreshParameter(int32_t index) = 0;
    // Sends the host the automation of the parameter's current value.
    virtual void notifyHostParameter(int32_t index) = 0;
    // A begin-edit followed by an end-edit of the parameter towards the host.
    virtual void beginEndEditTowardsHost(int32_t index) = 0;
    // Asks the plug-in object to update its display.
    virtual void requestDisplayUpdate() = 0;
};

class ParameterApplier {
public:
    using Parameter = ParametersDefinition::Parameter;
    using Target = ParametersDefinition::Target;
    // The engine parameters' values (0..1): the host's threads, the audio thread (automation)
    // and the main thread write and read them at once, so each is a relaxed atomic (a whole
    // value, the latest or the one before). Sized on the main thread before any host use.
    using Values = std::vector<Halvern::RelaxedAtomic<float>>;

    explicit ParameterApplier(ParametersDefinition& definition) : definition(definition) {}

    // Applies v and stores it in values[index] (an index outside `values` is ignored).
    void setValue(Halvern::UidRegistry& registry, Values& values, int32_t index, float v) noexcept;
    // The same through the modules of `snapshot` (any thread); without a snapshot (none is
    // published while the modules are being replaced) v is only stored and marked changed.
    void setValue(const ParameterTargetSnapshot* snapshot, Values& values, int32_t index,
                  float v) noexcept;
    // The engine value that the targets of `snapshot` hold (any thread); 0 without a snapshot.
    float getValue(const ParameterTargetSnapshot* snapshot, const Values& values,
                   int32_t index) const noexcept;
    // Resolves every target against the registry (main thread), leaving out `leaving` and the
    // modules inside it (see ParameterTargetSnapshot), with each parameter's host step count.
    std::unique_ptr<ParameterTargetSnapshot> buildSnapshot(Halvern::UidRegistry& registry,
                                                           const DvkPlugin* leaving = nullptr) const;
    // The value parameter `index` takes after a state read that saved `saved` for it (any
    // thread; main thread in practice): `saved` itself where the modules agree with it, so a
    // host value round trips bit for bit even where the module's value maps back to a
    // neighbouring float (Resonance at x 0.8); else what the modules hold (getValue).
    // The modules agree when the value they hold maps back to `saved`, or, for a stepped
    // parameter whose module keeps its values on its steps, to the step nearest to it, within
    // kSavedValueTolerance (well below anything a host or a listener tells apart, and below
    // half a step of any stepped parameter). A parameter none of whose
    // modules the patch holds keeps `saved`: the host set it, shows it, and gets it back from
    // the state, though it drives nothing in this patch. A `saved` that is NaN or outside 0..1
    // (none was saved) gives getValue.
    static constexpr float kSavedValueTolerance = 1.0e-4f;
    float restoredValue(const ParameterTargetSnapshot* snapshot, const Values& values, int32_t index,
                        float saved) const noexcept;
    // The engine value that the targets currently hold.
    float getValue(Halvern::UidRegistry& registry, const Values& values, int32_t index);
    void refreshValue(Halvern::UidRegistry& registry, Values& values, int32_t index);
    void refreshAllValues(Halvern::UidRegistry& registry, Values& values);
    float getDefault(Halvern::UidRegistry& registry, int32_t index);
    int32_t getNumSteps(Halvern::UidRegistry& registry, int32_t index);
    // How many distinct values the parameter has for the editor's controls and scripts
    // (0: continuous; values are applied as given, never put on a step): 2 for a
    // switch, the definition's own step count ("st"), the count of its display texts, else what
    // it drives: a link's enable switch (2), mapping mode (6) or shape (15), or the module
    // parameter's value count (DvkPlugin::getParameterValueCount). What it drives counts only
    // when its first target passes the whole range 0..1 unchanged; otherwise these steps
    // would not meet the module's.
    int32_t getHostNumSteps(Halvern::UidRegistry& registry, int32_t index);
    // getHostNumSteps with the module that `moduleOf` finds for a record (its display module:
    // "dm" when it names one, else its first target's module; null when there is none), so
    // that a snapshot counts the steps of the modules it resolved.
    using StepModuleLookup = std::function<DvkPlugin*(const Parameter&)>;
    static int32_t hostNumSteps(const ParametersDefinition& definition, int32_t index,
                                const StepModuleLookup& moduleOf);
    // The step of a parameter of `steps` values nearest to v (clamped to 0..1): k / (steps - 1)
    // with k = int(v * (steps - 1) + 0.5), the rule by which stepped modules keep their values
    // on their steps; unchanged for fewer than 2 steps. Values are applied as given; the grid
    // only tells a state restore which saved value a stepped module's value stands for.
    static float nearestStep(float v, int32_t steps) noexcept;
    std::string getResolvedName(Halvern::UidRegistry& registry, int32_t index);
    // The value typed text stands for: following the first linked parameter, the first
    // target's module reads the text (parseParameterText) and its value is mapped back through
    // the target (clamped to 0..1; an empty out range reads as 0). Without such a target
    // (none, a link target, a module the patch lacks) the text is read as an integer
    // percentage ("75" gives 0.75, clamped to 0..1), and as 0 when it holds none.
    float parseText(Halvern::UidRegistry& registry, int32_t index, const std::string& text);
    // v = -1 asks for the current value (what the target module holds).
    std::string getDisplayText(Halvern::UidRegistry& registry, const Values& values, int32_t index,
                               float v);
    void beginEdit(Halvern::UidRegistry& registry, int32_t index);
    void endEdit(Halvern::UidRegistry& registry, int32_t index);
    void markChanged(int32_t index) noexcept;
    // Control tick: moves fired triggers to the report set.
    void processTriggers() noexcept;
    void clearPendingRelations() noexcept;
    // Control tick: counts the delay of each waiting relation down by one; a relation whose
    // delay is 0 acts on its destination d and is cleared: bit 8 of the mode refreshes d
    // first; the low byte 1 notifies the host, 2 notifies and updates the display, 3 sends a
    // begin and end edit, 4 updates the display.
    void processRelations(RelationActions& actions);
    // Engine idle (main thread): calls `callback` with each changed parameter / each reported
    // trigger and clears its bit.
    template <typename F>
    void takeChanged(F&& callback) {
        if (definition.changedPending.exchange(false))
            for (size_t i = 0; i < definition.changed.size(); ++i)
                if (definition.changed.testAndClear(i))
                    callback(static_cast<int32_t>(i));
    }
    template <typename F>
    void takeReported(F&& callback) {
        if (definition.toReportPending.exchange(false))
            for (size_t i = 0; i < definition.toReport.size(); ++i)
                if (definition.toReport.testAndClear(i))
                    callback(static_cast<int32_t>(i));
    }

    // Cache maintenance around preset loads and module removal.
    void clearTargetCaches() { definition.clearTargetCaches(); }
    void bindTargets(Halvern::UidRegistry& registry);
    void forgetModule(const DvkPlugin* module);

    // The forward and reverse maps of a target.
    static float mapToModule(const Target& target, float v) noexcept;
    static float mapFromModule(const Target& target, float b) noexcept;

private:
    DvkPlugin* resolveModule(Halvern::UidRegistry& registry, Target& target) noexcept;
    ModulationLinkFields* resolveLinks(Halvern::UidRegistry& registry, Target& target) noexcept;
    DvkPlugin* resolveDisplayModule(Halvern::UidRegistry& registry, Parameter& parameter, float x) noexcept;
    // The target through which `module` (the display module) shows the parameter at engine value
    // x: the first of its targets on that module whose input range holds x, else the first on
    // that module, else the record's first target; null for a record without targets.
    const Target* displayTarget(Halvern::UidRegistry& registry, Parameter& parameter, const DvkPlugin* module,
                                float x) noexcept;
    void queueRelations(const Parameter& parameter, bool onEndEdit) noexcept;
    Parameter* parameterAt(int32_t index) noexcept { return definition.getParameter(index); }
    void edit(Halvern::UidRegistry& registry, int32_t index, bool begin, int32_t depth);
    // `chain` holds the parameters being applied above this call (`depth` of them, at most
    // kMaxChainDepth): a parameter re-applies its "pa" list only when it is not already in it.
    void applySnapshotValue(const ParameterTargetSnapshot* snapshot, Values& values, int32_t index,
                            float v, int32_t* chain, int32_t depth) noexcept;

    ParametersDefinition& definition;
};

} // namespace Dvk
