// Every library module of the list below against the rules every module keeps: its table (unique
// ids, defaults within 0..1, texts for every value), rendering at 44.1, 48 and 96 kHz in blocks
// of 1, 64 and 512 frames with every parameter at 0, 0.5 and 1 over noise and silence (finite,
// no denormals), no allocation on the audio path (process, processEvent, setParameter and a
// repeated prepare), a call of four blocks rendering as four calls, values that read back and
// render the same after prepare re-applies them, and release while sounding; every instrument of
// the module factory also plays notes with each parameter at its ends. The list takes the
// modules' constructors until the library's module factory creates them by name.
//
// Every effect type of the module factory, made by name as a patch makes it: each published row
// changes what the effect renders (or its table says why not), its tails ring out without a
// denormal value, and a surround effect writes every output its stream declares (LibraryTailTest
// checks that no tail is cut).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/helpers/SurroundChannelSet.h"
#include "dsp/effects/dj/DJPlatter.h"
#include "dsp/effects/dj/DJReverb.h"
#include "dsp/effects/multi/AlgorithmicReverb.h"
#include "dsp/effects/multi/ProDelay.h"
#include "dsp/effects/multi/SurroundParametricEQ.h"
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
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/midi/StepSequencerV2.h"
#include "dsp/instruments/miniclone/MiniClone.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/obsynth/OBSynth.h"
#include "dsp/instruments/organ/TonewheelOrgan.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Part.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "dsp/instruments/scratcher/Scratcher.h"
#include "dsp/instruments/sh101/Sh101.h"
#include "dsp/instruments/small/FMSynth.h"
#include "dsp/instruments/small/PhysicalModel.h"
#include "dsp/instruments/small/TestSynth.h"
#include "dsp/instruments/small/VocalCords.h"
#include "dsp/instruments/synth/Q6KrxSynthDemo.h"
#include "dsp/instruments/synth/Sampler.h"
#include "dsp/instruments/synth/SuperAnalog.h"
#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FactoryEffectRig.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::FactoryEffect;
using zorv::test::factoryEffects;
using zorv::test::FactoryEffectUnderTest;
using zorv::test::isSurroundType;
using zorv::test::kEverySurroundChannel;
using zorv::test::LibraryTestParent;
using zorv::test::StereoSignal;

struct LibraryModule {
    const char* name;
    std::function<xrDSP*(xrDSP_Parent*, xrStreamInfo*)> make;
    // The module sets its unlisted rows (those its own files fill) without a notice, so only the
    // published rows are counted when every row is set.
    bool quietUnlistedRows = false;
    // The module's idle does its own work only and does not pass idle on to the observer.
    bool ownIdle = false;
};

enum class Unlisted { Notified, Quiet };
enum class Idle { Forwarded, Own };

