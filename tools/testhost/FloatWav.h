#pragma once
// 32-bit float WAV files with the header the WAV rules give non-PCM data: a format chunk
// (WAVE_FORMAT_IEEE_FLOAT) with its extension size field (cbSize, 0) and a "fact" chunk with the
// number of frames, for any number of channels. JUCE's writer leaves both out for one or two
// channels (readers warn about it) and writes WAVE_FORMAT_EXTENSIBLE for more, with speaker
// positions guessed from the channel count; the plain float format is the one every float
// reader takes.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace zorv::testhost {

// Whether a float WAV of that size fits in a RIFF file (its sizes are 32-bit); a longer one is
// written by JUCE's writer as an RF64 file, whose header has the extension.
bool floatWavFitsInRiff(int channels, std::int64_t frames);

// Writes the audio (converted to float) as a WAV file at `file`, replacing what is there.
// Throws std::runtime_error whose text is the reason (the file system's).
void writeFloatWav(const juce::File& file, const juce::AudioBuffer<double>& audio, double sampleRate);

} // namespace zorv::testhost
