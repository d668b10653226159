#pragma once
// Halvern::ModulationTarget: the receiving end of modulation links (a module voice, or a
// module's bypass processor). It holds one modulation value per parameter and its incoming
// run-time links, and combines them, once per control tick, into one multiplier and one
// offset per parameter:  value = clamp01(base x multiplier + offset).
//
// How to plug a parameter owner in: derive from ModulationTarget with the owner's parameter
// count, answer `getBaseValue` (the unmodulated, normalised parameter value) and
// `isBaseValueBipolar`, and call `computeModulations` before rendering each control block.
// Only the first min(128, parameter count) parameters can be modulated; links addressing
// others are refused when connected and skipped when computed.
//
// Restoring base values (a choice of this implementation): when a parameter loses the last
// link that drives it, its value goes back to the clamped base value, at once when the link
// is disconnected explicitly, or at the next `computeModulations` when the link vanished with
// a destroyed source or link record. A target without incoming links and without modulated
// parameters is left alone by `computeModulations`.
//
// Steady steps (how a tick avoids re-reading what cannot have changed): a link whose source is
// steady (ModulationSource::isSteady: velocity, key, a value taken at note start) gives the
// same result every tick until the ModulationEpoch advances. The target folds, per parameter,
// the steady links that come before the parameter's first moving link into a seed (its
// multiplier and offset after them, summed in the walk's order) and keeps a short list of steps:
// the moving links, and the place of each seeded parameter's first steady link. A tick then
// walks only those steps, starting each parameter from its seed, so the sums and the order of
// the hand-overs are those of the walk over every link. A parameter with one steady and one
// moving link, in either order, is seeded too: a sum or product of two terms from 0 or 1 is the
// same in either order (also for signed zeros). Targets whose links do not fit (more steps than
// kMaxSteadySteps, a steady link after a moving one among three or more) or that have no
// steady link walk every link as before. The steps are rebuilt when the epoch moved.
//
// Threading: `computeModulations` and `applyLink` run on the audio thread: no allocation, no
// lock (128-entry arrays on the stack). `getBaseValue`, `isBaseValueBipolar` and
// `setModulationValue` must be real-time safe too. The steady steps are the audio thread's:
// built and read in `computeModulations` only. Connecting, disconnecting and editing links
// while audio runs must be serialised with processing by the caller.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/core/ModulationLink.h"
#include "framework/core/ParameterChangeSet.h"

namespace Halvern {

class ModulationTarget {
public:
    static constexpr int32_t kMaxParameters =
        static_cast<int32_t>(ModulationLinkModel::kMaxParameters);
    using ParameterSet = ParameterBits;
    static_assert(kMaxParameters == ParameterBits::kSize, "one bit per modulatable parameter");

    // `numParameters` modulation values, all 0. A negative count means none.
    explicit ModulationTarget(int32_t numParameters);
    // Unlinks every incoming link (without calling back: see ModulationLink.h).
    virtual ~ModulationTarget();
    ModulationTarget(const ModulationTarget&) = delete;
    ModulationTarget& operator=(const ModulationTarget&) = delete;

    // Puts a link at the head of the incoming list (used by ModulationLink::connect).
    virtual void addIncomingLink(ModulationLink* link) noexcept;
    // Disconnects every incoming link.
    virtual void removeAllLinks() noexcept;
    // Combines the incoming links into the modulation values (see the file comment). Most
    // targets have neither links nor modulated parameters: they return here, without a call.
    virtual void computeModulations() noexcept {
        if (hasModulationWork())
            combineLinks();
    }
    // Stores the value when the index is inside the array.
    virtual void setModulationValue(int32_t index, float value) noexcept;
    // The value, 0 outside the array. Not virtual: every reader (modulator outputs and depths,
    // the unchanged-value test of each parameter hand-over) reads it several times per control
    // tick, and no target answers it differently.
    float getModulationValue(int32_t index) const noexcept {
        return (index >= 0 && index < numValues) ? modulationValues[static_cast<size_t>(index)] : 0.0f;
    }
    // The unmodulated value of a parameter.
    virtual float getBaseValue(int32_t index) noexcept = 0;
    virtual bool isBaseValueBipolar(int32_t index) noexcept = 0;

