#pragma once
// Vantor::Q6Z::xrStreamInfo: the stream description an owner fills for its library
// processors (rate, block size, channel counts, song position and tempo).
//
// Threading: written by the owner (main thread while the processor is not processing, or the
// audio thread inside its own render); processors read it on the audio thread.

#include <cstdint>

namespace Vantor::Q6Z {

struct xrStreamInfo {
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    int32_t blockSize = 4096;
    int32_t numInputs = 2;
    int32_t numOutputs = 2;
    double songPosition = 0.0;
    // Subtracted from the song position by tempo-synced processors counting beats and bars.
    double positionOffset = 0.0;
    double beatsPerBar = 4.0;
    double tempo = 120.0;
    double beatsPerSample = 0.0; // derived
    double samplesPerBeat = 0.0; // derived
    // Flags and buffers the library's instruments read; nothing in this system sets them.
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    float* bufferA = nullptr;
    float* bufferB = nullptr;

    xrStreamInfo() noexcept = default;
    ~xrStreamInfo();
    // Copied by value: instruments keep a copy of their owner's stream, taken every block. The
    // two buffers belong to the stream that holds them and are released by its destructor, so a
    // copy takes every other field and keeps its own buffers (none for a new copy): copying the
    // pointers would release them twice.
    xrStreamInfo(const xrStreamInfo& other) noexcept;
    xrStreamInfo& operator=(const xrStreamInfo& other) noexcept;

    // Stores the rate and its inverse (0 for rate 0) and recomputes the derived tempo fields.
    void setSampleRate(const float& rate) noexcept;
    // Answers whether the tempo changed; an unchanged tempo recomputes nothing.
    bool setTempo(double bpm) noexcept;
    void recompute() noexcept;
    // Adds frames × beatsPerSample to the song position and answers the new position.
    double advance(int frames) noexcept;
};

} // namespace Vantor::Q6Z