template <class Module>
LibraryModule module(const char* name, Unlisted unlisted = Unlisted::Notified, Idle idle = Idle::Forwarded) {
    return {name, [](xrDSP_Parent* parent, xrStreamInfo* stream) -> xrDSP* { return new Module(parent, stream); },
            unlisted == Unlisted::Quiet, idle == Idle::Own};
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
        module<Small::TestSynth>("TestSynth"),
        module<Small::FMSynth>("FMSynth"),
        module<Small::VocalCords>("VocalCords"),
        module<FMBass::FMBass>("FMBass"),
        module<Small::PhysicalModel>("PhysicalModel"),
        module<Bassline::VintageBassline>("VintageBassline"),
        module<Sampler>("Sampler"),
        module<SuperAnalog>("SuperAnalog"),
        module<J106::J106>("J106"),
        module<OBSynth::OBSynth>("OBSynth"),
        module<SH101::Sh101>("SH101"),
        module<DrumSynth::DrumSynth>("DrumSynth", Unlisted::Quiet),
        module<AnaloguePoly::AnaloguePoly>("AnaloguePoly"),
        module<Vantor::Q6Z::FM6::FM6>("FM6"),
        module<EPiano::ElectricPianoModel>("ElectricPianoModel"),
        module<Organ::TonewheelOrgan>("TonewheelOrgan"),
        module<ConvolutionLeslie>("ConvolutionLeslie"),
        module<Scratcher::Scratcher>("Scratcher"),
        module<Vantor::Q6Z::MiniClone::MiniClone>("MiniClone"),
        module<Vantor::Q6Z::Granular::GranularSynth>("GranularSynth"),
        module<ModernAnalog::ModernAnalogV2>("ModernAnalogV2", Unlisted::Notified, Idle::Own),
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

// Through a raw pointer, the common case (zero or a normal finite value) first: this test code is
// compiled unoptimised and reads every sample of thousands of renders.
bool wellFormed(const std::vector<float>& x, std::string& fault) {
    const float* samples = x.data();
    for (size_t i = 0, n = x.size(); i < n; ++i) {
        const float v = samples[i];
        const float magnitude = v < 0.0f ? -v : v;
        if (v == 0.0f || (magnitude >= FLT_MIN && magnitude <= FLT_MAX))
            continue;
        if (!std::isfinite(v)) {
            fault = "not finite at " + std::to_string(i);
            return false;
        }
        fault = "denormal at " + std::to_string(i);
        return false;
    }
    return true;
}

// The noise (and the silence after it) of `frames` that every module renders, made once per length
// rather than for each of the thousands of renders.
const StereoSignal& conformanceNoise(size_t frames) {
    static std::map<size_t, StereoSignal> made;
    auto found = made.find(frames);
    if (found == made.end())
        found = made.emplace(frames, StereoSignal::noise(frames, 0.7f, 3)).first;
    return found->second;
}

const StereoSignal& conformanceSilence(size_t frames) {
    static std::map<size_t, StereoSignal> made;
    auto found = made.find(frames);
    if (found == made.end())
        found = made.emplace(frames, StereoSignal(frames)).first;
    return found->second;
}

// Renders noise then silence (flagged) in blocks; checks every block's output.
void renderNoiseAndSilence(ModuleUnderTest& m, int block, const std::string& where, size_t frames = 2048) {
    const StereoSignal& noise = conformanceNoise(frames);
    const StereoSignal& silence = conformanceSilence(frames);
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
            // "--" marks placeholder rows that the module names at run time (an instrument's
            // mirrors of its effects' parameters); every other id is unique.
            if (std::string(row->id) != "--") {
                EXPECT_TRUE(ids.insert(row->id).second) << m.name << ": " << row->id;
            }
            EXPECT_GE(row->defaultValue, 0.0f) << m.name << ": " << row->id;
            EXPECT_LE(row->defaultValue, 1.0f) << m.name << ": " << row->id;
            EXPECT_EQ(row->defaultValue, dsp->getParameter(i)) << m.name << ": " << row->id;
            // A text value (a content path, a name) is reached as a property past the listed rows
            // and has no type (documents keep it as text under its id) and may have no display
            // name. Every other row has both.
            if (row->type == nullptr) {
                EXPECT_EQ(fourCharCode("text"), row->group) << m.name << ": " << row->id;
                EXPECT_GE(i, dsp->getCount(0)) << m.name << ": " << row->id;
                continue;
            }
            ASSERT_NE(nullptr, row->name) << m.name << ": " << row->id;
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
    for (const zorv::test::FactoryTypeRow& factoryRow : zorv::test::factoryTypes()) {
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
        EXPECT_EQ(m.ownIdle ? 0 : 1, observer->idleCalls) << m.name;
        // Some rows set a row they depend on again: at least one notice for every row (for the
        // published rows only where unlisted rows are set silently by the module's own files).
        EXPECT_GE(observer->count(xrObserver::ParameterSet),
                  static_cast<size_t>(u.dsp->getCount(m.quietUnlistedRows ? 0 : 1)))
            << m.name;
        u.dsp.reset();
    }
}

struct RowSetting {
    const char* type;
    const char* row;
    float value;
};

// Rows set for every render of the parameter sweep: what makes an effect's other rows heard where
// its defaults hold it off (a DJ effect's switch and depth, a mix at dry) or past the sweep's
// 0.19 s (the delays' times, shortened so that two or three echoes and their repeats fall in it;
// the sweep's song runs at 240 bpm, a sixteenth 62.5 ms); the fuzz-wah's modulation depth off its
// centre, where the modulation is off and its mode and rate change nothing; the transient shaper's
// peak smoothing at 2.5 ms, so that its sustain stage (it acts while a level falls, its slow
// follower above its fast one) acts on the sweep's drop in level rather than 90 ms after it; the
// grain cloud's random pitch and feedback, without which its pitch quantizer and feedback delay
// have nothing to act on; the beat cutter's freezes, the only steps its rate and sweep rows shape;
// the spectral gate's dissolve, stereo delink and harmonizer (at its middle: at 0 it keeps nearly
// every bin), which its Sync, StereoLP and Harm rows shape.
const std::vector<RowSetting> kSweepSettings = {
    {"DJDelay", "On", 1.0f},
    {"DJDelay", "Depth", 0.5f},
    {"DJReverb", "On", 1.0f},
    {"DJReverb", "Depth", 0.5f},
    {"Delay", "Time", 0.0f},
    {"DynamicDelay", "Time", 0.0f},
    {"PlenoxDelay", "Time", 0.0f},
    {"PlenoxDelay", "Mix", 0.5f},
    {"FilterTapDelay", "MasterDelay", 0.0f},
    {"MultiTapDelay", "Delay", 0.0f},
    {"MultiTapSurround", "Delay", 0.1f},
    {"TapeDelay", "Time", 0.1f},
    {"ProDelay", "Time", 0.1f},
    {"GrainCloud", "Delay", 0.1f},
    {"GrainCloud", "FeedbackDelay", 0.1f},
    {"DiffuserDelay", "Delay", 0.0f},
    {"Metronome", "On", 1.0f},
    {"Metronome", "OutputBus", 0.0f},
    {"FuzzWah", "ModDepth", 0.75f},
    {"Transient", "Smooth", 0.5f},
    {"GrainCloud", "RandomPitch", 0.5f},
    {"GrainCloud", "Feedback", 0.5f},
    {"BeatCutter", "Freeze", 0.75f},
    {"Spectral", "Dissolve", 0.25f},
    {"Spectral", "Stereo", 0.5f},
    {"Spectral", "HarmOn", 1.0f},
    {"Spectral", "Harm", 0.5f},
};

struct InaudibleRow {
    const char* type;
    const char* rows; // row ids, each followed by a space
    const char* why;
};

// Rows whose change the parameter sweep does not hear, each with its reason.
const std::vector<InaudibleRow> kInaudibleRows = {
    {"RotarySpeaker", "Slow ",
     "the slow rotor speed: heard with Speed at Slow only (Fast at the defaults, Stop or "
     "Fast with every row at 0.25 or 0.75)"},
    {"AudioInput", "Level ", "the level of the host's input, which the test patch does not deliver"},
    {"NoiseGate", "Hold ",
     "keeps the gate open once the input falls below its threshold: the sweep's input falls "
     "to silence, which an open and a closed gate pass alike"},
    {"GrainCloud", "RateSync DelaySync ",
     "stored for the patch only: the grain clock stays in Hz and the delays in milliseconds whatever "
     "they say"},
    {"ConvolutionLeslie", "Speed ",
     "turns the rotor over the responses of the content file \"tonewheels/leslie760.wav\", which no "
     "test pack holds: without it the effect adds nothing (its own tests turn a made set)"},
    {"DJPlatter", "Mode Beats Spinup ",
     "the stop or backspin run: it starts when On is switched on after prepare (prepare settles the "
     "switch) and its phase moves only after update or a later change of Beats or Mode, while the "
     "sweep sets every row before prepare"},
    {"HalfSpeed", "FadeInTime FadeOutTime ",
     "the fades when On changes while it plays: prepare settles the switch, and the sweep never moves it"},
    {"HalfSpeed", "Smooth ",
     "the crossfade at each loop restart: the first comes 1 s after prepare, past the sweep's 0.19 s"},
    {"Vinyl", "Pops ", "the crackle's level: a crackle falls every 0.8 to 1.8 s, none within the sweep's 0.19 s"},
    {"VinylNoise", "NoisePopsVol ",
     "the pops' level: the first pop falls 0 to 1 s after prepare (a random draw, past the sweep's "
     "0.19 s with its seed), the next ones 0.24 s or more apart"},
    {"VinylNoise", "NoiseRelease ",
     "the noise's fade once the input stops: the detector (two 33 ms followers) falls below its "
     "threshold some 0.15 s after the input, past the sweep's 0.09 s of silence"},
};

// Rows whose setting still makes a render run to values that are not finite numbers (none now;
// the sweep renders a row's second end only when its first is not heard).
const std::vector<InaudibleRow> kOpenNonFinite = {};

const InaudibleRow* inaudibleEntry(const char* type, const char* row,
                                   const std::vector<InaudibleRow>& table = kInaudibleRows) {
    const std::string word = std::string(row) + " ";
    for (const InaudibleRow& r : table)
        if (std::strcmp(r.type, type) == 0) {
            const std::string rows = std::string(" ") + r.rows;
            if (rows.find(" " + word) != std::string::npos)
                return &r;
        }
    return nullptr;
}

constexpr float kSweepRate = 22050.0f;
constexpr int kSweepBlock = 256;

// Every output channel of `u` rendered over `input` for `frames`, prepared again from its
// defaults with the sweep's settings, then every row at `base` (below 0: the defaults), then
// `row` at `value` (row -1: none). The song starts a tenth of a beat before its first beat.
std::vector<float> renderSetting(FactoryEffectUnderTest& u, const FactoryEffect& e, float base, int64_t row,
                                 float value, const std::vector<std::vector<float>>& input, size_t frames) {
    u.dsp->loadDefaults();
    if (base >= 0.0f)
        setAll(*u.dsp, base);
    for (const RowSetting& s : kSweepSettings)
        if (std::strcmp(s.type, e.name) == 0)
            if (const int64_t i = u.rowOf(s.row); i >= 0)
                u.dsp->setParameter(i, s.value);
    if (row >= 0)
        u.dsp->setParameter(row, value);
    u.dsp->prepare(&u.stream);
    u.position = -0.1;
    if (e.category == 3)
        for (const uint8_t note : {55, 67})
            u.noteOn(note);
    const uint64_t flags = input.size() > 2 ? kEverySurroundChannel : 0;
    std::vector<float> all;
    all.reserve(input.size() * (frames + kSweepBlock));
    std::vector<std::vector<float>> out(input.size());
    for (size_t done = 0; done < frames; done += kSweepBlock) {
        u.render(input, done, kSweepBlock, out, flags);
        for (const std::vector<float>& c : out)
            all.insert(all.end(), c.begin(), c.end());
    }
    if (e.category == 3) {
        const uint8_t allNotesOff[MidiEventRecord::kCommonSize] = {0x40, 123, 0};
        u.dsp->processEvent(allNotesOff);
        u.render(input, 0, kSweepBlock, out, kInputSilent);
    }
    return all;
}

// Whether every sample is a finite number (a NaN or an infinity fails the comparison), through a
// raw pointer: unoptimised test code over every render of the sweep.
bool allFinite(const std::vector<float>& x) {
    const float* samples = x.data();
    for (size_t i = 0, n = x.size(); i < n; ++i) {
        const float magnitude = samples[i] < 0.0f ? -samples[i] : samples[i];
        if (!(magnitude <= FLT_MAX))
            return false;
    }
    return true;
}

// The power of a - b over the power of -6 dBFS uniform noise on half the frames.
double differencePower(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    const float* x = a.data();
    const float* y = b.data();
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const double d = static_cast<double>(x[k]) - static_cast<double>(y[k]);
        sum += d * d;
    }
    return n == 0 ? 0.0 : sum / (static_cast<double>(n) * 0.5 * 0.5 / 6.0);
}

