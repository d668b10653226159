/*
 * Saves Q6Patch objects to XML documents, loads them back and compares parameters, names,
 * assignments or the whole text. Most tests build an XmlRig, whose patch works on the rig's own
 * stream info and managers, then give it a hand-written document or one saved by another rig.
 * XmlStatePart provides a part type that documents can name, and DebugLines catches the messages a
 * load prints. The registered type, the debug hook and mask and the static members of both helpers
 * are shared by the whole process, so the type is registered before a load and static results are
 * cleared before they are read.
 */
#include "dsp/core/base/DebugPrint.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

#include "tests/support/ExecutablePath.h"
#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// A part with every kind of value a document holds: three visible rows (a number, options, an
// integer), a text value, a binary value and a hidden number past the visible rows. It also
// installs pending part arrays while a load creates it, as the audio thread could at that moment.
class XmlStatePart : public xrDSP {
public:
    // Static because the load creates the parts itself, leaving the test no instance to ask
    // beforehand. It stays true once set, so a test clears it before the load it watches.
    static inline bool sawInstalledArray = false;
    XmlStatePart(xrDSP_Parent* owner, xrStreamInfo* stream_) : xrDSP(owner, stream_) {
        // The types and rows are static, so one set serves every instance and pointers to it stay
        // valid after the constructor returns.
        static const xrParameterTypeFloat plain("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);
        static const xrParameterTypeString modes("Poly|Mono|Legato", -1);
        static const xrParameterTypeInt semitones("%+d", "semi", -12, 24, true, 12);
        static const xrParameterEntry rows[] = {
            {"Gain", "Gain", &plain, nullptr, 0, 0, 0.5f, 0},
            {"Mode", "Mode", &modes, nullptr, 1, 0, 0.0f, 0},
            {"Transpose", "Transpose", &semitones, nullptr, 2, 0, 0.5f, 0},
            {"Label", nullptr, nullptr, nullptr, 3, fourCharCode("text"), 0.0f, 0},
            {"Blob", nullptr, nullptr, nullptr, 4, 0, 0.0f, 0},
            {"Hidden", "Hidden", &plain, nullptr, 5, 0, 0.25f, 0},
        };
        // 3 is the number of visible rows and 6 the number of all rows, so index 5 can still be
        // set by index although it is not shown.
        setParameterTable(rows, 3, 6);
    }
    // Answers "Q6pc" by acting as the audio thread, and otherwise takes bytes for ids 3 and 4,
    // which are the parameter ids of Label and Blob in the rows. Another id or a negative size is
    // refused and leaves the stored values alone.
    bool setProperty(uint64_t id, const void* data, int64_t size) override {
        if (id == static_cast<uint64_t>(fourCharCode("Q6pc"))) {
            if (Q6Patch* patch = getOwningPatch(parent)) {
                patch->installParts();
                // Joined with the earlier result, so a later part that sees no installed array
                // cannot hide that an earlier one did.
                sawInstalledArray = sawInstalledArray || patch->getInstalledParts() != nullptr;
            }
            return true;
        }
        if ((id != 3 && id != 4) || size < 0)
            return false;
        // The bytes are copied, so the caller's buffer may go afterwards. A size of 0 gives an
        // empty range and clears the value.
        const auto* bytes = static_cast<const char*>(data);
        (id == 3 ? label : blob).assign(bytes, bytes + size);
        return true;
    }
    // Gives null and size 0 for an unknown id and for a value that is still empty. Otherwise the
    // pointer leads into the vector itself and holds only until the next setProperty for that id.
    const void* getProperty(uint64_t id, int64_t& size) override {
        const std::vector<char>* bytes = id == 3 ? &label : (id == 4 ? &blob : nullptr);
        size = bytes != nullptr ? static_cast<int64_t>(bytes->size()) : 0;
        return bytes != nullptr && !bytes->empty() ? bytes->data() : nullptr;
    }
    // Kept exactly as given, including the terminator when the size counts it: "hello" is stored
    // with size 6, which lets the test read data() as a C string.
    std::vector<char> label;
    std::vector<char> blob;
};

// Runs for every XmlRig, so the same name is registered again and again in one process.
void registerXmlStatePart() {
    ModuleFactory::registerModule(
        "XmlStatePart", [](xrDSP_Parent* p, xrStreamInfo* s) -> xrDSP* { return new XmlStatePart(p, s); },
        kQ6CategoryEffect);
}

// Collects the debug texts printed while it lives (at the levels of `mask`).
struct DebugLines {
    // Static because the hook is a plain function without a context argument and can reach only
    // static data. Two objects alive at once therefore share this list, and making the second one
    // empties it.
    static inline std::vector<std::string> lines;
    // The old mask is read in the initialiser, before setDebugLevel replaces it. Mask 0 does not
    // silence everything: the tests still catch failure messages with it.
    explicit DebugLines(unsigned mask) : savedMask(debugPrintMask()) {
        lines.clear();
        setDebugLevel(mask);
        savedHook = setDebugPrintHook([](const char* text) { lines.emplace_back(text); });
    }
    // Puts back the hook and mask found at construction, which also undoes a mask that a loaded
    // document has set. Nested objects must end in reverse order, as locals do, so that the outer
    // one gets its hook back.
    ~DebugLines() {
        setDebugPrintHook(savedHook);
        setDebugLevel(savedMask);
    }
    // A copy would restore the hook and the mask a second time, perhaps after another object has
    // changed them.
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;
    // Compares whole lines, so the two leading spaces that many messages carry belong in the
    // expected text.
    bool has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    unsigned savedMask;
    DebugPrintHook savedHook;
};

// An empty patch with everything it needs to load and save. Tests that load use a new one each
// time, because a full load is refused once the patch has parts.
struct XmlRig {
    // The patch is given the address of the stream first, the rate and block size are filled in
    // next, and prepare comes last so that it sees 44100 Hz and 64 samples.
    XmlRig() : voices(512, 16), patch(nullptr, &stream, nullptr, &voices, &streams) {
        registerXmlStatePart();
        stream.sampleRate = 44100.0f;
        stream.blockSize = 64;
        patch.prepare(&stream);
    }
    // With both flags false this is a full load, which creates parts and assignments. The explicit
    // size tells where the text ends.
    bool load(const std::string& text) {
        return patch.setState(text.data(), static_cast<int64_t>(text.size()), false, false);
    }
    // Copies the text by its size and leaves the buffer with the patch. A null result becomes an
    // empty string, which no comparison with a real document would match.
    std::string save() {
        int64_t size = 0;
        const char* text = patch.getState(size);
        return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
    }
    // Unlike the text from getState, this buffer belongs to the caller and is an array, hence the
    // unique_ptr of char[] that deletes it after the copy.
    std::string partDocument(int index, bool writeAll) {
        int64_t size = 0;
        std::unique_ptr<char[]> text(patch.getPartState(index, size, writeAll));
        return text != nullptr ? std::string(text.get(), static_cast<std::size_t>(size)) : std::string();
    }
    // The member order matters: the patch holds pointers to the three members above it, so it must
    // be constructed after them and destroyed before them.
    xrStreamInfo stream{};
    Q6VoiceManager voices;
    Q6StreamManager streams;
    Q6Patch patch;
};

// The line ends are \r\n and each body line brings its own, the closing tag following directly
// after the body.
std::string patchDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Q6Patch Version=\"1.0\">\r\n" + body + "</Q6Patch>\r\n";
}

