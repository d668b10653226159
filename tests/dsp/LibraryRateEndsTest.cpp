// Every effect and instrument type of the module factory at the ends of the rates a host may run
// it at, 22.05 and 192 kHz (a corner or a loop laid out for the usual rates lies past half a low
// rate, and a layout in samples may outgrow its buffer at a high one). Effects: at their
// defaults, each row at 0 and at 1 from them, and every row at 0 or at 1 together, over a noise
// burst and the silence after it. Instruments: in a patch, at their defaults and with each row
// at 0 and at 1, playing a low, a middle and a high note at full velocity. Every output sample
// is a finite number and no render runs away in level (the loudest settings, EQ boosts at their
// ends, peak up to some +51 dB over the input; a runaway passes +60 dB within the render).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FactoryEffectRig.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::FactoryEffect;
using zorv::test::FactoryEffectUnderTest;
using zorv::test::StereoSignal;

constexpr float kInputLevel = 0.5f;
constexpr float kRunawayPeak = 1000.0f * kInputLevel;

// Renders the burst and its silence with the rows as `set` leaves them after the defaults, the
// notes-played effects playing a low, a middle and a high note; answers the first fault.
template <class Set>
std::string faultWith(FactoryEffectUnderTest& u, const FactoryEffect& e, const std::vector<std::vector<float>>& in,
                      size_t frames, int block, Set&& set) {
    fastRandomSetState(0x5EED);
    u.dsp->loadDefaults();
    set(*u.dsp);
    u.dsp->prepare(&u.stream);
    if (e.category == 3)
        for (const uint8_t note : {36, 60, 96})
            u.noteOn(note);
    const uint64_t flags = in.size() > 2 ? zorv::test::kEverySurroundChannel : 0;
    std::vector<std::vector<float>> out(in.size());
    for (size_t done = 0; done < frames; done += static_cast<size_t>(block)) {
        u.render(in, done, block, out, flags);
        for (const std::vector<float>& c : out) {
            const float* x = c.data();
            for (int i = 0; i < block; ++i)
                // False for NaN too.
                if (!(std::fabs(x[i]) <= kRunawayPeak))
                    return (std::isfinite(x[i]) ? "runs away (" + std::to_string(x[i]) + ")"
                                                : std::string("not finite")) +
                           " at frame " + std::to_string(done + static_cast<size_t>(i));
        }
    }
    return {};
}

TEST(LibraryRateEnds, EveryEffectAtRowEndsStaysFiniteAndBoundedAt22And192kHz) {
    constexpr int kBlock = 256;
    std::vector<std::string> faults;
    const uint32_t draws = fastRandomState();
    // 93 ms at 22.05 kHz (the feedback loops go round several times), 11 ms at 192 kHz (what
    // outgrows its buffer does so at prepare or soon after).
    struct RatePass {
        float rate;
        size_t frames;
    };
    for (const RatePass pass : {RatePass{22050.0f, 2048}, RatePass{192000.0f, 2048}}) {
        const float rate = pass.rate;
        const size_t frames = pass.frames;
        for (const FactoryEffect& e : zorv::test::factoryEffects()) {
            const int channels = zorv::test::isSurroundType(e.name) ? 8 : 2;
            std::vector<std::vector<float>> in;
            for (int c = 0; c < channels; ++c)
                in.push_back(StereoSignal::noise(frames / 2, kInputLevel, 61 + static_cast<uint32_t>(c)).left);
            FactoryEffectUnderTest u(e, rate, kBlock, channels);
            ASSERT_TRUE(u.dsp) << e.name;
            const int64_t rows = u.dsp->getCount(1);
            const auto check = [&](const std::string& setting, const std::string& fault) {
                if (!fault.empty())
                    faults.push_back(std::string(e.name) + " at " + std::to_string(static_cast<int>(rate)) + " Hz, " +
                                     setting + ": " + fault);
            };
            for (const float value : {0.0f, 1.0f})
                check(std::string("every row at ") + (value == 0.0f ? "0" : "1"),
                      faultWith(u, e, in, frames, kBlock, [&](xrDSP& d) {
                          for (int64_t i = 0; i < rows; ++i)
                              d.setParameter(i, value);
                      }));
            check("the defaults", faultWith(u, e, in, frames, kBlock, [](xrDSP&) {}));
            for (int64_t i = 0; i < rows; ++i) {
                const xrParameterEntry* row = u.dsp->getParameterInfo(i);
                const std::string id = row != nullptr && row->id != nullptr ? row->id : std::to_string(i);
                // An end the row stands at by default renders as the defaults.
                for (const float value : {0.0f, 1.0f})
                    if (row == nullptr || row->defaultValue != value)
                        check(id + " at " + (value == 0.0f ? "0" : "1"),
                              faultWith(u, e, in, frames, kBlock, [&](xrDSP& d) { d.setParameter(i, value); }));
            }
        }
    }
    fastRandomSetState(draws);
    std::string list;
    for (const std::string& f : faults)
        list += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << faults.size() << " renders:" << list;
}

