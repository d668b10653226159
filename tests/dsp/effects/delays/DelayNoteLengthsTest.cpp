// The synced note lists of the final, ping-pong, diffused and DJ delays name their lengths in the
// product's one note-length vocabulary (reduced fractions, "1 bar" never written "4" or "4/4"),
// and the texts documents saved before (each list's own spelling: "2/4T", "8", "4/4T",
// "Time 1/4" for a sixteenth) read back, as a patch document reads an option, as the same length.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "dsp/core/base/NoteLengthName.h"
#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/DiffuserLine.h"
#include "dsp/effects/delays/DjDelayParameters.h"
#include "dsp/effects/delays/FinalDelay.h"
#include "dsp/effects/delays/PlenoxDelay.h"
#include "dsp/parts/patch/Q6PatchXmlText.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// A list and the beats each of its options plays.
struct NoteList {
    const char* name;
    const xrParameterType* type;
    std::vector<double> beats;
};

std::vector<double> longListBeats() {
    std::vector<double> beats;
    for (int i = 0; i < kLongDelayDivisionCount; ++i)
        beats.push_back(0.5 * static_cast<double>(longDelayDivisionFactor(i)));
    return beats;
}

std::vector<double> diffuserBeats() {
    std::vector<double> beats;
    for (int i = 0; i < 17; ++i)
        beats.push_back(static_cast<double>(diffuserDivisionFrames(static_cast<float>(i) / 16.0f, 1.0)));
    return beats;
}

const xrParameterType* djTimeList(int mode) {
    return DjDelayParameters::row(DjDelayParameters::kParam1, mode)->type;
}

std::vector<NoteList> noteLists() {
    return {
        {"FinalDelay", &FinalDelay::divisionType(), longListBeats()},
        {"PlenoxDelay", &PlenoxDelay::divisionType(), longListBeats()},
        {"Diffuser", &diffuserDivisionType(), diffuserBeats()},
        {"DJ Echo", djTimeList(0), {1.0 / 32, 1.0 / 16, 1.0 / 8, 0.25, 1.0 / 3, 0.5, 0.75, 1, 1.5, 2, 3, 4}},
        {"DJ Time Sweep", djTimeList(1), {1.0 / 16, 1.0 / 8, 0.25, 1.0 / 3, 0.5, 0.75, 1, 1.5, 2, 3, 4}},
        {"DJ Echo Out", djTimeList(3), {0.25, 1.0 / 3, 0.5, 0.75, 1, 1.5, 2, 3, 4}},
        {"DJ Duck Down", djTimeList(6), {1.0 / 16, 1.0 / 8, 0.25, 1.0 / 3, 0.5, 0.75, 1, 2}},
        {"DJ TR-Echo", djTimeList(12), {0.25, 1.0 / 3, 0.5, 0.75, 1, 1.5, 2, 4}},
        {"DJ Helix Out", djTimeList(10), {0.25, 0.5, 0.75, 1, 2}},
        {"DJ Roll", djTimeList(11), {1.0 / 32, 1.0 / 16, 1.0 / 8, 0.25, 0.5, 1, 2}},
    };
}

std::string optionText(const xrParameterType& type, int index) {
    char text[64];
    type.valueText(text, sizeof text, type.indexToNormalised(index));
    return text;
}

// The beats a document's text for the list stands for, read as a patch document reads it.
double beatsRead(const NoteList& list, const char* text) {
    const int index = list.type->normalisedToIndex(PatchXmlText::readOptionText(*list.type, text, 0.0f));
    return index >= 0 && index < static_cast<int>(list.beats.size()) ? list.beats[static_cast<std::size_t>(index)]
                                                                      : -1.0;
}

TEST(DelayNoteLengths, EveryOptionIsNamedAsItsLengthOnceAndReadsBack) {
    for (const NoteList& list : noteLists()) {
        ASSERT_EQ(static_cast<int>(list.beats.size()), list.type->getCount() + 1) << list.name;
        std::set<std::string> seen;
        for (int i = 0; i < static_cast<int>(list.beats.size()); ++i) {
            const std::string text = optionText(*list.type, i);
            EXPECT_EQ(noteLengthText(list.beats[static_cast<std::size_t>(i)]), text) << list.name << " " << i;
            EXPECT_NE(std::string::npos, text.find_first_not_of("0123456789")) << list.name << ": " << text;
            EXPECT_TRUE(seen.insert(text).second) << list.name << ": " << text << " twice";
            EXPECT_NEAR(list.beats[static_cast<std::size_t>(i)], beatsRead(list, text.c_str()), 1e-6)
                << list.name << ": " << text;
        }
    }
}

// Texts older documents hold, each with the length it named there.
TEST(DelayNoteLengths, EarlierTextsReadBackAsTheSameLength) {
    const struct {
        const char* list;
        const char* text;
        double beats;
    } cases[] = {
        {"FinalDelay", "1/32", 0.125},     {"FinalDelay", "1/16T", 1.0 / 6},  {"FinalDelay", "1/4", 1.0},
        {"FinalDelay", "2/4T", 4.0 / 3},   {"FinalDelay", "2/4", 2.0},        {"FinalDelay", "5/8", 2.5},
        {"FinalDelay", "3/4", 3.0},        {"FinalDelay", "4/4", 4.0},        {"FinalDelay", "6/4", 6.0},
        {"FinalDelay", "8/4", 8.0},        {"PlenoxDelay", "32", 0.125},      {"PlenoxDelay", "8", 0.5},
        {"PlenoxDelay", "4T", 2.0 / 3},    {"PlenoxDelay", "1", 1.0},         {"PlenoxDelay", "2T", 4.0 / 3},
        {"PlenoxDelay", "4D", 1.5},        {"PlenoxDelay", "4/4", 4.0},       {"PlenoxDelay", "8/4", 8.0},
        {"Diffuser", "1/64", 1.0 / 16},    {"Diffuser", "1/32D", 0.1875},     {"Diffuser", "1/2T", 4.0 / 3},
        {"Diffuser", "2/4", 2.0},          {"Diffuser", "4/4T", 8.0 / 3},     {"Diffuser", "3/4", 3.0},
        {"Diffuser", "4/4", 4.0},          {"DJ Echo", "Time 1/32", 1.0 / 32}, {"DJ Echo", "Time 1/4", 0.25},
        {"DJ Echo", "Time 1/3", 1.0 / 3},  {"DJ Echo", "Time 1", 1.0},        {"DJ Echo", "Time 3/2", 1.5},
        {"DJ Echo", "Time 4", 4.0},        {"DJ Time Sweep", "Time 1/16", 1.0 / 16},
        {"DJ Time Sweep", "Time 4", 4.0},  {"DJ Echo Out", "Time 3/4", 0.75}, {"DJ Duck Down", "Time 2", 2.0},
        {"DJ TR-Echo", "Time 4", 4.0},     {"DJ Helix Out", "Time 1/2", 0.5}, {"DJ Roll", "Time 1/32", 1.0 / 32},
    };
    const std::vector<NoteList> lists = noteLists();
    for (const auto& c : cases) {
        const NoteList* list = nullptr;
        for (const NoteList& l : lists)
            if (std::string(l.name) == c.list)
                list = &l;
        ASSERT_NE(nullptr, list) << c.list;
        EXPECT_NEAR(c.beats, beatsRead(*list, c.text), 1e-5 * c.beats) << c.list << ": " << c.text;
    }
}

} // namespace ZORV_TEST_FILE
