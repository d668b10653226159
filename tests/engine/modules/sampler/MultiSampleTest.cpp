// Multisamples: the ".dvkm" JSON (name and path, gain, round-robin groups, indices), loading
// from contents (the "multisamples/" fallback, damaged files that change nothing), editing the
// region list, memory size and a save/load round trip.

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <string>

#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampler/MultiSample.h"
#include "engine/project/FolderFileSystem.h"
#include "framework/core/JsonHelpers.h"
#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::MIDINote;
using Dvk::Sampler::MultiSample;
using Dvk::Sampler::Region;
using zorv::test::samples::MultiSampleTest;

using zorv::test::json::parse;

// The indices in list order. The reader object must live as long as the loop, because it keeps the
// region array from being freed while it is walked.
std::vector<int32_t> indices(const MultiSample& ms) {
    std::vector<int32_t> out;
    const MultiSample::RegionReader reader(ms);
    for (const auto& region : reader.regions())
        out.push_back(region->getRoundRobinIndex());
    return out;
}

TEST_F(MultiSampleTest, ReadsNamePathGainAndGroups) {
    MultiSample ms(&project);
    // With both fields present the name decides, and the path is built from it in the
    // "multisamples/" folder; the stored path counts when there is no name.
    ASSERT_TRUE(ms.setState(parse(R"({"r":[],"name":"Piano","mspath":"x/y.dvkm"})")));
    EXPECT_EQ(ms.getPath(), "multisamples/Piano.dvkm");
    ASSERT_TRUE(ms.setState(parse(R"({"r":[],"mspath":"x/y.dvkm"})")));
    EXPECT_EQ(ms.getPath(), "x/y.dvkm");
    EXPECT_EQ(ms.getNumRegions(), 0u);

    // Linear gain is 10^(dB / 20): -6.0 gives 0.501187 and 60.0 gives 1000, while 1000.0 would be
    // 10^50, beyond a float. All cases run on one multisample, so the ignored values also show
    // that a document without a usable gain puts it back to 1 and does not keep the previous one.
    const struct {
        const char* json;
        float gain;
    } gains[] = {{R"({"r":[],"gainDB":-6.0})", 0.501187f},
                 {R"({"r":[],"gainDB":-6})", 1.0f}, // an integer is ignored
                 // Taken as written (what plays is bounded where the gains meet, SampleGain.h)...
                 {R"({"r":[],"gainDB":60.0})", 1000.0f},
                 {R"({"r":[],"gainDB":-300.0})", 1e-15f},
                 // ...unless the linear gain is not finite.
                 {R"({"r":[],"gainDB":1000.0})", 1.0f},
                 {R"({"r":[],"gainDB":"-6.0"})", 1.0f}};
    for (const auto& c : gains) {
        ASSERT_TRUE(ms.setState(parse(c.json)));
        // The tolerance grows with gains above 1, to 0.001 at 1000, where single precision is
        // coarser.
        EXPECT_NEAR(ms.gain, c.gain, 1e-6 * std::max(1.0f, c.gain)) << c.json;
    }

    // The text counter is dropped and the large one keeps its low 32 bits: 4294967298 is 2^32 + 2,
    // so C becomes 2. "None" is added with 0 when the document lacks it.
    ASSERT_TRUE(ms.setState(parse(R"({"r":[],"roundRobins":{"A":1,"B":"x","C":4294967298}})")));
    EXPECT_EQ(ms.roundRobins.groups, (std::map<std::string, int32_t>{{"A", 1}, {"C", 2}, {"None", 0}}));
    // The counters are replaced, not merged: A and C from the previous document are gone, and a
    // "None" that is given keeps its value.
    ASSERT_TRUE(ms.setState(parse(R"({"r":[],"roundRobins":{"None":3},"crossfadeNotes":true})")));
    EXPECT_EQ(ms.roundRobins.groups, (std::map<std::string, int32_t>{{"None", 3}}));
    EXPECT_TRUE(ms.crossfadeNotes);
    EXPECT_FALSE(ms.crossfadeVelocities);
    ms.roundRobins.changed = false;
    // The "None" counter cannot be set: the call leaves both the value and the changed flag alone,
    // unlike a named group.
    ms.roundRobins.set("None", 1);
    EXPECT_EQ(ms.roundRobins.groups["None"], 3);
    EXPECT_FALSE(ms.roundRobins.changed);
    ms.roundRobins.set("A", 2);
    EXPECT_TRUE(ms.roundRobins.changed);
}

