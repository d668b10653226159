#pragma once
// Dvk::Midi::MidiLayerGroupSource: the current layer-group value of a MIDI player that sorts
// notes into groups (the string articulation names the string a note is played on). Group
// filters in the layers compare it with their own value (MidiLayerGroupFilter.h).
//
// The value is kept in a fixed buffer of kMaxValueBytes bytes, so setting it allocates nothing;
// owners keep their group names to that length.
//
// Threading: the owner writes the value on the audio thread while it handles a note-on; filters
// read it on the same thread right after (the instrument's players run before the layers'). A
// main-thread read (displays, tests) may see a value being written.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace Dvk::Midi {

class MidiLayerGroupSource {
public:
    static constexpr size_t kMaxValueBytes = 127;

    MidiLayerGroupSource() = default;
    virtual ~MidiLayerGroupSource();
    MidiLayerGroupSource(const MidiLayerGroupSource&) = delete;
    MidiLayerGroupSource& operator=(const MidiLayerGroupSource&) = delete;

    // Takes the first kMaxValueBytes bytes of `value`. Audio thread, no allocation.
    void setGroupValue(std::string_view value) noexcept;
    std::string_view getGroupValue() const noexcept { return {bytes.data(), length}; }

private:
    std::array<char, kMaxValueBytes> bytes{};
    size_t length = 0;
};

} // namespace Dvk::Midi
