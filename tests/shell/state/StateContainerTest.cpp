// The fxb/fxp state container against a fake effect: byte-exact layouts, the reader's checks and
// a seeded fuzz run over damaged containers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/vst/Vst24.h"
#include "shell/state/StateContainer.h"

namespace zorv::juce_host {
namespace {

// A fake effect that records what the container asks of it.
class FakeEffect final : public StateContainerTarget {
public:
    // The bytes are the ASCII letters 'ABCD', which is how the refusal text shows this id.
    int32_t id = 0x41424344;
    int32_t version = 7;
    // Chooses the written form: true gives FBCh and FPCh with an opaque chunk, false gives FxBk
    // and FxCk with single parameter values.
    bool chunks = true;
    int32_t numPrograms = 2;
    int32_t current = 0;
    std::vector<std::string> names{"First", "Second"};
    std::vector<std::vector<float>> programValues{{0.25f, 0.5f}, {0.75f, 1.0f}};
    std::vector<uint8_t> bankChunk{'b', 'a', 'n', 'k'};
    std::vector<uint8_t> programChunk{'p', 'r', 'g'};
    // Returned in place of the chunks above when `useChunkOverride` is set, so a test can pair a
    // pointer with a size of its choosing, a null pointer included.
    StateContainerTarget::ChunkView chunkOverride{};
    bool useChunkOverride = false;

    // Records program switches and renames in order. Parameter writes and chunks leave no entry
    // here, so tests for "nothing changed" look at those separately.
    std::vector<std::string> calls;
    std::vector<uint8_t> receivedChunk;
    // -1 until a chunk arrives, then 0 for a bank chunk and 1 for a program chunk.
    int receivedChunkIndex = -1;
    int bankChunkApplications = 0;

    int32_t stateEffectId() override { return id; }
    int32_t stateEffectVersion() override { return version; }
    bool stateKeepsChunks() override { return chunks; }
    int32_t stateNumPrograms() override { return numPrograms; }
    int32_t stateCurrentProgram() override { return current; }
    // A switch to the current program, or on an effect without programs, leaves no trace in
    // `calls`. Other indexes are clamped: with two programs and program 0 current, index 5 selects
    // program 1 and records "program 1".
    void stateSwitchToProgram(int32_t index) override {
        if (numPrograms < 1 || index == current)
            return;
        current = std::max(0, std::min(index, numPrograms - 1));
        calls.push_back("program " + std::to_string(current));
    }
    // `at` throws when `current` has no name, so a wrong index fails the test instead of reading
    // stray memory.
    std::string stateCurrentProgramName() override { return names.at(size_t(current)); }
    void stateRenameCurrentProgram(const std::string& name) override {
        calls.push_back("rename " + name);
        names.at(size_t(current)) = name;
    }
    // Counts the values of program 0, so the rows of `programValues` must have equal lengths.
    int32_t stateNumParameters() override { return int32_t(programValues.at(0).size()); }
    float stateParameterValue(int32_t i) override { return programValues.at(size_t(current)).at(size_t(i)); }
    void stateSetParameterValue(int32_t i, float v) override {
        programValues.at(size_t(current)).at(size_t(i)) = v;
    }
    // The view points into the fake's own vector and holds as long as that vector is not changed.
    ChunkView stateGetChunk(bool program) override {
        if (useChunkOverride)
            return chunkOverride;
        auto& c = program ? programChunk : bankChunk;
        return {c.data(), int64_t(c.size())};
    }
    // Copies the bytes, so a test can compare them without depending on the reader's buffer.
    void stateSetChunk(const void* data, int32_t size, bool program) override {
        const auto* b = static_cast<const uint8_t*>(data);
        receivedChunk.assign(b, b + size);
        receivedChunkIndex = program ? 1 : 0;
    }
    void stateBankChunkApplied() override { ++bankChunkApplications; }
};

// Builds expected bytes field by field.
struct Bytes {
    std::vector<uint8_t> b;
    // Appends the characters without a terminator or a length, as the four-letter magics need.
    Bytes& text(const char* t) { b.insert(b.end(), t, t + std::strlen(t)); return *this; }
    // Most significant byte first: 0x01020304 is appended as 01 02 03 04.
    Bytes& i32(uint32_t v) { for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s)); return *this; }
    // Stores the float's bit pattern in big-endian order: 0.25f has the bits 0x3E800000 and
    // becomes 3E 80 00 00.
    Bytes& f32(float f) { uint32_t v; std::memcpy(&v, &f, 4); return i32(v); }
    Bytes& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
    // Fills a field of 28 bytes with trailing zeros. The text must not be longer than 28 bytes, or
    // the unsigned subtraction wraps round.
    Bytes& name(const char* t) { const size_t n = std::strlen(t); text(t); return zeros(28 - n); }
    Bytes& raw(const std::vector<uint8_t>& r) { b.insert(b.end(), r.begin(), r.end()); return *this; }
    // Seven fields of four bytes, 28 in total: magic, a size left at 0, form, format version 1,
    // effect id at offset 16, effect version, count. The count means programs in a bank and
    // parameters in an FxCk block.
    Bytes& header(const char* form, uint32_t count, uint32_t id = 0x41424344, uint32_t version = 7) {
        return text("CcnK").i32(0).text(form).i32(1).i32(id).i32(version).i32(count);
    }
};