// Two parts (the second muted and soloed, with one child), non-default values of every kind, a
// Relative assignment, a keyswitch, names.
void buildTwoPartPatch(Q6Patch& p) {
    // ASSERT macros return without a value, so this helper has to stay void. The golden document
    // is compared with what is built here, so any change to these values also changes the expected
    // file.
    ASSERT_TRUE(p.insertPart(0, "XmlStatePart", "Lead"));
    ASSERT_TRUE(p.insertPart(1, "Q6Part", "Group"));
    ASSERT_TRUE(p.insertPart(2, "KrxSynthDemo", "Pad"));
    p.setPartChildCount(1, 1);
    p.setPartParameterByIndex(0, 0, 0.70720000f);
    p.setPartParameterByIndex(0, 1, 0.5f);  // "Mono"
    p.setPartParameterByIndex(0, 2, 0.0f);  // -12
    p.setPartParameterByIndex(0, 5, 0.25f); // hidden: written although at its default
    p.getPart(0)->setProperty(3, "hello", 6);
    // Two raw bytes without a terminator, the second above 0x7F. They must come out as the hex
    // text "01AB", not as characters.
    p.getPart(0)->setProperty(4, "\x01\xAB", 2);
    p.setPartParameterByIndex(1, Q6Assignment::kMuteRow, 1.0f);
    p.setPartParameterByIndex(1, Q6Assignment::kSoloRow, 1.0f);
    p.setPartParameterByIndex(2, 1, 1.0f); // "8"
    p.setParameter(36, 1.0f);              // "MonoMode" "Mono"
    p.setParameter(23, 0.0f);              // "Transpose" -12
    // The first two arguments are the source's group and zero-based index, then come the
    // destination part and its row. Group 0 is the CCs, 1 the knobs, 2 the keyswitches and 3 the
    // drum pads, so this is CC7 to row 0 of part 0, limited to 0.2 to 0.8.
    ASSERT_NE(nullptr, p.addAssignment(0, 7, 0, 0, Q6Assignment::Direct, 0.2f, 0.8f, nullptr));
    ASSERT_NE(nullptr, p.addAssignment(1, 1, 0, 1, Q6Assignment::Relative, 0.0f, 1.0f, nullptr));
    ASSERT_NE(nullptr, p.addAssignment(2, 0, 1, Q6Assignment::kMuteRow, Q6Assignment::Direct, 0.0f, 1.0f, nullptr));
    ASSERT_NE(nullptr, p.addAssignment(3, 2, -1, 0, Q6Assignment::DrumPad, 0.0f, 1.0f, nullptr));
    // Part -1 means the patch itself, so row 3 is the patch's Level here and not the Label row of
    // a part.
    ASSERT_NE(nullptr, p.addAssignment(0, 20, -1, 3, Q6Assignment::Direct, 0.0f, 1.0f, nullptr));
    p.setName(0, 9, "Breath");
    p.setName(2, 4, "Strings");
}