    // The mapping step of one link: reads the source's depth and depth mode, shapes the
    // source value `sourceValue`, maps it into the link's range and folds it into
    // `multiplier` and `offset` by the link's mapping mode. A link without model changes
    // nothing; a link without source uses depth 1 and depth mode 0.
    static void applyLink(const ModulationLink& link, float& multiplier, float& offset,
                          float sourceValue) noexcept;
    // The response shape f(x) (0..14; any other shape is linear).
    static float shapeValue(int32_t shape, float x) noexcept;

    // The first incoming link whose model has `serial`, or none.
    ModulationLink* findLinkBySerial(int64_t serial) const noexcept;

    ModulationLink* getFirstLink() const noexcept { return firstLink; }
    int32_t getNumModulationValues() const noexcept { return numValues; }
    // Parameters a link may address: min(128, parameter count).
    int32_t getNumModulatableParameters() const noexcept {
        return numValues < kMaxParameters ? numValues : kMaxParameters;
    }
    const ParameterSet& getModulatedParameters() const noexcept { return modulatedParameters; }

protected:
    // Whether computeModulations has anything to do: incoming links or modulated parameters.
    bool hasModulationWork() const noexcept { return firstLink != nullptr || !modulatedParameters.empty(); }
    // The walk of computeModulations (ModulationTargetWalk.h) with the parameter access
    // `Access`: static `float base(ModulationTarget&, int32_t)` answering getBaseValue and
    // `void set(ModulationTarget&, int32_t, float)` doing setModulationValue. A kind whose two
    // are final passes an access calling them directly; the values are the same.
    template <typename Access>
    [[gnu::always_inline]] inline void combineLinksWith() noexcept;
    struct VirtualAccess;

public:
    // One step of a tick over steady steps: a moving link, or (link none) the place of the first
    // steady link of `parameter`. Both carry the parameter's seed (1 and 0 when it has none).
    struct SteadyStep {
        ModulationLink* link;
        int32_t parameter;
        int32_t slot;  // the parameter's number among those the steps drive
        float multiplier;
        float offset;
    };
    static constexpr int32_t kMaxSteadySteps = 8;
    // The steps of the last rebuild (-1: the target walks every link), for tests.
    int32_t getNumSteadySteps() const noexcept { return numSteadySteps; }

private:
    friend class ModulationLink;
    // combineLinksWith for a target with exactly one link.
    template <typename Access>
    [[gnu::noinline]] void combineOneLink() noexcept;
    // combineLinksWith over the steady steps, and its short form once every step is a seed
    // handed over (seedsHandedOver).
    template <typename Access>
    [[gnu::noinline]] void combineSteadySteps() noexcept;
    template <typename Access>
    void handOverSeeds() noexcept;
    // combineLinksWith over every link, and the restore of a target whose links all vanished.
    template <typename Access>
    [[gnu::noinline]] void combineAllLinks() noexcept;
    template <typename Access>
    [[gnu::noinline]] void restoreUnlinked() noexcept;
    // The hand-over that ends the walk over every link: the touched parameters' values in the
    // order they were touched, then the base values of parameters no longer driven.
    template <typename Access>
    void finishWalk(ParameterSet& seen, const int32_t* touched, int32_t numTouched,
                    const float* multipliers, const float* offsets) noexcept;
    // Rebuilds steadySteps at `epoch` (numSteadySteps -1 when the links do not fit them).
    void buildSteadySteps(uint64_t epoch) noexcept;
    // computeModulations for a target with links or modulated parameters (the virtual access).
    void combineLinks() noexcept;
    // Called by ModulationLink::unlink after the link left the list: restores the value of
    // `parameter` when no remaining link drives it, and clears the set once no link is left.
    void onLinkRemoved(int64_t parameter) noexcept;

    std::unique_ptr<float[]> modulationValues;
    int32_t numValues = 0;
    ModulationLink* firstLink = nullptr;
    ParameterSet modulatedParameters;
    uint64_t stepsEpoch = 0;  // 0: never built (the epoch starts at 1)
    int32_t numSteadySteps = -1;
    bool seedsOnly = false;        // every step is a seed (no moving link)
    bool seedsHandedOver = false;  // ... and a tick since the rebuild handed them over
    uint32_t allSlots = 0;           // one bit per slot
    ParameterSet stepsParameters;    // the parameters of the slots
    int32_t slotParameters[kMaxSteadySteps] = {};
    SteadyStep steadySteps[kMaxSteadySteps];
};

} // namespace Halvern