TEST(StateContainer, WritesChunkFormsByteExact) {
    FakeEffect effect;
    StateContainer container(effect);
    StateBytes bank, program;
    ASSERT_TRUE(container.writeStateContainer(bank, true));
    // 28 header bytes and 128 reserved ones put the chunk length at offset 156 and the chunk
    // itself at 160.
    EXPECT_EQ(bank, Bytes{}.header("FBCh", 2).zeros(128).i32(4).text("bank").b);

    // Shows that a program container takes its name from the current program, here the second one.
    effect.current = 1;
    ASSERT_TRUE(container.writeStateContainer(program, false));
    EXPECT_EQ(program, Bytes{}.header("FPCh", 2).name("Second").i32(3).text("prg").b);
}

TEST(StateContainer, WritesParameterFormsByteExactAndRestoresState) {
    FakeEffect effect;
    effect.chunks = false;
    // Starts on the second program, so writing the bank has to move away from it to reach the
    // first and then come back.
    effect.current = 1;
    StateContainer container(effect);

    StateBytes program;
    container.writeStateContainer(program, false);
    EXPECT_EQ(program, Bytes{}.header("FxCk", 2).name("Second").f32(0.75f).f32(1.0f).b);

    StateBytes bank;
    container.writeStateContainer(bank, true);
    // A block takes 28 + 28 + 8 = 64 bytes, so the bank below is 156 + 2 * 64 = 284 bytes long.
    const auto block0 = Bytes{}.header("FxCk", 2).name("First").f32(0.25f).f32(0.5f).b;
    const auto block1 = Bytes{}.header("FxCk", 2).name("Second").f32(0.75f).f32(1.0f).b;
    EXPECT_EQ(bank, Bytes{}.header("FxBk", 2).zeros(128).raw(block0).raw(block1).b);
    EXPECT_EQ(effect.current, 1);  // switched back to the program that was current
}

TEST(StateContainer, BankOfZeroProgramsHasOneBlock) {
    FakeEffect effect;
    effect.chunks = false;
    // The fake still has its names and values, so the current program can be written although the
    // count says 0. The expected header keeps that 0 while one block follows it.
    effect.numPrograms = 0;
    StateContainer container(effect);
    StateBytes bank;
    container.writeStateContainer(bank, true);
    EXPECT_EQ(bank, Bytes{}.header("FxBk", 0).zeros(128).raw(Bytes{}.header("FxCk", 2).name("First")
                                                                  .f32(0.25f).f32(0.5f).b).b);
}

