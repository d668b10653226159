// The sample-rate box: the six rates disabled until a rate list arrives, the offered ones
// enabled with the stored one checked, a choice sent as an integer (again when unchanged), the
// fallback to 44100 with exactly one request, an empty list, and rates that are not integers.
#include <gtest/gtest.h>

#include "tests/engine/gui/settings/SettingsPanelFixture.h"

namespace {

using namespace zorv::gui;

// In the menu texts "!" marks a disabled item and "*" the checked one, and an item can be both, as
// in "44100#0!*".
class SampleRates : public zorv::test::SettingsPanelFixture {
protected:
    // The panel over one device (id 1) with the "sr" value `rates`.
    Dvk::IoAudioSampleRateSelector* open(const std::string& settings, const std::string& rates) {
        hostSettings(settings);
        // The rates are pasted into the JSON as they are, so a test can pass an array, a number,
        // null or an object. They take effect only when the settings name device 1 as "audioOut".
        hostDevices(R"([{"id": 1, "name": "Card", "sr": )" + rates + "}]");
        openPanel();
        return child<Dvk::IoAudioSampleRateSelector>();
    }
    // Takes no answer of its own: a test that wants a choice puts the item's number into the
    // driver's queue before calling this.
    std::string menu() {
        click(kBoxLeft + 5, kRateY);
        return lastMenu();
    }
};

TEST_F(SampleRates, WithoutAKeyOrARateListAllSixAreDisabledAnd44100Checked) {
    Dvk::IoAudioSampleRateSelector* rate = open("{}", "[]");  // no "audioOut": no device, no rate list
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->getText(), "44100");
    EXPECT_TRUE(rate->getOfferedSampleRates().empty());
    EXPECT_EQ(menu(), "44100#0!* | 48000#1! | 88200#2! | 96000#3! | 176400#4! | 192000#5!");
    // A missing rate list sends nothing, unlike an empty one, which triggers the fallback.
    EXPECT_TRUE(dvk.applied().empty());
}

TEST_F(SampleRates, OfferedRatesAreEnabledAndAChoiceIsSentAsAnInteger) {
    Dvk::IoAudioSampleRateSelector* rate = open(R"({"audioOut": 1, "sampleRate": 48000})", "[44100, 48000]");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->getText(), "48000");
    EXPECT_TRUE(dvk.applied().empty()) << "the stored rate is offered";
    driver.menuAnswers.push_back({0});
    // The text is taken as the menu opens, so 48000 is still checked here although the queued
    // answer picks 44100.
    EXPECT_EQ(menu(), "44100#0 | 48000#1* | 88200#2! | 96000#3! | 176400#4! | 192000#5!");
    EXPECT_EQ(rate->getText(), "44100");
    ASSERT_EQ(dvk.applied().size(), 1u);
    EXPECT_TRUE(lastSent().get("sampleRate").is<int64_t>());
    EXPECT_EQ(lastSent().get("sampleRate").get<int64_t>(), 44100);
    // Item 0 is the current rate by now. This box sends a choice even when it changes nothing,
    // while the buffer-size slider keeps quiet in that case.
    driver.menuAnswers.push_back({0});
    menu();
    EXPECT_EQ(dvk.applied().size(), 2u) << "the checked rate is sent again";
}

TEST_F(SampleRates, ARateTheDeviceLacksFallsBackTo44100WithOneRequestBeforeAnyAction) {
    struct Row {
        const char* settings;
        const char* rates;
        const char* menu;
    };
    // In the second row 44100 is not offered either, so it ends up checked and disabled. In the
    // third the list is empty, which lacks every rate, even the stored 44100. In the fourth
    // 48000.0 is no integer and is not taken as the stored rate, and of the list only 48000
    // counts, because 96000.0 and the text "44100" are skipped.
    for (const Row& row :
         {Row{R"({"audioOut": 1, "sampleRate": 96000})", "[44100, 48000]",
              "44100#0* | 48000#1 | 88200#2! | 96000#3! | 176400#4! | 192000#5!"},
          Row{R"({"audioOut": 1, "sampleRate": 96000})", "[48000]",
              "44100#0!* | 48000#1 | 88200#2! | 96000#3! | 176400#4! | 192000#5!"},
          Row{R"({"audioOut": 1, "sampleRate": 44100})", "[]",
              "44100#0!* | 48000#1! | 88200#2! | 96000#3! | 176400#4! | 192000#5!"},
          Row{R"({"audioOut": 1, "sampleRate": 48000.0})", "[48000, 96000.0, \"44100\"]",
              "44100#0!* | 48000#1 | 88200#2! | 96000#3! | 176400#4! | 192000#5!"}}) {
        // Cleared before the panel opens and not after, because the fallback request is sent
        // during the opening.
        dvk.clear();
        Dvk::IoAudioSampleRateSelector* rate = open(row.settings, row.rates);
        ASSERT_NE(rate, nullptr) << row.settings;
        EXPECT_EQ(rate->getText(), "44100") << row.settings << " " << row.rates;
        ASSERT_EQ(dvk.applied().size(), 1u) << row.settings << " " << row.rates;
        // The log is read before any click, so the request at its end comes from opening the panel
        // alone.
        EXPECT_EQ(dvk.log(), "dvk4 dvk4 dvk1 dvk3 dvk5");
        EXPECT_EQ(lastSent().get("sampleRate").get<int64_t>(), 44100);
        EXPECT_EQ(menu(), row.menu) << row.rates;
        click(kCloseX, kCloseY);
    }
}

TEST_F(SampleRates, ARateOutsideTheChoicesStaysWhileOffered) {
    // 22050 is not one of the six choices, but the device offers it. The fallback depends on the
    // device's list and not on the choices, so the rate stays and no item can be checked.
    Dvk::IoAudioSampleRateSelector* rate = open(R"({"audioOut": 1, "sampleRate": 22050})", "[22050, 44100]");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->getText(), "22050");
    EXPECT_TRUE(dvk.applied().empty());
    EXPECT_EQ(menu(), "44100#0 | 48000#1! | 88200#2! | 96000#3! | 176400#4! | 192000#5!") << "nothing checked";
}

TEST_F(SampleRates, ADeviceWithoutARateListOffersNothingAndSendsNothing) {
    // None of these values is an array, so there is no list to compare with: the stored 96000
    // stays on show and no fallback is sent.
    for (const char* rates : {"48000", "null", "{}"}) {
        dvk.clear();
        Dvk::IoAudioSampleRateSelector* rate = open(R"({"audioOut": 1, "sampleRate": 96000})", rates);
        ASSERT_NE(rate, nullptr);
        EXPECT_EQ(rate->getText(), "96000") << rates;
        EXPECT_TRUE(dvk.applied().empty()) << rates;
        click(kCloseX, kCloseY);
    }
}

TEST_F(SampleRates, OnlyTheLeftButtonOpensTheMenu) {
    ASSERT_NE(open("{}", "[]"), nullptr);
    click(kBoxLeft + 5, kRateY, kRButton);
    // The left button does not count while the right one is held with it.
    click(kBoxLeft + 5, kRateY, kLButton | kRButton);
    // The list of shown menus is checked directly, which proves that no menu opened at all, not
    // merely that an empty one was shown.
    EXPECT_TRUE(driver.shownMenus.empty());
}

} // namespace
