// Patch documents of every factory type: each value away from its default is saved under a valid
// XML element name, read back into a fresh patch and saved again as the same text; documents the
// parser cannot read are refused with the line of the fault; switches read On/Off words.
#include "dsp/core/base/DebugPrint.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6PatchXmlText.h"
#include "dsp/parts/xml/XmlDocument.h"

#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

bool loadInto(PatchHost& host, const std::string& text) {
    return host.loadState(text.data(), static_cast<int64_t>(text.size()));
}

// A value of the row's type that differs from its default (and from 0 and 1 where the type has
// room): a step away for stepped types, a quarter of the range away for continuous ones.
float awayFromDefault(const xrParameterEntry& row) {
    const xrParameterType& type = *row.type;
    if (type.getCount() > 0) {
        const int index = type.normalisedToIndex(row.defaultValue);
        const int lowest = type.getOffset();
        const int next = index + 1 <= lowest + type.getCount() ? index + 1 : index - 1;
        return type.indexToNormalised(next);
    }
    return PatchXmlText::asWritten(row.defaultValue < 0.5f ? row.defaultValue + 0.25f : row.defaultValue - 0.25f);
}

// The first line where two documents differ, both versions; empty when they are the same.
std::string firstDifferentLine(const std::string& a, const std::string& b) {
    std::size_t start = 0;
    while (start < a.size() || start < b.size()) {
        const std::size_t endA = std::min(a.find('\n', start), a.size());
        const std::size_t endB = std::min(b.find('\n', start), b.size());
        const std::string lineA = a.substr(std::min(start, a.size()), endA - std::min(start, endA));
        const std::string lineB = b.substr(std::min(start, b.size()), endB - std::min(start, endB));
        if (lineA != lineB || endA != endB)
            return lineA + " | " + lineB;
        start = endA + 1;
    }
    return {};
}

std::string valueText(const xrParameterEntry& row, float value) {
    char text[128] = {};
    row.type->valueText(text, sizeof text, value);
    return text;
}

// Collects the level-0 debug texts printed while it lives.
struct PrintedLines {
    static inline std::vector<std::string> lines;
    PrintedLines() {
        lines.clear();
        saved = setDebugPrintHook([](const char* text) { lines.emplace_back(text); });
    }
    ~PrintedLines() { setDebugPrintHook(saved); }
    PrintedLines(const PrintedLines&) = delete;
    PrintedLines& operator=(const PrintedLines&) = delete;
    DebugPrintHook saved;
};

} // namespace

