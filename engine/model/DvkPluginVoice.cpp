/*
 * Keeps one voice's parameter values in step with its module and runs the feedback voice beside
 * it. The link walk takes base values from the module and hands its results to setParameterValue;
 * a value that differs is stored, passed to handleParameterChange, then offered to the module for
 * publishing. start skips that comparison and pushes the values through directly. The feedback
 * voice is obtained in start, released on the next start or in onFreed, and merely forgotten when
 * a child callback reports it gone.
 */
#include "engine/model/DvkPlugin.h"

#include "framework/core/ModulationTargetWalk.h"
#include "framework/core/TuningScale.h"

namespace Dvk {

using Voice = DvkPlugin::DvkVoice;

// The owner must be non-null and already have its parameters, since the number of modulation
// values is taken from it here.
Voice::DvkVoice(DvkPlugin* owner)
    : Halvern::IVoiceWithFadeout(owner),
      Halvern::ModulationTarget(owner->getNumParameters()),
      module(owner) {}

Voice::~DvkVoice() = default;

void Voice::start() noexcept {
    // This first pass only stores, so a handler called for parameter 0 further down can already
    // read the module's value of the last one.
    const int32_t count = module->getNumParameters();
    for (int32_t i = 0; i < count; ++i)
        Halvern::ModulationTarget::setModulationValue(i, module->getParameter(i));

    Halvern::IVoiceWithFadeout::start();
    modulationTicked = false;

    if (DvkVoice* old = feedbackVoice) {
        // Cleared before release, so a child callback arriving during that call finds no match.
        feedbackVoice = nullptr;
        old->release();
    }
    {
        DvkPlugin::ScopedFeedbackReader feedback(*module);
        if (DvkPlugin* plugin = feedback.get())
            feedbackVoice = static_cast<DvkVoice*>(
                plugin->startVoice(note, static_cast<int8_t>(velocity), channel, this));
    }

    // Every kind sees a full set of parameter changes at each start.
    for (int32_t i = 0; i < count; ++i) {
        Halvern::ModulationTarget::setModulationValue(i, -1.0f);
        const float v = module->getParameter(i);
        if (v == -1.0f)
            continue;
        Halvern::ModulationTarget::setModulationValue(i, v);
        handleParameterChange(i, v);
        publishModulatedValue(i, v);
    }
    updateVoice();
}

void Voice::onFreed() noexcept {
    removeAllLinks();
    Halvern::IVoiceWithFadeout::onFreed();
    if (DvkVoice* old = feedbackVoice) {
        feedbackVoice = nullptr;
        old->release();
    }
}

void Voice::onChildDestroyed(Halvern::IVoice* child) noexcept {
    if (child != nullptr && child == feedbackVoice)
        feedbackVoice = nullptr;
}

void Voice::onChildFreed(Halvern::IVoice* child) noexcept {
    if (child != nullptr && child == feedbackVoice)
        feedbackVoice = nullptr;
}

float Voice::getModuleParameter(int32_t index) const noexcept {
    return module->getParameter(index);
}

bool Voice::isModuleParameterBipolar(int32_t index) const noexcept {
    return module->isParameterBipolar(index);
}

// Hands over the voice's own, possibly modulated values rather than the module's, including
// unchanged ones, and publishes nothing.
void Voice::applyAllParameters() noexcept {
    updateVoice();
    const int32_t count = module->getNumParameters();
    for (int32_t i = 0; i < count; ++i)
        handleParameterChange(i, getModulationValue(i));
    updateVoice();
}

void Voice::renderGroup(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                        int32_t frames) noexcept {
    for (int32_t i = 0; i < count; ++i) {
        // The same two pointers serve as input and output, so rendering is in place; the local
        // array leaves the caller's channel table untouched if render moves them.
        float* io[2] = {channels[i][0], channels[i][1]};
        voices[i]->render(io, io, 0, frames);
    }
}

void Voice::startContextual() noexcept {
    if (container == nullptr)
        computeModulations();
}

void Voice::changeParameterValue(int32_t index, float value) noexcept {
    // The qualified call only stores; the override of this class would lead back here without end.
    Halvern::ModulationTarget::setModulationValue(index, value);
    handleParameterChange(index, value);
    publishModulatedValue(index, value);
}

void Voice::setModulationValue(int32_t index, float value) noexcept {
    setParameterValue(index, value);
}

void Voice::setBypassed(bool bypass) noexcept {
    if (bypass && feedbackVoice != nullptr && !feedbackVoice->getModule().isBypassed()) {
        feedbackVoice->setBypassed(true);
        feedbackVoice->setBypassed(false);
    }
}

// Follows the chain of feedback voices until a serial matches, or answers null at its end.
Voice* Voice::findVoiceOfModule(int64_t serial) noexcept {
    if (serial == module->getSerial())
        return this;
    return feedbackVoice != nullptr ? feedbackVoice->findVoiceOfModule(serial) : nullptr;
}

float Voice::getBaseValue(int32_t index) noexcept {
    return module->getParameter(index);
}

// The parameter access of the link walk: both members are final here, so the walk reads the
// module's value and hands the result over (setParameterValue, inlined in this file) without a
// virtual call per driven parameter.
struct Voice::VoiceAccess {
    static float base(Halvern::ModulationTarget& target, int32_t index) noexcept {
        return static_cast<Voice&>(target).module->getParameter(index);
    }
    static void set(Halvern::ModulationTarget& target, int32_t index, float value) noexcept {
        static_cast<Voice&>(target).setParameterValue(index, value);
    }
};

void Voice::combineVoiceLinks() noexcept {
    combineLinksWith<VoiceAccess>();
}

bool Voice::isBaseValueBipolar(int32_t index) noexcept {
    return module->isParameterBipolar(index);
}

const Halvern::TuningScale& Voice::getTuningScale() const noexcept {
    if (InstrumentServices* instrument = module->getInstrument())
        if (const Halvern::TuningScale* scale = instrument->getTuningScale())
            return *scale;
    return Halvern::TuningScale::getDefault();
}

// With voices A and then B started and both active, only B's values reach the module; A's changes
// stay in A's own copy.
void Voice::publishModulatedValue(int32_t index, float value) noexcept {
    Halvern::ScopedVoiceReader reader(*module);
    Halvern::IVoiceManager* manager = reader.manager();
    if (manager == nullptr)
        return;
    if (manager->getNumActiveVoices() == 0 || DvkPlugin::isMostRecentlyStarted(*manager, *this))
        module->setModulatedValue(index, value);
}

} // namespace Dvk
