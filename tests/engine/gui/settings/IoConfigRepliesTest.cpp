// The reading of the stand-alone host's replies without a frame: settings objects (trailing
// bytes, non-objects, null texts), MIDI names and device entries of the wrong types, output
// pairs and their cap, offered rates, the buffer-size mapping and the tempo text.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/gui/settings/IoConfigReplies.h"

namespace {

using namespace Dvk::IoConfig;

picojson::value repliesJson(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

TEST(IoConfigReplies, SettingsReplyIsAnObjectOrNothing) {
    struct Row {
        const char* text;
        bool object;
    };
    for (const Row& row : {Row{R"({"sampleRate": 48000})", true}, Row{R"({"a": 1} trailing bytes)", true},
                           Row{"{}", true}, Row{"", false}, Row{"{", false}, Row{"not json", false},
                           Row{"[1, 2]", false}, Row{"42", false}, Row{"null", false}})
        EXPECT_EQ(readSettingsReply(row.text).has_value(), row.object) << row.text;
    EXPECT_FALSE(readSettingsReply(nullptr).has_value());
    EXPECT_FALSE(readSettingsReply(R"({"tempo": 1e320, "a": 1})").has_value()) << "out of range: no throw";
    EXPECT_FALSE(parseReply(" 1e320, \"a28").has_value()) << "the fuzzer's input";
    EXPECT_FALSE(parseReply((std::string(100000, '[') + std::string(100000, ']')).c_str()).has_value());
    EXPECT_FALSE(parseReply((std::string(100000, '{') + "}").c_str()).has_value()) << "no deep recursion";
    EXPECT_EQ(settingInteger(*readSettingsReply(R"({"a": 7} [1])"), "a", -1), 7);
}

TEST(IoConfigReplies, IntegersAreReadOnlyFromIntegerLiterals) {
    const picojson::value settings = repliesJson(R"({"i": 48000, "d": 48000.0, "s": "48000", "big": 4294967297})");
    EXPECT_EQ(settingInteger(settings, "i", 1), 48000);
    EXPECT_EQ(settingInteger(settings, "d", 1), 1);
    EXPECT_EQ(settingInteger(settings, "s", 1), 1);
    EXPECT_EQ(settingInteger(settings, "missing", 1), 1);
    EXPECT_EQ(settingInteger(settings, "big", 1), 1) << "its low 32 bits";
    EXPECT_EQ(settingInteger(repliesJson("[1]"), "i", 5), 5);
}

TEST(IoConfigReplies, MidiNamesSkipOtherTypesAndKeepPositions) {
    const picojson::value devices = repliesJson(R"(["A", 5, null, "Group\\B", {"x": 1}])");
    const std::vector<MidiItem> items = midiMenuItems(devices);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].position, 0);
    EXPECT_EQ(items[1].position, 3);
    EXPECT_EQ(items[1].name, "Group\\B");
    EXPECT_EQ(*midiBoxText(devices, 3), "Group\\B");
    EXPECT_EQ(*midiBoxText(devices, 1), kSelectMidiDevice) << "a number is no name";
    EXPECT_EQ(*midiBoxText(devices, 5), kSelectMidiDevice);
    EXPECT_EQ(*midiBoxText(devices, -1), kSelectMidiDevice);
    EXPECT_FALSE(midiBoxText(repliesJson(R"({"a": "b"})"), 0).has_value()) << "no list: the text stays";
    EXPECT_TRUE(midiMenuItems(repliesJson("3")).empty());
}

TEST(IoConfigReplies, DeviceItemsPerOutputPair) {
    const picojson::value devices = repliesJson(R"([
        {"id": 1, "name": "Two", "nout": 2},
        7,
        {"id": 2, "nout": 8},
        {"id": 3, "name": "Five", "nout": 5},
        {"id": 4, "name": "Three", "nout": 3},
        {"id": 5, "name": "One", "nout": 1},
        {"id": 6, "name": "Bare"},
        {"id": 7, "name": "Float", "nout": 8.0},
        {"id": 8, "name": 9}])");
    std::vector<std::string> texts;
    std::vector<std::pair<int32_t, int32_t>> values;
    for (const DeviceItem& item : deviceMenuItems(devices)) {
        texts.push_back(item.text);
        values.emplace_back(item.position, item.firstChannel);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Two", "Five (1/2)", "Five (3/4)", "Three (1/2)", "One", "Bare", "Float"}));
    EXPECT_EQ(values, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {3, 0}, {3, 2}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
}

TEST(IoConfigReplies, AbsurdOutputCountsAreCappedAndHugeChannelsDoNotOverflow) {
    const picojson::value devices = repliesJson(R"([{"id": 1, "name": "Wide", "nout": 9223372036854775807}])");
    const std::vector<DeviceItem> items = deviceMenuItems(devices);
    ASSERT_EQ(items.size(), static_cast<size_t>(kMaximumOfferedPairs));
    EXPECT_EQ(items.back().text, "Wide (2047/2048)");
    // A large real interface is offered whole: every one of its pairs.
    const std::vector<DeviceItem> large =
        deviceMenuItems(repliesJson(R"([{"id": 2, "name": "Stage", "nout": 513}])"));
    ASSERT_EQ(large.size(), 256u);
    EXPECT_EQ(large.back().text, "Stage (511/512)");
    EXPECT_EQ(large.back().firstChannel, 510);
    EXPECT_EQ(deviceBoxText(findDeviceEntry(devices, 1), std::numeric_limits<int32_t>::max()),
              "Wide (2147483648/2147483649)");
}

TEST(IoConfigReplies, CurrentDeviceTextAndCheckedPosition) {
    const picojson::value devices = repliesJson(R"([
        {"id": 3, "name": "Eight", "nout": 8},
        {"id": 4},
        "junk",
        {"name": "NoId"},
        {"id": 3, "name": "Again"}])");
    EXPECT_EQ(deviceBoxText(findDeviceEntry(devices, 3), 0), "Eight") << "the first pair shows the bare name";
    EXPECT_EQ(deviceBoxText(findDeviceEntry(devices, 3), 2), "Eight (3/4)");
    EXPECT_EQ(deviceBoxText(findDeviceEntry(devices, 4), 0), kSelectAudioDevice) << "found, but unnamed";
    EXPECT_EQ(deviceBoxText(findDeviceEntry(devices, 0), 0), "NoId") << "an entry without an id counts as 0";
    EXPECT_EQ(deviceBoxText(findDeviceEntry(devices, 99), 0), kSelectAudioDevice);
    EXPECT_EQ(checkedDevicePosition(devices, 3), 4) << "the last named entry wins";
    EXPECT_EQ(checkedDevicePosition(devices, 99), 0);
    EXPECT_EQ(deviceEntryAt(devices, 2), nullptr) << "not an object";
    EXPECT_EQ(deviceEntryAt(devices, 5), nullptr);
    EXPECT_EQ(deviceEntryAt(devices, -1), nullptr);
    EXPECT_EQ(findDeviceEntry(repliesJson("{}"), 0), nullptr);
}