// Every registered type as a part with every typed value moved away from its default: the saved
// document is well-formed XML, every value comes back in a fresh patch, and the fresh patch saves
// the same text (values past the visible rows, text and binary rows included).
TEST(PatchDocumentRoundTrip, EveryFactoryTypeWithEveryValueMovedRoundTrips) {
    int checked = 0;
    for (const zorv::test::FactoryTypeRow& type : zorv::test::factoryTypes()) {
        if (ModuleFactory::getCategory(type.name) < 0)
            continue;
        PatchHost host(44100.0f, 64, 2);
        ASSERT_TRUE(host.addPart(0, type.name, "Part")) << type.name;
        xrDSP* module = host.getPatch().getPart(0);
        const int64_t values = module->getCount(1);
        for (int64_t i = 0; i < values; ++i) {
            const xrParameterEntry* row = module->getParameterInfo(i);
            if (row != nullptr && row->id != nullptr && row->type != nullptr)
                host.getPatch().setPartParameterByIndex(0, static_cast<int32_t>(i), awayFromDefault(*row));
        }
        // The state as the host plays it: prepare applies every value again, as it does after a
        // load (a mode that sets other values sets them here too).
        host.prepare();
        const std::string saved = saveOf(host);
        XmlParseError error;
        const std::unique_ptr<XmlNode> parsed(parseXmlChecked(saved.c_str(), static_cast<int>(saved.size()), error));
        ASSERT_NE(nullptr, parsed) << type.name << ": line " << error.line << ": " << error.description;

        PatchHost fresh(44100.0f, 64, 2);
        ASSERT_TRUE(loadInto(fresh, saved)) << type.name;
        ASSERT_EQ(1, fresh.getPatch().getPartCount()) << type.name;
        const xrDSP* again = fresh.getPatch().getPart(0);
        for (int64_t i = 0; i < values; ++i) {
            const xrParameterEntry* row = module->getParameterInfo(i);
            // A value set while its row had another type (a rate before its sync switch went
            // on) comes back as the value its text stands for now.
            if (row != nullptr && row->id != nullptr && row->type != nullptr) {
                EXPECT_EQ(valueText(*row, module->getParameter(i)), valueText(*row, again->getParameter(i)))
                    << type.name << " " << row->id;
            }
        }
        EXPECT_EQ("", firstDifferentLine(saved, saveOf(fresh))) << type.name;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

namespace {

// The rows of `module` whose type has options, with their largest index.
std::vector<std::pair<int32_t, int>> choiceRows(const xrDSP& module) {
    std::vector<std::pair<int32_t, int>> rows;
    for (int64_t i = 0; i < module.getCount(1); ++i) {
        const xrParameterEntry* row = module.getParameterInfo(i);
        int options = 0;
        if (row != nullptr && row->id != nullptr && row->type != nullptr && row->type->getCount() > 0 &&
            row->type->getOptions(options) != nullptr && options > 0)
            rows.emplace_back(static_cast<int32_t>(i), row->type->getCount());
    }
    return rows;
}

} // namespace

// Every choice of every factory type reads back as itself after a save: with every choice row
// set to its option k (its last where it has fewer), for each k, a fresh patch reads the saved
// document to the same options. Choices whose texts repeat an earlier option's (StepSequencerV2's
// two "3/8" grids, GranularSynth's modulation destinations) or are blank (FM6's rows from 438 on)
// were saved as that text and read back as the first option of it.
TEST(PatchDocumentRoundTrip, EveryChoiceOfEveryTypeReadsBackAsItself) {
    int types = 0;
    int choices = 0;
    for (const zorv::test::FactoryTypeRow& type : zorv::test::factoryTypes()) {
        if (ModuleFactory::getCategory(type.name) < 0)
            continue;
        ++types;
        PatchHost host(44100.0f, 64, 2);
        ASSERT_TRUE(host.addPart(0, type.name, "Part")) << type.name;
        xrDSP* module = host.getPatch().getPart(0);
        const std::vector<std::pair<int32_t, int>> rows = choiceRows(*module);
        int largest = 0;
        for (const auto& row : rows)
            largest = std::max(largest, row.second);
        for (int k = 0; k <= largest; ++k) {
            for (const auto& [i, count] : rows)
                host.getPatch().setPartParameterByIndex(
                    0, i, module->getParameterInfo(i)->type->indexToNormalised(std::min(k, count)));
            host.prepare();
            PatchHost fresh(44100.0f, 64, 2);
            ASSERT_TRUE(loadInto(fresh, saveOf(host))) << type.name;
            const xrDSP* again = fresh.getPatch().getPart(0);
            for (const auto& [i, count] : rows) {
                const xrParameterType& rowType = *module->getParameterInfo(i)->type;
                const int index = rowType.normalisedToIndex(module->getParameter(i));
                // Rows another choice sets (a mode's own values) are checked where they hold k.
                if (index != std::min(k, count))
                    continue;
                ++choices;
                EXPECT_EQ(index, rowType.normalisedToIndex(again->getParameter(i)))
                    << type.name << " " << module->getParameterInfo(i)->id << " option " << index << " \""
                    << valueText(*module->getParameterInfo(i), module->getParameter(i)) << "\"";
            }
        }
    }
    EXPECT_EQ(static_cast<int>(zorv::test::factoryTypes().size()), types);
    EXPECT_GT(choices, 1000);
}

// Documents written before repeated texts were told apart still read: "3/8" is the first grid of
// that text (0.75 beats), as it always read; "3/8 [n]" is option n.
TEST(PatchDocumentRoundTrip, RepeatedOptionTextsReadAsBeforeAndByTheirIndex) {
    PatchHost host(44100.0f, 64, 2);
    const std::string legacy = "<Q6Patch Version=\"1.0\"><Q6Part Type=\"StepSequencerV2\" Name=\"S\">"
                               "<SeqGrid>3/8</SeqGrid></Q6Part></Q6Patch>";
    ASSERT_TRUE(loadInto(host, legacy));
    const xrDSP* module = host.getPatch().getPart(0);
    int32_t grid = -1;
    for (int64_t i = 0; i < module->getCount(1); ++i)
        if (module->getParameterInfo(i) != nullptr && module->getParameterInfo(i)->id != nullptr &&
            std::string(module->getParameterInfo(i)->id) == "SeqGrid")
            grid = static_cast<int32_t>(i);
    ASSERT_GE(grid, 0);
    const xrParameterType& type = *module->getParameterInfo(grid)->type;
    int count = 0;
    const char* const* options = type.getOptions(count);
    std::vector<int> threeEighths;
    for (int k = 0; k < count; ++k)
        if (std::string(options[k]) == "3/8")
            threeEighths.push_back(k);
    ASSERT_EQ(2u, threeEighths.size());
    EXPECT_EQ(threeEighths[0], type.normalisedToIndex(module->getParameter(grid)));
    const std::string indexed = "<Q6Patch Version=\"1.0\"><Q6Part Type=\"StepSequencerV2\" Name=\"S\"><SeqGrid>3/8 [" +
                                std::to_string(threeEighths[1]) + "]</SeqGrid></Q6Part></Q6Patch>";
    PatchHost second(44100.0f, 64, 2);
    ASSERT_TRUE(loadInto(second, indexed));
    EXPECT_EQ(threeEighths[1], type.normalisedToIndex(second.getPatch().getPart(0)->getParameter(grid)));
    // An index form whose text is not that option's own, or whose index is out of range or no
    // number, is read as the type reads any text: never as the index it names.
    const std::string wrongText = "1/4 [" + std::to_string(threeEighths[1]) + "]";
    for (const std::string& text : {wrongText, std::string("3/8 [999]"), std::string("3/8 [-1]"), std::string("3/8 []"),
                                    std::string("3/8 [12x]"), std::string("[")}) {
        const float value = PatchXmlText::readOptionText(type, text.c_str(), 0.0f);
        EXPECT_NE(threeEighths[1], type.normalisedToIndex(value)) << text;
        EXPECT_GE(value, 0.0f) << text;
        EXPECT_LE(value, 1.0f) << text;
    }
}

// Row ids that are no element names are written as Q6Param elements with the id as attribute;
// documents with the ids as element names (valid ones, as written before) still load.
TEST(PatchDocumentRoundTrip, IdsThatAreNoElementNamesUseTheValueElement) {
    PatchHost host(44100.0f, 64, 2);
    ASSERT_TRUE(host.addPart(0, "FM6", "Bell"));
    const xrDSP* module = host.getPatch().getPart(0);
    int numbered = -1;
    for (int64_t i = 0; i < module->getCount(1) && numbered < 0; ++i) {
        const xrParameterEntry* row = module->getParameterInfo(i);
        if (row != nullptr && row->type != nullptr && row->id != nullptr && !PatchXmlText::isElementName(row->id))
            numbered = static_cast<int>(i);
    }
    ASSERT_GE(numbered, 0);
    const xrParameterEntry& row = *module->getParameterInfo(numbered);
    host.getPatch().setPartParameterByIndex(0, numbered, awayFromDefault(row));
    const std::string saved = saveOf(host);
    EXPECT_NE(std::string::npos, saved.find("<Q6Param Id=\"" + std::string(row.id) + "\">")) << saved;

    PatchHost fresh(44100.0f, 64, 2);
    ASSERT_TRUE(loadInto(fresh, saved));
    EXPECT_EQ(module->getParameter(numbered), fresh.getPatch().getPart(0)->getParameter(numbered));

    PatchHost old(44100.0f, 64, 2);
    ASSERT_TRUE(loadInto(old, "<Q6Patch Version=\"1.0\"><Q6Part Type=\"TestSynth\"><Level>0.25</Level>"
                              "</Q6Part></Q6Patch>"));
    EXPECT_FLOAT_EQ(0.25f, old.getPatch().getPart(0)->getParameter(0));

    for (const char* name : {"Level", "_x", "a.b-c", "Drawbar9"})
        EXPECT_TRUE(PatchXmlText::isElementName(name)) << name;
    for (const char* name : {"26", "LFO1 Speed", "", "-a", "a/b", "a=b"})
        EXPECT_FALSE(PatchXmlText::isElementName(name)) << name;
}

// A document that is not well-formed loads nothing and says on which line it broke; the patch
// keeps no part of it.
TEST(PatchDocumentRoundTrip, UnreadableDocumentsAreRefusedNamingTheLine) {
    struct Case {
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"<Q6Patch Version=\"1.0\">\r\n<Q6Part Type=\"TestSynth\">\r\n<26>0.3</26>\r\n</Q6Part>\r\n</Q6Patch>", 3},
        {"<Q6Patch>\n<Q6Part Type=\"TestSynth\">\n<Level>0.3</Level>\n", 3},
        {"<Q6Patch>\n\n<Q6Part Type=\"TestSynth\"></Q6Patch>", 3},
    };
    for (const Case& c : cases) {
        PrintedLines printed;
        PatchHost host(44100.0f, 64, 2);
        EXPECT_FALSE(loadInto(host, c.text)) << c.text;
        EXPECT_EQ(0, host.getPatch().getPartCount()) << c.text;
        ASSERT_FALSE(printed.lines.empty()) << c.text;
        EXPECT_EQ(0u, printed.lines.back().find("patch document not loaded: line " + std::to_string(c.line) + ":"))
            << printed.lines.back();
    }
    // A part document is refused the same way.
    PatchHost host(44100.0f, 64, 2);
    ASSERT_TRUE(host.addPart(0, "TestSynth", "A"));
    const std::string broken = "<Q6Part Version=\"1.0\" Type=\"TestSynth\">\n<Level>0.3</Lev>\n</Q6Part>";
    PrintedLines printed;
    EXPECT_FALSE(host.getPatch().applyPartParameters(0, broken.data(), static_cast<int64_t>(broken.size())));
    ASSERT_FALSE(printed.lines.empty());
    EXPECT_EQ(0u, printed.lines.back().find("part document not loaded: line 2:")) << printed.lines.back();
}

// A switch without an option list reads On/Off, true/false, yes/no and 1/0; any other text
// gives the row's default.
TEST(PatchDocumentRoundTrip, SwitchesReadOnOffWords) {
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {{"On", 1.0f},  {"on", 1.0f},    {"true", 1.0f}, {"1", 1.0f},  {"Yes", 1.0f},
                          {"Off", 0.0f}, {"false", 0.0f}, {"0", 0.0f},    {"NO", 0.0f}, {"maybe", 0.0f}};
    for (const Case& c : cases) {
        PatchHost host(44100.0f, 64, 2);
        const std::string document = std::string("<Q6Patch><Q6Part Type=\"TonewheelOrgan\"><KeyClick>") + c.text +
                                     "</KeyClick></Q6Part></Q6Patch>";
        ASSERT_TRUE(loadInto(host, document)) << c.text;
        EXPECT_EQ(c.value, host.getPatch().getPart(0)->getParameter(10)) << c.text;
    }
    // A text it does not know gives the row's default, as an unknown option text does: the
    // delay's Sync is on by default and stays on.
    for (const char* text : {"maybe", "Onn", ""}) {
        PatchHost host(44100.0f, 64, 2);
        ASSERT_TRUE(
            loadInto(host, std::string("<Q6Patch><Q6Part Type=\"Delay\"><Sync>") + text + "</Sync></Q6Part></Q6Patch>"))
            << text;
        xrDSP& delay = *host.getPatch().getPart(0);
        int sync = -1;
        for (int64_t i = 0; i < delay.getCount(1); ++i)
            if (const xrParameterEntry* row = delay.getParameterInfo(i);
                row != nullptr && row->id != nullptr && std::string(row->id) == "Sync")
                sync = static_cast<int>(i);
        ASSERT_GE(sync, 0);
        EXPECT_EQ(1.0f, delay.getParameter(sync)) << text;
    }
}

} // namespace ZORV_TEST_FILE
