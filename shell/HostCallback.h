#pragma once
// The host side of the VST 2.4 callback that the in-process host gives to every effect it
// creates, and the time information it hands out.
//
// `hostCallback` finds its adapter through the effect's `resvd2` field (set by the creator once
// the adapter exists). Without an effect or with `resvd2` still 0 it answers from a fixed table
// (sample rate 44100, block size 512, version 2400, ...); otherwise it asks the adapter
// (`DVKVSTPluginInstance::handleHostRequest`).
//
// Threading: the callback is called on whatever thread the effect calls from (the audio thread
// for time information, MIDI out and automation; the message thread for idle and editor
// requests). The nesting count and `currentShellId` are atomics. `fillTimeInfo` runs on the
// audio thread (noexcept, no allocation).

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

#include "framework/core/vst/Vst24.h"

namespace zorv::juce_host {

// Raised while the message thread is inside a request to an effect or inside an entry-function
// call; idle handling does nothing while it is not 0.
extern std::atomic<int32_t> effectCallNesting;
// Set by a loader that creates an effect from a shell; answers audioMasterCurrentId.
extern std::atomic<int32_t> currentShellId;

// Raises the nesting count for its lifetime when constructed on the message thread.
class ScopedEffectCallNesting {
public:
    ScopedEffectCallNesting();
    ~ScopedEffectCallNesting();
    ScopedEffectCallNesting(const ScopedEffectCallNesting&) = delete;
    ScopedEffectCallNesting& operator=(const ScopedEffectCallNesting&) = delete;

private:
    bool raised;
};

VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt);

// "Juce VST Host", or the running JUCE application's name when the process is one.
juce::String hostName();
// 1 for the nine capability texts the host supports (compared exactly), else 0.
VstIntPtr hostCanDo(const char* text);
// The answer of requests 32/33: the host name copied into `ptr` (64 bytes: at most 63 bytes of
// UTF-8 cut at a character boundary, and a NUL); 1.
VstIntPtr copyHostName(void* ptr);

// The SMPTE frame rate value of a host frame rate (0 for rates without one).
VstInt32 smpteFrameRateFor(const juce::AudioPlayHead::FrameRate& rate) noexcept;

// Updates `info` from one block's play-head position (none: only the nanoseconds change) and
// sets the nanoseconds from `microseconds` (the low 32 bits of the system's microsecond counter).
// The transport bits of the previous block are read from `info` itself.
void fillTimeInfo(VstTimeInfo& info, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                  uint32_t microseconds) noexcept;

// Moves `info` on by `frames` samples at `sampleRate`, for the next piece of a block that is
// processed in pieces: the sample position, and the musical position when it and the tempo are
// valid; a transport change was the first piece's.
void advanceTimeInfo(VstTimeInfo& info, int frames, double sampleRate) noexcept;

// The low 32 bits of the system's microsecond counter.
uint32_t microsecondCounter() noexcept;

} // namespace zorv::juce_host
