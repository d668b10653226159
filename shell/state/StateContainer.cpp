#include "shell/state/StateContainer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/core/vst/Vst24.h"

namespace zorv::juce_host {

namespace {

uint32_t byteSwapped(uint32_t v) noexcept {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// A magic read big-endian matches when it equals the wanted value in either byte order.
bool magicIs(uint32_t read, uint32_t wanted) noexcept {
    return read == wanted || read == byteSwapped(wanted);
}

int32_t readInt(const uint8_t* p) noexcept {
    return static_cast<int32_t>(StateContainer::readBigEndian(p));
}

float readFloat(const uint8_t* p) noexcept {
    const uint32_t bits = StateContainer::readBigEndian(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void writeFloat(uint8_t* p, float value) noexcept {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    StateContainer::writeBigEndian(p, bits);
}

// The text of a zero-ended field of `fieldSize` bytes (never beyond it).
std::string readNameField(const uint8_t* p, size_t fieldSize) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, fieldSize));
    return std::string(reinterpret_cast<const char*>(p), end != nullptr ? static_cast<size_t>(end - p) : fieldSize);
}

constexpr int64_t kMiB = 1024 * 1024;

} // namespace

uint32_t StateContainer::readBigEndian(const uint8_t* p) noexcept {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void StateContainer::writeBigEndian(uint8_t* p, uint32_t value) noexcept {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

std::string StateContainer::truncateUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Step back over continuation bytes so that the cut falls before a whole character.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0u) == 0x80u)
        --end;
    return text.substr(0, end);
}

int32_t StateContainer::effectIdForWriting() {
    const int32_t id = target.stateEffectId();
    return id != 0 ? id : fallbackEffectId;
}

void StateContainer::writeHeader(uint8_t* dest, uint32_t formMagic, int32_t count) {
    writeBigEndian(dest + 0, kVstContainerMagic);
    writeBigEndian(dest + 4, 0);
    writeBigEndian(dest + 8, formMagic);
    writeBigEndian(dest + 12, 1);
    writeBigEndian(dest + 16, static_cast<uint32_t>(effectIdForWriting()));
    writeBigEndian(dest + 20, static_cast<uint32_t>(target.stateEffectVersion()));
    writeBigEndian(dest + 24, static_cast<uint32_t>(count));
}

void StateContainer::writeName(uint8_t* dest, size_t fieldSize) {
    // Whole characters only, and always room for the ending zero (the field is zeroed already).
    const std::string text = truncateUtf8(target.stateCurrentProgramName(), fieldSize - 2);
    std::memcpy(dest, text.data(), text.size());
}

bool StateContainer::takeEffectChunk(StateBytes& dest, bool program, int limitMiB) {
    dest.clear();
    const auto chunk = target.stateGetChunk(program);
    if (chunk.data == nullptr || chunk.size <= 0 || chunk.size > int64_t(limitMiB) * kMiB)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(chunk.data);
    dest.assign(bytes, bytes + chunk.size);
    return true;
}

bool StateContainer::passEffectChunk(const uint8_t* data, int32_t size, bool program) {
    if (size <= 0 || !target.stateKeepsChunks())
        return false;
    target.stateSetChunk(data, size, program);
    return true;
}

void StateContainer::writeProgramBlock(uint8_t* dest) {
    const int32_t numParameters = std::max<int32_t>(0, target.stateNumParameters());
    writeHeader(dest, kVstProgramMagic, numParameters);
    writeName(dest + kHeaderSize, kNameFieldSize);
    for (int32_t i = 0; i < numParameters; ++i)
        writeFloat(dest + kProgramValuesOffset + 4 * size_t(i), target.stateParameterValue(i));
}

