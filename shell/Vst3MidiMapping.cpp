/*
 * Answers a host's query for the parameter behind a MIDI controller by arithmetic alone.
 * queryIEditController creates a small reference-counted object, whose getMidiControllerAssignment
 * passes the request to the static controllerParameterId for the range check and the id. The
 * object holds nothing but its count, so it does not depend on the extension that created it.
 */
#include "shell/Vst3MidiMapping.h"

// Must precede the include: it limits the JUCE header to declarations, so the SDK's implementation
// is not compiled into this file again.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <atomic>

namespace zorv::juce_host {

namespace {

// The id formula uses this count as its stride; another value would shift the ids of every channel
// after the first.
static_assert(Vst3MidiMappingExtension::kNumControllerNumbers == Steinberg::Vst::kCountCtrlNumber);

// One answer object per query, deleted with its last reference. It is only an IMidiMapping:
// asked for any other interface it answers none.
class MidiMapping final : public Steinberg::Vst::IMidiMapping {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (obj == nullptr)
            return Steinberg::kInvalidArgument;
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Vst::IMidiMapping::iid)) {
            addRef();
            *obj = static_cast<Steinberg::Vst::IMidiMapping*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override {
        // The count is kept in a local because the member no longer exists after the delete.
        const Steinberg::uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) override {
        // The host's id is written only on success.
        uint32_t found = 0;
        if (!Vst3MidiMappingExtension::controllerParameterId(busIndex, channel, midiControllerNumber, found))
            return Steinberg::kResultFalse;
        id = found;
        return Steinberg::kResultTrue;
    }

private:
    // Starts at 1 for the caller that receives the new object, which is why queryIEditController
    // does not call addRef.
    std::atomic<Steinberg::uint32> references{1};
};

} // namespace

bool Vst3MidiMappingExtension::controllerParameterId(int32_t busIndex, int32_t channel, int32_t controllerNumber,
                                                     uint32_t& id) noexcept {
    if (busIndex != 0 || channel < 0 || channel >= kNumChannels || controllerNumber < 0 ||
        controllerNumber >= kNumControllerNumbers)
        return false;
    // Channel 2, controller 7 gives an offset of 2 x 130 + 7 = 267. The checks above cap the
    // offset at 15 x 130 + 129 = 2079, so neither the product nor the cast can overflow.
    id = kFirstControllerParameterId + static_cast<uint32_t>(channel * kNumControllerNumbers + controllerNumber);
    return true;
}

int32_t Vst3MidiMappingExtension::queryIEditController(const Steinberg::TUID iid, void** obj) {
    if (obj == nullptr)
        return Steinberg::kInvalidArgument;
    // FUnknown is refused here, although the created object itself answers it.
    if (!Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Vst::IMidiMapping::iid)) {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    *obj = static_cast<Steinberg::Vst::IMidiMapping*>(new MidiMapping());
    return Steinberg::kResultOk;
}

} // namespace zorv::juce_host