// Checks the saved text first, then the patch loaded from it, and last that a second save gives
// the same text. The checks on the text matter because a writer and reader that were wrong in the
// same way would still agree with each other.
TEST(Q6PatchXmlState, TwoPartPatchRoundTripsAndWritesNoDefaults) {
    XmlRig a;
    buildTwoPartPatch(a.patch);
    const std::string saved = a.save();
    EXPECT_NE(std::string::npos, saved.find("<Gain>0.7072</Gain>"));
    EXPECT_NE(std::string::npos, saved.find("<Mode>Mono</Mode>"));
    EXPECT_NE(std::string::npos, saved.find("<Transpose>-12</Transpose>"));
    EXPECT_NE(std::string::npos, saved.find("<MonoMode>Mono</MonoMode>"));
    EXPECT_NE(std::string::npos, saved.find("<Hidden>0.25</Hidden>"));
    EXPECT_NE(std::string::npos, saved.find("<Label>hello</Label>"));
    EXPECT_NE(std::string::npos, saved.find("<Blob>01AB</Blob>"));
    // find gives npos when the text is absent, so these two expect that no element was written for
    // a value at its default.
    EXPECT_EQ(std::string::npos, saved.find("<OutputVolume>")) << "a default value was written";
    EXPECT_EQ(std::string::npos, saved.find("<Level>"));

    XmlRig b;
    ASSERT_TRUE(b.load(saved));
    Q6Patch& p = b.patch;
    ASSERT_EQ(3, p.getPartCount());
    EXPECT_STREQ("XmlStatePart", p.getPartType(0));
    EXPECT_STREQ("Q6Part", p.getPartType(1));
    EXPECT_STREQ("KrxSynthDemo", p.getPartType(2));
    EXPECT_STREQ("Lead", p.getPartName(0));
    EXPECT_STREQ("Pad", p.getPartName(2));
    EXPECT_EQ(1, p.getPartChildCount(1));
    EXPECT_FLOAT_EQ(1.0f, p.getPartParameter(1, Q6Assignment::kMuteRow));
    EXPECT_FLOAT_EQ(1.0f, p.getPartParameter(1, Q6Assignment::kSoloRow));
    EXPECT_FLOAT_EQ(0.0f, p.getPartParameter(0, Q6Assignment::kMuteRow));
    EXPECT_FLOAT_EQ(0.7072f, p.getPartParameter(0, 0));
    EXPECT_FLOAT_EQ(0.5f, p.getPartParameter(0, 1));
    EXPECT_FLOAT_EQ(0.0f, p.getPartParameter(0, 2));
    EXPECT_FLOAT_EQ(1.0f, p.getPartParameter(2, 1));
    EXPECT_FLOAT_EQ(0.5f, p.getPartParameter(2, 0)) << "a default comes back as the default";
    EXPECT_FLOAT_EQ(1.0f, p.getParameter(36));
    EXPECT_FLOAT_EQ(0.0f, p.getParameter(23));
    // The cast relies on part 0 being an XmlStatePart, which the type name checked above shows.
    const auto* part0 = static_cast<XmlStatePart*>(p.getPart(0));
    // Reading data() as a C string needs the terminator to be among the loaded bytes, so this also
    // checks that it came back.
    EXPECT_STREQ("hello", part0->label.data());
    EXPECT_EQ((std::vector<char>{'\x01', '\xAB'}), part0->blob);

    const Q6Assignment* cc7 = p.getAssignment(0, 7);
    ASSERT_NE(nullptr, cc7);
    EXPECT_EQ(0, cc7->getDestinationIndex());
    EXPECT_FLOAT_EQ(0.2f, cc7->getMinimum());
    EXPECT_FLOAT_EQ(0.8f, cc7->getMaximum());
    // The assignment must point at the module made by this load, not just carry the right row
    // number.
    EXPECT_EQ(p.getPart(0), cc7->getDestination()->module);
    const Q6Assignment* knob = p.getAssignment(1, 1);
    ASSERT_NE(nullptr, knob);
    EXPECT_EQ(Q6Assignment::Relative, knob->getMode());
    ASSERT_NE(nullptr, p.getAssignment(2, 0));
    EXPECT_EQ(Q6Assignment::kMuteRow, p.getAssignment(2, 0)->getDestinationIndex());
    ASSERT_NE(nullptr, p.getAssignment(3, 2));
    EXPECT_EQ(Q6Assignment::DrumPad, p.getAssignment(3, 2)->getMode());
    ASSERT_NE(nullptr, p.getAssignment(0, 20));
    // Part -1 has to come back as the patch's own slot.
    EXPECT_EQ(&p.getOwnSlot(), p.getAssignment(0, 20)->getDestination());
    // CC7 was never given a name, so getName falls back to the name of its destination row,
    // "Gain". CC9 has a stored name and no assignment.
    EXPECT_STREQ("Gain", p.getName(0, 7));
    EXPECT_STREQ("Breath", p.getName(0, 9));
    EXPECT_STREQ("Strings", p.getName(2, 4));
    // Equal texts also cover the values that are not checked one by one above.
    EXPECT_EQ(saved, b.save());
}

