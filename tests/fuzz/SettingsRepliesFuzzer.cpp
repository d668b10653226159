// The stand-alone host's replies to the settings panel, read as the panel reads them, without a
// frame: the input is at once the settings text ('dvk4'), the MIDI input list ('dvk1') and the
// audio device list ('dvk3'). The settings object's keys choose the MIDI position, the device
// and the pair; every box text, menu item, check mark and offered rate list is made, the
// slider's and the tempo box's values are worked out, and the object is written back as the
// panel sends it ('dvk5'). The input is also typed into the tempo box.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/gui/settings/IoConfigReplies.h"
#include "engine/project/JsonText.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using namespace Dvk::IoConfig;

void readLists(const picojson::value& settings, const picojson::value& lists) {
    const int32_t midi = settingInteger(settings, "internalMidiIn", -1);
    for (const int32_t position : {midi, 0, 1, -1})
        (void)midiBoxText(lists, position);
    size_t named = 0;
    for (const MidiItem& item : midiMenuItems(lists))
        named += item.name.size();
    (void)named;

    const int32_t id = settingInteger(settings, "audioOut", -1);
    const int32_t firstChannel = settingInteger(settings, "firstChannel", 0);
    const picojson::value* current = findDeviceEntry(lists, id);
    (void)deviceBoxText(current, firstChannel);
    (void)offeredRates(current);
    (void)checkedDevicePosition(lists, id);
    for (const DeviceItem& item : deviceMenuItems(lists))
        (void)offeredRates(deviceEntryAt(lists, item.position));
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    // The host hands a NUL-terminated text: the input up to its first NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* reply = text.c_str();

    const std::optional<picojson::value> lists = parseReply(reply);
    std::optional<picojson::value> settings = readSettingsReply(reply);
    const picojson::value empty{picojson::object()};
    readLists(settings.has_value() ? *settings : empty, lists.value_or(picojson::value()));

    if (settings.has_value()) {
        const int32_t size = settingInteger(*settings, "bufferSize", kDefaultBufferSize);
        (void)sizeForPosition(positionForSize(size > 0 ? size : kDefaultBufferSize));
        (void)formatTempo(storedTempo(*settings));
        (void)settingInteger(*settings, "sampleRate", kDefaultSampleRate);
        settings->get<picojson::object>()["internalMidiIn"] = picojson::value(int64_t(0));
        std::string sent;
        Dvk::writeJsonValue(*settings, sent);
        // What the host gets back reads as the same kind of object.
        if (!readSettingsReply(sent.c_str()).has_value())
            __builtin_trap();
    }
    if (const std::optional<float> tempo = parseTempoText(text))
        if (!(*tempo >= kMinimumTempo && *tempo <= kMaximumTempo))
            __builtin_trap();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"settings-replies", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
