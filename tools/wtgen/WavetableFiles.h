#pragma once
// Writes rendered wavetables (mono frames, rows one after the other) in the forms the engine's
// wavetable oscillator loads:
//   - a WAV file, named directly by a preset or script: 32-bit float (the default, exact
//     partials) or 16-bit integer PCM (written by the engine's own WAV writer);
//   - a sample description for the data pack (tools/common/SampleDescriptionFiles.h, one
//     channel at 44.1 kHz, root key 24): "<stem>.dvks" naming "<pack folder>/<stem>.dvkr", the
//     raw frames beside it. The oscillator lists every ".dvks" under "wavetables/" of the data
//     pack as a system wavetable.
// Every writer answers an empty text on success and a message (naming the file) on failure;
// nothing throws for a file that cannot be written.
//
// Threading: plain functions; one caller per output file.

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk::WtGen {

// Sample rate written into the files; the oscillator ignores it (a row is one cycle).
constexpr uint32_t kFileSampleRate = 44100;
// Root key of the descriptions, the one the oscillator gives loaded wavetables.
constexpr int32_t kDescriptionRootNote = 24;

std::string writeFloatWav(const std::string& path, const std::vector<float>& frames);
std::string writePcm16Wav(const std::string& path, const std::vector<float>& frames);

// Writes `dvksPath` (which must end in ".dvks") and the frames file beside it. `packFolder` is
// the folder of the data pack the two files will sit in ("wavetables"); the description names
// its frames as packFolder + "/" + stem + ".dvkr". It must be a relative path inside the pack.
std::string writeSampleDescription(const std::string& dvksPath, const std::string& packFolder,
                                   const std::vector<float>& frames);

} // namespace Dvk::WtGen
