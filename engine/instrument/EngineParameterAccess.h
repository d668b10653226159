#pragma once
// Dvk::EngineParameterAccess: what the instrument's state documents need of the engine's host
// parameters. The engine plug-in object implements it and hands it to its instrument
// (DvkInstrument::setEngineParameters); the parameters form of the instrument document saves
// and restores these values.
//
// Threading: main thread (state reads); getters may also run on the thread that asks for a
// state chunk; `onControlTick` runs on the audio thread (the instrument's control tick).

#include <cstdint>
#include <vector>

namespace Dvk {

class EngineParameterAccess {
public:
    virtual ~EngineParameterAccess() = default;

    virtual int32_t getNumEngineParameters() const = 0;
    // The current value of an engine parameter (index in 0..count-1).
    virtual float getEngineParameter(int32_t index) const = 0;
    // The value a state saves for an engine parameter: the current value where the modules it
    // drives agree with it, else what they hold (a value gone stale because another parameter
    // moved the same module parameter), so that a state read and saved again gives the same
    // state. The current value by default.
    virtual float getSavedEngineParameter(int32_t index) const { return getEngineParameter(index); }
    // Sets an engine parameter as the engine's parameter setter does.
    virtual void setEngineParameter(int32_t index, float value) = 0;
    // The default value of an engine parameter from the project's parameter list.
    virtual float getEngineParameterDefault(int32_t index) const = 0;
    // The parameter list forgets the modules it has resolved (before a whole patch is read),
    // resolves them again (after it), and clears its changed marks.
    // The engine parameter values a state being read holds (one per parameter, NaN for a
    // parameter it holds none of): the read-back from the modules at the read's end keeps them
    // instead of values recomputed from the modules wherever the modules agree, so a host's
    // value comes back bit for bit (see ParameterApplier::restoredValue).
    virtual void keepSavedEngineParameters(std::vector<float> values) { (void)values; }
    virtual void dropParameterTargets() {}
    virtual void rebindParameterTargets() {}
    virtual void clearParameterChanges() {}
    // The end of the instrument's control tick: the parameter list's waiting host notifications
    // (relations counted down by one tick, those due carried out) and its fired triggers move on.
    // Audio thread; never throws.
    virtual void onControlTick() noexcept {}
};

} // namespace Dvk
