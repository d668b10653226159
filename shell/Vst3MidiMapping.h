#pragma once
// The VST3 MIDI-mapping answer of the plug-in's edit controller.
//
// A VST3 host has no MIDI controller events: it asks the edit controller (IMidiMapping) which
// parameter stands for each controller number of each channel, and sends controller moves as
// changes of that parameter. JUCE's VST3 wrapper emulates those parameters (one per channel and
// controller number, 16 x 130 of them) and answers the query itself, but reads its table with
// the host's channel and controller number unchecked: controller number 130, one past the last
// valid one (Steinberg::Vst::kCountCtrlNumber), is answered true with a value read past the
// table's row, and a channel outside 0..15 past the table's end.
//
// An AudioProcessor that derives from Vst3MidiMappingExtension offers the wrapper its own
// IMidiMapping, which the wrapper hands the host in place of its own: it gives the same
// parameter ids for bus 0, channels 0..15 and controller numbers 0..129 and answers false for
// everything else, reading no table.
//
// Threading: the query may come from any host thread; the answer reads nothing mutable.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace zorv::juce_host {

class Vst3MidiMappingExtension : public juce::VST3ClientExtensions {
public:
    // Id of the wrapper's first emulated controller parameter ('mdm\0'; channel c, controller
    // number n is this + c x 130 + n), for a processor with managed parameters (ours).
    static constexpr uint32_t kFirstControllerParameterId = 0x6d636d00;
    static constexpr int kNumChannels = 16;
    static constexpr int kNumControllerNumbers = 130;

    // The parameter id of a channel's controller number; false outside bus 0, channels 0..15 and
    // controller numbers 0..129.
    static bool controllerParameterId(int32_t busIndex, int32_t channel, int32_t controllerNumber,
                                      uint32_t& id) noexcept;

    // A new IMidiMapping (reference count 1) for its interface id; none for any other.
    int32_t queryIEditController(const Steinberg::TUID iid, void** obj) override;
};

} // namespace zorv::juce_host