// Pins the written form itself, which a round trip cannot do: a change to order, spacing or number
// format made on both sides would pass there and fail here.
TEST(Q6PatchXmlState, GoldenDocumentIsWrittenByteForByte) {
    XmlRig rig;
    buildTwoPartPatch(rig.patch);
    const std::string path = std::string(ZORV_Q6_PATCH_FIXTURES) + "/two-part-patch.xml";
    // Binary mode keeps the \r\n line ends from being translated on platforms that do so, which
    // would spoil the byte comparison.
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    const std::string golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(golden, rig.save());
    XmlRig reloaded;
    ASSERT_TRUE(reloaded.load(golden));
    EXPECT_EQ(golden, reloaded.save());
}

// An unknown type costs only that part: the load still succeeds, and the next part moves up to
// index 0.
TEST(Q6PatchXmlState, UnknownTypeIsReportedAndTheNextPartTakesItsPlace) {
    XmlRig rig;
    DebugLines debug(0);
    ASSERT_TRUE(
        rig.load(patchDocument("<Q6Part Type=\"NoSuchModule\" Name=\"Ghost\">\r\n<Gain>0.9</Gain>\r\n</Q6Part>\r\n"
                               "<Q6Part Type=\"XmlStatePart\" Name=\"Real\" Children=\"1\"/>\r\n")));
    EXPECT_TRUE(debug.has("  failed to create NoSuchModule \"Ghost\""));
    ASSERT_EQ(1, rig.patch.getPartCount());
    EXPECT_STREQ("Real", rig.patch.getPartName(0));
    EXPECT_EQ(0, rig.patch.getPartChildCount(0)) << "a count past the list is clamped";
    // The lost part's Gain of 0.9 must not land on the part that took its index, so this is still
    // the default 0.5.
    EXPECT_FLOAT_EQ(0.5f, rig.patch.getPartParameter(0, 0));

    // A full load into a patch with parts is refused (a parameters-only load is not).
    DebugLines again(0);
    // The second DebugLines has emptied the shared list, so the message looked for next can only
    // come from this refused load.
    EXPECT_FALSE(rig.load(patchDocument("")));
    EXPECT_TRUE(again.has("Q6Patch::setState should not be called if parts already exist!"));
    // A size of 0 goes with a terminated text here. The temporary string lives until the end of
    // the full expression, so its pointer is valid throughout the call.
    EXPECT_TRUE(rig.patch.setState(patchDocument("").c_str(), 0, true, true));
    // A new rig has no parts, which leaves the wrong root element as the reason for the refusal.
    EXPECT_FALSE(XmlRig().load("<Other/>"));
}

// No fixed text is expected, only that saving, loading and saving again changes nothing. The
// character references stand for a tab (9), a line feed (10) and a carriage return (13), placed in
// the patch's name and comment, a CC name, a part name, a text value and an assignment name.
TEST(Q6PatchXmlState, TextsAreKeptAsTheirWrittenFormReadsBack) {
    // Leading tabs and line ends of element texts do not survive a save; read from an
    // attribute they would make every save differ from the one before.
    const char* const documents[] = {
        "<Q6Patch Version=\"1.0\" Name=\"\t\"/>",
        "<Q6Patch Comment=\"&#9;x&#13;y\"><CCName3>&#9;a&#13;</CCName3>"
        "<Q6Part Type=\"XmlStatePart\" Name=\"&#10;p\"><Label>&#13;&#10;z</Label></Q6Part>"
        "<Q6Assign Source=\"Edit2\" Name=\"&#13;k\"/></Q6Patch>",
    };
    for (const char* document : documents) {
        XmlRig first;
        ASSERT_TRUE(first.load(document)) << document;
        const std::string saved = first.save();
        XmlRig second;
        ASSERT_TRUE(second.load(saved));
        EXPECT_EQ(saved, second.save()) << document;
    }
}

