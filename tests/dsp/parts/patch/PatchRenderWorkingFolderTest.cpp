// zorv-patchrender run from another working folder: every reference patch that plays notes reads
// its content (the drum synth's models and recordings, samples, wheels, excitations, records)
// relative to the patch's folder, so it renders as it does from the reference folder itself.
#include "tests/support/ExecutablePath.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ToolProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using zorv::test::TempFolder;

namespace {

// Runs the tool with `workingFolder` as its working folder; standard output and error are kept
// in `scratch` under `name`.
zorv::test::ToolRun renderFrom(const std::string& workingFolder, const TempFolder& scratch, const std::string& name,
                               const std::vector<std::string>& arguments) {
    return zorv::test::runTool(ZORV_PATCHRENDER_EXE, arguments, scratch.file(name + ".out"),
                               scratch.file(name + ".err"), workingFolder);
}

// The first channel of a 32-bit float WAV the tool wrote (its "fmt " chunk, then its "data"
// chunk); empty when it is no such file.
std::vector<float> firstChannel(const std::string& path) {
    const std::string bytes = TempFolder::read(path);
    std::vector<float> samples;
    uint16_t channels = 0;
    uint32_t formatBytes = 0;
    if (bytes.size() < 20 || bytes.compare(12, 4, "fmt ") != 0)
        return samples;
    std::memcpy(&formatBytes, bytes.data() + 16, 4);
    const std::size_t data = 20 + static_cast<std::size_t>(formatBytes);
    if (bytes.size() < data + 8 || bytes.compare(data, 4, "data") != 0)
        return samples;
    std::memcpy(&channels, bytes.data() + 22, 2);
    for (std::size_t at = data + 8; channels > 0 && at + 4u * channels <= bytes.size(); at += 4u * channels) {
        float x = 0.0f;
        std::memcpy(&x, bytes.data() + at, 4);
        samples.push_back(x);
    }
    return samples;
}

double levelDb(const std::vector<float>& samples) {
    double sum = 0.0;
    for (const float x : samples)
        sum += static_cast<double>(x) * x;
    return 10.0 * std::log10(sum / static_cast<double>(std::max<std::size_t>(samples.size(), 1)) + 1e-20);
}

} // namespace

// The reference patches that play notes, rendered from their own folder (the patch named by its
// file name) and from a scratch folder elsewhere (named by its full path): both exit 0 with the
// same messages and write the same samples (the level, for a patch that does not repeat itself). The drum synth, whose models were
// read relative to the working folder, played its built-in defaults from anywhere else.
TEST(PatchRenderWorkingFolder, ReferencePatchesRenderAlikeFromAnyWorkingFolder) {
    const std::string reference = ZORV_REFERENCE_PATCHES;
    std::vector<std::string> patches;
    for (const auto& entry : std::filesystem::directory_iterator(reference)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".xml" && name.rfind("effect-", 0) != 0)
            patches.push_back(name);
    }
    ASSERT_GE(patches.size(), 21u);
    TempFolder elsewhere;
    const int rate = 44100;
    const std::vector<std::string> common{
        "--rate", std::to_string(rate), "--bits", "32", "--seconds", "1", "--tail", "0.5", "--note", "36:100:0:0.25",
        "--note", "60:100:0.5:0.25", "--seed", "1"};
    for (const std::string& patch : patches) {
        const std::string home = elsewhere.file(patch + "-home.wav");
        const std::string again = elsewhere.file(patch + "-again.wav");
        const std::string away = elsewhere.file(patch + "-away.wav");
        std::vector<std::string> fromHome{patch, home};
        std::vector<std::string> fromHomeAgain{patch, again};
        std::vector<std::string> fromAway{reference + "/" + patch, away};
        for (std::vector<std::string>* arguments : {&fromHome, &fromHomeAgain, &fromAway})
            arguments->insert(arguments->end(), common.begin(), common.end());
        const zorv::test::ToolRun atHome = renderFrom(reference, elsewhere, patch + "-home", fromHome);
        renderFrom(reference, elsewhere, patch + "-again", fromHomeAgain);
        const zorv::test::ToolRun atAway = renderFrom(elsewhere.path(), elsewhere, patch + "-away", fromAway);
        ASSERT_EQ(0, atHome.status) << patch << ": " << atHome.err;
        EXPECT_EQ(0, atAway.status) << patch << ": " << atAway.err;
        EXPECT_EQ(atHome.err, atAway.err) << patch;
        const std::vector<float> homeSamples = firstChannel(home);
        const std::vector<float> awaySamples = firstChannel(away);
        ASSERT_EQ(static_cast<std::size_t>(rate * 3 / 2), homeSamples.size()) << patch;
        // Seeded, a patch renders the same twice from its folder and then the same from
        // elsewhere; one that still does not repeat (random sources outside the seed) keeps its
        // level.
        if (firstChannel(again) == homeSamples) {
            EXPECT_TRUE(awaySamples == homeSamples) << patch << " renders otherwise from another working folder";
        } else {
            EXPECT_NEAR(levelDb(homeSamples), levelDb(awaySamples), 3.0) << patch;
        }
    }
}

// The drum synth's models are content of the patch's folder: a model missing there is an error
// naming its file (it played the built-in defaults with exit 0), and a content folder a
// document names outside the patch's folder is refused (its models were read from anywhere).
TEST(PatchRenderWorkingFolder, DrumModelsAreReadFromThePatchFolderOrReported) {
    struct Case {
        const char* folder; // the content folder property; "@" stands for a folder elsewhere
        const char* model;
        int status;
        const char* said; // a part of standard error
    };
    const Case cases[] = {
        {"DrumSynth", "Eighty", 0, ""},
        {"MyDrums", "Ninety", 1, "MyDrums/Kick/Ninety.adss could not be opened"},
        {"@", "Eighty", 1, "outside the content folder"},
        {"../DrumSynth", "Eighty", 1, "could not be opened"},
    };
    const std::string reference = ZORV_REFERENCE_PATCHES;
    const TempFolder patches;
    const TempFolder elsewhere;
    std::filesystem::copy(reference + "/DrumSynth", patches.file("DrumSynth"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(reference + "/DrumSynth", patches.file("MyDrums"), std::filesystem::copy_options::recursive);
    std::filesystem::copy(reference + "/DrumSynth", elsewhere.file("DrumSynth"),
                          std::filesystem::copy_options::recursive);
    // A model missing from the patch's folder (a folder of the patch's own name, so the library
    // folder beside the tool, looked in after the patch's, has none of it either).
    std::filesystem::remove(patches.file("MyDrums/Kick/Ninety.adss"));
    for (const Case& c : cases) {
        const std::string folder = std::string(c.folder) == "@" ? elsewhere.file("DrumSynth") : c.folder;
        const std::string patch = patches.write(
            "drums.xml", "<Q6Patch Version=\"1.0\"><Q6Part Type=\"DrumSynth\" Name=\"Kick\"><Q6Property Id=\"284\">" +
                             folder + "</Q6Property><Instrument>Kick</Instrument><Model>" + c.model +
                             "</Model></Q6Part></Q6Patch>");
        const zorv::test::ToolRun run = renderFrom(elsewhere.path(), elsewhere, "drums",
                                         {patch, elsewhere.file("drums.wav"), "--seconds", "0.2", "--tail", "0"});
        EXPECT_EQ(c.status, run.status) << c.folder << " " << c.model << ": " << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.said)) << c.folder << " " << c.model << ": " << run.err;
    }
}

} // namespace ZORV_TEST_FILE