TEST_F(MultiSampleTest, RefusedDocumentsKeepTheRegions) {
    MultiSample ms(&project);
    ASSERT_TRUE(ms.setState(parse(R"({"r":[{"L":10},{"L":20}]})")));
    // No region list, a list of the wrong type, a bad entry after a good one, and an array at the
    // top. The third shows that regions are gathered before any is put in place: otherwise the one
    // with high note 5 would already have replaced the old list.
    for (const char* text : {R"({"name":"X"})", R"({"r":{}})", R"({"r":[{"L":5},1]})", "[]"}) {
        EXPECT_FALSE(ms.setState(parse(text))) << text;
        ASSERT_EQ(ms.getNumRegions(), 2u);
        EXPECT_EQ(ms.getRegion(1)->highNote.value, 20);
    }
}

TEST_F(MultiSampleTest, RoundRobinIndicesFollowTheListPerGroup) {
    MultiSample ms(&project);
    ASSERT_TRUE(ms.setState(parse(
        R"({"r":[{"rr":"A","g":1},{"rr":"B"},{"rr":"A"},{"rr":"None"},{"rr":"A"},{"rr":"B"},{}]})")));
    // Each named group counts on its own in list order: A is at positions 0, 2 and 4 and gets 0,
    // 1, 2; B at 1 and 5 gets 0, 1. The region in "None" and the one without a group both get 0.
    EXPECT_EQ(indices(ms), (std::vector<int32_t>{0, 0, 1, 0, 2, 1, 0}));
    EXPECT_TRUE(ms.hasReleaseRegions);

    // Removing the first A region moves the later ones down, from 1 and 2 to 0 and 1. It was also
    // the one region with trigger 1, so the release flag has to be worked out again from those
    // left.
    ms.removeRegion(0);
    EXPECT_EQ(indices(ms), (std::vector<int32_t>{0, 0, 0, 1, 1, 0}));
    EXPECT_FALSE(ms.hasReleaseRegions);
    EXPECT_TRUE(ms.changed);

    Region extra;
    extra.roundRobinGroup = "B";
    extra.trigger = 1;
    // The new region goes to the end as the third in B, hence index 2, and its trigger raises the
    // release flag again.
    ms.addRegion(extra, nullptr, true);
    EXPECT_EQ(indices(ms), (std::vector<int32_t>{0, 0, 0, 1, 1, 0, 2}));
    EXPECT_TRUE(ms.hasReleaseRegions);

    ms.removeRegion(99); // outside: nothing
    EXPECT_EQ(ms.getNumRegions(), 7u);
    ms.setRegionNoteRange(6, MIDINote(30), MIDINote(40));
    EXPECT_EQ(ms.getRegion(6)->lowNote.value, 30);
    EXPECT_TRUE(ms.getRegion(6)->modified);
    // The list has seven regions, so 7 is the first index outside. Setters throw there, while
    // removing a region outside the list is silently ignored.
    EXPECT_THROW(ms.setRegionLowNote(7, MIDINote(1)), std::out_of_range);
    EXPECT_THROW(ms.setRegionVelocityRange(100, Dvk::MIDIVelocity(1), Dvk::MIDIVelocity(2)), std::out_of_range);
}