// Each published row of every effect type, moved to either end, changes what the effect renders
// from a noise burst and the silence after it (0.19 s at 22.05 kHz) by more than -80 dB of the
// input: from the defaults, or else from every row at 0.75 (switches on, sections in, mixes
// open: a row that matters only once another is set), or its table says why not. Every render it
// makes holds finite numbers only (22.05 kHz puts a 20 kHz corner past half the rate).
TEST(LibraryConformance, EveryEffectParameterChangesTheOutput) {
    constexpr size_t kFrames = 4096;
    std::vector<std::vector<float>> input;
    // Noise at -34, +3.5 and -10 dBFS (a quiet start, a level above full scale, a drop: levels a
    // gate, a limiter and a transient shaper act on), then silence.
    for (uint32_t c = 0; c < 8; ++c) {
        input.push_back(StereoSignal::noise(kFrames / 2, 1.0f, 21 + c).left);
        for (size_t i = 0; i < input.back().size(); ++i)
            input.back()[i] *= i < kFrames / 8 ? 0.02f : i < kFrames / 4 ? 1.5f : 0.3f;
    }
    const std::vector<std::vector<float>> stereo(input.begin(), input.begin() + 2);
    std::vector<std::string> unheard;
    std::set<std::string> nonFinite;
    for (const FactoryEffect& e : factoryEffects()) {
        const int channels = isSurroundType(e.name) ? 8 : 2;
        const std::vector<std::vector<float>>& in = channels == 8 ? input : stereo;
        // Effects with random decisions draw the same numbers in every render, whichever test ran
        // before.
        const uint32_t draws = fastRandomState();
        FactoryEffectUnderTest table(e, kSweepRate, kSweepBlock, channels, 240.0);
        ASSERT_TRUE(table.dsp) << e.name << ": not created";
        const auto render = [&](float base, int64_t row, float value) {
            fastRandomSetState(0x5EED);
            std::vector<float> out = renderSetting(table, e, base, row, value, in, kFrames);
            // A render that runs to NaN or infinity differs from nothing measurably: it is named.
            if (!allFinite(out)) {
                const xrParameterEntry* info = row >= 0 ? table.dsp->getParameterInfo(row) : nullptr;
                const char* id = info != nullptr && info->id != nullptr ? info->id : "(none)";
                if (inaudibleEntry(e.name, id, kOpenNonFinite) == nullptr)
                    nonFinite.insert(
                        std::string(e.name) + " " + id + " at " + std::to_string(value) +
                        (base < 0.0f ? " from the defaults" : " from every row at " + std::to_string(base)));
            }
            return out;
        };
        // Every render follows a whole render of the same length (the first one too): whatever
        // prepare leaves as it was, each starts from the same state.
        render(-1.0f, -1, 0.0f);
        const std::vector<float> defaults = render(-1.0f, -1, 0.0f);
        // The other starting points, made when a row needs them.
        std::vector<float> opened[2];
        for (int64_t i = 0; i < table.dsp->getCount(0); ++i) {
            const xrParameterEntry* row = table.dsp->getParameterInfo(i);
            if (row == nullptr || row->id == nullptr || row->hint == 3 || row->type == nullptr ||
                std::strcmp(row->id, "--") == 0)
                continue;
            // The value the row stands at in the defaults' render: its default, or the sweep's setting.
            float standing = row->defaultValue;
            for (const RowSetting& s : kSweepSettings)
                if (std::strcmp(s.type, e.name) == 0 && std::strcmp(s.row, row->id) == 0)
                    standing = s.value;
            bool heard = false;
            for (const float value : {0.0f, 1.0f})
                heard = heard || (value != standing && differencePower(render(-1.0f, i, value), defaults) > 1e-8);
            for (int b = 0; b < 2 && !heard; ++b) {
                const float base = b == 0 ? 0.75f : 0.25f;
                if (opened[b].empty())
                    opened[b] = render(base, -1, 0.0f);
                for (const float value : {0.0f, 1.0f})
                    heard = heard || differencePower(render(base, i, value), opened[b]) > 1e-8;
            }
            const InaudibleRow* listed = inaudibleEntry(e.name, row->id);
            if (!heard && listed == nullptr)
                unheard.push_back(std::string(e.name) + " " + row->id);
            // A row named on its own that is heard leaves the table.
            if (heard && listed != nullptr)
                ADD_FAILURE() << e.name << " " << row->id << " is heard: take it off the table (" << listed->why << ")";
        }
        fastRandomSetState(draws);
    }
    std::string list;
    for (const std::string& u : unheard)
        list += "\n  " + u;
    EXPECT_TRUE(unheard.empty()) << unheard.size() << " rows change nothing heard:" << list;
    std::string broken;
    for (const std::string& b : nonFinite)
        broken += "\n  " + b;
    EXPECT_TRUE(nonFinite.empty()) << nonFinite.size() << " renders are not finite:" << broken;
}