// The first sample of the host's outputs over `blocks` blocks that is not finite or runs away
// (an instrument at full scale peaks near 1.6 here), as text; empty when there is none.
std::string instrumentFault(PatchHost& host, int blocks, int block) {
    for (int b = 0; b < blocks; ++b) {
        host.renderBlock(block);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < block; ++k) {
                const float x = host.getOutput(c)[k];
                if (!(std::fabs(x) <= kRunawayPeak))
                    return (std::isfinite(x) ? "runs away (" + std::to_string(x) + ")" : std::string("not finite")) +
                           " in block " + std::to_string(b);
            }
    }
    return {};
}

void playNotes(PatchHost& host) {
    for (const uint8_t note : {36, 60, 96}) {
        const uint8_t message[3] = {0x90, note, 127};
        host.midi(message, sizeof message);
    }
}

TEST(LibraryRateEnds, EveryInstrumentAtItsDefaultsAndRowEndsStaysFiniteAndBoundedAt22And192kHz) {
    constexpr int kBlock = 64;
    std::vector<std::string> faults;
    const uint32_t draws = fastRandomState();
    for (const float rate : {22050.0f, 192000.0f})
        for (const zorv::test::FactoryTypeRow& type : zorv::test::factoryTypes()) {
            if (type.category != 2 || ModuleFactory::getCategory(type.name) < 0)
                continue;
            fastRandomSetState(0x5EED);
            PatchHost host(rate, kBlock, 2);
            const std::string document =
                std::string("<Q6Patch Version=\"1.0\"><Q6Part Type=\"") + type.name + "\" Name=\"Swept\"/></Q6Patch>";
            ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size()))) << type.name;
            xrDSP* module = host.getPatch().getPart(0);
            const std::string where = std::string(type.name) + " at " + std::to_string(static_cast<int>(rate)) + " Hz";
            // Its defaults: the notes held for 50 ms.
            playNotes(host);
            std::string fault = instrumentFault(host, static_cast<int>(0.05f * rate) / kBlock, kBlock);
            if (!fault.empty())
                faults.push_back(where + ", defaults: " + fault);
            // Each row at its ends it does not stand at by default: the notes' first two blocks (as
            // the sweep at 44.1 kHz plays them).
            for (int64_t i = 0; i < module->getCount(1) && fault.empty(); ++i)
                for (const float value : {0.0f, 1.0f}) {
                    const xrParameterEntry* info = module->getParameterInfo(i);
                    if (info != nullptr && info->defaultValue == value)
                        continue;
                    module->loadDefaults();
                    module->prepare(&host.getStream());
                    host.getPatch().setPartParameterByIndex(0, static_cast<int32_t>(i), value);
                    playNotes(host);
                    fault = instrumentFault(host, 2, kBlock);
                    const uint8_t allNotesOff[3] = {0xB0, 123, 0};
                    host.midi(allNotesOff, sizeof allNotesOff);
                    host.renderBlock(kBlock);
                    host.idle();
                    if (!fault.empty()) {
                        const xrParameterEntry* row = module->getParameterInfo(i);
                        faults.push_back(where + ", " + (row != nullptr && row->id != nullptr ? row->id : "?") +
                                         " at " + (value == 0.0f ? "0" : "1") + ": " + fault);
                        break;
                    }
                }
        }
    fastRandomSetState(draws);
    std::string list;
    for (const std::string& f : faults)
        list += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << faults.size() << " instruments:" << list;
}

} // namespace ZORV_TEST_FILE