// A count can be no larger than the number of parts after its own, which is known only once the
// whole list has been read.
TEST(Q6PatchXmlState, ChildCountsAreClampedToThePartsThatFollow) {
    XmlRig rig;
    ASSERT_TRUE(rig.load(patchDocument("<Q6Part Type=\"Q6Part\" Children=\"-1\"/>\r\n"
                                       "<Q6Part Type=\"Q6Part\" Children=\"2147483647\"/>\r\n"
                                       "<Q6Part Type=\"Q6Part\" Children=\"1\"/>\r\n"
                                       "<Q6Part Type=\"XmlStatePart\"/>\r\n")));
    ASSERT_EQ(4, rig.patch.getPartCount());
    // With four parts, -1 becomes 0, the largest int at index 1 becomes 4 - 1 - 1 = 2, and the 1
    // at index 2 just fits. Adding an index to that largest int would overflow, so the limit has
    // to be applied without such a sum.
    const int expected[] = {0, 2, 1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], rig.patch.getPartChildCount(i)) << i;
}

// Each part tries to install the pending parts while the load creates it. Two parts are used so
// that the second would find the first if the list were published piece by piece.
TEST(Q6PatchXmlState, FullLoadPublishesThePartsOnlyWhenFilled) {
    XmlRig rig;
    XmlStatePart::sawInstalledArray = false;
    ASSERT_TRUE(rig.load(patchDocument("<Q6Part Type=\"XmlStatePart\"/>\r\n<Q6Part Type=\"XmlStatePart\"/>\r\n")));
    EXPECT_FALSE(XmlStatePart::sawInstalledArray) << "the audio thread could install a half-read part list";
    rig.patch.installParts();
    ASSERT_NE(nullptr, rig.patch.getInstalledParts());
    // Looks at the second entry, because a list published too early could hold just the first.
    EXPECT_NE(nullptr, (*rig.patch.getInstalledParts())[1].slot);
}

// One row of the table below: the attributes put into a Q6Assign element, and the group, index,
// mode and destination row the loaded assignment must have.
struct AssignmentCase {
    const char* attributes;
    int group;
    int index;
    int mode;
    int32_t destination;
};

TEST(Q6PatchXmlAssign, SourcesModesAndDestinationsAreReadAsSaved) {
    // CC numbers are used as they stand, while pads, lanes and keyswitches count from 1, so
    // "DrumPad3" is index 2 and "AutoLane12" index 11. A plain "Edit" means index 5. A drum pad
    // source overrides both the Mode and the Dest given, ending in DrumPad mode on row 0. Mode
    // names are case-sensitive: "trigger" is not recognised and gives Direct.
    const AssignmentCase cases[] = {
        {"Source=\"DrumPad3\" Dest=\"Mode\" Mode=\"Held\"", 3, 2, Q6Assignment::DrumPad, 0},
        {"Source=\"CC5\" Dest=\"Mode\" Mode=\"Toggle\"", 0, 5, Q6Assignment::Toggle, 1},
        {"Source=\"CC5\" Dest=\"Mode\" Mode=\"Trigger\"", 0, 5, Q6Assignment::Trigger, 1},
        {"Source=\"CC5\" Dest=\"Mode\" Mode=\"trigger\"", 0, 5, Q6Assignment::Direct, 1},
        {"Source=\"Edit\" Dest=\"Mute\"", 1, 5, Q6Assignment::Direct, Q6Assignment::kMuteRow},
        {"Source=\"AutoLane12\" Dest=\"Solo\" Mode=\"Held\"", 4, 11, Q6Assignment::Held, Q6Assignment::kSoloRow},
        {"Source=\"Keyswitch32\" Dest=\"Transpose\" Mode=\"Current\"", 2, 31, Q6Assignment::Current, 2},
    };
    for (const AssignmentCase& c : cases) {
        // Each case needs its own rig, since the patch has a part after the first load and would
        // refuse the next one.
        XmlRig rig;
        const std::string doc = patchDocument("<Q6Part Type=\"XmlStatePart\">\r\n<Q6Assign " +
                                              std::string(c.attributes) + "/>\r\n</Q6Part>\r\n");
        ASSERT_TRUE(rig.load(doc)) << c.attributes;
        const Q6Assignment* a = rig.patch.getAssignment(c.group, c.index);
        ASSERT_NE(nullptr, a) << c.attributes;
        EXPECT_EQ(c.mode, a->getMode()) << c.attributes;
        EXPECT_EQ(c.destination, a->getDestinationIndex()) << c.attributes;
    }
}

