#pragma once
// The VST 2.4 preset container ("CcnK") in which the in-process host saves and restores the
// hosted effect's state: the bank-chunk form "FBCh" (whole state), the program-chunk form
// "FPCh" (current program), and the parameter-value forms "FxBk" (bank) and "FxCk" (one
// program), which the writer produces for effects without chunks.
//
// Layout: every integer is 32-bit big-endian, parameter values are big-endian IEEE floats.
// Common header of 28 bytes: "CcnK", byte size (0), form magic, version (1), effect id, effect
// version, count. "FBCh": 128 reserved bytes, chunk size at 156, chunk at 160. "FPCh": program
// name (28 bytes) at 28, chunk size at 56, chunk at 60. "FxCk": program name at 28, values from
// 56. "FxBk": 128 reserved bytes, then one complete "FxCk" block per program from 156.
//
// The reader accepts magics stored in either byte order (counts and sizes are always read
// big-endian) and checks every field, block and value against the data size, in 64-bit
// arithmetic, before reading it: damaged or hostile data is refused, never read past its end.
//
// A container carrying another plug-in's id is refused (hosts and users load fxb/fxp files of
// other plug-ins by mistake). The code keeps no state between calls other than the reason
// for the last refusal. Threading: called on the host's state thread; the
// effect calls made through `StateContainerTarget` are serialised by its implementation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv::juce_host {

// What the container code needs of the hosted effect (implemented by the adapter; tests use a
// fake).
class StateContainerTarget {
public:
    virtual ~StateContainerTarget() = default;

    // The effect's unique id (when 0, the writer's caller substitutes its own id) and version.
    virtual int32_t stateEffectId() = 0;
    virtual int32_t stateEffectVersion() = 0;
    // True when the effect keeps its state as opaque chunks.
    virtual bool stateKeepsChunks() = 0;
    // The effect's program count (may be negative) and current program.
    virtual int32_t stateNumPrograms() = 0;
    virtual int32_t stateCurrentProgram() = 0;
    // Switches program: when the effect has programs and `index` is not current, selects it
    // (limited to the program range).
    virtual void stateSwitchToProgram(int32_t index) = 0;
    // The current program's name (UTF-8).
    virtual std::string stateCurrentProgramName() = 0;
    // Renames the current program (the adapter's changeProgramName for the current program).
    virtual void stateRenameCurrentProgram(const std::string& name) = 0;
    // Host parameters in index order.
    virtual int32_t stateNumParameters() = 0;
    virtual float stateParameterValue(int32_t index) = 0;
    virtual void stateSetParameterValue(int32_t index, float value) = 0;
    // The effect's chunk (bank or program): its data and size, as the effect answers; the data
    // stays valid until the next call into the effect.
    struct ChunkView {
        const void* data = nullptr;
        int64_t size = 0;
    };
    virtual ChunkView stateGetChunk(bool program) = 0;
    // Hands a chunk to the effect.
    virtual void stateSetChunk(const void* data, int32_t size, bool program) = 0;
    // Re-reads the stored program names after a bank chunk was applied.
    virtual void stateBankChunkApplied() = 0;
};

using StateBytes = std::vector<uint8_t>;

class StateContainer {
public:
    static constexpr size_t kHeaderSize = 28;
    static constexpr size_t kNameFieldSize = 28;
    static constexpr size_t kBankHeaderSize = 156;           // header + 128 reserved bytes
    static constexpr size_t kBankChunkDataOffset = 160;
    static constexpr size_t kProgramChunkDataOffset = 60;
    static constexpr size_t kProgramValuesOffset = 56;
    static constexpr size_t kMaxNameTextBytes = 26;          // in the container's name fields
    static constexpr size_t kSnapshotNameSize = 64;          // name area of the parameter snapshot
    static constexpr int kDefaultChunkLimitMiB = 128;

    explicit StateContainer(StateContainerTarget& target) : target(target) {}

    // Writes a bank ("FBCh" or "FxBk") or program ("FPCh" or "FxCk") container; a chunk larger
    // than `chunkLimitMiB` MiB (or one returned without data) is written empty. Never fails.
    bool writeStateContainer(StateBytes& dest, bool bank, int chunkLimitMiB = kDefaultChunkLimitMiB);
    // Reads any container form; false for data that is refused (nothing done so far is undone),
    // with the reason in `refusalReason`. A container whose effect id is not 0 and differs from
    // the effect's own (or, for an effect without one, from the fallback id) is another
    // plug-in's state and is refused before anything is changed.
    bool readStateContainer(const void* data, size_t size);
    // Why the last read refused its data (empty after a read that succeeded).
    const std::string& refusalReason() const noexcept { return refusal; }
    // One "FxCk" block, starting at `block` with `available` bytes of data behind it.
    bool readProgramBlock(const uint8_t* block, size_t available);
    // Fills one "FxCk" block of 56 + 4p bytes at `dest` (the caller provides the room, zeroed).
    void writeProgramBlock(uint8_t* dest);
    // The parameter snapshot: 64 name bytes, then the values in the machine's byte order.
    void takeParameterSnapshot(StateBytes& dest);
    void restoreParameterSnapshot(const StateBytes& snapshot);
    // Copies the effect's chunk when it has data and at most `limitMiB` MiB; else `dest` is empty.
    bool takeEffectChunk(StateBytes& dest, bool program, int limitMiB);
    // Passes a chunk on when its size is above 0 and the effect keeps chunks.
    bool passEffectChunk(const uint8_t* data, int32_t size, bool program);

    // The writer's effect id: the effect's id, or `fallbackId` when the effect's is 0.
    void setFallbackEffectId(int32_t id) noexcept { fallbackEffectId = id; }

    // Helpers (exposed for tests).
    // An effect id as its four characters in quotes ('ZrvS'), or in hexadecimal when they are
    // not all printable.
    static std::string effectIdText(int32_t id);
    // The first whole UTF-8 characters of `text` that fit in `maxBytes` bytes.
    static std::string truncateUtf8(const std::string& text, size_t maxBytes);
    static uint32_t readBigEndian(const uint8_t* p) noexcept;
    static void writeBigEndian(uint8_t* p, uint32_t value) noexcept;

private:
    void writeHeader(uint8_t* dest, uint32_t formMagic, int32_t count);
    void writeName(uint8_t* dest, size_t fieldSize);
    bool readProgramValues(const uint8_t* block, size_t available);
    int32_t effectIdForWriting();
    bool readContainer(const void* data, size_t size);

    StateContainerTarget& target;
    int32_t fallbackEffectId = 0;
    std::string refusal;
};

} // namespace zorv::juce_host
