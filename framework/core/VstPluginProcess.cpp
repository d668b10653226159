// Halvern::VstPlugin: block processing, host MIDI input, MIDI output generators, tempo and
// transport, oversampling, gains and meters.
//
// Everything here that runs on the audio thread is noexcept, allocates nothing and takes no
// lock other than `processingMutex` (the tempo event travels through the lock-free ring towards
// the main thread, carrying the tempo in its argument).

#include "framework/core/VstPlugin.h"
#include "framework/core/Realtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/core/BlockReaderHold.h"
#include "framework/core/LogLines.h"
#include "framework/core/ProcessingLock.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define ZORV_HAS_MXCSR 1
#endif

namespace Halvern {

namespace {

// Flush-to-zero and denormals-are-zero on, underflow and denormal exceptions masked, for the
// lifetime of the guard; afterwards those four bits go back to what they were.
class FloatingPointModeGuard {
public:
#if defined(ZORV_HAS_MXCSR)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    static constexpr unsigned kUnderflowMask = 0x0800;
    static constexpr unsigned kDenormalMask = 0x0100;
    static constexpr unsigned kBits = kFlushToZero | kDenormalsAreZero | kUnderflowMask | kDenormalMask;

    FloatingPointModeGuard() noexcept : saved(_mm_getcsr()) { _mm_setcsr(saved | kBits); }
    ~FloatingPointModeGuard() { _mm_setcsr((_mm_getcsr() & ~kBits) | (saved & kBits)); }

private:
    unsigned saved;
#elif defined(__aarch64__)
    static constexpr uint64_t kFlushToZero = uint64_t(1) << 24;