bool StateContainer::writeStateContainer(StateBytes& dest, bool bank, int chunkLimitMiB) {
    const int32_t numPrograms = std::max<int32_t>(0, target.stateNumPrograms());
    const size_t numParameters = size_t(std::max<int32_t>(0, target.stateNumParameters()));

    if (target.stateKeepsChunks()) {
        StateBytes chunk;
        takeEffectChunk(chunk, !bank, chunkLimitMiB);
        const size_t dataOffset = bank ? kBankChunkDataOffset : kProgramChunkDataOffset;
        dest.assign(dataOffset + chunk.size(), 0);
        writeHeader(dest.data(), bank ? static_cast<uint32_t>(kVstBankChunkMagic) : static_cast<uint32_t>(kVstProgramChunkMagic), numPrograms);
        if (!bank)
            writeName(dest.data() + kHeaderSize, kNameFieldSize);
        writeBigEndian(dest.data() + dataOffset - 4, static_cast<uint32_t>(chunk.size()));
        if (!chunk.empty())
            std::memcpy(dest.data() + dataOffset, chunk.data(), chunk.size());
        return true;
    }

    const size_t blockSize = kProgramValuesOffset + 4 * numParameters;
    if (!bank) {
        dest.assign(blockSize, 0);
        writeProgramBlock(dest.data());
        return true;
    }

    const size_t numBlocks = size_t(std::max<int32_t>(1, numPrograms));
    dest.assign(kBankHeaderSize + numBlocks * blockSize, 0);
    writeHeader(dest.data(), kVstBankMagic, numPrograms);
    StateBytes snapshot;
    takeParameterSnapshot(snapshot);
    const int32_t current = target.stateCurrentProgram();
    // An effect whose current program lies outside the bank's blocks has no block for it: its
    // present state is not written (the snapshot still restores it below).
    if (current >= 0 && size_t(current) < numBlocks)
        writeProgramBlock(dest.data() + kBankHeaderSize + size_t(current) * blockSize);
    for (int32_t i = 0; i < numPrograms; ++i) {
        if (i == current)
            continue;
        target.stateSwitchToProgram(i);
        writeProgramBlock(dest.data() + kBankHeaderSize + size_t(i) * blockSize);
    }
    if (current >= 0)
        target.stateSwitchToProgram(current);
    restoreParameterSnapshot(snapshot);
    return true;
}

bool StateContainer::readProgramValues(const uint8_t* block, size_t available) {
    // The name field must lie inside the data, and so must every value that is applied: a block
    // whose values run past the end is refused before anything is changed.
    if (available < kProgramValuesOffset)
        return false;
    const int64_t count = readInt(block + 24);
    const int64_t numApplied = std::max<int64_t>(0, std::min<int64_t>(count, target.stateNumParameters()));
    if (int64_t(kProgramValuesOffset) + 4 * numApplied > int64_t(available))
        return false;
    target.stateRenameCurrentProgram(readNameField(block + kHeaderSize, kNameFieldSize));
    for (int64_t i = 0; i < numApplied; ++i)
        target.stateSetParameterValue(int32_t(i), readFloat(block + kProgramValuesOffset + 4 * size_t(i)));
    return true;
}

bool StateContainer::readProgramBlock(const uint8_t* block, size_t available) {
    if (available < kHeaderSize || !magicIs(readBigEndian(block), kVstContainerMagic)
        || !magicIs(readBigEndian(block + 8), kVstProgramMagic))
        return false;
    return readProgramValues(block, available);
}

std::string StateContainer::effectIdText(int32_t id) {
    uint8_t bytes[4];
    writeBigEndian(bytes, static_cast<uint32_t>(id));
    bool printable = true;
    for (uint8_t byte : bytes)
        printable = printable && byte >= 0x20 && byte < 0x7F;
    if (printable)
        return "'" + std::string(reinterpret_cast<const char*>(bytes), 4) + "'";
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(id)));
    return hex;
}

bool StateContainer::readStateContainer(const void* data, size_t size) {
    refusal.clear();
    const bool read = readContainer(data, size);
    if (!read && refusal.empty())
        refusal = "damaged, or not a VST state container";
    return read;
}

