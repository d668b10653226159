// Every library module of the list below against the rules every module keeps: its table (unique
// ids, defaults within 0..1, texts for every value), rendering at 44.1, 48 and 96 kHz in blocks
// of 1, 64 and 512 frames with every parameter at 0, 0.5 and 1 over noise and silence (finite,
// no denormals), no allocation on the audio path (process, processEvent, setParameter and a
// repeated prepare), a call of four blocks rendering as four calls, values that read back and
// render the same after prepare re-applies them, and release while sounding; every instrument of
// the module factory also plays notes with each parameter at its ends. The list takes the
// modules' constructors until the library's module factory creates them by name.
#include <cfloat>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/effects/dj/DJPlatter.h"
#include "dsp/effects/dj/DJReverb.h"
#include "dsp/effects/multi/AlgorithmicReverb.h"
#include "dsp/effects/multi/ProDelay.h"
#include "dsp/effects/multi/SynthMulti.h"
#include "dsp/effects/multi/SynthMultiV2.h"
#include "dsp/effects/pitch/Harmonizer.h"
#include "dsp/effects/rhythm/BeatCutter.h"
#include "dsp/effects/rhythm/TranceGate.h"
#include "dsp/effects/saturation/SaturationFilter.h"
#include "dsp/effects/surround/ChannelRouter.h"
#include "dsp/effects/surround/MultiTapSurround.h"
#include "dsp/effects/surround/StereoSurroundPan.h"
#include "dsp/effects/surround/SurroundDownmix.h"
#include "dsp/effects/surround/SurroundPan.h"
#include "dsp/effects/surround/SurroundParametricEQ.h"
#include "dsp/effects/surround/SurroundReverb.h"
#include "dsp/effects/surround/SurroundTester.h"
#include "dsp/effects/utility/AudioInput.h"
#include "dsp/effects/utility/AudioRecorder.h"
#include "dsp/effects/utility/ChordDisplay.h"
#include "dsp/effects/utility/ConvolutionLeslie.h"
#include "dsp/effects/utility/DeEsserPro.h"
#include "dsp/effects/utility/FourBandEQ.h"
#include "dsp/effects/utility/Gain.h"
#include "dsp/effects/utility/HighpassFilter.h"
#include "dsp/effects/utility/Metronome.h"
#include "dsp/effects/utility/Oscilloscope.h"
#include "dsp/effects/utility/SoftClipper.h"
#include "dsp/effects/utility/TuningReference.h"
#include "dsp/instruments/analoguepoly/AnaloguePoly.h"
#include "dsp/instruments/bassline/VintageBassline.h"
#include "dsp/instruments/drumsynth/DrumSynth.h"
#include "dsp/instruments/epiano/ElectricPianoModel.h"
#include "dsp/instruments/fm6/FM6.h"
#include "dsp/instruments/fmbass/FMBass.h"
#include "dsp/instruments/granular/GranularSynth.h"
#include "dsp/instruments/j106/J106.h"
#include "dsp/instruments/midi/StepSequencerV2.h"
#include "dsp/instruments/miniclone/MiniClone.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/obsynth/OBSynth.h"
#include "dsp/instruments/organ/TonewheelOrgan.h"
#include "dsp/instruments/patch/ModuleFactory.h"
#include "dsp/instruments/patch/PatchHost.h"
#include "dsp/instruments/patch/Q6Part.h"
#include "dsp/instruments/scratcher/Scratcher.h"
#include "dsp/instruments/sh101/Sh101.h"
#include "dsp/instruments/small/FMSynth.h"
#include "dsp/instruments/small/PhysicalModel.h"
#include "dsp/instruments/small/TestSynth.h"
#include "dsp/instruments/small/VocalCords.h"
#include "dsp/instruments/synth/Q6KrxSynthDemo.h"
#include "dsp/instruments/synth/Sampler.h"
#include "dsp/instruments/synth/SuperAnalog.h"
#include "tests/dsp/instruments/patch/FactoryTypeTable.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryTestParent;
using zorv::test::StereoSignal;

struct LibraryModule {
    const char* name;
    std::function<xrDSP*(xrDSP_Parent*, xrStreamInfo*)> make;
    // The module sets its unlisted rows (those its own files fill) without a notice, so only the
    // published rows are counted when every row is set.
    bool quietUnlistedRows = false;
};

