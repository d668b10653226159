#pragma once
// Writers the content generators share for what they put into the data pack:
//   - whole files written under a temporary name and renamed into place, so a failed write
//     never leaves a partial file under the final name;
//   - sample descriptions: "<stem>.dvks" (the engine's sample metadata, written by the engine's
//     own JSON writer) naming "<pack folder>/<stem>.dvkr", the raw frames beside it (32-bit
//     float, little-endian, interleaved when there are two channels, no header).
// Every writer answers an empty text on success and a message (naming the file) on failure;
// nothing throws for a file that cannot be written.
//
// Threading: plain functions; one caller per output file.

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk::ToolFiles {

// What a description states about its frames.
struct SampleFormat {
    uint32_t sampleRate = 44100;
    uint32_t channels = 1; // 1 or 2
    int32_t rootNote = 60;
    // A sustain loop over the frames loopStart .. loopStart + loopFrames - 1 (the last one
    // followed by loopStart again); none when loopFrames is 0. Stored as the description's one
    // loop without a crossfade of the player's: a generator bakes its own into the frames.
    int32_t loopStart = 0;
    int32_t loopFrames = 0;
};

// The frames as little-endian 32-bit floats.
std::string floatBytes(const std::vector<float>& frames);

// Writes the bytes to `path` through a temporary file beside it.
std::string writeWhole(const std::string& path, const std::string& bytes);

// Writes `dvksPath` (which must end in ".dvks") and the frames file beside it. `packFolder` is
// the folder of the data pack the two files will sit in ("wavetables", "impulses"); the
// description names its frames as packFolder + "/" + stem + ".dvkr", which must stay inside
// the pack. `frames` holds whole frames of `format.channels` interleaved samples; a loop must lie
// within them and span at least two frames.
std::string writeSampleDescription(const std::string& dvksPath, const std::string& packFolder,
                                   const std::vector<float>& frames, const SampleFormat& format);

} // namespace Dvk::ToolFiles
