// Links of a modulator: creation and removal through the hub, re-creation after a load,
// renames, removals and voice rebuilds of targets.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/model/ModuleEvents.h"
#include "framework/core/MainThread.h"
#include "tests/engine/model/ModulatorTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace zorv::test;

namespace {

// Drives a modulator's links through the instrument's event hubs and checks the resulting list,
// and in places the wiring on voices and bypass targets. A test raises a request, rename or
// removal, the modulator reacts, and the outcome is read back from its links, since raising an
// event returns no result. Links from a saved state take a longer path: setState leaves them
// pending, and syncModulatedValues(true) creates those whose target can be found. The fixture
// makes the instrument primary and gives the three modules started, level 1 voices before any link
// is requested.
struct LinksFixture : ::testing::Test {
    LinkInstrument instrument;
    std::unique_ptr<TestModulator> modulator = std::make_unique<TestModulator>(&instrument, "Mod");
    std::unique_ptr<TestModule> target = std::make_unique<TestModule>(&instrument, "Target", testInfo("@TestShared"));
    std::unique_ptr<TestModule> other = std::make_unique<TestModule>(&instrument, "Other", testInfo("@TestShared"));

    void SetUp() override {
        Halvern::setCurrentThreadAsMainThread();
        instrument.makePrimary();
        // The casts give the three pointers one common type, which a braced list in a range-for
        // needs.
        for (Dvk::DvkPlugin* module : {static_cast<Dvk::DvkPlugin*>(modulator.get()),
                                       static_cast<Dvk::DvkPlugin*>(target.get()),
                                       static_cast<Dvk::DvkPlugin*>(other.get())}) {
            module->start();
            module->setProcessingLevelRaw(1);
            module->rebuildVoices(false, true);
        }
    }
    void TearDown() override {
        for (Dvk::DvkPlugin* module : {static_cast<Dvk::DvkPlugin*>(modulator.get()),
                                       static_cast<Dvk::DvkPlugin*>(target.get()),
                                       static_cast<Dvk::DvkPlugin*>(other.get())})
            module->stop();
    }
    // Raises the request with the fixture's modulator as source. A refused request shows up just
    // as an unchanged link count.
    void request(Dvk::DvkPlugin* to, int32_t parameter, int32_t output = 0) {
        instrument.modulatorEvents.linkRequested.raise(modulator.get(), to, parameter, output);
    }
    std::vector<std::string> linkUids() const {
        std::vector<std::string> uids;
        for (int32_t i = 0; i < modulator->getNumLinks(); ++i)
            uids.push_back(modulator->getLinks().getLinkUid(i));
        return uids;
    }
    // A state of the modulator with the given links array.
    static picojson::value stateWithLinks(const std::string& linksJson) {
        picojson::value links;
        // picojson::parse returns an error text, so an empty string means the JSON was read.
        EXPECT_TRUE(picojson::parse(links, linksJson).empty());
        picojson::object state;
        state["uid"] = picojson::value("Mod");
        state["links"] = links;
        return picojson::value(state);
    }
};

// The mapping mode is chosen from the target: the plain module gets Scaled, while the modulator
// put in depth mode 1 before the request gets Bipolar.
TEST_F(LinksFixture, RequestsCreateLinksWithModeByBipolarity) {
    TestModulator bipolar(&instrument, "Bi");
    bipolar.setDepthMode(1);
    bipolar.start();
    request(target.get(), 3);
    request(&bipolar, 3);
    ASSERT_EQ(modulator->getNumLinks(), 2);
    const auto& links = modulator->getLinks();
    EXPECT_EQ(links.getLinkUid(0), "Target");
    EXPECT_EQ(links.getLinkTarget(0), static_cast<uint64_t>(target->getSerial()));
    EXPECT_EQ(links.getLinkParameter(0), 3);
    EXPECT_TRUE(links.getLinkX(0));
    EXPECT_EQ(links.getLinkMappingMode(0), Halvern::ModulationLinkModel::Scaled);
    EXPECT_EQ(links.getLinkMappingMode(1), Halvern::ModulationLinkModel::Bipolar);
    // The fixture's modulator outlives the local target, so its links are removed while that
    // target still exists.
    modulator->removeAllLinks();
    bipolar.stop();
}

// Valid indices run from 0 to 4: both -1 and 5 fall just outside and 4 is the last one accepted. A
// null target is refused too.
TEST_F(LinksFixture, ParameterIndicesOutsideTheTargetAreRefused) {
    // The test target has 5 parameters.
    for (int32_t parameter : {-1, 5, 127, 128, 1000})
        request(target.get(), parameter);
    request(nullptr, 3);
    EXPECT_EQ(modulator->getNumLinks(), 0);
    request(target.get(), 4);
    EXPECT_EQ(modulator->getNumLinks(), 1);

    // From a saved state: the link past the target is dropped at re-creation.
    ASSERT_TRUE(modulator->setState(stateWithLinks(R"([{"uid":"Target","p":5,"s":0},{"uid":"Target","p":2,"s":0}])")));
    modulator->syncModulatedValues(true);
    // The state replaces the earlier link to parameter 4 instead of adding to it. Of the two saved
    // entries, p 5 is out of range and p 2 remains, so the count is 1.
    ASSERT_EQ(modulator->getNumLinks(), 1);
    EXPECT_EQ(modulator->getLinks().getLinkParameter(0), 2);
}

// Going from the end keeps the remaining indices valid: with three links the requests are 2, 1, 0,
// and no removal shifts a link that is still to be asked for.
TEST_F(LinksFixture, RemoveAllLinksAsksFromTheLastToTheFirst) {
    for (int32_t p : {2, 3, 4})
        request(target.get(), p);
    std::vector<int32_t> asked;
    auto recorder = instrument.modulatorEvents.linkRemovalRequested.subscribe(
        [&asked](Dvk::DvkModulator*, int32_t index) { asked.push_back(index); }, true);
    std::vector<int32_t> removed;
    auto removedRecorder = instrument.modulatorEvents.linkRemoved.subscribe(
        [&removed](Dvk::DvkModulator*, int32_t index) { removed.push_back(index); });
    modulator->removeAllLinks();
    EXPECT_EQ(asked, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(removed, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(modulator->getNumLinks(), 0);
}

TEST_F(LinksFixture, RemoveAllLinksEndsWithoutAPrimaryInstrument) {
    request(target.get(), 3);
    request(target.get(), 0);
    // A link to parameter 0 is wired to the target's bypass modulation target, so this confirms
    // there is wiring for the removal to undo.
    ASSERT_NE(target->getBypassModulationTarget(0)->getFirstLink(), nullptr);
    instrument.endPrimary();
    int32_t asked = 0;
    auto recorder = instrument.modulatorEvents.linkRemovalRequested.subscribe(
        [&asked](Dvk::DvkModulator*, int32_t) { ++asked; });
    modulator->removeAllLinks();  // must terminate
    EXPECT_EQ(modulator->getNumLinks(), 0);
    // Each link is still asked for once without a primary instrument, and the list empties all the
    // same. A loop that waited for the requests to shrink the list could run forever here.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(target->getBypassModulationTarget(0)->getFirstLink(), nullptr);
}

TEST_F(LinksFixture, LoadedLinksArePendingUntilSyncAndDanglingOnesAreDropped) {
    const picojson::value state = stateWithLinks(
        R"([{"uid":"Target","p":3,"s":0,"k":0.5,"t":2,"e":false,"o":true,"m":0.1,"M":0.9,"x":false,"ls":3,"lsa":0.4},
            {"uid":"Gone","p":3,"s":0},
            {"uid":"Other","p":0,"s":0}])");
    ASSERT_TRUE(modulator->setState(state));
    EXPECT_TRUE(modulator->hasPendingLinks());
    // Room is reserved for all three saved entries at load, before targets are looked up, so the
    // dangling "Gone" counts as well.
    EXPECT_EQ(instrument.reserved, 3);
    EXPECT_EQ(modulator->getNumLinks(), 0);
    // Passing false leaves the loaded links pending; it takes the call with true to create them.
    modulator->syncModulatedValues(false);
    EXPECT_EQ(modulator->getNumLinks(), 0);
    modulator->syncModulatedValues(true);
    EXPECT_FALSE(modulator->hasPendingLinks());
    // "Gone" matches no module and is skipped without disturbing the order, so "Other" moves from
    // saved position 2 to link index 1.
    EXPECT_EQ(linkUids(), (std::vector<std::string>{"Target", "Other"}));
    const auto& links = modulator->getLinks();
    // These checks tie the saved keys to link settings: k is the amount, t the mapping mode, e
    // enabled, o one-shot, m and M the minimum and maximum, ls the shape and lsa its amount.
    // Values differ from one another where they could be mixed up.
    EXPECT_FLOAT_EQ(links.getLinkAmount(0), 0.5f);
    EXPECT_EQ(links.getLinkMappingMode(0), 2u);
    EXPECT_FALSE(links.isLinkEnabled(0));
    EXPECT_TRUE(links.isLinkOneShot(0));
    EXPECT_FLOAT_EQ(links.getLinkMin(0), 0.1f);
    EXPECT_FLOAT_EQ(links.getLinkMax(0), 0.9f);
    EXPECT_FALSE(links.getLinkX(0));
    EXPECT_EQ(links.getLinkShape(0), 3);
    EXPECT_FLOAT_EQ(links.getLinkShapeAmount(0), 0.4f);
    // The bypass link is wired to the target's bypass processor at once.
    EXPECT_NE(other->getBypassModulationTarget(0)->getFirstLink(), nullptr);

    // Saved again: same fields.
    picojson::value saved;
    modulator->getState(saved);
    EXPECT_EQ(saved.get("links").get<picojson::array>().size(), 2u);

    // An empty array leaves nothing pending.
    ASSERT_TRUE(modulator->setState(stateWithLinks("[]")));
    // Loading an empty array also clears the two links made above, as the count of 0 after the
    // sync shows.
    EXPECT_FALSE(modulator->hasPendingLinks());
    modulator->syncModulatedValues(true);
    EXPECT_EQ(modulator->getNumLinks(), 0);
}

TEST_F(LinksFixture, RenamesAndRemovalsReachTheLinks) {
    request(target.get(), 3);
    request(other.get(), 3);
    request(target.get(), 4);
    // The event alone rewrites the stored uid in both links to "Target"; the module object is not
    // renamed. Link order stays as it was.
    instrument.moduleEvents.moduleUidChanged.raise("Target", "Renamed");
    EXPECT_EQ(linkUids(), (std::vector<std::string>{"Renamed", "Other", "Renamed"}));
    int32_t notices = 0;
    auto counter = modulator->getLinks().countChanged.subscribe([&notices](int32_t) { ++notices; });
    instrument.moduleEvents.moduleRemoved.raise("Renamed");
    EXPECT_EQ(linkUids(), (std::vector<std::string>{"Other"}));
    // Two links go in one removal but subscribers hear of it once. A uid that matches no link
    // raises no notice at all.
    EXPECT_EQ(notices, 1);
    instrument.moduleEvents.moduleRemoved.raise("Nobody");
    EXPECT_EQ(notices, 1);
}

// Moving to level 0 drops the link to an ordinary parameter and the one to the bypass parameter
// alike, because both targets stay at level 1.
TEST_F(LinksFixture, VoiceRebuildAtVoiceLevelDropsLinksToSharedTargets) {
    request(target.get(), 3);
    request(other.get(), 0);
    // A modulator with one voice per note cannot drive a module with one shared voice.
    modulator->changeProcessingLevel(0);
    EXPECT_EQ(modulator->getNumLinks(), 0);
}

TEST_F(LinksFixture, SharedModulatorKeepsLinksAcrossItsRebuildAndTargetRebuilds) {
    request(target.get(), 3);
    request(other.get(), 4);
    const int64_t serial = modulator->getLinks().getLinkSerial(0);
    int32_t rebuiltNotices = 0;
    auto rebuilt = instrument.modulatorEvents.modulatorVoicesRebuilt.subscribe(
        [&rebuiltNotices](Dvk::DvkModulator*) { ++rebuiltNotices; });
    modulator->changeProcessingLevel(1);  // same level: still rebuilt
    EXPECT_EQ(rebuiltNotices, 1);
    EXPECT_EQ(linkUids(), (std::vector<std::string>{"Target", "Other"}));
    // The list looks the same after the rebuild, but a new serial shows the link was made afresh.
    // A serial kept from before a voice rebuild must not be used to find the link afterwards.
    EXPECT_NE(modulator->getLinks().getLinkSerial(0), serial);
    ASSERT_NE(modulator->activeVoice(), nullptr);
    // The qualified call picks the ModulationSource version, which checks the modulator's side of
    // the link on its new voice.
    EXPECT_NE(modulator->activeVoice()->Halvern::ModulationSource::getFirstLink(), nullptr);

    // The target's voices are rebuilt: links are requested again and wired to the new voice.
    target->rebuildVoices(false, true);
    // Raised by hand once the new voices exist, since the links have to be wired to the voice that
    // replaced the old one.
    instrument.modulatorEvents.effectVoicesRebuilt.raise(target.get());
    EXPECT_EQ(linkUids(), (std::vector<std::string>{"Target", "Other"}));
    auto* targetVoice = static_cast<Dvk::DvkPlugin::DvkVoice*>(target->getCurrentVoiceManager()->getActiveVoice(0));
    EXPECT_NE(targetVoice->getFirstLink(), nullptr);
}

TEST_F(LinksFixture, QueryAndFromModelRequests) {
    request(target.get(), 3);
    request(target.get(), 4);
    request(other.get(), 3);
    Dvk::ModulatorEvents::LinkModelList list;
    // A parameter of -1 matches every parameter, so both links to "Target" are returned and the
    // one to "Other" is not.
    instrument.modulatorEvents.linksQuery.raise("Target", -1, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->sourceUid, "Mod");
    list.clear();
    instrument.modulatorEvents.linksQuery.raise("Target", 4, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->parameter, 4);

    // Works on a copy, so changing the amount and target leaves the queried link alone. The copy
    // keeps sourceUid "Mod" and parameter 4, and the request appends a fourth link at index 3.
    Halvern::ModulationLinkModel model = *list[0];
    model.amount = 0.25f;
    model.uid = "Other";
    instrument.modulatorEvents.linkFromModelRequested.raise(&model);
    ASSERT_EQ(modulator->getNumLinks(), 4);
    EXPECT_FLOAT_EQ(modulator->getLinks().getLinkAmount(3), 0.25f);
    model.uid = "Gone";
    instrument.modulatorEvents.linkFromModelRequested.raise(&model);
    // The model now names a target that does not exist, so the request adds nothing.
    EXPECT_EQ(modulator->getNumLinks(), 4);
}

TEST_F(LinksFixture, DuplicateGetsTheSameLinksWithNewSerials) {
    struct DuplicatingInstrument : LinkInstrument {
        std::unique_ptr<TestModulator> copy;
        // Supplies a started copy with voices but no links, so the links found on it later come
        // from duplicate() itself. The instrument keeps ownership and hands out a plain pointer.
        Dvk::DvkPlugin* duplicateGlobalModule(Dvk::DvkPlugin* module) override {
            copy = std::make_unique<TestModulator>(this, module->getUid() + "copy");
            copy->start();
            copy->setProcessingLevelRaw(1);
            copy->rebuildVoices(false, true);
            return copy.get();
        }
    } duplicating;
    duplicating.makePrimary();
    TestModule a(&duplicating, "A", testInfo("@TestShared"));
    TestModulator source(&duplicating, "Src");
    source.start();
    duplicating.modulatorEvents.linkRequested.raise(&source, &a, 3, 0);
    duplicating.modulatorEvents.linkRequested.raise(&source, &a, 4, 0);
    // Changes the second link away from its defaults, to show that settings are copied along with
    // the target and parameter.
    source.setLinkAmount(1, 0.3f);
    source.setLinkShape(1, 5);
    Dvk::DvkPlugin* copy = source.duplicate();
    ASSERT_EQ(copy, duplicating.copy.get());
    const auto& links = duplicating.copy->getLinks();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links.getLinkParameter(1), 4);
    EXPECT_FLOAT_EQ(links.getLinkAmount(1), 0.3f);
    EXPECT_EQ(links.getLinkShape(1), 5);
    // Serials identify single links, so the copy's link must not share one with its source.
    EXPECT_NE(links.getLinkSerial(1), source.getLinks().getLinkSerial(1));
    duplicating.copy->stop();
    source.stop();
}

TEST_F(LinksFixture, LinkTargetDisplayUsesTheFirstWiredLink) {
    request(target.get(), 3);
    request(target.get(), 4);
    modulator->setLinkAmount(1, 0.5f);
    const std::string shown = modulator->getLinkTargetDisplay(0, 1.0f);
    EXPECT_FALSE(shown.empty());
    Halvern::ModulationLink* link = modulator->activeVoice()->Halvern::ModulationSource::findLinkBySerial(
        modulator->getLinks().getLinkSerial(0));
    ASSERT_NE(link, nullptr);
    // Multiplier 1 and offset 0 are the neutral start values; applyLink changes them for this one
    // link. The expected text is then the parameter value times the multiplier plus the offset,
    // clamped to 0 to 1 and formatted by the target.
    float multiplier = 1.0f;
    float offset = 0.0f;
    Halvern::ModulationTarget::applyLink(*link, multiplier, offset, 1.0f);
    EXPECT_EQ(shown, target->getParameterDisplay(3, std::clamp(target->getParameter(3) * multiplier + offset, 0.0f, 1.0f)));
    // Link 1 exists and has an amount, yet its display is empty: with both links on the same
    // target, just the first one yields text.
    EXPECT_EQ(modulator->getLinkTargetDisplay(1, 1.0f), "");
    modulator->setLinkEnabled(7, false);  // outside the links: nothing
}

} // namespace

} // namespace ZORV_TEST_FILE