enum class Unlisted { Notified, Quiet };

template <class Module>
LibraryModule module(const char* name, Unlisted unlisted = Unlisted::Notified) {
    return {name, [](xrDSP_Parent* parent, xrStreamInfo* stream) -> xrDSP* { return new Module(parent, stream); },
            unlisted == Unlisted::Quiet};
}

const std::vector<LibraryModule>& libraryModules() {
    static const std::vector<LibraryModule> modules = {
        module<Gain>("Gain"),
        module<HighpassFilter>("HighpassFilter"),
        module<SoftClipper>("SoftClipper"),
        module<DeEsserPro>("DeEsserPro"),
        module<TuningReference>("TuningReference"),
        module<Metronome>("Metronome"),
        module<Oscilloscope>("Oscilloscope"),
        module<ChannelRouter>("ChannelRouter"),
        module<SurroundPan>("SurroundPan"),
        module<StereoSurroundPan>("StereoSurroundPan"),
        module<SurroundDownmix>("SurroundDownmix"),
        module<SurroundParametricEQ>("SurroundParametricEQ"),
        module<SurroundTester>("SurroundTester"),
        module<SynthMulti>("SynthMulti"),
        module<SynthMultiV2>("SynthMultiV2"),
        module<SurroundReverb>("SurroundReverb"),
        module<MultiTapSurround>("MultiTapSurround"),
        module<Q6Part>("Q6Part"),
        module<SaturationFilter>("SaturationFilter"),
        module<DJReverb>("DJReverb"),
        module<AlgorithmicReverb>("AlgorithmicReverb"),
        module<ProDelay>("ProDelay"),
        module<TranceGate>("TranceGate"),
        module<DJPlatter>("DJPlatter"),
        module<BeatCutter>("BeatCutter"),
        module<ChordDisplay>("ChordDisplay"),
        module<Q6KrxSynthDemo>("KrxSynthDemo"),
        module<AudioInput>("AudioInput"),
        module<AudioRecorder>("AudioRecorder"),
        module<Harmonizer>("Harmonizer"),
        module<TestSynth>("TestSynth"),
        module<FMSynth>("FMSynth"),
        module<VocalCords>("VocalCords"),
        module<FMBass>("FMBass"),
        module<PhysicalModel>("PhysicalModel"),
        module<VintageBassline>("VintageBassline"),
        module<Sampler>("Sampler"),
        module<SuperAnalog>("SuperAnalog"),
        module<J106>("J106"),
        module<OBSynth>("OBSynth"),
        module<SH101::Sh101>("SH101"),
        module<DrumSynth>("DrumSynth", Unlisted::Quiet),
        module<AnaloguePoly>("AnaloguePoly"),
        module<Vantor::Q6Z::FM6::FM6>("FM6"),
        module<ElectricPianoModel>("ElectricPianoModel"),
        module<TonewheelOrgan>("TonewheelOrgan"),
        module<ConvolutionLeslie>("ConvolutionLeslie"),
        module<Scratcher>("Scratcher"),
        module<Vantor::Q6Z::MiniClone::MiniClone>("MiniClone"),
        module<Vantor::Q6Z::Granular::GranularSynth>("GranularSynth"),
        module<ModernAnalogV2>("ModernAnalogV2"),
        module<StepSequencerV2>("StepSequencerV2"),
        // Embedded only (no factory name), held to the same rules.
        module<FourBandEQ>("FourBandEQ"),
    };
    return modules;
}

struct ReleaseModule {
    void operator()(xrDSP* dsp) const { dsp->release(); }
};
using ModulePointer = std::unique_ptr<xrDSP, ReleaseModule>;

// A module with its owner (a test patch with buses) and stream, rendered in place in calls of
// `block` frames.
struct ModuleUnderTest {
    LibraryTestParent parent{LibraryTestParent::Patch::WithBuses};
    xrStreamInfo stream;
    ModulePointer dsp;
    std::vector<float> left, right;
    double position = 0.0;

