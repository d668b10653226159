#pragma once
// Dvk::Midi::MidiLayerGroupFilter ("@MidiLayerGroupFilter", "Group Filtering"): a MIDI player
// that lets a note-on through only while a layer-group source (MidiLayerGroupSource.h, named by
// its module uid, "layerGroupSource") reports the filter's value ("filterValue"); every other
// event, note-offs included, passes. Placed in a layer's player rack, with the source in the
// instrument's rack, it makes the layer play only the notes of its group.
//
// Without a source the filter passes everything. The source is resolved after a state was read
// (syncModulatedValues(true)); a uid that names no module is forgotten, one that names a module
// which is no group source is kept but passes everything. A renamed source keeps the link, a
// removed one ends it. Only a resolved filter saves its two keys.
//
// Threading: the event test runs on the audio thread and reads the published source pointer
// (an atomic) and the filter value. The main thread publishes the pointer (resolving, removal
// notice, before the source module is deleted) and writes the uid and the filter value, which
// change only while a state is read (the instrument holds processing meanwhile).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/midiplayers/MidiLayerGroupSource.h"

namespace Dvk::Midi {

class MidiLayerGroupFilter : public DvkMidiPlayer {
public:
    class Voice;

    enum Parameter : int32_t { kUnused = 5, kNumParameters };
    static constexpr std::string_view kTypeId = "@MidiLayerGroupFilter";

    MidiLayerGroupFilter(InstrumentServices* instrument, const std::string& uid);
    ~MidiLayerGroupFilter() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<MidiLayerGroupFilter>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The kind's start, then the rename and removal subscriptions.
    void start() override;
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void syncModulatedValues(bool keepVoices) override;

    // Audio thread: whether the event goes on.
    bool acceptsEvent(const VstMidiEvent& event) const noexcept;

    const std::string& getSourceUid() const noexcept { return sourceUid; }
    const std::string& getFilterValue() const noexcept { return filterValue; }
    MidiLayerGroupSource* getSource() const noexcept { return source.load(std::memory_order_acquire); }

private:
    void resolveSource();

    std::string sourceUid;
    std::atomic<MidiLayerGroupSource*> source{nullptr};
    std::string filterValue;
};

class MidiLayerGroupFilter::Voice : public DvkMidiPlayer::Voice {
public:
    explicit Voice(MidiLayerGroupFilter* owner) : DvkMidiPlayer::Voice(owner), filter(owner) {}
    int32_t getNumChannels() const noexcept override { return 2; }
    bool processMidiEvent(const VstMidiEvent& event) noexcept override { return filter->acceptsEvent(event); }

private:
    MidiLayerGroupFilter* filter;
};

} // namespace Dvk::Midi