// Settings whose filter corners (up to 20 kHz) lie past half a low rate, where a cookbook section
// or a one-pole coefficient past 2 rings up: each effect type with the row at the value (no row:
// its defaults) renders noise finite at 16 and 22.05 kHz in short and long blocks.
TEST(LibraryConformance, CornersPastHalfTheRateStayFinite) {
    struct Case {
        const char* type;
        const char* row;
        float value;
    };
    const Case cases[] = {
        {"AmpSimulator", "", 0.0f},
        {"SoftClipper", "ADAA", 1.0f},
        {"AnimatedReverb", "PitchMode", 1.0f},
        {"ProfiledDistortion", "DistMasterDrive", 1.0f},
        {"SynthMulti", "DriveOn", 1.0f},
        {"SynthMulti", "TapMode", 1.0f},
        {"SynthMultiV2", "EQOn", 1.0f},
        {"AlgorithmicReverb", "EQOn", 1.0f},
        {"DigitalDistortion", "", 0.0f},
        {"TubeDrive", "Saturation", 0.0f},
        {"DattorroReverb", "PreHighCut", 1.0f},
        {"ModReverb", "PreHighCut", 1.0f},
        {"FinalDelay", "Ratio", 0.0f},
        {"SaprielMKII", "", 0.0f},
    };
    const std::vector<FactoryEffect> all = factoryEffects();
    std::vector<std::vector<float>> in;
    for (uint32_t c = 0; c < 2; ++c)
        in.push_back(StereoSignal::noise(4096, 0.5f, 51 + c).left);
    for (const Case& k : cases) {
        const auto e = std::find_if(all.begin(), all.end(),
                                    [&](const FactoryEffect& f) { return std::strcmp(f.name, k.type) == 0; });
        ASSERT_NE(e, all.end()) << k.type;
        for (const float rate : {16000.0f, 22050.0f})
            for (const int block : {64, 512}) {
                FactoryEffectUnderTest u(*e, rate, block);
                ASSERT_TRUE(u.dsp) << k.type;
                if (*k.row != '\0') {
                    const int64_t i = u.rowOf(k.row);
                    ASSERT_GE(i, 0) << k.type << " " << k.row;
                    u.dsp->setParameter(i, k.value);
                }
                u.dsp->prepare(&u.stream);
                std::vector<std::vector<float>> out(2);
                std::string fault;
                for (size_t done = 0; done < 8192 && fault.empty(); done += static_cast<size_t>(block)) {
                    u.render(in, done, block, out);
                    for (const std::vector<float>& x : out)
                        if (fault.empty() && !wellFormed(x, fault))
                            fault += " in the block from " + std::to_string(done);
                }
                EXPECT_TRUE(fault.empty()) << k.type << " " << k.row << " at " << k.value << ", " << rate
                                           << " Hz, blocks of " << block << ": " << fault;
            }
    }
}