    ModuleUnderTest(const LibraryModule& m, float rate, int block) {
        stream.setSampleRate(rate);
        stream.blockSize = block;
        stream.setTempo(120.0);
        dsp.reset(m.make(&parent, &stream));
        dsp->prepare(&stream);
    }
    // Renders `frames` of `in` from `from` in one call; answers the status word.
    uint64_t render(const StereoSignal& in, size_t from, int frames, bool silent) {
        left.assign(in.left.begin() + static_cast<long>(from), in.left.begin() + static_cast<long>(from) + frames);
        right.assign(in.right.begin() + static_cast<long>(from), in.right.begin() + static_cast<long>(from) + frames);
        float* io[2] = {left.data(), right.data()};
        uint64_t status = silent ? kInputSilent : 0;
        stream.songPosition = position;
        dsp->process(io, io, frames, &status, 0);
        position += static_cast<double>(frames) * stream.beatsPerSample;
        return status;
    }
};

bool wellFormed(const std::vector<float>& x, std::string& fault) {
    for (size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i])) {
            fault = "not finite at " + std::to_string(i);
            return false;
        }
        if (x[i] != 0.0f && std::fabs(x[i]) < FLT_MIN) {
            fault = "denormal at " + std::to_string(i);
            return false;
        }
    }
    return true;
}

// Renders noise then silence (flagged) in blocks; checks every block's output.
void renderNoiseAndSilence(ModuleUnderTest& m, int block, const std::string& where, size_t frames = 2048) {
    const StereoSignal noise = StereoSignal::noise(frames, 0.7f, 3);
    const StereoSignal silence(frames);
    for (int pass = 0; pass < 2; ++pass) {
        const StereoSignal& in = pass == 0 ? noise : silence;
        for (size_t done = 0; done + static_cast<size_t>(block) <= frames; done += static_cast<size_t>(block)) {
            m.render(in, done, block, pass == 1);
            std::string fault;
            ASSERT_TRUE(wellFormed(m.left, fault) && wellFormed(m.right, fault)) << where << ": " << fault;
        }
    }
}

void setAll(xrDSP& dsp, float value) {
    for (int64_t i = 0; i < dsp.getCount(1); ++i)
        dsp.setParameter(i, value);
}

TEST(LibraryConformance, TablesHaveUniqueIdsDefaultsInRangeAndTexts) {
    xrStreamInfo stream;
    for (const LibraryModule& m : libraryModules()) {
        ModulePointer dsp(m.make(nullptr, &stream));
        std::set<std::string> ids;
        ASSERT_LE(dsp->getCount(0), dsp->getCount(1)) << m.name;
        for (int64_t i = 0; i < dsp->getCount(1); ++i) {
            const xrParameterEntry* row = dsp->getParameterInfo(i);
            ASSERT_NE(nullptr, row) << m.name << " row " << i;
            // Hint 3: a row the module hides in its present state (no id, name or text).
            if (row->hint == 3)
                continue;
            ASSERT_NE(nullptr, row->id);
            ASSERT_NE(nullptr, row->name);
            // "--" marks placeholder rows that the module names at run time (an instrument's
            // mirrors of its effects' parameters); every other id is unique.
            if (std::string(row->id) != "--") {
                EXPECT_TRUE(ids.insert(row->id).second) << m.name << ": " << row->id;
            }
            EXPECT_GE(row->defaultValue, 0.0f) << m.name << ": " << row->id;
            EXPECT_LE(row->defaultValue, 1.0f) << m.name << ": " << row->id;
            EXPECT_EQ(row->defaultValue, dsp->getParameter(i)) << m.name << ": " << row->id;
            // A text value (a content path, a name) is reached as a property past the listed rows
            // and has no type: documents keep it as text. Every other row has one.
            if (row->type == nullptr) {
                EXPECT_EQ(fourCharCode("text"), row->group) << m.name << ": " << row->id;
                EXPECT_GE(i, dsp->getCount(0)) << m.name << ": " << row->id;
                continue;
            }
            // An option list shows nothing where it has no option: one filled at run time (from
            // content) while it is empty, or an entry left blank to keep the positions of a
            // longer list.
            int optionCount = 0;
            const char* const* options = row->type->getKind() == 17 ? row->type->getOptions(optionCount) : nullptr;
            for (const float x : {0.0f, 0.5f, 1.0f}) {
                const int option = row->type->normalisedToIndex(x);
                const bool listed = row->type->getKind() == 17;
                if (listed && (optionCount == 0 || (option >= 0 && option < optionCount && options != nullptr &&
                                                    options[option][0] == '\0')))
                    continue;
                char text[64] = {};
                row->type->valueWithUnit(text, sizeof text, x);
                EXPECT_NE('\0', text[0]) << m.name << ": " << row->id << " at " << x;
            }
        }
        EXPECT_EQ(nullptr, dsp->getParameterInfo(dsp->getCount(1))) << m.name;
    }
}

