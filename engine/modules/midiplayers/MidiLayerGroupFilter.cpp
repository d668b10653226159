/*
 * Lets note-ons through only while another module's group value equals a stored text. The source
 * is kept twice: as a uid, which is saved and follows renames, and as an atomic pointer, which the
 * event test reads. Loading a state sets the uid and drops the pointer; the next
 * syncModulatedValues(true) looks the uid up again.
 */
#include "engine/modules/midiplayers/MidiLayerGroupFilter.h"

#include <iterator>

#include "engine/model/ModuleEvents.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Midi {

namespace {
constexpr ParameterSpec kMidiLayerGroupFilterSpecs[] = {
    ParameterSpec::percent("Unused", 0.0f),
};
} // namespace

// Ties the header's count to the table: adding a spec above without raising kNumParameters stops
// the build.
static_assert(DvkMidiPlayer::kNumPlayerParameters + std::size(kMidiLayerGroupFilterSpecs) ==
              MidiLayerGroupFilter::kNumParameters);
const ParameterTable MidiLayerGroupFilter::kParameterTable = ParameterTable::of(
    DvkMidiPlayer::kNumPlayerParameters, kMidiLayerGroupFilterSpecs, &DvkMidiPlayer::kParameterTable);

MidiLayerGroupFilter::MidiLayerGroupFilter(InstrumentServices* instrument, const std::string& uid)
    : DvkMidiPlayer(instrument, uid) {}

MidiLayerGroupFilter::~MidiLayerGroupFilter() = default;

void MidiLayerGroupFilter::start() {
    DvkMidiPlayer::start();
    ModuleEvents* events = getInstrument() != nullptr ? getInstrument()->getModuleEvents() : nullptr;
    if (events == nullptr)
        return;
    // A rename changes only the uid text; the resolved pointer is left as it is.
    addCallback(events->moduleUidChanged, [this](const std::string& oldUid, const std::string& newUid) {
        if (oldUid == sourceUid)
            sourceUid = newUid;
    });
    addCallback(events->moduleRemoved, [this](const std::string& uid) {
        if (uid == sourceUid) {
            // Dropping the pointer makes acceptsEvent pass everything, and clearing the uid keeps
            // the next sync from looking it up.
            source.store(nullptr, std::memory_order_release);
            sourceUid.clear();
        }
    });
}

bool MidiLayerGroupFilter::setProgramState(const picojson::value& value, bool fullState) {
    filterValue.clear();
    sourceUid.clear();
    Halvern::jsonGetString(value, "filterValue", filterValue);
    Halvern::jsonGetString(value, "layerGroupSource", sourceUid);
    source.store(nullptr, std::memory_order_release);
    return DvkMidiPlayer::setProgramState(value, fullState);
}

void MidiLayerGroupFilter::getProgramState(picojson::value& object, bool forState) {
    DvkMidiPlayer::getProgramState(object, forState);
    // Both keys are written only while a source is resolved.
    if (getSource() == nullptr || !object.is<picojson::object>())
        return;
    picojson::object& o = object.get<picojson::object>();
    o["layerGroupSource"] = picojson::value(sourceUid);
    o["filterValue"] = picojson::value(filterValue);
}

std::unique_ptr<Halvern::IVoiceManager> MidiLayerGroupFilter::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

void MidiLayerGroupFilter::syncModulatedValues(bool keepVoices) {
    DvkMidiPlayer::syncModulatedValues(keepVoices);
    if (keepVoices)
        resolveSource();
}

void MidiLayerGroupFilter::resolveSource() {
    if (sourceUid.empty()) {
        source.store(nullptr, std::memory_order_release);
        return;
    }
    Halvern::UidRegistry* registry = getRegistry();
    Halvern::InternalPlugin* module = registry != nullptr ? registry->find(sourceUid) : nullptr;
    if (module == nullptr) {
        sourceUid.clear();
        source.store(nullptr, std::memory_order_release);
        return;
    }
    // A module of another type casts to null: the uid is kept, but nothing is filtered.
    source.store(dynamic_cast<MidiLayerGroupSource*>(module), std::memory_order_release);
}

bool MidiLayerGroupFilter::acceptsEvent(const VstMidiEvent& event) const noexcept {
    // The mask removes the channel, so 0x93 is tested as a note-on while 0x83, a note-off, passes
    // and can still end a sounding note.
    if ((Halvern::midiByte(event, 0) & 0xF0) != 0x90)
        return true;
    const MidiLayerGroupSource* group = getSource();
    return group == nullptr || group->getGroupValue() == std::string_view(filterValue);
}

} // namespace Dvk::Midi