struct TailPass {
    float base;    // every row at this value first (below 0: the defaults)
    float level;   // the burst's amplitude
    float silence; // seconds after the burst
};

// Effects whose tails still leave denormal values, with what they are waiting for (none now).
const std::vector<InaudibleRow> kOpenTailFaults = {};

// Every effect type takes a noise burst (50 ms) and then silence, unflagged so no tail is cut:
// at its defaults (the sweep's settings switching the DJ effects on) a burst at -6 dBFS and 0.5 s
// of silence, then a burst at 1e-30, whose ring-out reaches the denormal range within 80 dB of
// decay; with every row at 0.75 (sections in, mixes open, long times) the 1e-30 burst again.
// Every output sample is finite and, once the burst has ended, none is denormal.
TEST(LibraryConformance, EffectTailsRingOutWithoutDenormals) {
    constexpr float kRate = 44100.0f;
    constexpr int kBlock = 512;
    const auto burst = static_cast<size_t>(0.05f * kRate);
    std::vector<std::string> faults;
    for (const FactoryEffect& e : factoryEffects()) {
        const bool open = std::any_of(kOpenTailFaults.begin(), kOpenTailFaults.end(),
                                      [&](const InaudibleRow& r) { return std::strcmp(r.type, e.name) == 0; });
        const int channels = isSurroundType(e.name) ? 8 : 2;
        const uint64_t flags = channels == 8 ? kEverySurroundChannel : 0;
        // Effects with random modulation draw the same numbers whichever test ran before.
        const uint32_t draws = fastRandomState();
        fastRandomSetState(0x5EED);
        FactoryEffectUnderTest u(e, kRate, kBlock, channels);
        ASSERT_TRUE(u.dsp) << e.name << ": not created";
        u.dsp->prepare(&u.stream);
        std::vector<std::vector<float>> out(static_cast<size_t>(channels));
        std::string fault;
        for (const TailPass pass :
             {TailPass{-1.0f, 0.5f, 0.5f}, TailPass{-1.0f, 1e-30f, 0.25f}, TailPass{0.75f, 1e-30f, 0.25f}}) {
            if (pass.base >= 0.0f)
                setAll(*u.dsp, pass.base);
            for (const RowSetting& s : kSweepSettings)
                if (std::strcmp(s.type, e.name) == 0)
                    if (const int64_t i = u.rowOf(s.row); i >= 0)
                        u.dsp->setParameter(i, s.value);
            if (pass.base >= 0.0f)
                u.dsp->prepare(&u.stream);
            std::vector<std::vector<float>> in;
            for (int c = 0; c < channels; ++c) {
                in.push_back(StereoSignal::noise(burst, 1.0f, 31 + static_cast<uint32_t>(c)).left);
                for (float& x : in.back())
                    x *= pass.level;
            }
            if (e.category == 3)
                u.noteOn(60);
            const auto frames = burst + static_cast<size_t>(pass.silence * kRate);
            for (size_t done = 0; done < frames && fault.empty(); done += kBlock) {
                if (e.category == 3 && done < burst && done + kBlock >= burst) {
                    const uint8_t allNotesOff[MidiEventRecord::kCommonSize] = {0x40, 123, 0};
                    u.dsp->processEvent(allNotesOff);
                }
                u.render(in, done, kBlock, out, flags);
                for (int c = 0; c < channels && fault.empty(); ++c) {
                    std::vector<float>& x = out[static_cast<size_t>(c)];
                    // A tiny burst itself may leave attenuated as a denormal: its tail may not.
                    if (done < burst && pass.level < 1e-3f)
                        for (float& v : x)
                            v = std::fabs(v) < FLT_MIN ? 0.0f : v;
                    std::string what;
                    if (!wellFormed(x, what))
                        fault = std::string(e.name) + " channel " + std::to_string(c) + " after a burst at " +
                                std::to_string(pass.level) + (pass.base < 0.0f ? " (defaults)" : " (rows at 0.75)") +
                                ", block from " + std::to_string(static_cast<double>(done) / kRate) + " s: " + what;
                }
            }
        }
        fastRandomSetState(draws);
        if (!fault.empty() && !open)
            faults.push_back(fault);
        if (fault.empty() && open)
            faults.push_back(std::string(e.name) + " rings out clean: take it off the open list");
    }
    std::string list;
    for (const std::string& f : faults)
        list += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << faults.size() << " effects:" << list;
}

