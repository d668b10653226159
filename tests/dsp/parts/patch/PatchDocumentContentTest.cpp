// Content paths in patch documents: the text rows of the organ (wheel file), the physical model
// (excitation) and the scratcher (record, curves, names) load from a document as text, reach the
// instrument (it sounds) and are saved back as the same text.
#include "dsp/registry/PatchHost.h"

#include "tests/dsp/instruments/drumsynth/DrumSynthFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentContent.h"
#include "tests/support/dsp/KeysOrganFixtures.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

std::string saveOf(PatchHost& host) {
    int64_t size = 0;
    const char* text = host.getPatch().getState(size);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// The peak of a held C4 over a quarter second.
float notePeak(PatchHost& host) {
    const uint8_t on[3] = {0x90, 60, 110};
    host.midi(on, sizeof on);
    float peak = 0.0f;
    for (int done = 0; done < 11025; done += 512) {
        host.renderBlock(512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                peak = std::max(peak, std::fabs(host.getOutput(c)[i]));
    }
    return peak;
}

const zorv::test::InstrumentContentFolder& samples() {
    static const zorv::test::InstrumentContentFolder folder;
    return folder;
}

} // namespace

TEST(PatchDocumentContent, ContentPathsLoadAsTextReachTheInstrumentAndSaveBack) {
    const zorv::test::TempFolder folder("zorv-document-content");
    zorv::test::TonewheelSet wheels;
    const std::vector<uint8_t> wheelBytes = zorv::test::makeTonewheelFile(wheels);
    const std::string wheelPath = folder.write("wheels.tw", std::string(wheelBytes.begin(), wheelBytes.end()));
    struct Case {
        const char* type;
        std::string path;
    };
    const Case cases[] = {
        {"TonewheelOrgan", wheelPath},
        {"PhysicalModel", samples().path("burst_mono16.wav")},
        {"Scratcher", samples().path("loop16.wav")},
    };
    for (const Case& c : cases) {
        const std::string element = "<Content>" + c.path + "</Content>";
        const std::string document =
            std::string("<Q6Patch><Q6Part Type=\"") + c.type + "\" Name=\"P\">" + element + "</Q6Part></Q6Patch>";
        PatchHost host(44100.0f, 512, 2);
        ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size()))) << c.type;
        ASSERT_EQ(1, host.getPatch().getPartCount()) << c.type;
        const std::string saved = saveOf(host);
        EXPECT_NE(std::string::npos, saved.find(element)) << c.type << "\n" << saved;
        EXPECT_GT(notePeak(host), 0.01f) << c.type;
    }
}

// The scratcher's curves and names are text rows too: a curve and a name set in a document come
// back in its saved document.
TEST(PatchDocumentContent, ScratcherCurvesAndNamesAreText) {
    const std::string document = "<Q6Patch><Q6Part Type=\"Scratcher\" Name=\"S\">"
                                 "<Pos_060>2\n0 0\n1 1\n</Pos_060><Name060>Baby scratch</Name060>"
                                 "</Q6Part></Q6Patch>";
    PatchHost host(44100.0f, 512, 2);
    ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size())));
    const std::string saved = saveOf(host);
    EXPECT_NE(std::string::npos, saved.find("<Name060>Baby scratch</Name060>")) << saved;
    EXPECT_EQ(std::string::npos, saved.find(">0.0</Name")) << saved;
    PatchHost again(44100.0f, 512, 2);
    ASSERT_TRUE(again.loadState(saved.data(), static_cast<int64_t>(saved.size())));
    EXPECT_EQ(saved, saveOf(again));
}

// Content folders and samples out of the value rows' reach are property elements: the drum
// synth's content folder (its default kick and 909 engines play the recordings found there), the
// granular synth's folder and sample and FM6's attack-sample folder load from a document and are
// saved back in front of the values.
TEST(PatchDocumentContent, ContentFoldersAndSamplesArePropertyElements) {
    const auto& drums = zorv::test::drumsynth::drumContent();
    const zorv::test::TempFolder granular("zorv-granular-content");
    granular.write("list.txt", "burst\n");
    {
        const std::string burst = samples().path("burst_mono16.wav");
        std::ifstream in(burst, std::ios::binary);
        granular.write("burst.wav", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    struct Case {
        const char* type;
        std::vector<std::string> properties;
        bool sounds;
    };
    const Case cases[] = {
        {"DrumSynth", {"<Q6Property Id=\"284\">" + drums.folder + "</Q6Property>"}, true},
        {"GranularSynth",
         {"<Q6Property Id=\"cntf\">" + granular.file("") + "</Q6Property>",
          "<Q6Property Id=\"smpl\">burst.wav</Q6Property>"},
         true},
        {"FM6", {"<Q6Property Id=\"703\">" + granular.file("fm6") + "</Q6Property>"}, true},
    };
    for (const Case& c : cases) {
        std::string elements;
        for (const std::string& property : c.properties)
            elements += property;
        const std::string document =
            std::string("<Q6Patch><Q6Part Type=\"") + c.type + "\" Name=\"P\">" + elements + "</Q6Part></Q6Patch>";
        PatchHost host(44100.0f, 512, 2);
        ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size()))) << c.type;
        host.idle();
        const std::string saved = saveOf(host);
        // The sample's name follows the "Sample" row once the list is filled (the list is
        // shared by every granular synth of the process, so another may have filled it first):
        // its element is there, its text may be the row's.
        for (const std::string& property : c.properties) {
            const std::string head = property.substr(0, property.find('>') + 1);
            EXPECT_NE(std::string::npos, saved.find(head == "<Q6Property Id=\"smpl\">" ? head : property))
                << c.type << "\n"
                << saved.substr(0, 600);
        }
        PatchHost again(44100.0f, 512, 2);
        ASSERT_TRUE(again.loadState(saved.data(), static_cast<int64_t>(saved.size()))) << c.type;
        EXPECT_EQ(saved, saveOf(again)) << c.type;
        if (c.sounds) {
            // Content (a drum model, a sample) loads in idle and is taken at the next block.
            host.renderBlock(512);
            host.idle();
            EXPECT_GT(notePeak(host), 0.001f) << c.type;
        }
    }
    // A property the module does not name for documents is not set from one.
    const std::string foreign = "<Q6Patch><Q6Part Type=\"DrumSynth\"><Q6Property Id=\"283\">x</Q6Property>"
                                "</Q6Part></Q6Patch>";
    PatchHost host(44100.0f, 512, 2);
    ASSERT_TRUE(host.loadState(foreign.data(), static_cast<int64_t>(foreign.size())));
    EXPECT_EQ(std::string::npos, saveOf(host).find("Q6Property"));
}

} // namespace ZORV_TEST_FILE