TEST(LibraryConformance, RatesAndBlocksRenderWellFormedAudio) {
    for (const LibraryModule& m : libraryModules())
        for (const float rate : {44100.0f, 48000.0f, 96000.0f})
            for (const int block : {1, 64, 512}) {
                const std::string where =
                    std::string(m.name) + " at " + std::to_string(rate) + "/" + std::to_string(block);
                ModuleUnderTest u(m, rate, block);
                const size_t frames = block == 1 ? 256 : 2048;
                renderNoiseAndSilence(u, block, where + " defaults", frames);
                for (const float value : {0.0f, 1.0f, 0.5f}) {
                    setAll(*u.dsp, value);
                    u.dsp->prepare(&u.stream);
                    renderNoiseAndSilence(u, block, where + " all at " + std::to_string(value), frames);
                }
            }
}

TEST(LibraryConformance, EveryParameterAtItsEndsAndMiddle) {
    for (const LibraryModule& m : libraryModules()) {
        ModuleUnderTest u(m, 44100.0f, 64);
        for (int64_t i = 0; i < u.dsp->getCount(1); ++i)
            for (const float value : {0.0f, 0.5f, 1.0f}) {
                u.dsp->loadDefaults();
                u.dsp->prepare(&u.stream);
                u.dsp->setParameter(i, value);
                renderNoiseAndSilence(
                    u, 64, std::string(m.name) + " row " + std::to_string(i) + " at " + std::to_string(value), 1024);
            }
    }
}

void playMidi(PatchHost& host, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t message[3] = {status, data1, data2};
    host.midi(message, sizeof message);
}

// Every parameter of every instrument at both ends, played through a patch with a triad and a
// high note at velocity 127: no sample is NaN or infinite (the first fault of an instrument is
// reported; its later rows would inherit a poisoned filter).
TEST(LibraryConformance, InstrumentsPlayEveryParameterAtItsEnds) {
    for (const zorv::test::FactoryTypeRow& factoryRow : zorv::test::kFactoryTypeTable) {
        if (factoryRow.category != 2 || ModuleFactory::getCategory(factoryRow.name) < 0)
            continue;
        const char* type = factoryRow.name;
        PatchHost host(44100.0f, 64, 2);
        const std::string document =
            std::string("<Q6Patch Version=\"1.0\"><Q6Part Type=\"") + type + "\" Name=\"Swept\"/></Q6Patch>";
        ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size()))) << type;
        xrDSP* module = host.getPatch().getPart(0);
        const int64_t values = module->getCount(1);
        bool faulted = false;
        for (int64_t i = 0; i < values && !faulted; ++i)
            for (const float value : {0.0f, 1.0f}) {
                module->loadDefaults();
                module->prepare(&host.getStream());
                host.getPatch().setPartParameterByIndex(0, static_cast<int32_t>(i), value);
                for (const uint8_t note : {60, 64, 67, 96})
                    playMidi(host, 0x90, note, 127);
                for (int block = 0; block < 2 && !faulted; ++block) {
                    host.renderBlock(64);
                    for (int c = 0; c < 2; ++c)
                        for (int k = 0; k < 64; ++k)
                            faulted = faulted || !std::isfinite(host.getOutput(c)[k]);
                }
                playMidi(host, 0xB0, 120, 0);
                host.renderBlock(64);
                host.idle();
                const xrParameterEntry* row = module->getParameterInfo(i);
                EXPECT_FALSE(faulted) << type << " row " << i << " ("
                                      << (row != nullptr && row->id != nullptr ? row->id : "") << ") at " << value;
                if (faulted)
                    break;
            }
    }
}

TEST(LibraryConformance, TheAudioPathAllocatesNothing) {
    const StereoSignal noise = StereoSignal::noise(4096, 0.5f);
    for (const LibraryModule& m : libraryModules()) {
        ModuleUnderTest u(m, 48000.0f, 256);
        u.render(noise, 0, 256, false);
        zorv::test::ScopedAllocationCounter counter;
        for (int round = 0; round < 4; ++round) {
            for (int64_t i = 0; i < u.dsp->getCount(1); ++i)
                u.dsp->setParameter(i, 0.25f * static_cast<float>(round));
            u.dsp->processEvent(nullptr);
            u.render(noise, static_cast<size_t>(round) * 256, 256, false);
            u.dsp->prepare(&u.stream);
            u.render(noise, static_cast<size_t>(round) * 256, 256, round == 3);
        }
        EXPECT_EQ(0u, counter.count()) << m.name;
    }
}