TEST(StateContainer, EffectIdFallsBackWhenZero) {
    FakeEffect effect;
    effect.id = 0;
    StateContainer container(effect);
    container.setFallbackEffectId(0x01020304);
    StateBytes bank;
    container.writeStateContainer(bank, true);
    // The id is the fifth field of the header, hence offset 16.
    EXPECT_EQ(StateContainer::readBigEndian(bank.data() + 16), 0x01020304u);
}

TEST(StateContainer, ProgramNamesAreCutAtWholeCharacters) {
    FakeEffect effect;
    StateContainer container(effect);
    StateBytes program;
    effect.names[0] = std::string(30, 'x');
    container.writeStateContainer(program, false);
    // The name field starts at offset 28. Building the string from a pointer stops at the first
    // zero byte, so the comparison also depends on the terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(program.data() + 28)), std::string(26, 'x'));
    EXPECT_EQ(program[28 + 26], 0);

    // 25 ASCII bytes and a two-byte character would need 27 bytes: the character is left out.
    effect.names[0] = std::string(25, 'y') + "\xC3\xA9";
    container.writeStateContainer(program, false);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(program.data() + 28)), std::string(25, 'y'));
}

TEST(StateContainer, ChunkLimit) {
    FakeEffect effect;
    StateContainer container(effect);
    // One buffer serves both sides of the limit: the override's size, not the vector's, decides
    // how much is offered.
    std::vector<uint8_t> big(1024 * 1024 + 1, 0x5a);
    effect.useChunkOverride = true;
    StateBytes bank;

    effect.chunkOverride = {big.data(), int64_t(big.size()) - 1};  // exactly 1 MiB
    // The last argument is the limit in MiB.
    container.writeStateContainer(bank, true, 1);
    // 160 bytes come before the chunk: header 28, reserved 128, length field 4.
    EXPECT_EQ(bank.size(), 160u + 1024 * 1024);
    EXPECT_EQ(StateContainer::readBigEndian(bank.data() + 156), 1024u * 1024);

    effect.chunkOverride = {big.data(), int64_t(big.size())};  // one byte over: empty chunk
    container.writeStateContainer(bank, true, 1);
    EXPECT_EQ(bank, Bytes{}.header("FBCh", 2).zeros(128).i32(0).b);

    effect.chunkOverride = {nullptr, 10};  // no data
    container.writeStateContainer(bank, true, 1);
    // The bare 160 bytes show that a null pointer counts as an empty chunk, whatever size comes
    // with it.
    EXPECT_EQ(bank.size(), 160u);
}

TEST(StateContainer, DefaultLimitIs128MiB) {
    FakeEffect effect;
    StateContainer container(effect);
    const size_t limit = size_t(128) * 1024 * 1024;
    std::vector<uint8_t> big(limit + 1, 1);
    effect.useChunkOverride = true;
    StateBytes bank;
    effect.chunkOverride = {big.data(), int64_t(limit)};
    // No limit is passed here, so the default applies. The buffer and the written bank take about
    // 128 MiB each while this test runs.
    container.writeStateContainer(bank, true);
    EXPECT_EQ(bank.size(), 160 + limit);
    effect.chunkOverride = {big.data(), int64_t(limit) + 1};
    container.writeStateContainer(bank, true);
    // One byte over the limit drops the whole chunk rather than cutting it, as with the explicit
    // limit above.
    EXPECT_EQ(bank.size(), 160u);
}