TEST(IoConfigReplies, OfferedRatesOnlyFromAnArrayOfIntegers) {
    const picojson::value devices = repliesJson(R"([
        {"sr": [44100, 48000.0, "96000", 96000, null]},
        {"sr": 48000},
        {},
        {"sr": []}])");
    EXPECT_EQ(*offeredRates(deviceEntryAt(devices, 0)), (std::vector<int64_t>{44100, 96000}));
    EXPECT_FALSE(offeredRates(deviceEntryAt(devices, 1)).has_value());
    EXPECT_FALSE(offeredRates(deviceEntryAt(devices, 2)).has_value());
    EXPECT_TRUE(offeredRates(deviceEntryAt(devices, 3))->empty());
    EXPECT_FALSE(offeredRates(nullptr).has_value());
}

TEST(IoConfigReplies, BufferSizesAndPositions) {
    struct Row {
        float position;
        int32_t size;
    };
    for (const Row& row : {Row{0.0f, 64}, Row{0.2f, 128}, Row{0.4f, 256}, Row{0.6f, 512}, Row{0.8f, 1024},
                           Row{1.0f, 2048}, Row{0.5f, 362}, Row{-0.2f, 32}, Row{1.2f, 4096}, Row{-10.0f, 0},
                           Row{6.0f, std::numeric_limits<int32_t>::max() - 1},
                           Row{std::numeric_limits<float>::quiet_NaN(), 0}})
        EXPECT_EQ(sizeForPosition(row.position), row.size) << row.position;
    for (const int32_t size : {64, 128, 256, 512, 1024, 2048})
        EXPECT_EQ(sizeForPosition(positionForSize(size)), size) << size;
    EXPECT_FLOAT_EQ(positionForSize(1000), 0.79315686f);
    EXPECT_EQ(sizeForPosition(positionForSize(1000)), 998);
    EXPECT_EQ(positionForSize(0), positionForSize(512)) << "no logarithm of 0";
    EXPECT_EQ(positionForSize(-5), positionForSize(512));
    EXPECT_EQ(sizeForPosition(positionForSize(std::numeric_limits<int32_t>::max())),
              std::numeric_limits<int32_t>::max() - 1);
}

TEST(IoConfigReplies, TempoTexts) {
    struct Row {
        const char* text;
        float tempo;  // 0: no number
    };
    for (const Row& row :
         {Row{"128", 128.0f}, Row{" 95.5 bpm", 95.5f}, Row{"1e2", 100.0f}, Row{"400", 300.0f}, Row{"12", 30.0f},
          Row{"-5", 30.0f}, Row{"abc", 0.0f}, Row{"", 0.0f}, Row{"nan", 0.0f}, Row{"-nan", 0.0f}, Row{"inf", 300.0f},
          Row{"1e39", 300.0f}, Row{"-inf", 30.0f}, Row{"-1e39", 30.0f}, Row{"0", 30.0f}})
        EXPECT_EQ(parseTempoText(row.text).value_or(0.0f), row.tempo) << row.text;
    EXPECT_EQ(formatTempo(120.0f), "120.00");
    EXPECT_EQ(formatTempo(99.99f), "99.99");
    EXPECT_EQ(formatTempo(1e34f).size(), 37u) << "still fits with two decimals";
    EXPECT_EQ(formatTempo(1e37f), "1e+37");
    EXPECT_EQ(formatTempo(-3e38f), "-3e+38");
    EXPECT_EQ(formatTempo(std::numeric_limits<float>::infinity()), "inf");
}

TEST(IoConfigReplies, StoredTempoIsADoubleNarrowed) {
    EXPECT_EQ(storedTempo(repliesJson(R"({"tempo": 99.5})")), 99.5f);
    EXPECT_EQ(storedTempo(repliesJson(R"({"tempo": 120})")), 120.0f) << "an integer counts as missing";
    EXPECT_EQ(storedTempo(repliesJson(R"({"tempo": 100})")), 120.0f);
    EXPECT_EQ(storedTempo(repliesJson(R"({"tempo": "99"})")), 120.0f);
    EXPECT_EQ(storedTempo(repliesJson("[]")), 120.0f);
    EXPECT_EQ(storedTempo(repliesJson(R"({"tempo": 1e300})")), std::numeric_limits<float>::infinity());
    EXPECT_EQ(storedTempo(repliesJson(R"({"tempo": -1e300})")), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(storedTempo(repliesJson(R"({"tempo": 1e37})")), 1e37f);
}

} // namespace
