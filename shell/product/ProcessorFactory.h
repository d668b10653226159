#pragma once
// The processor factory: how the VST3 plug-in obtains its audio processor.
//
// `createPluginFilter` (JUCE's plug-in client calls it, on the host's main thread, for every
// component the host creates and for every compatibility query) builds the engine in process
// from its entry function through the in-process VST 2.4 host, with block size 512, sample rate
// 44100, the product code "RWD37" and no meta-parameters. Creation itself runs on JUCE's message
// thread (the engine's main thread; the in-process host moves it there), and no alert raised
// during it is modal: alerts are logged and kept, and shown when an editor opens.
//
// It never answers null: when no engine could be created it answers a SilentInstrument that
// says why (and keeps that reason as a deferred alert too). A missing or damaged data pack does
// not stop the engine from being created: the engine stays inert (silent) and its alerts say why.
//
// Threading: call on the host's main thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "framework/core/vst/Vst24.h"
#include "shell/DVKVSTPluginInstance.h"

namespace zorv::juce_host {

inline constexpr int kFactoryBlockSize = 512;
inline constexpr float kFactorySampleRate = 44100.0f;
inline constexpr const char* kProductCode = "RWD37";

// The in-process host around the product's engine; none when no effect could be created.
std::unique_ptr<DVKVSTPluginInstance> createEngineProcessor(int blockSize, float sampleRate);

// The factory's work for any entry function: the in-process host around its effect, or a
// SilentInstrument that says why there is none.
std::unique_ptr<juce::AudioProcessor> createProductProcessor(VstPluginMainProc entry, int blockSize,
                                                             float sampleRate);

} // namespace zorv::juce_host

// JUCE's plug-in client hook (declared by JUCE's plug-in client as well).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