    FloatingPointModeGuard() noexcept {
        asm volatile("mrs %0, fpcr" : "=r"(saved));
        const uint64_t mode = saved | kFlushToZero;
        asm volatile("msr fpcr, %0" : : "r"(mode));
    }
    ~FloatingPointModeGuard() {
        uint64_t mode = 0;
        asm volatile("mrs %0, fpcr" : "=r"(mode));
        mode = (mode & ~kFlushToZero) | (saved & kFlushToZero);
        asm volatile("msr fpcr, %0" : : "r"(mode));
    }

private:
    uint64_t saved = 0;
#endif
};

void scale(float* samples, int64_t count, float gain) noexcept {
    for (int64_t i = 0; i < count; ++i)
        samples[i] *= gain;
}

bool fits(const std::unique_ptr<IBlockSizeBuffers>& buffers, int64_t frames) noexcept {
    return buffers && buffers->getBlockSize() >= frames;
}

} // namespace

void VstPlugin::writeSilence(float** outputs, VstInt32 frames) noexcept {
    if (outputs == nullptr || frames <= 0)
        return;
    for (int32_t c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

void VstPlugin::clearHostEvents() noexcept {
    if (midiSources.getNumSources() > 0)
        midiSources.getSource(0).setEvents(static_cast<VstEvent**>(nullptr), 0);
}

VstInt32 VstPlugin::processEvents(VstEvents* list) noexcept {
    if (list == nullptr)
        return 0;
    const int32_t count = std::max<int32_t>(list->numEvents, 0);
    if (count > 0)
        midiReceived.store(true, std::memory_order_relaxed);
    if (midiSources.getNumSources() > 0)
        midiSources.getSource(0).setEvents(vstEventSlots(list), count);
    return 0;
}

void VstPlugin::processReplacing(float** inputs, float** outputs, VstInt32 frames) noexcept {
    // 1. Work posted towards the audio thread runs first, without the mutex.
    toAudioThreadQueue.drain();
    frames = std::max<VstInt32>(frames, 0);

    // 2. Closing, or a rate the engine does not run at: silence, and the host's list is dropped.
    if (closing.load(std::memory_order_relaxed) || !(sampleRate >= kMinSampleRate)) {
        writeSilence(outputs, frames);
        clearHostEvents();
        return;
    }

    // 3.
    ProcessingLock lock(processingMutex);
    FloatingPointModeGuard floatingPointMode;
    // The block enters each reader hand-over it reads through once and leaves them all at its
    // end, before the mutex is released (see BlockReaderHold).
    BlockReaderHold readerHold;

    const int32_t factor = oversamplingFactor;
    const int32_t exponent = oversamplingExponent;
    const int64_t rendered = static_cast<int64_t>(frames) * factor;
    const float gainIn = inputGain.load(std::memory_order_relaxed);
    const bool hasInputs = inputs != nullptr && numInputs > 0;
    const bool inPlace = hasInputs && outputs != nullptr &&
                         (inputs == outputs ||
                          (numOutputs > 0 && inputs[0] != nullptr && inputs[0] == outputs[0]));
    const bool useInputBuffers = hasInputs && (factor > 1 || inPlace || gainIn != 1.0f);
    const bool useOutputBuffers = factor > 1 && numOutputs > 0;

    // A block longer than the scratch buffers (a host that never set the block size, or one that
    // sends more frames than it announced) is not rendered: silence instead of an overrun.
    if ((useInputBuffers && !fits(inputBuffers, rendered)) ||
        (useOutputBuffers && !fits(outputBuffers, rendered)) ||
        (factor > 1 && numOutputs > 0 && !decimators)) {
        writeSilence(outputs, frames);
        clearHostEvents();
        return;
    }

    // 4.
    meterInputs(inputs, frames);

    // 5. Inputs: upsampled, or copied (in place, or for the input gain), or handed over as they are.
    float** engineInputs = inputs;
    if (useInputBuffers) {
        float** buffers = inputBuffers->getChannelPointers();
        for (int32_t c = 0; c < numInputs; ++c) {
            const float* source = inputs[c];
            float* target = buffers[c];
            if (source == nullptr)
                std::memset(target, 0, sizeof(float) * static_cast<size_t>(rendered));
            else if (factor > 1)
                upsamplers[c].process(source, target, frames);
            else
                std::memcpy(target, source, sizeof(float) * static_cast<size_t>(frames));
            if (gainIn != 1.0f)
                scale(target, rendered, gainIn);
        }
        engineInputs = buffers;
    }

    // 6. Tempo, song position and transport, from the host.
    const bool positionValid = readHostTimeInfo();

    // This block's modules see a tempo change made since the previous block (the host's, above,
    // or one set from another thread); one made during the block is seen by the next.
    tempoChangedInBlock.store(tempoChangedFlag.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
    hostPositionValid.store(positionValid, std::memory_order_relaxed);
    // A host that bounces faster than real time says so through its process level; the
    // streaming voices then wait for their disk reads (see SamplerVoiceStreamingMode).
    offlineRender.store(getCurrentProcessLevel() == kVstProcessLevelOffline, std::memory_order_relaxed);
    hostBlock.fetch_add(1, std::memory_order_relaxed);

    // 7. Events made during the previous block: to the engine, and those for the host to it.
    if (internalMidiOut) {
        VstEvents* list = internalMidiOut->switchLists();
        if (midiSources.getNumSources() >= 2)
            midiSources.getSource(1).setEvents(vstEventSlots(list), list->numEvents);
    }
    if (hostMidiOut) {
        VstEvents* list = hostMidiOut->switchLists();
        sendVstEventsToHost(list);
        if (midiSources.getNumSources() >= 3)
            midiSources.getSource(2).setEvents(vstEventSlots(list), list->numEvents);
    }

    // 8. The engine adds into cleared outputs: the host's, or the oversampled scratch buffers.
    float** engineOutputs = useOutputBuffers ? outputBuffers->getChannelPointers() : outputs;
    if (engineOutputs != nullptr)
        for (int32_t c = 0; c < numOutputs; ++c)
            if (engineOutputs[c] != nullptr)
                std::memset(engineOutputs[c], 0, sizeof(float) * static_cast<size_t>(rendered));

    // 9.
    if (engine != nullptr)
        engine->process(&midiSources, engineInputs, engineOutputs, static_cast<int32_t>(rendered));

    // 10. Back to the host rate: stage k halves frames x 2^(k+1) samples, in place, the last
    // stage into the host's buffer.
    if (useOutputBuffers) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* buffer = engineOutputs[c];
            HalfBandDecimator* stages = decimators.get() + static_cast<size_t>(c) * kMaxOversamplingExponent;
            for (int32_t k = exponent - 1, stage = 0; k >= 0; --k, ++stage) {
                float* target = (k == 0 && outputs != nullptr && outputs[c] != nullptr) ? outputs[c] : buffer;
                stages[stage].process(buffer, target, frames << k);
            }
        }
    }

    // 11. The host's list is consumed.
    clearHostEvents();

    // 12.
    const float gainOut = outputGain.load(std::memory_order_relaxed) * (factor > 1 ? 0.8f : 1.0f);
    if (gainOut != 1.0f && outputs != nullptr)
        for (int32_t c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                scale(outputs[c], frames, gainOut);

    // Whatever the engine made, the host gets finite samples within the ceiling (OutputGuard.h).
    guardOutputs(outputs, frames);

    // 13.
    meterOutputs(outputs, frames);
    // 14. The floating-point mode and the mutex are restored by their guards.
}

// Tempo, song position and transport, from a host that said it sends time info (its answer to
// "sendVstTimeInfo" at construction). True when the transport plays at a valid song position.
// The block asks for the musical position beside the tempo and keeps it for the block
// (getHostSongPosition) because the library effects' wrapper starts each host block at it
// (Q6EffectModule.h): with a song position that never moves, the effects that lock their sweep
// to it (the synced flanger, phaser, tremolo and reverb LFOs) stop sweeping or sit on beat 0,
// and with one counted from the plug-in's start they lie off the host's beats.
bool VstPlugin::readHostTimeInfo() noexcept {
    bool positionValid = false;
    if (!hostSendsTimeInfo)
        return positionValid;
    if (const VstTimeInfo* info = getTimeInfo(kVstTempoValid | kVstPpqPosValid)) {
        // The first valid host tempo is announced even when it equals the starting one, so the
        // hub's listeners hear the host's tempo once; later ones when they change. A tempo that
        // is not a positive number is not taken (announceTempo): its inverse would be useless.
        if ((info->flags & kVstTempoValid) != 0) {
            const auto bpm = static_cast<float>(info->tempo);
            if (hostTempoTaken) {
                setTempo(bpm);
            } else if (bpm > 0.0f && std::isfinite(bpm)) {
                hostTempoTaken = true;
                announceTempo(bpm);
            }
        }
        positionValid = (info->flags & kVstTransportPlaying) != 0 && (info->flags & kVstPpqPosValid) != 0 &&
                        std::isfinite(info->ppqPos);
        if (positionValid)
            hostQuarterNotes.store(info->ppqPos, std::memory_order_relaxed);
        if ((info->flags & kVstTransportChanged) != 0 && engine != nullptr) {
            if ((info->flags & kVstTransportPlaying) != 0)
                engine->onTransportStart();
            else
                engine->onTransportStop();
        }
    }
    return positionValid;
}

void VstPlugin::guardOutputs(float** outputs, VstInt32 frames) noexcept {
    OutputGuard::Count repaired;
    if (outputs != nullptr)
        for (int32_t c = 0; c < numOutputs; ++c)
            repaired += OutputGuard::repair(outputs[c], frames);
    if (repaired.nonFinite != 0) {
        // The decimators' memory would carry the values on for their 17 samples of delay, and
        // the engine drops the voices that made them (InternalPlugin::onNonFiniteOutput).
        if (oversamplingFactor > 1 && decimators)
            for (int32_t i = 0; i < numOutputs * kMaxOversamplingExponent; ++i)
                decimators[i].reset();
        if (engine != nullptr)
            engine->onNonFiniteOutput();
    }
    if (outputGuard.beginRun(repaired))
        toMainThreadQueue.postLater(&VstPlugin::reportGuardedOutput, this);
}

void VstPlugin::reportGuardedOutput(void* plugin, void* /*unused*/) {
    auto* self = static_cast<VstPlugin*>(plugin);
    const std::string name = self->pluginDescription != nullptr ? self->pluginDescription->getName() : std::string();
    const std::string line = self->outputGuard.takeReport(name.empty() ? "plug-in" : name);
    if (!line.empty())
        logLine(line);
}

void VstPlugin::setTempo(float bpm) noexcept {
    if (bpm == tempo.load(std::memory_order_relaxed))
        return;
    announceTempo(bpm);
}

void VstPlugin::announceTempo(float bpm) noexcept {
    // A tempo that is not a positive number would make its inverse meaningless.
    if (!(bpm > 0.0f) || !std::isfinite(bpm))
        return;
    tempo.store(bpm, std::memory_order_relaxed);
    inverseTempo.store(1.0f / bpm, std::memory_order_relaxed);
    tempoChangedFlag.store(true, std::memory_order_relaxed);
    // The tempo rides in the message's second argument, so posting allocates nothing; on the main
    // thread the ring runs the message at once.
    uint32_t bits = 0;
    std::memcpy(&bits, &bpm, sizeof(bits));
    toMainThreadQueue.post(&VstPlugin::raiseTempoEvent, this,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(bits)));
}

void VstPlugin::raiseTempoEvent(void* plugin, void* tempoBits) {
    auto* self = static_cast<VstPlugin*>(plugin);
    const auto bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tempoBits));
    float bpm = 0.0f;
    std::memcpy(&bpm, &bits, sizeof(bpm));
    if (self->events != nullptr)
        self->events->tempoChanged.raise(bpm);
}

void VstPlugin::setOversampling(int32_t exponent) {
    const int32_t n = std::clamp<int32_t>(exponent, 0, kMaxOversamplingExponent);
    // Everything under the mutex, the upsampler records included, so no block sees half a change.
    ProcessingLock lock(processingMutex);
    if (n == oversamplingExponent)
        return;
    if (upsamplers)
        for (int32_t c = 0; c < numInputs; ++c)
            upsamplers[c].setExponent(n);
    if (engine != nullptr)
        engine->allNotesOff(0);
    oversamplingExponent = n;
    oversamplingFactor = 1 << n;
    oversamplingFactorF = static_cast<float>(oversamplingFactor);
    inverseOversamplingFactor = 1.0f / oversamplingFactorF;
    if (n > 0 && decimators)
        for (int32_t i = 0; i < numOutputs * kMaxOversamplingExponent; ++i)
            decimators[i].reset();
    if (engine != nullptr) {
        engine->setSampleRate(sampleRate * oversamplingFactorF);
        engine->setBlockSize(blockSize * oversamplingFactor);
    }
}

} // namespace Halvern
