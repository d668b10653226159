/*
 * Convolves one voice's stereo input through two slots, each holding a left and a right engine
 * built from one impulse, and sums the results into the wet output. A new impulse is built into a
 * fresh pair beside the running one, then swapped in; the old pair is deleted once its readers
 * have left. Processing, resets and gain changes therefore touch a pair only inside a reader scope
 * of its slot. The gains sit in the pair as atomics, each the impulse's normalisation times the
 * "Gain" factor.
 */
#include "engine/modules/effects/convolution/ConvolverVoice.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/modules/effects/convolution/BackgroundTwoStageConvolver.h"
#include "engine/modules/effects/convolution/ConvolverEffect.h"

namespace Dvk::Conv {

namespace {

// is_base_of also holds for the class itself, so both the plain two-stage engines and anything
// derived from them match.
template <class E>
constexpr bool kTwoStage = std::is_base_of_v<TwoStageConvolver<DirectConvolver>, E> ||
                           std::is_base_of_v<TwoStageConvolver<FftConvolver>, E>;

template <class E>
bool initEngine(E& engine, size_t shortSize, size_t longSize, const float* data, size_t length) {
    // The branch not taken is never instantiated, so an engine needs only the init form that fits
    // it; a single-stage one ignores longSize.
    if constexpr (kTwoStage<E>)
        return engine.init(shortSize, longSize, data, length);
    else
        return engine.init(shortSize, data, length);
}

} // namespace

template <class E>
EnginePair<E>::EnginePair(const ImpulseSettings* impulse, size_t shortSize, size_t longSize) {
    if (impulse == nullptr)
        return;
    normalisationLeft = impulse->getLeftGain();
    normalisationRight = impulse->getRightGain();
    const size_t length = impulse->getEngineLength();
    // A side with zero gain gets no engine at all, which saves its convolution; later code must
    // test the active flag before using that side.
    leftActive = length > 0 && normalisationLeft != 0.0f;
    rightActive = length > 0 && normalisationRight != 0.0f;
    bool loaded = false;
    if (leftActive)
        loaded = initEngine(left, shortSize, longSize, impulse->getEngineLeft(), length) || loaded;
    // The init call stands before "|| loaded" on purpose: the other way round, a loaded left side
    // would short-circuit and leave the right engine without its impulse.
    if (rightActive)
        loaded = initEngine(right, shortSize, longSize, impulse->getEngineRight(), length) || loaded;
    empty = !loaded;
}

// The order matters: changeImpulse builds engines from the sizes and gains from the factor, so
// both must be set first. The effect learns of the voice once its slots are filled.
template <class E>
ConvolverVoice<E>::ConvolverVoice(ConvolverEffect* owner) : EffectVoiceWithLatency(owner), effect(*owner) {
    factor.store(gainFactor(), std::memory_order_relaxed);
    applySizes();
    changeImpulse(1, effect.getImpulse(1));
    changeImpulse(2, effect.getImpulse(2));
    effect.registerVoice(this);
}

// Unregistering comes first, so the effect no longer lists the voice while its slots are emptied.
template <class E>
ConvolverVoice<E>::~ConvolverVoice() {
    effect.unregisterVoice(this);
    for (Slot& slot : slots)
        exchange(slot, nullptr);
}

// Engines already built keep their old sizes until changeImpulse replaces them. With
// "shortFFtSize" 300 the scratch is asked for 300 samples, while the latency block is 256.
template <class E>
void ConvolverVoice<E>::applySizes() noexcept {
    const ConvolverSettings& settings = effect.getConvolverSettings();
    int64_t shortRequest = settings.shortFFtSize;
    int64_t longRequest = settings.longFFtSize;
    // The engines round the sizes up to powers of two themselves; the latency ring takes the
    // largest power of two not above the short size.
    ConvolverSettings::holdBlockSizes(shortRequest, longRequest);
    shortSize = static_cast<size_t>(shortRequest);
    longSize = static_cast<size_t>(longRequest);
    try {
        scratch.setBlockSize(static_cast<int32_t>(shortSize));
    } catch (...) {
        // No memory: rings of one sample and no scratch, so the wet part is silent.
        setLatencyBlockSize(0);
        return;
    }
    setLatencyBlockSize(static_cast<int32_t>(shortSize));
    setLatencyOption(settings.alsoDelayDrySignal);
}

template <class E>
void ConvolverVoice<E>::onSettingsChanged() noexcept {
    applySizes();
}

// Values 0, 0.5 and 1 give factors 0.5, 1 and 2. While the modulation values do not reach "Gain"
// yet, it counts as 0, so the factor is 0.5.
template <class E>
float ConvolverVoice<E>::gainFactor() const noexcept {
    const float g = getNumModulationValues() > ConvolverEffect::kGain ? getModulationValue(ConvolverEffect::kGain) : 0.0f;
    return std::exp2(2.0f * g - 1.0f);
}

// Swap, wait, delete, in this order: readers arriving after the swap find the new pair, and the
// wait lets those holding the old one finish. Since it blocks, it must not be called inside a
// reader scope of the same slot.
template <class E>
void ConvolverVoice<E>::exchange(Slot& slot, EnginePair<E>* next) noexcept {
    EnginePair<E>* previous = slot.pair.exchange(next);
    slot.readers.waitForReaders();
    delete previous; // background engines withdraw their pending passes here
}

// The slow engine setup runs before the exchange, so the old impulse sounds on meanwhile. A null
// impulse still makes a pair, one without active sides.
template <class E>
void ConvolverVoice<E>::changeImpulse(int32_t slot, const ImpulseSettings* impulse) noexcept {
    if (slot != 1 && slot != 2)
        return;
    EnginePair<E>* next = nullptr;
    try {
        next = new EnginePair<E>(impulse, shortSize, longSize);
    } catch (...) {
        next = nullptr; // no memory or no worker thread: the slot is empty
    }
    const auto setGains = [this](EnginePair<E>& pair) noexcept {
        const float f = factor.load(std::memory_order_relaxed);
        pair.gainLeft.store(pair.normalisationLeft * f, std::memory_order_relaxed);
        pair.gainRight.store(pair.normalisationRight * f, std::memory_order_relaxed);
    };
    if (next != nullptr)
        setGains(*next);
    exchange(slots[slot - 1], next);
    // A "Gain" change that came between the first setting and the exchange updated the
    // previous pair: take it over (both writers store the same product).
    if (next != nullptr)
        setGains(*next);
}

// Recomputes each gain from the stored normalisation, not from the previous gain, so repeated
// changes do not accumulate: normalisation 0.8 with factor 2 gives 1.6.
template <class E>
void ConvolverVoice<E>::handleParameterChange(int32_t index, float value) noexcept {
    EffectVoiceWithLatency::handleParameterChange(index, value);
    if (index != ConvolverEffect::kGain)
        return;
    const float f = std::exp2(2.0f * value - 1.0f);
    factor.store(f, std::memory_order_relaxed);
    for (Slot& slot : slots) {
        Halvern::ReaderHandOver::Scope reader(slot.readers);
        if (EnginePair<E>* pair = slot.pair.load()) {
            pair->gainLeft.store(pair->normalisationLeft * f, std::memory_order_relaxed);
            pair->gainRight.store(pair->normalisationRight * f, std::memory_order_relaxed);
        }
    }
}

template <class E>
void ConvolverVoice<E>::updateVoice() noexcept {
    EffectVoiceWithLatency::updateVoice();
    for (Slot& slot : slots) {
        Halvern::ReaderHandOver::Scope reader(slot.readers);
        if (EnginePair<E>* pair = slot.pair.load()) {
            // Inactive sides are skipped because their engines were never initialised.
            if (pair->leftActive)
                pair->left.reset(true);
            if (pair->rightActive)
                pair->right.reset(true);
        }
    }
}

// Adds to the outputs, so the caller clears them first and both slots can mix. Both sides share
// one work buffer, so the left result must be added before the right engine runs. The gain follows
// the engine, so a change also reaches the tail.
template <class E>
void ConvolverVoice<E>::runPair(EnginePair<E>& pair, const float* x, const float* y, float* outL, float* outR,
                                int32_t n) noexcept {
    float* work = scratch.getChannel(0);
    const auto count = static_cast<size_t>(n);
    if (pair.leftActive) {
        pair.left.process(x, work, count);
        const float gain = pair.gainLeft.load(std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i)
            outL[i] += gain * work[i];
    }
    if (pair.rightActive) {
        pair.right.process(y, work, count);
        const float gain = pair.gainRight.load(std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i)
            outR[i] += gain * work[i];
    }
}

template <class E>
bool ConvolverVoice<E>::processBlock(float** inputs, float** outputs, int32_t length) noexcept {
    float* outL = outputs[0];
    float* outR = outputs[1];
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    std::fill(outL, outL + length, 0.0f);
    std::fill(outR, outR + length, 0.0f);
    float* work = scratch.getChannel(0);
    float* mono = scratch.getChannel(1);
    // Without scratch, or with a block longer than it, the wet part stays at the zeros written
    // above.
    if (work == nullptr || mono == nullptr || length > scratch.getBlockSize())
        return true;

    // Both scopes open before the pointers are loaded and last until the return, which keeps a and
    // b alive for the whole block.
    Halvern::ReaderHandOver::Scope readerA(slots[0].readers);
    Halvern::ReaderHandOver::Scope readerB(slots[1].readers);
    EnginePair<E>* a = slots[0].pair.load();
    EnginePair<E>* b = slots[1].pair.load();
    const bool aSounds = a != nullptr && !a->empty;
    const bool bSounds = b != nullptr && !b->empty;
    const ConvolverSettings& settings = effect.getConvolverSettings();

    if (settings.forceMonoProcessing.load(std::memory_order_relaxed)) {
        // Mono uses only the left engine of slot 1; slot 2 is not heard.
        if (!aSounds || !a->leftActive)
            return true;
        // The gain scales the engine's input here (a "Gain" change reaches new input only, the
        // tail already in the engine keeps its level).
        const float gain = a->gainLeft.load(std::memory_order_relaxed);
        for (int32_t i = 0; i < length; ++i)
            mono[i] = (inL[i] + inR[i]) * 0.5f * gain;
        a->left.process(mono, work, static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i) {
            outL[i] += work[i];
            outR[i] += work[i];
        }
        return true;
    }
    // Slot 1 feeds the left input to both its engines and slot 2 the right input, so each input
    // reaches both outputs. With preserveStereo, slot 1 runs left to left and right to right, and
    // slot 2 carries the crossed paths, right to left and left to right.
    const bool preserveStereo = settings.preserveStereo.load(std::memory_order_relaxed);
    if (aSounds)
        runPair(*a, inL, preserveStereo ? inR : inL, outL, outR, length);
    if (bSounds)
        runPair(*b, inR, preserveStereo ? inL : inR, outL, outR, length);
    return true;
}

// The member definitions live in this source file, so an engine type used elsewhere must be
// instantiated here or linking fails.
template class ConvolverVoice<DirectConvolver>;
template class ConvolverVoice<FftConvolver>;
template class ConvolverVoice<TwoStageConvolver<DirectConvolver>>;
template class ConvolverVoice<TwoStageConvolver<FftConvolver>>;
template class ConvolverVoice<BackgroundTwoStageConvolver<DirectConvolver>>;
template class ConvolverVoice<BackgroundTwoStageConvolver<FftConvolver>>;

} // namespace Dvk::Conv
