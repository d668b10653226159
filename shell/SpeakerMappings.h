#pragma once
// Translation between VST 2.4 speaker arrangements and JUCE channel layouts.
//
// Types 0 to 28 map to the layouts of the VST 2.4 arrangement table (mono, stereo and its
// variants, the cinema and music layouts, 10.2); the empty type (-1) gives an empty layout and
// any other type (the user-defined -2 among them) a discrete layout of the arrangement's channel
// count. The reverse mapping gives kSpeakerArrEmpty (-1) for an empty layout and
// kSpeakerArrUserDefined (-2) for a layout that matches no type.
//
// Threading: pure functions. `SpeakerArrangementBlock` allocates (main thread use).

#include <juce_audio_basics/juce_audio_basics.h>

#include "framework/core/vst/Vst24.h"

namespace zorv::juce_host {

juce::AudioChannelSet channelSetForArrangementType(VstInt32 type, int numChannels);
juce::AudioChannelSet channelSetForArrangement(const VstSpeakerArrangement& arrangement);
VstInt32 arrangementTypeForChannelSet(const juce::AudioChannelSet& set);
VstInt32 speakerTypeForChannel(juce::AudioChannelSet::ChannelType channel);

// A VstSpeakerArrangement for a layout, with room for max(8, n) speaker records.
class SpeakerArrangementBlock {
public:
    explicit SpeakerArrangementBlock(const juce::AudioChannelSet& set);
    VstSpeakerArrangement* get() noexcept { return reinterpret_cast<VstSpeakerArrangement*>(storage.getData()); }

private:
    juce::HeapBlock<char> storage;
};

} // namespace zorv::juce_host
