// Content paths in patch documents: the text rows of the organ (wheel file), the physical model
// (excitation) and the scratcher (record, curves, names) load from a document as text, reach the
// instrument (it sounds) and are saved back as the same text.
#include "dsp/instruments/patch/PatchHost.h"

#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentContent.h"
#include "tests/support/dsp/KeysOrganFixtures.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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

} // namespace ZORV_TEST_FILE
