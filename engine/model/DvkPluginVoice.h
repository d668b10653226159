#pragma once
// Dvk::DvkPlugin::DvkVoice: the base of every module voice.
//
// A fading voice (Halvern::IVoiceWithFadeout, owner = its module) that is also a modulation
// target holding the voice's own copy of every module parameter, so that modulation can differ
// per voice. Parameter changes reach the voice through `setParameterValue` /
// `setModulationValue`, which skip unchanged values and otherwise call `handleParameterChange`;
// the module's most recently started voice also writes the value into the module's
// `modulatedValues`. A voice may run a voice of the module's custom feedback effect beside it
// (`feedbackVoice`, not owned).
//
// Kinds derive their voices from it and fill in the hooks (handleParameterChange, updateVoice,
// setTempo, setTempoSync, setBlockSize, onSettingsChanged, processBypassed).
//
// Threading: voices run on the audio thread and are built only inside a voice manager, on the
// main thread. The module's manager and `modulatedValues` are reached with the module's reader
// count raised. `feedbackVoice` is written by the audio thread (start, onFreed) and by the main
// thread (the module's setCustomFeedbackPlugin).

#include <cstdint>

#include "engine/model/DvkPlugin.h"
#include "framework/core/IVoiceWithFadeout.h"
#include "framework/core/ModulationTarget.h"

namespace Halvern {
class TuningScale;
}

namespace Dvk {

class DvkPlugin::DvkVoice : public Halvern::IVoiceWithFadeout, public Halvern::ModulationTarget {
public:
    explicit DvkVoice(DvkPlugin* owner);
    ~DvkVoice() override;

    DvkPlugin& getModule() const noexcept { return *module; }

    // Computes the voice's modulations, then ticks the feedback voice; marks the modulations as
    // computed for this control tick (takeTickedModulation). Inline: the kinds' own ticks
    // (every modulator and source voice, every tick) begin with it.
    virtual void controlTick() noexcept {
        computeModulations();
        modulationTicked = true;
        if (feedbackVoice != nullptr)
            feedbackVoice->controlTick();
    }
    // True once after a controlTick: the container's pass at the end of the same tick then finds
    // the modulations already computed from the same sources (see MacroVoiceBase). Clears the mark.
    bool takeTickedModulation() noexcept {
        const bool ticked = modulationTicked;
        modulationTicked = false;
        return ticked;
    }
    // Copies the module's parameters, starts the fade, restarts the feedback voice and hands
    // every parameter to handleParameterChange (see the .cpp).
    void start() noexcept override;
    void suspend() noexcept override { updateVoice(); }
    void resume() noexcept override {}
    void onFreed() noexcept override;
    void onChildDestroyed(Halvern::IVoice* child) noexcept override;
    void onChildFreed(Halvern::IVoice* child) noexcept override;

    float getModuleParameter(int32_t index) const noexcept;
    bool isModuleParameterBipolar(int32_t index) const noexcept;

    virtual void onSettingsChanged() noexcept {}
    // updateVoice, handleParameterChange for every module parameter, updateVoice.
    virtual void applyAllParameters() noexcept;
    virtual void setBlockSize(int32_t /*frames*/) noexcept {}
    virtual void resetVoice() noexcept { updateVoice(); }
    // The shared voice of a module with a processing level other than 0 starts this way.
    virtual void startContextual() noexcept;
    // Called once per note after every module voice of the note has started and the initial
    // modulation values are in place (the container voice computed them). The base computes
    // the modulations of a voice without container; kinds that derive start values from the
    // modulated parameters (a row to play, a start position) take them here.
    virtual void applyInitialModulation() noexcept {
        if (container == nullptr)
            computeModulations();
    }
    // The per-voice step of the module's parameter hand-over. Not virtual (nor is
    // setModulationValue past this class): the modulation computation reaches it for every
    // parameter a link drives, once per control tick; an unchanged value (most of them) returns
    // inline, without the call.
    void setParameterValue(int32_t index, float value) noexcept {
        if (getModulationValue(index) == value)
            return;  // a NaN on either side compares different and goes on
        changeParameterValue(index, value);
    }
    virtual void setBypassed(bool bypass) noexcept;
    virtual void onChannelValueStep() noexcept {}
    virtual void setTempo(float /*bpm*/) noexcept {}
    virtual void setTempoSync(bool /*on*/) noexcept {}
    virtual void processBypassed(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                 int32_t /*count*/) noexcept {}
    // This voice when `serial` is its module's serial, else the feedback voice's answer.
    virtual DvkVoice* findVoiceOfModule(int64_t serial) noexcept;
    virtual void updateVoice() noexcept {}