// Assignments that cannot be made are reported and skipped without failing the load.
TEST(Q6PatchXmlAssign, NameRecordsAndRefusedAssignments) {
    XmlRig rig;
    DebugLines debug(0);
    ASSERT_TRUE(rig.load(
        patchDocument("<Q6Assign Source=\"CC7\" Name=\"Volume\"/>\r\n"
                      "<Q6Assign Source=\"CC\" Dest=\"Level\"/>\r\n"                         // no number: invalid
                      "<Q6Assign Source=\"CC3\" Dest=\"SoloActive\" Mode=\"Relative\"/>\r\n" // a value without a row
                      "<CCName12>Mod</CCName12>\r\n<KnobName2>Bright</KnobName2>\r\n<KeyName33>Out</KeyName33>\r\n")));
    // An element with a Name but no Dest only stores the name, so CC7 has one and still no
    // assignment.
    EXPECT_STREQ("Volume", rig.patch.getName(0, 7));
    EXPECT_EQ(nullptr, rig.patch.getAssignment(0, 7));
    EXPECT_EQ(nullptr, rig.patch.getAssignment(0, 3));
    EXPECT_TRUE(debug.has("  Assign CC3 to SoloActive - failed!"));
    EXPECT_TRUE(debug.has("  Assign CC to Level - failed!"));
    EXPECT_STREQ("Mod", rig.patch.getName(0, 12));
    // Knob names count from 1 in the document, so KnobName2 is index 1.
    EXPECT_STREQ("Bright", rig.patch.getName(1, 1));
    // KeyName33 lies one past Keyswitch32, which is index 31. The stored name is asked for, as
    // getName could answer with a fallback, and null shows that the name was not moved to the last
    // keyswitch.
    EXPECT_EQ(nullptr, rig.patch.getStoredName(2, 31));
}

// The attribute and the element without a matching value are only reported; the load succeeds and
// the known Level is still set.
TEST(Q6PatchXmlState, RootAttributesAndUnknownNodesAreReportedAtLevelFour) {
    XmlRig rig;
    DebugLines debug(4);
    ASSERT_TRUE(rig.load(patchDocument("<Level>0.25</Level>\r\n<NotAValue>1</NotAValue>\r\n")));
    EXPECT_TRUE(debug.has("  ignored: Version = 1.0"));
    EXPECT_TRUE(debug.has("  ignored: NotAValue = 1"));
    EXPECT_TRUE(debug.has("  Level = 0.25 (0.2500)"));
    EXPECT_FLOAT_EQ(0.25f, rig.patch.getParameter(3));
}

// An owner that supplies the two keyswitch start notes of factory patches.
struct KeyswitchNotesOwner : xrDSP_Parent {
    // The size is in bytes: two int32_t values make 8. Any other id gets size 0 and null. The
    // pointer leads into this object, so the owner has to outlive the patch that asks.
    const void* getProperty(uint64_t id, int64_t& size) override {
        size = id == static_cast<uint64_t>(fourCharCode("Q6ks")) ? 8 : 0;
        return size != 0 ? notes : nullptr;
    }
    int32_t notes[2] = {36, 48};
};

TEST(Q6PatchXmlState, SystemElementSetsTheDebugMaskAndTheFactoryKeyswitchStart) {
    // Declared before the patch, which keeps its address, and so destroyed after it. XmlRig cannot
    // serve here because it passes a null owner.
    KeyswitchNotesOwner owner;
    xrStreamInfo stream{};
    Q6VoiceManager voices(512, 16);
    Q6StreamManager streams;
    Q6Patch patch(&owner, &stream, nullptr, &voices, &streams);
    DebugLines debug(0);
    const std::string doc = patchDocument("<Q6System Debug=\"4\" FactoryPatch=\"2\" Other=\"1\"/>\r\n");
    ASSERT_TRUE(patch.setState(doc.data(), static_cast<int64_t>(doc.size()), false, false));
    EXPECT_TRUE(debug.has("  Enabled Q6 debug text output (level 4)"));
    // The document's Debug value replaces the mask 0 set by DebugLines, whose destructor then
    // restores the earlier one for the tests that follow.
    EXPECT_EQ(4u, debugPrintMask());
    // FactoryPatch 2 selects the second of the owner's notes, 48. The parameter holds it
    // normalised, so the expected value goes through the row's own type instead of a fixed
    // fraction.
    EXPECT_FLOAT_EQ(getPatchParameterRow(78)->type->indexToNormalised(48), patch.getParameter(78));
}