TEST(StateContainer, ReadsChunkFormsAndByteReversedMagics) {
    struct Case {
        const char* containerMagic;
        const char* form;
        int chunkIndex;
    };
    // "KncC", "hCBF" and "hCPF" are the usual magics with their bytes reversed. The numbers after
    // them stay big-endian in these cases, so the reversal concerns the magics alone.
    for (const Case& c : {Case{"CcnK", "FBCh", 0}, Case{"KncC", "hCBF", 0}, Case{"CcnK", "FPCh", 1},
                          Case{"KncC", "hCPF", 1}}) {
        SCOPED_TRACE(std::string(c.containerMagic) + c.form);
        FakeEffect effect;
        StateContainer container(effect);
        Bytes data;
        // The stored effect id is 0, which the reader accepts for an effect with an id of its own.
        data.text(c.containerMagic).i32(0).text(c.form).i32(1).i32(0).i32(0).i32(2);
        if (c.chunkIndex == 0)
            data.zeros(128);
        else
            data.name("Renamed");
        data.i32(5).text("state");
        ASSERT_TRUE(container.readStateContainer(data.b.data(), data.b.size()));
        EXPECT_EQ(effect.receivedChunk, (std::vector<uint8_t>{'s', 't', 'a', 't', 'e'}));
        EXPECT_EQ(effect.receivedChunkIndex, c.chunkIndex);
        // The notification belongs to bank chunks; a program chunk must not trigger it.
        EXPECT_EQ(effect.bankChunkApplications, c.chunkIndex == 0 ? 1 : 0);
        // Conversely, a program container carries a name and renames the current program, while a
        // bank chunk leaves the name alone.
        EXPECT_EQ(effect.names[0], c.chunkIndex == 1 ? "Renamed" : "First");
    }
}

