// The synced note lists of the delays (the shared one and those of the final, ping-pong, diffused
// and DJ delays) show each effect's own texts ("4", "2/4T", "8", "4/4T", "Time 1/4" for a
// sixteenth), every text reads back as its option, and the product's name of each length ("1/4",
// "1/2 T", "1 bar"), which the engine showed for a while, reads back, as a patch document reads
// an option, as the same length.
#include <gtest/gtest.h>

#include <cmath>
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
    // Key that ties a list to its row in ownTexts and to the `list` field of the document cases,
    // both matched by exact spelling. A name ownTexts does not know is only checked for the "Time
    // " prefix.
    const char* name;
    // Borrowed: noteLists stores the address of a type held elsewhere, and nothing here frees it.
    const xrParameterType* type;
    // Entry i is the length of option i, so the order must follow the type's own option order.
    std::vector<double> beats;
};

// The factor counts half beats, hence the 0.5: a factor of 2 is one beat, "1/4" in FinalDelay.
// FinalDelay and PlenoxDelay share these lengths and differ only in their texts.
std::vector<double> longListBeats() {
    std::vector<double> beats;
    for (int i = 0; i < kLongDelayDivisionCount; ++i)
        beats.push_back(0.5 * static_cast<double>(longDelayDivisionFactor(i)));
    return beats;
}

// Asks for each length at a tempo scale of 1.0, so the result is taken directly as beats. The 17
// options sit at i / 16, from 0 for the first to 1 for the last; option 8 is at 0.5.
std::vector<double> diffuserBeats() {
    std::vector<double> beats;
    for (int i = 0; i < 17; ++i)
        beats.push_back(static_cast<double>(diffuserDivisionFrames(static_cast<float>(i) / 16.0f, 1.0)));
    return beats;
}

// The type of the Param1 row depends on the mode, so each DJ list is fetched by its mode number.
const xrParameterType* djTimeList(int mode) {
    return DjDelayParameters::row(DjDelayParameters::kParam1, mode)->type;
}

// These values are already in beats and need no scaling, unlike the factors in longListBeats.
std::vector<double> sharedBeats() {
    std::vector<double> beats;
    for (int i = 0; i < kDelayDivisionCount; ++i)
        beats.push_back(static_cast<double>(delayDivisionBeats(i)));
    return beats;
}

// The DJ lengths are written out by hand, so an option added to one of those lists needs its beats
// added here at the same place. The other four lists take their beats from the delays' own
// functions; the literal beats in the document cases hold those to fixed values.
std::vector<NoteList> noteLists() {
    return {
        {"Shared", &sharedDelayDivisionType(), sharedBeats()},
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

// Goes from index to normalised value to text, the reverse of the path beatsRead takes.
std::string optionText(const xrParameterType& type, int index) {
    char text[64];
    type.valueText(text, sizeof text, type.indexToNormalised(index));
    return text;
}

// The beats a document's text for the list stands for, read as a patch document reads it.
double beatsRead(const NoteList& list, const char* text) {
    // The text gives a normalised value, that gives an option index, and the index selects the
    // beats. "2/4" in FinalDelay lands on option 12, which is 2.0 beats.
    const int index = list.type->normalisedToIndex(PatchXmlText::readOptionText(*list.type, text, 0.0f));
    // No length is negative, so -1 makes the caller's comparison fail instead of reading past the
    // vector.
    return index >= 0 && index < static_cast<int>(list.beats.size()) ? list.beats[static_cast<std::size_t>(index)]
                                                                      : -1.0;
}

// The lists' own texts, in option order.
const char* ownTexts(const std::string& name) {
    if (name == "Shared")
        return "16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4";
    if (name == "FinalDelay")
        return "1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|2/4T|1/4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4";
    // One beat is "1" in this list, although its neighbours are "4T" (2/3 beat) and "4D" (1.5
    // beats).
    if (name == "PlenoxDelay")
        return "32|16T|32D|16|8T|16D|8|4T|8D|1|2T|4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4";
    // T is two thirds of the plain length, so "4/4T" is 8/3 beats and stands between "2/4" (2) and
    // "3/4" (3). The 4/3 beats spelled "1/2T" here are "2/4T" in FinalDelay.
    if (name == "Diffuser")
        return "1/64|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|2/4|4/4T|3/4|4/4";
    return nullptr;
}

TEST(DelayNoteLengths, EveryOptionShowsItsOwnTextAndBothNamesReadBack) {
    for (const NoteList& list : noteLists()) {
        // getCount is compared as the last index, hence the + 1. The check is fatal because the
        // loop below takes its option indices from the size of beats.
        ASSERT_EQ(static_cast<int>(list.beats.size()), list.type->getCount() + 1) << list.name;
        std::string shown;
        for (int i = 0; i < static_cast<int>(list.beats.size()); ++i) {
            const std::string text = optionText(*list.type, i);
            shown += (i > 0 ? "|" : "") + text;
            const double beats = list.beats[static_cast<std::size_t>(i)];
            // Both sides come from the same vector, so the right option matches exactly; the
            // tolerance does not hide a neighbouring option.
            EXPECT_NEAR(beats, beatsRead(list, text.c_str()), 1e-6) << list.name << ": " << text;
            // This name is built from the length alone, not from the list: 4 beats must find "4/4"
            // in FinalDelay and "Time 4" in DJ Echo.
            const std::string named = noteLengthText(beats);
            EXPECT_NEAR(beats, beatsRead(list, named.c_str()), 1e-6) << list.name << ": " << named;
        }
        // The DJ lists have no full text to compare with; rfind from position 0 tests whether the
        // joined texts begin with "Time ".
        if (const char* own = ownTexts(list.name))
            EXPECT_EQ(own, shown) << list.name;
        else
            EXPECT_EQ(0u, shown.rfind("Time ", 0)) << list.name << ": " << shown;
    }
}

// Texts documents hold, each with the length it names.
TEST(DelayNoteLengths, DocumentTextsReadBackAsTheirLength) {
    // The same fraction can mean different lengths: "Time 1/4" is a quarter of a beat, while "1/4"
    // is a quarter note, one beat. In DJ Echo, "1/16" and "Time 1/4" therefore both read as 0.25.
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
        // The product's names of the lengths.
        {"FinalDelay", "1/2 T", 4.0 / 3},  {"FinalDelay", "1 bar", 4.0},      {"PlenoxDelay", "1/4", 1.0},
        {"PlenoxDelay", "2 bars", 8.0},    {"Diffuser", "1/1 T", 8.0 / 3},    {"DJ Echo", "1/16", 0.25},
        {"DJ Echo", "1 bar", 4.0},         {"Shared", "4", 1.0},              {"Shared", "1/4", 1.0},
        {"Shared", "4/4", 4.0},            {"Shared", "1 bar", 4.0},          {"Shared", "1/8 D", 0.75},
    };
    // Kept in a local for the whole loop, since `list` points into it.
    const std::vector<NoteList> lists = noteLists();
    for (const auto& c : cases) {
        const NoteList* list = nullptr;
        for (const NoteList& l : lists)
            if (std::string(l.name) == c.list)
                list = &l;
        // Stops the test at a list name that matches nothing, before the pointer is used.
        ASSERT_NE(nullptr, list) << c.list;
        // The tolerance scales with the length, so 1/32 beat is held as tightly in proportion as 8
        // beats, with room for the float rounding of thirds.
        EXPECT_NEAR(c.beats, beatsRead(*list, c.text), 1e-5 * c.beats) << c.list << ": " << c.text;
    }
}

} // namespace ZORV_TEST_FILE