// A document with defaults included can undo later changes without relying on a reset: Gain 0.5 is
// written out, so it overwrites the 0.9 set below.
TEST(Q6PatchXmlPart, WriteAllDocumentRestoresEveryValue) {
    XmlRig rig;
    ASSERT_TRUE(rig.patch.insertPart(0, "XmlStatePart", "Lead"));
    rig.patch.setPartParameterByIndex(0, 1, 1.0f);
    const std::string all = rig.partDocument(0, true);
    EXPECT_NE(std::string::npos, all.find("<Gain>0.5</Gain>")) << all;
    EXPECT_NE(std::string::npos, all.find("<Mode>Legato</Mode>"));
    EXPECT_NE(std::string::npos, all.find("<Q6Part Version=\"1.0\" Type=\"XmlStatePart\" Name=\"Lead\">"));
    // The same part without the write-all flag leaves Gain out, as it is at its default.
    EXPECT_EQ(std::string::npos, rig.partDocument(0, false).find("<Gain>"));

    rig.patch.setPartParameterByIndex(0, 0, 0.9f);
    rig.patch.setPartParameterByIndex(0, 1, 0.0f);
    ASSERT_TRUE(rig.patch.setPartState(0, all.data(), static_cast<int64_t>(all.size()), true, true));
    EXPECT_FLOAT_EQ(0.5f, rig.patch.getPartParameter(0, 0));
    EXPECT_FLOAT_EQ(1.0f, rig.patch.getPartParameter(0, 1));
    EXPECT_EQ(all, rig.partDocument(0, true));
    const std::string other = "<Q6Part Type=\"KrxSynthDemo\"/>";
    EXPECT_FALSE(rig.patch.setPartState(0, other.data(), 0, true, true)) << "another type";
}

// Takes one part document through the three ways of using it, which differ in what they do with
// existing values and assignments.
TEST(Q6PatchXmlPart, InsertReplaceAndApply) {
    XmlRig rig;
    Q6Patch& p = rig.patch;
    ASSERT_TRUE(p.insertPart(0, "XmlStatePart", "First"));
    ASSERT_NE(nullptr, p.addAssignment(0, 7, 0, 0, Q6Assignment::Direct, 0.0f, 1.0f, nullptr));
    const std::string doc = "<Q6Part Type=\"XmlStatePart\" Name=\"Second\">\r\n<Gain>0.125</Gain>\r\n"
                            "<Q6Assign Source=\"CC7\" Dest=\"Mode\"/>\r\n<Q6Assign Source=\"CC8\" Dest=\"Mode\"/>\r\n"
                            "</Q6Part>";
    const auto size = static_cast<int64_t>(doc.size());

    // Insert without keeping: the assignment joining CC7's chain is made inactive, CC8's first
    // one stays active.
    ASSERT_TRUE(p.insertPart(1, doc.data(), size, false));
    ASSERT_EQ(2, p.getPartCount());
    EXPECT_STREQ("Second", p.getPartName(1));
    EXPECT_FLOAT_EQ(0.125f, p.getPartParameter(1, 0));
    // The assignment from part 0 stays at the head of CC7's chain, and the one from the inserted
    // part is linked behind it.
    ASSERT_NE(nullptr, p.getAssignment(0, 7)->next);
    EXPECT_FALSE(p.getAssignment(0, 7)->next->isActive());
    EXPECT_TRUE(p.getAssignment(0, 8)->isActive());
    // With two parts the valid places to insert are 0 to 2, so 3 would leave a gap.
    EXPECT_FALSE(p.insertPart(3, doc.data(), size, true));

    // Replace part 0: its assignment goes, the new part keeps the saved ones.
    ASSERT_TRUE(p.replacePart(0, doc.data(), size, true));
    EXPECT_STREQ("Second", p.getPartName(0));
    // The document assigns only to Mode, row 1, so a destination of row 0 in this chain could come
    // only from the part that was replaced.
    for (const Q6Assignment* a = p.getAssignment(0, 7); a != nullptr; a = a->next)
        EXPECT_NE(0, a->getDestinationIndex()) << "the old part's assignment on Gain stayed";
    const std::string unknown = "<Q6Part Type=\"NoSuchModule\"/>";
    EXPECT_FALSE(p.replacePart(0, unknown.data(), 0, true));
    // A replacement that cannot be created must not cost the patch the part it was to replace.
    EXPECT_EQ(2, p.getPartCount());

    // Apply: only the values named, no defaults, no assignments.
    p.setPartParameterByIndex(1, 1, 1.0f);
    const std::string values = "<Q6Part Type=\"XmlStatePart\" Name=\"Third\"><Gain>0.75</Gain>"
                               "<Q6Assign Source=\"CC30\" Dest=\"Gain\"/></Q6Part>";
    ASSERT_TRUE(p.applyPartParameters(1, values.data(), 0));
    EXPECT_FLOAT_EQ(0.75f, p.getPartParameter(1, 0));
    // Mode is not named in the document, so it keeps the 1.0 set just before and is not reset to
    // 0.
    EXPECT_FLOAT_EQ(1.0f, p.getPartParameter(1, 1));
    EXPECT_STREQ("Third", p.getPartName(1));
    EXPECT_EQ(nullptr, p.getAssignment(0, 30));
    // Index 2 is past the last of the two parts.
    EXPECT_FALSE(p.applyPartParameters(2, values.data(), 0));
}