TEST(StateContainer, ReaderRefusals) {
    // `chunkSize` is what the length field claims and `bytes` is what really follows, so the two
    // can disagree.
    const auto bankChunk = [](uint32_t version, uint32_t chunkSize, size_t bytes) {
        return Bytes{}.text("CcnK").i32(0).text("FBCh").i32(version).i32(0).i32(0).i32(0).zeros(128)
            .i32(chunkSize).zeros(bytes).b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool accepted;
    };
    // The size 0xffffffff is -1 as a signed number and is accepted, while 0x7fffffff is positive
    // and refused against 3 real bytes. The wrong container and the unknown form are given 200
    // further bytes, so that their length is no reason for the refusal.
    const std::vector<Case> cases{
        {"version 0", bankChunk(0, 4, 4), true},
        {"version 1", bankChunk(1, 4, 4), true},
        {"version 2", bankChunk(2, 4, 4), false},
        {"chunk fits exactly", bankChunk(1, 10, 10), true},
        {"chunk one byte over", bankChunk(1, 11, 10), false},
        {"negative chunk size", bankChunk(1, 0xffffffffu, 0), true},
        {"huge chunk size", bankChunk(1, 0x7fffffffu, 3), false},
        {"no chunk size field", Bytes{}.text("CcnK").i32(0).text("FBCh").i32(1).i32(0).i32(0).i32(0).zeros(100).b,
         false},
        {"short header", Bytes{}.text("CcnK").i32(0).text("FBCh").b, false},
        {"wrong container", Bytes{}.text("XcnK").i32(0).text("FBCh").i32(1).zeros(200).b, false},
        {"unknown form", Bytes{}.text("CcnK").i32(0).text("FxXx").i32(1).zeros(200).b, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEffect effect;
        StateContainer container(effect);
        EXPECT_EQ(container.readStateContainer(c.data.data(), c.data.size()), c.accepted);
    }
}

// Another plug-in's bank or program (a user loads the wrong fxb/fxp file, a host hands over a
// container it saved for another plug-in) is refused before anything changes, whatever its
// form, and the refusal says whose it is.
TEST(StateContainer, ContainersOfAnotherPluginAreRefused) {
    const uint32_t other = 0x4F746872;  // 'Othr'
    // Builds one container of each form with the given id. In the bank of blocks the inner headers
    // carry that id as well.
    const auto forms = [](uint32_t id) {
        const auto block = Bytes{}.header("FxCk", 2, id).name("Foreign").f32(0.0f).f32(0.0f).b;
        return std::vector<std::pair<const char*, std::vector<uint8_t>>>{
            {"FBCh", Bytes{}.header("FBCh", 2, id).zeros(128).i32(5).text("other").b},
            {"FPCh", Bytes{}.header("FPCh", 2, id).name("Foreign").i32(5).text("other").b},
            {"FxCk", block},
            {"FxBk", Bytes{}.header("FxBk", 2, id).zeros(128).raw(block).raw(block).b},
        };
    };
    for (const auto& [form, data] : forms(other)) {
        SCOPED_TRACE(form);
        FakeEffect effect;
        // The second letter is 'x' in FxCk and FxBk, the parameter forms. The fake is set to the
        // matching kind, so that a mismatch of form does not blur a refusal meant for the id.
        effect.chunks = std::string(form)[1] != 'x';
        StateContainer container(effect);
        EXPECT_FALSE(container.readStateContainer(data.data(), data.size()));
        // The streamed part is evaluated only when the check fails, that is when `calls` has an
        // entry; `front` on an empty vector would be undefined.
        EXPECT_TRUE(effect.calls.empty()) << effect.calls.front();
        EXPECT_EQ(effect.receivedChunkIndex, -1);
        // These are the fake's initial values; parameter writes are not recorded in `calls`, so
        // they are compared here.
        EXPECT_EQ(effect.programValues, (std::vector<std::vector<float>>{{0.25f, 0.5f}, {0.75f, 1.0f}}));
        EXPECT_EQ(container.refusalReason(), "the state belongs to another plug-in (id 'Othr', this one is 'ABCD')");
    }

    struct Case {
        const char* what;
        int32_t effectId;
        int32_t fallbackId;
        uint32_t storedId;
        bool accepted;
    };
    // The effect's own id counts first and the fallback stands in when that is 0. A refusal needs
    // an id on both sides: a stored 0, or an effect with neither id, lets the container through.
    for (const Case& c : {Case{"our own id", 0x41424344, 0, 0x41424344, true},
                          Case{"no id stored", 0x41424344, 0, 0, true},
                          Case{"an effect without id takes its fallback", 0, 0x01020304, 0x01020304, true},
                          Case{"a foreign id against the fallback", 0, 0x01020304, other, false},
                          Case{"an effect with no id at all takes anything", 0, 0, other, true}}) {
        SCOPED_TRACE(c.what);
        FakeEffect effect;
        effect.id = c.effectId;
        StateContainer container(effect);
        container.setFallbackEffectId(c.fallbackId);
        const auto data = Bytes{}.header("FBCh", 2, c.storedId).zeros(128).i32(5).text("state").b;
        EXPECT_EQ(container.readStateContainer(data.data(), data.size()), c.accepted);
        // Index 0 is a bank chunk that reached the effect, -1 is none at all: a refused container
        // must not hand over its chunk.
        EXPECT_EQ(effect.receivedChunkIndex, c.accepted ? 0 : -1);
        EXPECT_EQ(container.refusalReason().empty(), c.accepted);
    }
}

TEST(StateContainer, RefusalsSayWhy) {
    FakeEffect effect;
    StateContainer container(effect);
    // Four bytes, so the data ends right after the container magic.
    const auto shortData = Bytes{}.text("CcnK").b;
    EXPECT_FALSE(container.readStateContainer(shortData.data(), shortData.size()));
    EXPECT_EQ(container.refusalReason(), "damaged, or not a VST state container");
    const auto good = Bytes{}.header("FBCh", 2).zeros(128).i32(0).b;
    EXPECT_TRUE(container.readStateContainer(good.data(), good.size()));
    // The same container object refused the data above, so this shows that a successful read
    // clears the earlier reason.
    EXPECT_EQ(container.refusalReason(), "");
    // Four printable bytes are shown as quoted text: 5A 72 76 53 is "ZrvS". The bytes of -1 are FF
    // and not printable, so the id appears in hexadecimal.
    EXPECT_EQ(StateContainer::effectIdText(0x5A727653), "'ZrvS'");
    EXPECT_EQ(StateContainer::effectIdText(-1), "0xFFFFFFFF");
}

TEST(StateContainer, ProgramChunkOfSizeZeroStillRenames) {
    FakeEffect effect;
    StateContainer container(effect);
    const auto data = Bytes{}.header("FPCh", 2).name("Only the name").i32(0).b;
    ASSERT_TRUE(container.readStateContainer(data.data(), data.size()));
    // The fake never saw a chunk: an empty one is not passed on, yet the read succeeds and the
    // name is applied.
    EXPECT_EQ(effect.receivedChunkIndex, -1);
    EXPECT_EQ(effect.names[0], "Only the name");
}

TEST(StateContainer, ParameterBankRoundTripAndTruncation) {
    FakeEffect source;
    source.chunks = false;
    source.current = 1;
    StateContainer writer(source);
    StateBytes bank;
    writer.writeStateContainer(bank, true);

    FakeEffect target;
    target.chunks = false;
    target.names = {"a", "b"};
    // Names and values differ from the source's, so the equality below can come only from the
    // bank.
    target.programValues = {{0, 0}, {0, 0}};
    StateContainer reader(target);
    ASSERT_TRUE(reader.readStateContainer(bank.data(), bank.size()));
    EXPECT_EQ(target.names, source.names);
    EXPECT_EQ(target.programValues, source.programValues);
    // The target ends on the program it started with, although the source had program 1 current
    // when it was written.
    EXPECT_EQ(target.current, 0);

    // Truncated banks: a missing block and a block whose values run past the end are refused.
    for (const size_t cut : {size_t(156 + 64), size_t(156 + 64 + 60), bank.size() - 1}) {
        SCOPED_TRACE(cut);
        FakeEffect t;
        t.chunks = false;
        StateContainer r(t);
        EXPECT_FALSE(r.readStateContainer(bank.data(), cut));
    }
}

// A bank of more programs than the effect has: the blocks beyond its programs are not read
// (they used to be written one after the other into the effect's last program).
TEST(StateContainer, ParameterBankOfMoreProgramsThanTheEffectHas) {
    // The count in the header agrees with the three blocks, so the bank itself is sound and merely
    // larger than the fake's two programs.
    const auto bank = Bytes{}.header("FxBk", 3).zeros(128)
                          .header("FxCk", 2).name("A").f32(0.1f).f32(0.2f)
                          .header("FxCk", 2).name("B").f32(0.3f).f32(0.4f)
                          .header("FxCk", 2).name("C").f32(0.5f).f32(0.6f).b;
    FakeEffect effect;
    effect.chunks = false;
    StateContainer reader(effect);
    ASSERT_TRUE(reader.readStateContainer(bank.data(), bank.size()));
    EXPECT_EQ(effect.names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(effect.programValues, (std::vector<std::vector<float>>{{0.1f, 0.2f}, {0.3f, 0.4f}}));
    // Reading passes through the other program and must come back to the first.
    EXPECT_EQ(effect.current, 0);
}

TEST(StateContainer, ParameterProgramReadAndTruncation) {
    const auto data = Bytes{}.header("FxCk", 3).name("Prog").f32(0.1f).f32(0.2f).f32(0.3f).b;
    FakeEffect effect;  // two parameters: the third value is ignored
    StateContainer container(effect);
    // The fake has `chunks` at its default of true here, so a parameter program is read by an
    // effect that keeps chunks too.
    ASSERT_TRUE(container.readStateContainer(data.data(), data.size()));
    EXPECT_EQ(effect.programValues[0], (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(effect.names[0], "Prog");

    // Values the effect would take lie past the end: refused, nothing changed.
    FakeEffect untouched;
    StateContainer refusing(untouched);
    // The values start at 56 and the two that the effect takes need 8 bytes; 7 leave the second
    // one incomplete.
    EXPECT_FALSE(refusing.readStateContainer(data.data(), 56 + 7));
    // No rename is recorded either, so the length is checked before the name is applied.
    EXPECT_TRUE(untouched.calls.empty());
    EXPECT_EQ(untouched.programValues[0], (std::vector<float>{0.25f, 0.5f}));
    EXPECT_FALSE(refusing.readStateContainer(data.data(), 40));  // name field cut off
}

TEST(StateContainer, ParameterSnapshotRoundTrip) {
    FakeEffect effect;
    // Longer than the snapshot's name field, to show where the name is cut.
    effect.names[0] = std::string(70, 'n');
    StateContainer container(effect);
    StateBytes snapshot;
    container.takeParameterSnapshot(snapshot);
    // A name field of 64 bytes, then 4 bytes for each of the two parameters.
    ASSERT_EQ(snapshot.size(), 64u + 4 * 2);
    EXPECT_EQ(snapshot[62], 0);
    float first;
    // Snapshot values are copied in the machine's own byte order, unlike the big-endian values of
    // a container.
    std::memcpy(&first, snapshot.data() + 64, 4);
    EXPECT_EQ(first, 0.25f);

    effect.programValues[0] = {0.9f, 0.9f};
    container.restoreParameterSnapshot(snapshot);
    EXPECT_EQ(effect.programValues[0], (std::vector<float>{0.25f, 0.5f}));
    // The name comes back as its first 62 characters; the rest was lost when the snapshot was
    // taken.
    EXPECT_EQ(effect.names[0], std::string(62, 'n'));
}

// Random damage to valid containers of every form: the reader must never read past the data
// (AddressSanitizer checks that) nor crash. The copy of each case lives in its own allocation so
// that any overrun is caught.
TEST(StateContainer, FuzzedContainersNeverOverrun) {
    std::vector<StateBytes> seeds;
    // Chunks or parameters, bank or program: the four combinations give one valid seed for each
    // form.
    for (const bool chunks : {true, false})
        for (const bool bank : {true, false}) {
            FakeEffect effect;
            effect.chunks = chunks;
            StateContainer c(effect);
            StateBytes out;
            c.writeStateContainer(out, bank);
            seeds.push_back(out);
        }
    // A fixed seed repeats the same cases on every run, so a failure can be reproduced. Plain
    // remainders are used because the results of the standard distributions may differ between
    // libraries.
    std::mt19937 rng(20261213);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        StateBytes data = seeds[rng() % seeds.size()];
        // One to four edits pile up on the same copy. A cut may leave it short or empty for the
        // next edit, hence the size checks in the cases below.
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0:  // overwrite a count or size field with an extreme value
                if (data.size() >= 4) {
                    static const uint32_t extremes[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x40000000u};
                    // Picks a whole four-byte slot, where the header's fields lie. With 10 bytes
                    // left the slot starts at 0 or 4, so the write stays inside.
                    const size_t at = (rng() % (data.size() / 4)) * 4;
                    StateContainer::writeBigEndian(data.data() + at, extremes[rng() % 6]);
                }
                break;
            case 1:  // flip a byte
                // The mask is between 1 and 255, so the byte really changes.
                if (!data.empty())
                    data[rng() % data.size()] ^= uint8_t(1 + rng() % 255);
                break;
            case 2:  // cut
                // The new length runs from 0 up to and including the old one.
                data.resize(rng() % (data.size() + 1));
                break;
            default:  // reverse a magic
                // Bytes 8 to 11 hold the form, so "FBCh" becomes "hCBF", which the reader also
                // knows.
                if (data.size() >= 12)
                    std::reverse(data.begin() + 8, data.begin() + 12);
                break;
            }
        }
        std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size() + 1]);
        std::memcpy(exact.get(), data.data(), data.size());
        // A new effect for each case keeps the damage of one from influencing the next.
        FakeEffect effect;
        StateContainer container(effect);
        // The result is not checked, since damaged data may still be a valid container. An index
        // out of range also shows up, because the fake's `at` throws.
        container.readStateContainer(exact.get(), data.size());
    }
}

} // namespace
} // namespace zorv::juce_host
