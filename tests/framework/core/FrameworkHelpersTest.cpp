#include <gtest/gtest.h>

#include "tests/support/CommaLocale.h"

#include "framework/core/FrameworkHelpers.h"
#include "framework/core/SampleProvider.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

TEST(ValueTexts, FormatTable) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases{
        {formatSteppedValue(0.5f, 0.0f, 10.0f), "5"},
        {formatSteppedValue(1.0f, -2.5f, 2.5f), "2.5"},
        {formatSteppedValue(0.0f, 1.0f, 4.0f), "1"},
        {formatOnOff(0.5f), "OFF"},
        {formatOnOff(0.51f), "ON"},
        {formatBalance(0.504f), "C"},
        {formatBalance(0.004f), "L"},
        {formatBalance(0.006f), "99:01"},
        {formatBalance(0.2f), "80:20"},
        {formatBalance(0.3f), "70:30"},
        {formatBalance(1.0f), "R"},
        {formatBalance(0.125f), "88:12"}, // 12.5 rounds half to even
        {formatTime(0.0125f), "12.5 ms"},
        {formatTime(0.5f), "500 ms"},
        {formatTime(1.5f), "1.50 s"},
        {formatFrequency(999.6f), "1000 Hz"},
        {formatFrequency(1000.0f), "1.00 kHz"},
        {formatFrequency(440.2f), "440 Hz"},
        {formatDecibels(-6.0f), "-6.0 dB"},
        {formatTwoDecimals(0.125f), "0.12"},
        {formatTwoDecimals(3.14159f), "3.14"},
        // The form follows the duration, not its rounded text.
        {formatTime(0.01996f), "20.0 ms"},
        {formatTime(0.02f), "20 ms"},
        {formatTime(0.01994f), "19.9 ms"},
        {formatTime(0.9996f), "1000 ms"},
        {formatTime(1.0f), "1.00 s"},
        {formatTime(0.9994f), "999 ms"},
        // The formats keep the sign of a value that rounds to zero.
        {formatDecibels(-0.04f), "-0.0 dB"},
        {formatDecibels(-0.05f), "-0.1 dB"},
        {formatTwoDecimals(-0.004f), "-0.00"},
        {formatTime(-0.00001f), "-0.0 ms"},
        {withoutNegativeZero("-0.0 dB"), "0.0 dB"},
        {withoutNegativeZero("-0"), "0"},
        {withoutNegativeZero("-0.01 dB"), "-0.01 dB"},
        {withoutNegativeZero("L -0.0 / R -0.0"), "L 0.0 / R 0.0"},
        {withoutNegativeZero("-oo"), "-oo"},
        {withoutNegativeZero("12-0"), "12-0"},
        {withoutNegativeZero("-0e5"), "-0e5"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].text, cases[i].expected) << "case " << i;
}

TEST(ValueTexts, IgnoreCommaDecimalLocale) {
    // fmt formats without the locale; prove it with a comma-decimal locale.
    std::string time, db, stepped;
    {
        zorv::test::ScopedCommaLocale comma;
        ASSERT_TRUE(comma.active()) << "a comma-decimal locale could not be installed for the test";
        time = formatTime(1.5f);
        db = formatDecibels(-3.25f);
        stepped = formatSteppedValue(1.0f, -2.5f, 2.5f);
    }
    EXPECT_EQ(time, "1.50 s");
    EXPECT_EQ(db, "-3.2 dB");
    EXPECT_EQ(stepped, "2.5");
}

TEST(JoinPath, Table) {
    struct Case {
        std::string folder, relative, expected;
    };
    const std::vector<Case> cases{
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/c", "/c"},
        {"", "b", "b"},      {"/a", "", "/a/"},    {"/", "b", "/b"},
    };
    for (const auto& c : cases) {
        std::string folder = c.folder;
        std::string& result = joinPath(folder, c.relative);
        EXPECT_EQ(&result, &folder);
        EXPECT_EQ(folder, c.expected) << c.folder << " + " << c.relative;
    }
}

class OpenWithSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = setSystemSpawner([this](const std::vector<std::string>& arguments) {
            calls.push_back(arguments);
            return true;
        });
    }
    void TearDown() override { setSystemSpawner(previous); }

    SystemSpawner previous;
    std::vector<std::vector<std::string>> calls;
    zorv::test::TempFolder temp;
};

TEST_F(OpenWithSystemTest, StartsOpenerWithArgumentVectorForAddressesAndFiles) {
    const std::string file = temp.write("my \"odd\" $(name).txt", "x");
    EXPECT_TRUE(openWithSystem("https://example.invalid/a?b=c&d=e"));
    EXPECT_TRUE(openWithSystem("HTTP://example.invalid/"));
    EXPECT_TRUE(openWithSystem(file));
    EXPECT_TRUE(openWithSystem(temp.path()));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", "https://example.invalid/a?b=c&d=e"}));
    // Quotes and shell syntax arrive unchanged as one argument: there is no shell.
    EXPECT_EQ(calls[2], (std::vector<std::string>{"xdg-open", file}));
}

TEST_F(OpenWithSystemTest, RefusesEverythingElse) {
    const std::vector<std::string> refused{
        "",
        temp.file("missing.txt"),
        "file:///etc/passwd",
        "javascript:alert(1)",
        "\"; rm -rf ~; \"",
        "https://example.invalid/a\nb",
        "https://example.invalid/a b",
        "--help",
        "/dev/null", // exists, but neither a regular file nor a folder
    };
    for (const auto& input : refused)
        EXPECT_FALSE(openWithSystem(input)) << input;
    EXPECT_TRUE(calls.empty());
}

