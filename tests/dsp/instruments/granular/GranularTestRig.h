#pragma once
// The granular synth under test: its content folder (written once per test program; the
// "Sample" option list is shared by every instance, so every test sees the same list), a rig
// with the folder set and no sample loaded, and helpers to choose options, load a sample and read the spectrum.
//
// The files: "sine.wav" a 1 kHz sine at 32 kHz with root note 69 in its 'smpl' chunk (1024
// frames hold exactly 32 cycles, so an Oscillator grain's cycle joins without a phase jump);
// "noise.wav" white noise; "stereo.wav" left +0.5, right −0.25 (constant); "pcm16.wav" and
// "pcm24.wav" a sine of peak 0.5 stored as 16- and 24-bit integers; "short.wav" 500 frames;
// "one.wav" one frame; "dc.wav" a constant 1; "silent.wav" zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/parts/content/WavWriter.h"
#include "dsp/instruments/granular/GranularSynth.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace zorv::test::granular {

namespace Rows = Vantor::Q6Z::Granular::GranularRows;
using Vantor::Q6Z::Granular::GranularSynth;
using Vantor::Q6Z::Granular::GranularVoice;

enum ListOption { kSine, kNoise, kStereo, kPcm16, kPcm24, kShort, kOne, kDc, kSilent, kEscaping, kOptionCount };

inline void writeFloatWav(const std::string& path, int rate, int channels, const std::vector<float>& x) {
    Vantor::Q6Z::WavWriter writer(path.c_str(), rate, 32, channels);
    writer.writeData32(x.data(), static_cast<int>(x.size()));
}

inline const std::string& granularContent() {
    static TempFolder folder("granular-content");
    static const bool written = [] {
        folder.write("list.txt", "sine|noise|stereo|pcm16|pcm24|short|one|dc|silent|../sine\n");
        {
            Vantor::Q6Z::WavWriter writer(folder.file("sine.wav").c_str(), 32000, 16, 1);
            std::vector<int16_t> x(32000);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 32000.0)));
            writer.writeData16(x.data(), static_cast<int>(x.size()));
            const std::string smpl = wav::smplChunk(69, 0, {});
            writer.writeChunk("smpl", smpl.data() + 8, static_cast<uint32_t>(smpl.size() - 8));
        }
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> noise(44100);
        for (float& v : noise)
            v = uniform(random);
        writeFloatWav(folder.file("noise.wav"), 44100, 1, noise);
        std::vector<float> stereo;
        for (int i = 0; i < 44100; ++i) {
            stereo.push_back(0.5f);
            stereo.push_back(-0.25f);
        }
        writeFloatWav(folder.file("stereo.wav"), 44100, 2, stereo);
        {
            Vantor::Q6Z::WavWriter writer(folder.file("pcm16.wav").c_str(), 44100, 16, 1);
            std::vector<int16_t> x(4410);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / 44100.0)));
            writer.writeData16(x.data(), static_cast<int>(x.size()));
        }
        {
            Vantor::Q6Z::WavWriter writer(folder.file("pcm24.wav").c_str(), 44100, 24, 1);
            std::vector<uint8_t> packed;
            for (int i = 0; i < 4410; ++i) {
                const auto v =
                    static_cast<int32_t>(std::lround(4194304.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0)));
                const auto u = static_cast<uint32_t>(v);
                packed.push_back(static_cast<uint8_t>(u & 0xFF));
                packed.push_back(static_cast<uint8_t>((u >> 8) & 0xFF));
                packed.push_back(static_cast<uint8_t>((u >> 16) & 0xFF));
            }
            writer.writeData24(packed.data(), 4410);
        }
        writeFloatWav(folder.file("short.wav"), 44100, 1, std::vector<float>(500, 0.5f));
        writeFloatWav(folder.file("one.wav"), 44100, 1, std::vector<float>(1, 0.5f));
        writeFloatWav(folder.file("dc.wav"), 44100, 1, std::vector<float>(88200, 1.0f));
        writeFloatWav(folder.file("silent.wav"), 44100, 1, std::vector<float>(4410, 0.0f));
        return true;
    }();
    (void)written;
    return folder.path();
}

// A rig with the content folder set and a quiet, plain voice: no VA, no noise, the amplitude
// envelope at its shortest attack, full sustain, the filter wide open, volume 1.
struct GranularRig : InstrumentRig<GranularSynth> {
    explicit GranularRig(float rate = 44100.0f) : InstrumentRig<GranularSynth>(rate) {
        setTextProperty(GranularSynth::kContentFolderProperty, granularContent());
        set(Rows::kVaLevel, 0.0f);
        set(Rows::kNoiseLevel, 0.0f);
        set(Rows::envelopeRow(1, Rows::kEnvAttack), 0.0f);
        set(Rows::envelopeRow(1, Rows::kEnvSustain), 1.0f);
        set(Rows::kCutoff, 1.0f);
        set(Rows::kResonance, 0.0f);
        set(Rows::kVolume, 1.0f);
        // Row 75 chose the list's first file; the rig starts with none (load chooses one).
        setTextProperty(GranularSynth::kSampleProperty, "none.wav");
        instrument->idle(); // the grain window
    }
    void set(int row, float value) { instrument->setParameter(row, value); }
    // The library's records: note-off 0x20, controller 0x40.
    bool noteOff(int note) { return InstrumentRig<GranularSynth>::noteOff(note, 0, 0x20); }
    bool controller(int number, int value) { return InstrumentRig<GranularSynth>::controller(number, value, 0x40); }
    void choose(int row, int option) { set(row, instrument->getParameterInfo(row)->type->indexToNormalised(option)); }
    void load(int option) {
        choose(Rows::kSampleFile, option);
        instrument->idle();
    }
    GranularSynth& synth() { return *instrument; }
    const GranularVoice& voice(int i = 0) {
        return static_cast<const GranularVoice&>(*instrument->getActiveVoice(static_cast<size_t>(i)));
    }
};

// Magnitude of the DFT of x at `hz` (rate `rate`), normalised to the amplitude of a sine.
inline double toneAmplitude(const std::vector<float>& x, size_t from, size_t count, double hz, double rate) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(count));
        const double phase = 2.0 * M_PI * hz * double(i) / rate;
        re += w * x[from + i] * std::cos(phase);
        im += w * x[from + i] * std::sin(phase);
    }
    return 4.0 * std::sqrt(re * re + im * im) / double(count);
}

// The frequency (steps of `step` Hz over lo..hi) with the largest amplitude.
inline double peakFrequency(const std::vector<float>& x, size_t from, size_t count, double lo, double hi, double step,
                            double rate) {
    double best = lo, bestAmplitude = -1.0;
    for (double hz = lo; hz <= hi; hz += step) {
        const double a = toneAmplitude(x, from, count, hz, rate);
        if (a > bestAmplitude) {
            bestAmplitude = a;
            best = hz;
        }
    }
    return best;
}

} // namespace zorv::test::granular
