#pragma once
// What every fuzz program shares: the process set-up (a data folder of its own, alerts answered
// at once, uids without waiting), scratch files for loaders that read from a path, and a walk
// over every entry of a file system.
//
// Threading: the fuzz programs call everything here from libFuzzer's one thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Dvk {
class FileSystem;
}

namespace zorv::fuzz {

// Once per process (later calls do nothing): XDG_DATA_HOME points at a temporary folder
// removed at exit, the alert hook answers the default button without printing or keeping the
// alert, and the process-wide uid generator moves a virtual clock instead of sleeping.
void initProcess();

// A folder of the process, removed at exit.
const std::string& scratchFolder();

// Writes the bytes to scratchFolder()/name (creating folders) and returns the full path.
std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size);

// The fuzz input as text.
inline std::string inputText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Plain text that the instrument programs read at most: a compressed input (state text, nested
// streams included) that inflates to more is skipped, and the mutation behind compression
// works on texts up to this size. The readers' own bound (256 MiB) is covered by their tests;
// megabytes of fresh memory per input under AddressSanitizer (mostly repeated bytes a mutation
// inserted) would take the program's time from the documents it is there to fuzz. Factory
// presets and states inflate to a few tens of kilobytes.
constexpr size_t kMaxFuzzedPlainBytes = size_t(256) << 10;

// True when compressed state text inflates (at any level of nesting) to more than `cap`
// bytes. Streams are counted without being kept; a damaged one gives false (the reader is to
// refuse it).
bool inflatesBeyond(const std::string& text, size_t cap);

// Lists every file of `fs`, reads each whole and through a handle in odd pieces with seeks
// around its end, the way the engine's readers use a content file system.
void readAllEntries(Dvk::FileSystem& fs);

} // namespace zorv::fuzz

namespace zorv::fuzz {

// A libFuzzer mutation for inputs that may be compressed state texts (a zlib stream, as the
// engine writes compressed chunks and presets): for about half the calls on such an input the
// text inside (when it inflates to at most kMaxFuzzedPlainBytes) is mutated and compressed again, so the fuzzer reaches the document behind the
// compression; otherwise, and for other inputs, libFuzzer's own mutation of the bytes.
size_t mutateBehindCompression(uint8_t* data, size_t size, size_t maxSize, unsigned int seed);

} // namespace zorv::fuzz