bool StateContainer::readContainer(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < kHeaderSize || !magicIs(readBigEndian(bytes), kVstContainerMagic)
        || readInt(bytes + 12) > 1)
        return false;
    // Another plug-in's bank or program is not ours to apply, whatever its form: its values
    // or chunk would land on unrelated parameters. An id of 0 names no plug-in (an effect
    // without an id writes 0) and is accepted; so is any id when we have none ourselves.
    const int32_t storedId = readInt(bytes + 16);
    const int32_t ownId = effectIdForWriting();
    if (storedId != 0 && ownId != 0 && storedId != ownId) {
        refusal = "the state belongs to another plug-in (id " + effectIdText(storedId) + ", this one is " +
                  effectIdText(ownId) + ")";
        return false;
    }
    const uint32_t form = readBigEndian(bytes + 8);
    const int64_t dataSize = int64_t(size);

    if (magicIs(form, kVstBankChunkMagic) || magicIs(form, kVstProgramChunkMagic)) {
        const bool program = magicIs(form, kVstProgramChunkMagic);
        const size_t dataOffset = program ? kProgramChunkDataOffset : kBankChunkDataOffset;
        if (size < dataOffset)
            return false;
        const int32_t chunkSize = readInt(bytes + dataOffset - 4);
        if (int64_t(dataOffset) + chunkSize > dataSize)
            return false;
        const bool passed = passEffectChunk(bytes + dataOffset, chunkSize, program);
        if (program)
            target.stateRenameCurrentProgram(readNameField(bytes + kHeaderSize, kNameFieldSize));
        else if (passed)
            target.stateBankChunkApplied();
        return true;
    }

    if (magicIs(form, kVstProgramMagic))
        return readProgramValues(bytes, size);

    if (!magicIs(form, kVstBankMagic))
        return false;

    const int32_t count = readInt(bytes + 24);
    if (count < 0)
        return true;
    if (count == 0)
        return true;  // nothing to restore; no program is switched
    // Block 0's value count sets the block length of the whole bank.
    if (size < kBankHeaderSize + kHeaderSize)
        return false;
    const int64_t blockLength = int64_t(kProgramValuesOffset) + 4 * int64_t(readInt(bytes + kBankHeaderSize + 24));
    if (blockLength < int64_t(kProgramValuesOffset))
        return false;
    const auto restoreBlock = [&](int32_t i) {
        const int64_t start = int64_t(kBankHeaderSize) + int64_t(i) * blockLength;
        if (start >= dataSize)
            return false;
        return readProgramBlock(bytes + start, size_t(dataSize - start));
    };
    // Blocks beyond the effect's programs have no program to go to: were they read, the
    // program switch (limited to the program range) would write each into the last program.
    const int32_t programs = target.stateNumPrograms();
    const int32_t blocks = programs > 0 ? std::min(count, programs) : count;
    const int32_t current = target.stateCurrentProgram();
    for (int32_t i = 0; i < blocks; ++i) {
        if (i == current)
            continue;
        // Checked before switching, so that a missing block leaves the current program selected.
        if (int64_t(kBankHeaderSize) + int64_t(i) * blockLength >= dataSize)
            return false;
        target.stateSwitchToProgram(i);
        if (!restoreBlock(i))
            return false;
    }
    // A negative current program has no block to restore.
    if (current < 0)
        return true;
    target.stateSwitchToProgram(current);
    return restoreBlock(current);
}

void StateContainer::takeParameterSnapshot(StateBytes& dest) {
    const size_t numParameters = size_t(std::max<int32_t>(0, target.stateNumParameters()));
    dest.assign(kSnapshotNameSize + 4 * numParameters, 0);
    const std::string name = truncateUtf8(target.stateCurrentProgramName(), kSnapshotNameSize - 2);
    std::memcpy(dest.data(), name.data(), name.size());
    for (size_t i = 0; i < numParameters; ++i) {
        const float value = target.stateParameterValue(int32_t(i));
        std::memcpy(dest.data() + kSnapshotNameSize + 4 * i, &value, sizeof(value));
    }
}

void StateContainer::restoreParameterSnapshot(const StateBytes& snapshot) {
    if (snapshot.size() < kSnapshotNameSize)
        return;
    target.stateRenameCurrentProgram(readNameField(snapshot.data(), kSnapshotNameSize));
    const size_t stored = (snapshot.size() - kSnapshotNameSize) / 4;
    const size_t numParameters = std::min(stored, size_t(std::max<int32_t>(0, target.stateNumParameters())));
    for (size_t i = 0; i < numParameters; ++i) {
        float value;
        std::memcpy(&value, snapshot.data() + kSnapshotNameSize + 4 * i, sizeof(value));
        target.stateSetParameterValue(int32_t(i), value);
    }
}

} // namespace zorv::juce_host