TEST(LibraryConformance, OneCallOfFourBlocksRendersAsFourCalls) {
    const StereoSignal noise = StereoSignal::noise(8192, 0.5f, 11);
    for (const LibraryModule& m : libraryModules())
        for (const int block : {64, 512}) {
            ModuleUnderTest once(m, 44100.0f, block), four(m, 44100.0f, block);
            for (ModuleUnderTest* u : {&once, &four}) {
                setAll(*u->dsp, 0.9f);
                u->dsp->prepare(&u->stream);
                setAll(*u->dsp, 0.3f);
            }
            std::vector<float> left4, right4;
            for (int round = 0; round < 3; ++round) {
                const size_t from = static_cast<size_t>(round) * 4 * static_cast<size_t>(block);
                // Modules with random decisions draw the same numbers in both instances.
                const uint32_t draws = fastRandomState();
                once.render(noise, from, 4 * block, false);
                fastRandomSetState(draws);
                left4.clear();
                right4.clear();
                for (int k = 0; k < 4; ++k) {
                    four.render(noise, from + static_cast<size_t>(k * block), block, false);
                    left4.insert(left4.end(), four.left.begin(), four.left.end());
                    right4.insert(right4.end(), four.right.begin(), four.right.end());
                }
                ASSERT_EQ(left4, once.left) << m.name << " block " << block << " round " << round;
                ASSERT_EQ(right4, once.right) << m.name << " block " << block << " round " << round;
            }
        }
}

// Values read back as set, and an instance whose values were re-applied by prepare renders as one
// prepared with them from the start.
TEST(LibraryConformance, ValuesReadBackAndPrepareReappliesThem) {
    const StereoSignal noise = StereoSignal::noise(4096, 0.5f, 5);
    for (const LibraryModule& m : libraryModules()) {
        ModuleUnderTest a(m, 44100.0f, 128), b(m, 44100.0f, 128);
        const int64_t count = a.dsp->getCount(1);
        for (int64_t i = 0; i < count; ++i) {
            const float value = std::fmod(0.37f * static_cast<float>(i + 1), 1.0f);
            a.dsp->setParameter(i, value);
            EXPECT_EQ(value, a.dsp->getParameter(i)) << m.name << " row " << i;
        }
        a.dsp->prepare(&a.stream);
        b.render(noise, 0, 128, false);
        for (int64_t i = 0; i < count; ++i)
            b.dsp->setParameter(i, a.dsp->getParameter(i));
        b.dsp->prepare(&b.stream);
        // The same song position for both: tempo-synced modules follow it.
        b.position = a.position;
        for (size_t done = 0; done < 1024; done += 128) {
            // Modules with random modulation (drift) draw the same numbers in both instances.
            const uint32_t draws = fastRandomState();
            a.render(noise, done, 128, false);
            fastRandomSetState(draws);
            b.render(noise, done, 128, false);
            ASSERT_EQ(a.left, b.left) << m.name << " at " << done;
        }
    }
}

TEST(LibraryConformance, ReleaseWhileSounding) {
    const StereoSignal noise = StereoSignal::noise(1024, 0.8f);
    for (const LibraryModule& m : libraryModules()) {
        auto* observer = new zorv::test::RecordingObserver;
        ModuleUnderTest u(m, 44100.0f, 256);
        u.dsp->setObserver(observer);
        setAll(*u.dsp, 0.8f);
        u.render(noise, 0, 256, false);
        u.dsp->idle();
        EXPECT_EQ(1, observer->idleCalls) << m.name;
        // Some rows set a row they depend on again: at least one notice for every row (for the
        // published rows only where unlisted rows are set silently by the module's own files).
        EXPECT_GE(observer->count(xrObserver::ParameterSet),
                  static_cast<size_t>(u.dsp->getCount(m.quietUnlistedRows ? 0 : 1)))
            << m.name;
        u.dsp.reset();
    }
}

} // namespace ZORV_TEST_FILE