TEST(Q6PatchXmlProperties, ChunkPropertiesSaveAndLoadAndParaKeepsTheMixerValues) {
    XmlRig a;
    buildTwoPartPatch(a.patch);
    int64_t size = 0;
    const auto* chunk = static_cast<const char*>(a.patch.getProperty(fourCharCode("chnk"), size));
    ASSERT_NE(nullptr, chunk);
    // Copied at once, since the pointer belongs to the patch and the string is needed for the
    // loads below.
    const std::string saved(chunk, static_cast<std::size_t>(size));
    XmlRig b;
    ASSERT_TRUE(b.patch.setProperty(fourCharCode("chna"), saved.data(), size));
    EXPECT_EQ(3, b.patch.getPartCount());
    // The patch now holds three parts, and the same text is refused.
    EXPECT_FALSE(b.patch.setProperty(fourCharCode("chnk"), saved.data(), size));

    Q6Patch& p = b.patch;
    p.setParameter(3, 0.3f);   // "Level" (kept)
    p.setParameter(4, 0.2f);   // "Pan" (kept)
    p.setParameter(20, 0.5f);  // "MidiChannel" (kept)
    p.setParameter(22, 0.75f); // "Octave" (reset)
    p.setParameter(83, 0.1f);  // "AuxMasterSend": past 81, not reset
    // Each element tests one rule: Level 0.9 must lose against the kept 0.3, GlideTime 0.25 must
    // be taken over, and the part and the CC40 assignment must be ignored. Octave and MonoMode are
    // missing, so they return to their defaults.
    const std::string para =
        patchDocument("<Q6Part Type=\"KrxSynthDemo\"/>\r\n<Level>0.9</Level>\r\n"
                      "<GlideTime>0.25</GlideTime>\r\n<Q6Assign Source=\"CC40\" Dest=\"Pan\"/>\r\n");
    ASSERT_TRUE(p.setProperty(fourCharCode("para"), para.data(), static_cast<int64_t>(para.size())));
    EXPECT_FLOAT_EQ(0.3f, p.getParameter(3)) << "the kept values are set again after the document";
    EXPECT_FLOAT_EQ(0.2f, p.getParameter(4));
    EXPECT_FLOAT_EQ(0.5f, p.getParameter(20));
    EXPECT_FLOAT_EQ(0.5f, p.getParameter(22));
    EXPECT_FLOAT_EQ(0.0f, p.getParameter(36)) << "MonoMode back to its default";
    EXPECT_FLOAT_EQ(0.25f, p.getParameter(38));
    EXPECT_FLOAT_EQ(0.1f, p.getParameter(83));
    // Still the three parts from the chunk, not the single one named in the document.
    EXPECT_EQ(3, p.getPartCount());
    EXPECT_EQ(nullptr, p.getAssignment(0, 40));
}

TEST(Q6PatchXmlHost, HostLoadsADocumentAndPlaysIt) {
    registerXmlStatePart();
    PatchHost host(44100.0f, 64, 2);
    const std::string doc = patchDocument("<Q6Part Type=\"KrxSynthDemo\" Name=\"Synth\"/>\r\n");
    ASSERT_TRUE(host.loadState(doc.data(), static_cast<int64_t>(doc.size())));
    EXPECT_EQ(1, host.getPatch().getPartCount());
    // A MIDI note-on on the first channel: note 60 with velocity 100.
    const unsigned char on[3] = {0x90, 60, 100};
    // The first block is run in separate steps so that the event falls between its start and the
    // processing; the later blocks use the single call.
    host.beginBlock(64);
    host.event(on);
    host.process(64);
    host.endBlock(64);
    float energy = 0.0f;
    for (int block = 0; block < 8; ++block) {
        host.renderBlock(64);
        // A NaN or an infinity in any sample stays in the sum, so one check at the end covers all
        // 8 * 64 = 512 samples.
        for (int i = 0; i < 64; ++i)
            energy += std::fabs(host.getOutput(0)[i]);
    }
    host.idle();
    EXPECT_TRUE(std::isfinite(energy));
}

} // namespace ZORV_TEST_FILE