TEST_F(MultiSampleTest, LoadTakesThePathItReadAndLoadsTheSamples) {
    zorv::test::samples::writeFloatSample(folderA, "c4", 100, 2);
    zorv::test::samples::writeFloatSample(folderA, "c5", 50, 1);
    folderA.write("maps/Grand.dvkm",
                  R"({"name":"Piano","r":[{"P":"samples/c4.dvks","L":60,"V":127},{"P":"samples/c5.dvks","l":61,"L":127,"V":127}]})");
    MultiSample ms(&project);
    // The backslash becomes a slash and the extension is replaced, so this reads
    // "maps/Grand.dvkm". That path is kept although the document's name, "Piano", would give
    // another one through setState alone.
    ASSERT_TRUE(ms.load(contentA.getContentFileSystem(), "maps\\Grand.json", nullptr, true));
    EXPECT_EQ(ms.getPath(), "maps/Grand.dvkm");
    EXPECT_TRUE(ms.samplesLoaded);
    EXPECT_EQ(ms.samplesPending, 0);
    ASSERT_EQ(ms.getNumRegions(), 2u);
    EXPECT_EQ(ms.getRegion(0)->getContent(), &contentA);
    ASSERT_TRUE(ms.getRegion(1)->getSampleData());
    EXPECT_TRUE(ms.getRegion(1)->getSampleData()->isLoaded());
    // The region gives no end, so it takes the sample's 50 frames.
    EXPECT_EQ(ms.getRegion(1)->end, 50);
    // 32 bits x 2 channels x 100 frames + 32 x 1 x 50.
    EXPECT_EQ(ms.getSampleMemorySize(), 32u * 2u * 100u + 32u * 50u);
    // Backslashes are separators before the extension is looked for: a dot in a folder's name is
    // no extension.
    folderA.write("maps.v2/Grand.dvkm", R"({"name":"Piano","r":[{"P":"samples/c5.dvks","L":127,"V":127}]})");
    MultiSample dotted(&project);
    ASSERT_TRUE(dotted.load(contentA.getContentFileSystem(), "maps.v2\\Grand", nullptr, true));
    EXPECT_EQ(dotted.getPath(), "maps.v2/Grand.dvkm");

    // Damaged, incomplete or missing files change nothing.
    folderA.write("maps/Broken.dvkm", R"({"r":[{"L":1}],)");
    folderA.write("maps/NoRegions.dvkm", R"({"name":"Other"})");
    folderA.write("maps/BadRegion.dvkm", R"({"name":"Other","r":[7]})");
    // This document is acceptable in itself, so the two Escape paths below are refused although a
    // good file lies at "maps/Escape.dvkm" inside the content.
    folderA.write("maps/Escape.dvkm", R"({"r":[]})");
    for (const char* path : {"maps/Broken", "maps/NoRegions", "maps/BadRegion", "maps/Missing", "../maps/Escape",
                             "/maps/Escape"}) {
        EXPECT_FALSE(ms.load(contentA.getContentFileSystem(), path, nullptr, true)) << path;
        // All four checks matter after each failure: the path, the regions, the loaded flag and
        // the sample data have to stay together as the last good load left them.
        EXPECT_EQ(ms.getPath(), "maps/Grand.dvkm");
        EXPECT_EQ(ms.getNumRegions(), 2u);
        EXPECT_TRUE(ms.samplesLoaded);
        EXPECT_TRUE(ms.getRegion(0)->getSampleData());
    }
    EXPECT_FALSE(ms.load(nullptr, "maps/Grand", nullptr, true));

    // Streaming: heads instead of decoded data; releasing drops them.
    MultiSample streamed(&project);
    // The last argument picks the mode: true decodes whole samples into memory, false preloads
    // heads for streaming.
    ASSERT_TRUE(streamed.load(contentA.getContentFileSystem(), "maps/Grand.dvkm", nullptr, false));
    ASSERT_TRUE(streamed.getRegion(0)->getPreloadedHead());
    streamed.releasePreloaded();
    EXPECT_FALSE(streamed.samplesLoaded);
    EXPECT_FALSE(streamed.getRegion(0)->getPreloadedHead());

    ms.clear();
    EXPECT_EQ(ms.getNumRegions(), 0u);
    // Clearing goes further than loading an empty document: even the "None" counter is gone.
    EXPECT_EQ(ms.getPath(), "");
    EXPECT_TRUE(ms.roundRobins.groups.empty());
    EXPECT_EQ(ms.getSampleMemorySize(), 0u);
}

