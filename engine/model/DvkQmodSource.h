#pragma once
// Dvk::DvkQmodSource: a fixed list of named float outputs that a module publishes beside its
// kind (the MIDI pad player's "Hold", "Toggle", "Aftertouch"; the analysis effects' levels). A
// module inherits it as a second base and adds its outputs in its constructor; outputs are
// only appended, so an index stays valid for the life of the module.
//
// Values are meant to lie in 0 .. 1: `setQmodValue` clamps to that range, the owner's own
// writes (`qmodValues()[i] = v` from its processing) are its responsibility.
//
// Threading: the owner writes values on the audio thread while scripts read or write them on
// the main thread; each value is one relaxed atomic float, so a reader sees the old or the new
// value. The arrays are filled in the constructor and never resized afterwards, so their
// storage does not move while other threads use it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Dvk {

class DvkQmodSource {
public:
    DvkQmodSource() = default;
    virtual ~DvkQmodSource();
    DvkQmodSource(const DvkQmodSource&) = delete;
    DvkQmodSource& operator=(const DvkQmodSource&) = delete;

    // Appends an output; answers its index. Constructors only (not while other threads read).
    int64_t addOutput(const std::string& name, float initial);

    // values[index], or 0 outside 0 .. count - 1. Any thread.
    float getQmodValue(int32_t index) const noexcept;
    // Stores the value clamped to 0 .. 1; nothing outside the outputs. Any thread.
    void setQmodValue(int32_t index, float value) noexcept;
    // The owner's direct write (no clamping). Any thread.
    void writeQmodValue(int32_t index, float value) noexcept;

    int32_t getNumQmodOutputs() const noexcept { return static_cast<int32_t>(names.size()); }
    const std::string& getQmodName(int32_t index) const;

private:
    bool inRange(int32_t index) const noexcept {
        return static_cast<uint64_t>(static_cast<int64_t>(index)) < static_cast<uint64_t>(names.size());
    }

    std::vector<std::unique_ptr<std::atomic<float>>> values;
    std::vector<std::string> names;
};

} // namespace Dvk