TEST_F(OpenWithSystemTest, RelativePathStartingWithDashIsNotAnOption) {
    const std::string file = temp.write("-v", "x");
    char previousFolder[PATH_MAX];
    ASSERT_NE(getcwd(previousFolder, sizeof previousFolder), nullptr);
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    const bool opened = openWithSystem("-v");
    ASSERT_EQ(chdir(previousFolder), 0);
    EXPECT_TRUE(opened);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][1], "./-v");
}

// The opener's process belongs to the system once started: no thread of the plug-in waits for it
// (a waiting thread would run the plug-in's code past the module's unload), and it is no child of
// the plug-in's process that could stay a zombie. Seen from the outside, with an opener of the
// test's own found first in PATH: the process's thread count, and the started opener's parent.
TEST(OpenWithSystemDefault, TheOpenerIsNoChildAndNoThreadWaitsForIt) {
    zorv::test::TempFolder temp;
    const std::string marker = temp.file("pid");
    // Writes its own process id and then runs on, as a browser would.
    const std::string opener = temp.write("bin/xdg-open", "#!/bin/sh\necho $$ > '" + marker + ".tmp' && mv '" + marker +
                                                              ".tmp' '" + marker + "' && exec sleep 30\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    const zorv::test::ScopedEnv path("PATH", temp.file("bin") + ":/usr/bin:/bin");
    auto threads = [] {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    };
    const size_t threadsBefore = threads();
    ASSERT_TRUE(openWithSystem(temp.path()));
    EXPECT_EQ(threads(), threadsBefore);
    std::string text;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         text.empty() && std::chrono::steady_clock::now() < deadline;) {
        std::ifstream in(marker);
        std::getline(in, text);
        if (text.empty())
            std::this_thread::yield();
    }
    ASSERT_FALSE(text.empty()) << "the opener never ran";
    std::ifstream stat("/proc/" + text + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the parent follows the state after the name's closing bracket.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    EXPECT_NE(parent, getpid());
    kill(static_cast<pid_t>(std::stol(text)), SIGKILL);
}

TEST(OpenWithSystemDefault, WithoutAnOpenerNothingIsStarted) {
    zorv::test::TempFolder temp;
    const zorv::test::ScopedEnv path("PATH", temp.path());
    EXPECT_FALSE(openWithSystem(temp.path()));
}

TEST(NowMilliseconds, IsWallClock) {
    const int64_t now = nowMilliseconds();
    const int64_t seconds = static_cast<int64_t>(time(nullptr));
    EXPECT_NEAR(static_cast<double>(now / 1000), static_cast<double>(seconds), 2.0);
}

namespace {

class VectorSource : public SampleProvider {
public:
    explicit VectorSource(std::vector<float> s) : samples(std::move(s)) {}
    uint64_t getLength() override { return samples.size(); }
    float getSample(uint64_t index) override {
        ++reads;
        return index < samples.size() ? samples[index] : 0.0f;
    }
    std::vector<float> samples;
    int reads = 0;
};

} // namespace

TEST(SampleProviderPeak, ModesOverWindow) {
    VectorSource source({0.2f, -0.9f, 0.5f});
    const std::vector<std::pair<int32_t, float>> expected{{0, 0.5f}, {1, -0.9f}, {2, -0.9f}, {3, 0.0f}};
    for (const auto& [mode, value] : expected) {
        source.setPeakMode(mode);
        EXPECT_FLOAT_EQ(source.getPeakSample(0, 3.0f), value) << "mode " << mode;
    }
}

TEST(SampleProviderPeak, WindowPastEndAndAllNegative) {
    VectorSource source({0.1f, 0.2f, 0.3f, 0.7f});
    EXPECT_FLOAT_EQ(source.getPeakSample(2, 4.0f), 0.7f);
    VectorSource negative({-0.1f, -0.2f, -0.3f});
    EXPECT_FLOAT_EQ(negative.getPeakSample(0, 3.0f), -0.3f); // absolute peaks at first
    negative.setPeakMode(0);
    EXPECT_FLOAT_EQ(negative.getPeakSample(0, 3.0f), 0.0f);
    // The first of equal peaks wins.
    VectorSource ties({0.5f, -0.5f});
    ties.setPeakMode(2);
    EXPECT_FLOAT_EQ(ties.getPeakSample(0, 2.0f), 0.5f);
    // An infinite width ends at the last sample.
    EXPECT_FLOAT_EQ(source.getPeakSample(0, INFINITY), 0.7f);
    EXPECT_LE(source.reads, 4 + 4);
}

TEST(SampleProviderPeak, NarrowWidthInterpolates) {
    VectorSource source({0.0f, 1.0f, -1.0f});
    // a = 0.0, b = interpolation at 0.25 = 0.25: b has the greater positive measure.
    EXPECT_FLOAT_EQ(source.getPeakSample(0, 0.25f), 0.25f);
    // a = 1.0, b at 1.5 = 0.0: a wins.
    EXPECT_FLOAT_EQ(source.getPeakSample(1, 0.5f), 1.0f);
    source.setPeakMode(1);
    EXPECT_FLOAT_EQ(source.getPeakSample(1, 0.5f), 0.0f); // equal measures (0): b
    EXPECT_FLOAT_EQ(source.getInterpolatedSample(1.75f), -0.5f);
}

TEST(SampleProviderVersion, ANewVersionUpdatesOnce) {
    VectorSource source({0.0f});
    int calls = 0;
    source.setChangeCallback([&calls](SampleProvider&) { ++calls; });
    EXPECT_EQ(source.getVersion(), 0);
    EXPECT_FALSE(source.setVersion(0));
    EXPECT_TRUE(source.setVersion(3));
    EXPECT_FALSE(source.setVersion(3));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source.getVersion(), 3);
}

} // namespace ZORV_TEST_FILE