// A folder content that counts the questions a load asks it: path look-ups and opened files.
class CountingFolder : public Dvk::PhysicalFileSystem {
public:
    using PhysicalFileSystem::PhysicalFileSystem;
    // Counts first and then forwards, so a look-up that finds nothing is counted too and the load
    // behaves as with a plain folder.
    bool isFile(const std::string& path) override {
        ++questions;
        return PhysicalFileSystem::isFile(path);
    }
    std::unique_ptr<Handle> createHandle() override {
        ++questions;
        return PhysicalFileSystem::createHandle();
    }
    int questions = 0;
};

// The regions of a large map share few samples, and a load asks the content about each sample,
// not about each region (at the budget of 100,000 regions the questions per region were nearly
// all of the load's time). The regions get what they got before: each its sample's metadata
// and, in memory, its shared data or, streaming, the head of its sample and start.
TEST_F(MultiSampleTest, ALoadAsksTheContentPerSampleNotPerRegion) {
    constexpr int kSamples = 3;
    constexpr size_t kRegions = 600;
    for (int s = 0; s < kSamples; ++s)
        zorv::test::samples::writeFloatSample(folderA, "n" + std::to_string(s), 100, 1);
    std::string map = R"({"r":[)";
    // Region i uses sample i % 3 and starts at frame 0 or 10 by i % 2, so the pair repeats every 6
    // regions. Region 7, for example, has sample n1 and start 10, the same as region 1.
    for (size_t i = 0; i < kRegions; ++i)
        map += std::string(i == 0 ? "" : ",") + R"({"P":"samples/n)" + std::to_string(i % kSamples) +
               R"(.dvks","S":)" + std::to_string(i % 2 * 10) + R"(,"E":100,"l":)" + std::to_string(i % 128) +
               R"(,"L":)" + std::to_string(i % 128) + "}";
    folderA.write("maps/Many.dvkm", map + "]}");
    auto* folder = new CountingFolder(folderA.path());
    // The content takes ownership of the folder; the raw pointer is kept to read and reset the
    // count and is valid as long as contentA holds it.
    contentA.fs.reset(folder);

    for (const bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "streaming");
        folder->questions = 0;
        // A new multisample for each mode, destroyed at the end of the round, so the streaming
        // round does not reuse the regions of the memory round.
        MultiSample ms(&project);
        ASSERT_TRUE(ms.load(folder, "maps/Many.dvkm", nullptr, memory));
        ASSERT_EQ(ms.getNumRegions(), kRegions);
        // At most 30 for three samples; a single question per region would already make 600.
        EXPECT_LE(folder->questions, 10 * kSamples) << "questions per region";
        for (size_t i = 0; i < kRegions; ++i) {
            const Region& region = *ms.getRegion(i);
            // The first region with the same sample and start: 2 x 3 = 6 different pairs.
            // Comparing pointers proves that data and heads are shared and not merely equal.
            const Region& first = *ms.getRegion(i % (2 * kSamples));
            ASSERT_NE(region.getMetaData(), nullptr) << i;
            // The metadata names the raw ".dvkr" file that holds the frames, not the ".dvks"
            // description the region refers to.
            EXPECT_EQ(region.getMetaData()->path, "samples/n" + std::to_string(i % kSamples) + ".dvkr") << i;
            if (memory) {
                ASSERT_TRUE(region.getSampleData()) << i;
                EXPECT_EQ(region.getSampleData(), first.getSampleData()) << i;
            } else {
                ASSERT_TRUE(region.getPreloadedHead()) << i;
                EXPECT_EQ(region.getPreloadedHead(), first.getPreloadedHead()) << i;
                // A head depends on where the region starts, so regions of one sample with starts
                // 0 and 10 need different heads.
                EXPECT_EQ(region.getPreloadedHead()->startFrame, static_cast<int64_t>(i % 2 * 10)) << i;
            }
        }
    }
}