struct SilentOutput {
    const char* type;
    int channel;
    const char* why;
};

// Declared outputs a surround effect leaves silent at its defaults, each with its reason.
const std::vector<SilentOutput> kSilentSurroundOutputs = {
    {"SurroundDownmix", kSurroundLs, "folded into L and R"},
    {"SurroundDownmix", kSurroundRs, "folded into L and R"},
    {"SurroundDownmix", kSurroundC, "folded into L and R"},
    {"SurroundDownmix", kSurroundLfe, "folded into L and R"},
};

// Every surround effect on 5.1 and 7.1 streams, every input channel present and sounding, at its
// defaults and with every row at 0.5: each declared output is written in every call (none keeps
// the 7.0 its buffer started with) and carries signal, or its table says why not.
TEST(LibraryConformance, SurroundEffectsWriteEveryDeclaredOutput) {
    constexpr int kBlock = 256;
    constexpr size_t kFrames = 8192;
    for (const FactoryEffect& e : factoryEffects()) {
        if (!isSurroundType(e.name))
            continue;
        for (const int channels : {6, 8})
            for (const float base : {-1.0f, 0.5f}) {
                FactoryEffectUnderTest u(e, 48000.0f, kBlock, channels);
                ASSERT_TRUE(u.dsp) << e.name;
                if (base >= 0.0f)
                    setAll(*u.dsp, base);
                u.dsp->prepare(&u.stream);
                std::vector<std::vector<float>> in;
                for (int c = 0; c < channels; ++c)
                    in.push_back(StereoSignal::noise(kFrames, 0.5f, 41 + static_cast<uint32_t>(c)).left);
                std::vector<std::vector<float>> out(static_cast<size_t>(channels));
                std::vector<double> power(static_cast<size_t>(channels), 0.0);
                std::vector<bool> unwritten(static_cast<size_t>(channels), false);
                for (size_t done = 0; done < kFrames; done += kBlock) {
                    u.render(in, done, kBlock, out, kEverySurroundChannel);
                    for (size_t c = 0; c < out.size(); ++c)
                        for (const float x : out[c]) {
                            unwritten[c] = unwritten[c] || x == 7.0f;
                            power[c] += static_cast<double>(x) * x;
                        }
                }
                for (int c = 0; c < channels; ++c) {
                    const std::string where = std::string(e.name) + " output " + std::to_string(c) + " of " +
                                              std::to_string(channels) + (base < 0.0f ? " at its defaults" : " at 0.5");
                    EXPECT_FALSE(unwritten[static_cast<size_t>(c)]) << where << ": not written";
                    const bool silent = power[static_cast<size_t>(c)] / static_cast<double>(kFrames) < 1e-8;
                    const bool justified = std::any_of(
                        kSilentSurroundOutputs.begin(), kSilentSurroundOutputs.end(),
                        [&](const SilentOutput& s) { return std::strcmp(s.type, e.name) == 0 && s.channel == c; });
                    EXPECT_TRUE(!silent || justified) << where << ": silent";
                }
            }
    }
}

} // namespace ZORV_TEST_FILE
