#pragma once
// zorv-patchrender's --input: a WAV file (integer PCM of 8, 16, 24 or 32 bits, or 32- or 64-bit
// float, plain or in the extensible format) read into one float array per channel. Every chunk
// is checked against the file's size, so a damaged file gives an error text, never a read
// outside it.
//
// Threading: one thread (the tool's main).

#include <string>
#include <vector>

namespace zorv::patchrender {

struct InputWav {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;

    std::size_t frames() const noexcept { return channels.empty() ? 0 : channels.front().size(); }
};

// False with `error` set when the file cannot be read or is no WAV file this reads.
bool readInputWav(const std::string& path, InputWav& wav, std::string& error);

} // namespace zorv::patchrender