    // ---- rendering several notes at once ----------------------------------------------------
    // A kind whose voices can render side by side (the recursions of several notes in
    // vectors) answers a key common to all its voices that can (null: this voice renders
    // alone). A container holding several notes hands the voices of equal keys to
    // renderGroup on the first of them; the samples are those each voice's own render gives.
    // Sixteen: every note of a ten-note chord in one group (the OTA filter's vectors of four).
    static constexpr int32_t kMaxGroup = 16;
    virtual const void* getGroupKey() const noexcept { return nullptr; }
    // voices[0 .. count) (count <= kMaxGroup, voices[0] is this voice, every one of this key),
    // each rendering `frames` samples in place on its own two channels (channels[i][0..1]).
    // The base renders them one by one.
    virtual void renderGroup(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                             int32_t frames) noexcept;

    // ModulationTarget. The link walk here calls the two final ones directly (see the .cpp).
    // Final, so that a tick's call (its own and a container's for each child) is direct and a
    // voice without links returns inline; a container's children follow its own walk through
    // computeChildModulations, which only a voice marked with hasChildModulation is asked for.
    void computeModulations() noexcept final {
        if (hasModulationWork())
            combineVoiceLinks();
        if (hasChildModulation)
            computeChildModulations();
    }
    void setModulationValue(int32_t index, float value) noexcept final;
    float getBaseValue(int32_t index) noexcept final;
    bool isBaseValueBipolar(int32_t index) noexcept override;

    // The module's instrument's tuning scale, or the process-wide default.
    const Halvern::TuningScale& getTuningScale() const noexcept;

    DvkVoice* feedbackVoice = nullptr;

protected:
    // A container voice's modulation of its children, after its own (computeModulations); set
    // hasChildModulation in the container's constructor for it to be called.
    virtual void computeChildModulations() noexcept {}
    bool hasChildModulation = false;

private:
    struct VoiceAccess;
    // setParameterValue for a changed value: store, handleParameterChange, publish.
    void changeParameterValue(int32_t index, float value) noexcept;
    // The link walk with this class's getBaseValue and setParameterValue, without virtual calls.
    void combineVoiceLinks() noexcept;
    // Publishes the value into the module's modulatedValues when this voice is the most
    // recently started active voice (or the module has no active voice).
    void publishModulatedValue(int32_t index, float value) noexcept;

    DvkPlugin* module;
    bool modulationTicked = false;
};

} // namespace Dvk

namespace Dvk {

template <typename F>
void DvkPlugin::forEachActiveVoice(F&& f) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    if (manager == nullptr)
        return;
    // The count (a virtual call) is asked once: a voice's step does not start voices of its own
    // module, and one that ended meanwhile leaves an index past the active list, which
    // getActiveVoice answers with null.
    const int32_t count = manager->getNumActiveVoices();
    for (int32_t i = 0; i < count; ++i)
        if (Halvern::IVoice* voice = manager->getActiveVoice(i))
            f(static_cast<DvkVoice&>(*voice));
}

template <typename F>
void DvkPlugin::forEachVoice(F&& f) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    if (manager == nullptr)
        return;
    // Active voices first, then the free ones (pool entries below the free count).
    for (int32_t i = 0; i < manager->getNumActiveVoices(); ++i)
        if (Halvern::IVoice* voice = manager->getActiveVoice(i))
            f(static_cast<DvkVoice&>(*voice));
    const int32_t numFree = manager->getNumFreeVoices();
    for (int32_t i = 0; i < numFree; ++i)
        if (Halvern::IVoice* voice = manager->getPooledVoice(i))
            f(static_cast<DvkVoice&>(*voice));
}

} // namespace Dvk
