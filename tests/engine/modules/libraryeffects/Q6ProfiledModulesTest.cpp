// The profiled distortion, the profiled equaliser and vinyl noise as engine modules: created by
// id in the global rack and in a layer with all their rows (hidden ones included) and their
// documented default texts, saved with the patch and read back; and the distortion's write-action
// row automated while rendering neither allocates nor writes anything.

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/modules/libraryeffects/Q6EqToneModules.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;

// Tests the profiled effects at two levels. The table-driven test works on a full instrument: it
// checks row names and default texts, changes one row in each of two copies, restores the written
// document and renders a note. The second test drives a single distortion voice directly and
// toggles its write-action row between renders, while one counter watches allocations and the
// process's own write-call count is compared before and after.
struct ProfiledProbe {
    int32_t index;
    const char* name;
    const char* text;
};

struct ProfiledCase {
    const char* id;
    // Counts the wrapper's five rows as well, so the distortion's 77 rows end at index 76, which
    // is 5 plus library row 71.
    int32_t parameters;
    int32_t kept; // a row that a prepare does not replace, set before saving
    std::vector<ProfiledProbe> defaults;
};

// The kept row is the last one for the equaliser (8 of 9 rows) and vinyl noise (18 of 19), but row
// 12 for the distortion, whose last row is the write action.
const ProfiledCase kProfiledCases[] = {
    {"@Q6ProfiledDistortion",
     77,
     12,
     {{7, "Distortion Model", "Amp Classic "},
      {9, "Distortion Input HP", "5 Hz"},
      {10, "Distortion Input LP", "20000 Hz"},
      {11, "Distortion Smooth", "20000 Hz"},
      {60, "DistOutGain", "0.0 dB"},
      {76, "DistWriteAction", "Off "}}},
    {"@Q6ProfiledEQ", 9, 8, {{7, "Timbre Profile", "Neutral "}, {8, "Timbre Depth Offset", "100 %"}}},
    {"@Q6VinylNoise",
     19,
     18,
     {{7, "Vinyl Crackles", "-12.0 dB"}, {17, "Vinyl Release", "2.51 s"}, {16, "Vinyl Env", "+40 %"}}},
};

// The write system calls this process has made so far, or −1 where the kernel does not tell.
long long writeCalls() {
    // Linux exposes per-process I/O counters here. Elsewhere the open fails, the loop below never
    // starts and the function returns −1.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    // Each line is a key and a number, such as "syscw: 12". Extraction stops at white space, so
    // the colon stays in the key and is part of the comparison.
    while (io >> key >> value)
        if (key == "syscw:")
            return value;
    // A real count cannot be negative, so the caller can tell this value from a count of zero.
    return -1;
}

} // namespace

TEST(Q6ProfiledModules, CreatedByIdWithAllRowsTheirTextsSavedAndReadBack) {
    for (const ProfiledCase& c : kProfiledCases) {
        SCOPED_TRACE(c.id);
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkLayer* layer = audio.addSineLayer("L");
        ASSERT_NE(layer, nullptr);
        Dvk::DvkEffect* global = instrument.addEffect(c.id, "Global");
        Dvk::DvkEffect* local = layer->addEffect(c.id, "Local");
        ASSERT_NE(global, nullptr);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(c.parameters, global->getNumParameters());
        EXPECT_EQ(c.parameters, local->getNumParameters());
        for (const ProfiledProbe& p : c.defaults) {
            SCOPED_TRACE(p.index);
            EXPECT_EQ(p.name, global->getParameterName(p.index));
            EXPECT_EQ(p.text, global->getParameterDisplay(p.index, global->getParameterDefault(p.index)));
        }

        const std::string globalUid = global->getUid(), localUid = local->getUid();
        global->setParameter(5, 0.25f);
        // The value goes into the case's kept row, so the comparison after the restore and prepare
        // is meaningful; 0.25 and 0.75 are both exact in binary floating point.
        local->setParameter(c.kept, 0.75f);
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* readGlobal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(globalUid));
        auto* readLocal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(localUid));
        ASSERT_NE(readGlobal, nullptr);
        ASSERT_NE(readLocal, nullptr);
        EXPECT_EQ(c.id, readGlobal->getTypeId());
        EXPECT_FLOAT_EQ(0.25f, readGlobal->getParameter(5));
        EXPECT_FLOAT_EQ(0.75f, readLocal->getParameter(c.kept));

        audio.render(4096, {LayerAudioFixture::midi(0x90, 69, 100)});
        for (const float x : audio.left)
            ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(Q6ProfiledModules, WriteActionAutomatedWhileRenderingWritesNothingAndAllocatesNothing) {
    EffectVoiceRig<Dvk::DvkQ6Effect<ProfiledDistortion>> rig;
    auto* voice = rig.startVoice();
    ASSERT_NE(nullptr, voice);
    constexpr int32_t kWriteAction = 5 + ProfiledDistortion::kWriteAction;
    // Ties the library's enum to the table above, which names row 76 "DistWriteAction".
    ASSERT_EQ(76, kWriteAction);
    std::vector<float> left(512), right(512);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    // The same pointers serve as input and output, so each render processes what the previous one
    // left in the buffers.
    float* io[2] = {left.data(), right.data()};
    voice->handleParameterChange(5 + ProfiledDistortion::kDepth, 0.8f);
    // One render before counting starts keeps any first-block work out of both measurements.
    voice->render(io, io, 0, 512);
    // The count covers the whole process, so a write from another thread in this span would show
    // up too.
    const long long writesBefore = writeCalls();
    {
        zorv::test::ScopedAllocationCounter counter;
        // Covers a rise to 1, a repeated 1, a fall and a second rise. It ends on 1 so that the
        // re-prepare below meets the row switched on.
        for (const float v : {0.0f, 1.0f, 1.0f, 0.0f, 1.0f}) {
            voice->handleParameterChange(kWriteAction, v);
            voice->render(io, io, 0, 512);
        }
        voice->updateVoice(); // a re-prepare with the row held at 1
        voice->render(io, io, 0, 512);
        EXPECT_EQ(0u, counter.count());
    }
    // Without a kernel count this comparison is skipped; the allocation check above has already
    // run in either case.
    if (writesBefore >= 0) {
        EXPECT_EQ(writesBefore, writeCalls());
    }
    // Shows that the automated value reached the effect, so the zero counts do not come from the
    // row being ignored.
    EXPECT_EQ(1.0f, rig.module->getLibraryEffect().getParameter(ProfiledDistortion::kWriteAction));
}

} // namespace zorv::test::ZORV_TEST_FILE