TEST_F(MultiSampleTest, LoadFromExpansionTriesTheNameThenTheMultisamplesFolder) {
    folderB.write("multisamples/Strings.dvkm", R"({"r":[{"L":1}]})");
    folderB.write("Direct.dvkm", R"({"r":[{"L":2},{"L":3}]})");
    MultiSample ms(&project);
    // There is no "Strings.dvkm" at the root, so the second attempt finds it in "multisamples/".
    // The path tells which attempt succeeded.
    ASSERT_TRUE(ms.loadFromExpansion(&contentB, "Strings", nullptr, true));
    EXPECT_EQ(ms.getPath(), "multisamples/Strings.dvkm");
    EXPECT_EQ(ms.getNumRegions(), 1u);
    ASSERT_TRUE(ms.loadFromExpansion(&contentB, "Direct.dvkm", nullptr, true));
    EXPECT_EQ(ms.getPath(), "Direct.dvkm");
    EXPECT_EQ(ms.getNumRegions(), 2u);
    // Neither place has this file. This failure and the null content below leave the two regions
    // of "Direct.dvkm" loaded.
    EXPECT_FALSE(ms.loadFromExpansion(&contentB, "Nothing", nullptr, true));
    EXPECT_FALSE(ms.loadFromExpansion(nullptr, "Strings", nullptr, true));
    EXPECT_EQ(ms.getNumRegions(), 2u);
}

TEST_F(MultiSampleTest, SavedFilesLoadBackTheSame) {
    zorv::test::samples::writeFloatSample(folderA, "a", 10, 1);
    MultiSample ms(&project);
    ASSERT_TRUE(ms.setState(parse(
        R"({"r":[{"P":"samples/a.dvks","l":10,"L":20,"V":127,"rr":"A","dB":-1.5,"E":7},{"rr":"A","i":true}],)"
        R"("roundRobins":{"A":3},"crossfadeVelocities":true,"gainDB":-2.5})")));
    // The extension is replaced here too, so the stored path matches the file written below and
    // the texts can be compared whole.
    ms.setPath("maps/Saved.wav");
    EXPECT_EQ(ms.getPath(), "maps/Saved.dvkm");
    const std::string text = ms.getStateText(false);
    EXPECT_NE(text.find("\"gainDB\":-2.5"), std::string::npos);
    EXPECT_NE(text.find("\"None\":0"), std::string::npos);
    folderA.write("maps/Saved.dvkm", text);

    MultiSample loaded(&project);
    ASSERT_TRUE(loaded.load(contentA.getContentFileSystem(), "maps/Saved.dvkm", nullptr, true));
    // Equal texts cover every saved field at once, including the "None" counter that the original
    // document did not have. Loading the sample must not alter the regions either: the end at 7
    // lies within the 10 frames written.
    EXPECT_EQ(loaded.getStateText(false), text);
    EXPECT_EQ(indices(loaded), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(loaded.crossfadeVelocities);
    EXPECT_NEAR(loaded.gain, Region::gainOfDecibels(-2.5f), 1e-6);

    // One region: its sample path is the multisample's path.
    const MultiSample single(&project, *loaded.getRegion(0));
    EXPECT_EQ(single.getPath(), "samples/a.dvks");
    EXPECT_EQ(single.getNumRegions(), 1u);
}

} // namespace

} // namespace ZORV_TEST_FILE
