// The audio device box: output pairs as items with their values, a pair chosen and shown again
// on reopening, the bare name of a first pair, unnamed and non-object entries keeping later
// positions, the rate fallback sent before the choice, and a host that never answers.
#include <gtest/gtest.h>

#include "tests/engine/gui/settings/SettingsPanelFixture.h"

namespace {

using namespace zorv::gui;

// In the menu texts the number after "#" is the item's value, counted over the items and not over
// the host's entries, and "*" marks the checked item.
class AudioDevices : public zorv::test::SettingsPanelFixture {
protected:
    // Both replies are set before the panel opens, because the box is filled and its text chosen
    // from them at that time.
    Dvk::IoAudioDevicesList* open(const std::string& settings, const std::string& devices) {
        hostSettings(settings);
        hostDevices(devices);
        openPanel();
        return child<Dvk::IoAudioDevicesList>();
    }
    // The answer is queued before the click, since the menu takes it while it is shown. Without an
    // answer nothing is chosen. The returned text describes the menu as it was opened, so its
    // check mark is still on the item from before the choice.
    std::string menu(std::vector<int32_t> answer = {}) {
        if (!answer.empty())
            driver.menuAnswers.push_back(answer);
        click(kBoxLeft + 5, kDevicesY);
        return lastMenu();
    }
    // The host takes what it was sent as its settings.
    void hostKeepsWhatItIsSent() { hostSettings(dvk.applied().back()); }
};

// The rate list holds 44100, so the rate box has no reason to send a fallback of its own, and the
// logs below show the device box's requests alone.
constexpr char kEightOutputDevice[] = R"([{"id": 3, "name": "Eight", "nout": 8, "sr": [44100]}])";

TEST_F(AudioDevices, EightOutputsGiveFourPairsAndAChosenPairIsShownAgain) {
    Dvk::IoAudioDevicesList* list = open(R"({"audioOut": 3})", kEightOutputDevice);
    ASSERT_NE(list, nullptr);
    // No first channel is stored, so the box shows the bare name, while the menu below still
    // writes the same pair as "(1/2)".
    EXPECT_EQ(list->getText(), "Eight");
    dvk.clear();
    EXPECT_EQ(menu({1}), "Eight (1/2)#0* | Eight (3/4)#1 | Eight (5/6)#2 | Eight (7/8)#3");
    EXPECT_EQ(list->getText(), "Eight (3/4)");
    EXPECT_EQ(dvk.log(), "dvk3 dvk5");
    const picojson::value sent = lastSent();
    EXPECT_EQ(sent.get("audioOut").get<int64_t>(), 3);
    EXPECT_TRUE(sent.get("firstChannel").is<int64_t>());
    // Channels count from 0 and the titles from 1: pair 1 starts at channel 2 * 1 = 2, titled
    // "3/4".
    EXPECT_EQ(sent.get("firstChannel").get<int64_t>(), 2);

    // The host must take over the request first, otherwise the reopened panel would start from the
    // old settings, which have no first channel.
    hostKeepsWhatItIsSent();
    click(kCloseX, kCloseY);
    openPanel();
    ASSERT_NE(child<Dvk::IoAudioDevicesList>(), nullptr);
    // The box is looked up again because `list` came from the panel that has just been closed.
    EXPECT_EQ(child<Dvk::IoAudioDevicesList>()->getText(), "Eight (3/4)");
    EXPECT_EQ(menu(), "Eight (1/2)#0 | Eight (3/4)#1* | Eight (5/6)#2 | Eight (7/8)#3");
}

TEST_F(AudioDevices, TheFirstPairShowsItsPairAtOnceAndTheBareNameOnReopening) {
    // First channel 4 is the third pair, so choosing item 0 is a real change.
    ASSERT_NE(open(R"({"audioOut": 3, "firstChannel": 4})", kEightOutputDevice), nullptr);
    menu({0});
    // Straight after a choice the box shows the item's title. On reopening the text is built from
    // the stored channel 0, which gives the name alone.
    EXPECT_EQ(child<Dvk::IoAudioDevicesList>()->getText(), "Eight (1/2)");
    hostKeepsWhatItIsSent();
    click(kCloseX, kCloseY);
    openPanel();
    EXPECT_EQ(child<Dvk::IoAudioDevicesList>()->getText(), "Eight");
    EXPECT_EQ(menu(), "Eight (1/2)#0* | Eight (3/4)#1 | Eight (5/6)#2 | Eight (7/8)#3");
}

TEST_F(AudioDevices, OutputCountsAndEntriesThatAddNoItem) {
    // Outputs are halved and an odd one is dropped: 3 give one pair, 5 give two. One output, two
    // outputs or no count give a single item with the bare name. The unnamed entry and the string
    // add no item but still take up a position in the array.
    Dvk::IoAudioDevicesList* list = open("{}", R"([
        {"id": 1, "name": "Three", "nout": 3},
        {"id": 2, "nout": 2},
        "not an entry",
        {"id": 4, "name": "Five", "nout": 5},
        {"id": 5, "name": "One", "nout": 1},
        {"id": 6, "name": "Two", "nout": 2},
        {"id": 7, "name": "None"}])");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getText(), "Select Audio device");
    // Item 2 is the second pair of "Five", which is the third entry with a name or a place among
    // the named ones but the fourth in the array. The chosen item must therefore remember its
    // array position.
    EXPECT_EQ(menu({2}), "Three (1/2)#0* | Five (1/2)#1 | Five (3/4)#2 | One#3 | Two#4 | None#5");
    EXPECT_EQ(list->getText(), "Five (3/4)");
    EXPECT_EQ(lastSent().get("audioOut").get<int64_t>(), 4) << "the entry at position 3, after the unnamed one";
    EXPECT_EQ(lastSent().get("firstChannel").get<int64_t>(), 2);
}

