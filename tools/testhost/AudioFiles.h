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

// The file a path names: absolute, or relative to the working folder.
juce::File resolvePath(const std::string& path);

// bitsPerSample: 16 or 24 (integer PCM) or 32 (IEEE float, FloatWav.h). The file's folder must
// exist (none is made). Throws std::runtime_error naming the path and the reason.
void writeWav(const std::string& path, const juce::AudioBuffer<double>& audio, double sampleRate,
              int bitsPerSample);
// Throws std::runtime_error when the file cannot be read or decoded.
AudioFileData readAudioFile(const std::string& path);

// `first` followed by `then`, with `then`'s channels: channel c of `first` is its channel c, or
// its last channel where it has fewer (a mono file fills every channel). Throws
// std::runtime_error when the sample rates differ or `first` has no channel.
juce::AudioBuffer<double> joinAudio(const AudioFileData& first, const juce::AudioBuffer<double>& then,
                                    double sampleRate);

} // namespace zorv::testhost
