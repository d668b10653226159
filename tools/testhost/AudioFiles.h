#pragma once
// Reading and writing the test host's audio files (WAV out; WAV, AIFF, FLAC, Ogg in).
#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

namespace zorv::testhost {

struct AudioFileData {
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

// bitsPerSample: 16 or 24 (integer PCM) or 32 (IEEE float). Throws std::runtime_error.
void writeWav(const std::string& path, const juce::AudioBuffer<double>& audio, double sampleRate,
              int bitsPerSample);
// Throws std::runtime_error when the file cannot be read or decoded.
AudioFileData readAudioFile(const std::string& path);

} // namespace zorv::testhost