TEST_F(AudioDevices, TheCurrentDevicesNameIsNeededToShowIt) {
    // The three lists hold an entry with no name, one whose name is a number, and two entries that
    // are not objects. None of them gives an item, so the stored id 3 cannot be shown.
    for (const char* devices : {R"([{"id": 3, "nout": 4}])", R"([{"id": 3, "name": 5}])", R"(["x", 3])"}) {
        Dvk::IoAudioDevicesList* list = open(R"({"audioOut": 3})", devices);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getText(), "Select Audio device") << devices;
        EXPECT_EQ(menu(), "") << devices;
        click(kCloseX, kCloseY);
    }
}

TEST_F(AudioDevices, ChoosingADeviceWithoutTheCurrentRateSendsTheFallbackFirst) {
    Dvk::IoAudioDevicesList* list = open(R"({"audioOut": 1, "firstChannel": 0, "sampleRate": 96000})", R"([
        {"id": 1, "name": "Fast", "sr": [96000]},
        {"id": 2, "name": "Slow", "sr": [44100, 48000]}])");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(dvk.applied().empty()) << "the stored device offers the stored rate";
    // Choosing "Slow" gives the rate box a new list without 96000. The box falls back to 44100 and
    // sends that at once, before the device box sends its own request.
    menu({1});
    const std::vector<picojson::value> sent = sentObjects();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].get("sampleRate").get<int64_t>(), 44100);
    EXPECT_EQ(sent[0].get("audioOut").get<int64_t>(), 1) << "the rate goes first, with the previous device";
    // The second request must carry the new rate as well, or it would put 96000 back on a device
    // that lacks it.
    EXPECT_EQ(sent[1].get("sampleRate").get<int64_t>(), 44100);
    EXPECT_EQ(sent[1].get("audioOut").get<int64_t>(), 2);
    EXPECT_EQ(child<Dvk::IoAudioSampleRateSelector>()->getOfferedSampleRates(), (std::vector<int64_t>{44100, 48000}));
}

TEST_F(AudioDevices, ADeviceWithoutARateListChangesNoRate) {
    // The second device's "sr" is a string, not an array, so it counts as no rate list at all and
    // the stored 96000 is left alone.
    Dvk::IoAudioDevicesList* list = open(R"({"audioOut": 1, "sampleRate": 96000})", R"([
        {"id": 1, "name": "Fast", "sr": [96000]},
        {"id": 2, "name": "Odd", "sr": "all"}])");
    ASSERT_NE(list, nullptr);
    menu({1});
    ASSERT_EQ(dvk.applied().size(), 1u) << "only the list's own request";
    EXPECT_EQ(lastSent().get("sampleRate").get<int64_t>(), 96000);
    EXPECT_EQ(lastSent().get("audioOut").get<int64_t>(), 2);
}

TEST_F(AudioDevices, AHostThatNeverAnswersLeavesTheStyleTextAndAnEmptyMenu) {
    useSkin("ioConfigPanel.audioDevicesList.text=Audio\n");
    // This must be set before the panel opens, since the list is asked for then. With no reply to
    // work on, the box keeps the text its style gave it.
    dvk.replies[kDvkListAudioDevices] = zorv::test::DvkScriptedHost::Reply::NullText;
    Dvk::IoAudioDevicesList* list = open(R"({"audioOut": 3})", kEightOutputDevice);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getText(), "Audio");
    EXPECT_EQ(menu(), "");
    EXPECT_TRUE(dvk.applied().empty());
}

TEST_F(AudioDevices, AReplyThatIsNotAnArrayIsNoList) {
    // The object would be a valid entry, and its id matches the stored device, but it is not
    // inside an array and so is not looked at.
    Dvk::IoAudioDevicesList* list = open(R"({"audioOut": 3})", R"({"id": 3, "name": "Eight"})");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getText(), "");
    EXPECT_EQ(menu(), "");
}

} // namespace
