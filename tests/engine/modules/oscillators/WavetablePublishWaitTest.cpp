// The reader hand-over (Halvern::ReaderHandOver) behind wavetable sets and single-cycle
// definitions: a publisher waits only for the readers that could hold what it replaced, never
// for a moment when no reader at all is inside; and no reader ever reads a freed object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine/modules/oscillators/WavetableDefinitionSlot.h"
#include "engine/modules/oscillators/WavetableSetHolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Wavetable sets of two rows of 64 samples (sines of harmonics 1 and 2).
struct SetHolderCase {
    using Publisher = WavetableSetHolder;
    std::vector<float> samples = std::vector<float>(128);
    std::vector<std::weak_ptr<WavetableSet>> made;

    SetHolderCase() {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.8f * float(std::sin(kTwoPi * double(i / 64 + 1) * double(i % 64) / 64.0));
    }
    WavetableSet::Ptr make() {
        WavetableSetOptions options;
        options.numWavetables = 2;
        options.wavetableLength = 64;
        options.tablesPerOctaveIndex = 0;
        WavetableSet::Ptr set = WavetableSet::build(samples.data(), samples.size(), options);
        made.push_back(set);
        return set;
    }
    bool alive(size_t index) const { return !made[index].expired(); }
    static const WavetableDefinition* definitionOf(const WavetableSet* set, uint64_t n) {
        return set->getRow(n % set->size());
    }
};

// Single-cycle definitions that record whether they are still alive.
struct DefinitionSlotCase {
    using Publisher = WavetableDefinitionSlot;
    struct Watched : WavetableDefinition {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        Watched() : WavetableDefinition(64, 8, nullptr) {
            setLevel(1, 1.0f);
            setLevel(3, 0.5f);
            buildMipMaps();
        }
        ~Watched() override { *alive = false; }
    };
    std::vector<std::shared_ptr<bool>> made;

    std::unique_ptr<WavetableDefinition> make() {
        auto definition = std::make_unique<Watched>();
        made.push_back(definition->alive);
        return definition;
    }
    bool alive(size_t index) const { return *made[index]; }
    static const WavetableDefinition* definitionOf(const WavetableDefinition* definition, uint64_t) {
        return definition;
    }
};

template <typename Case>
class PublishWait : public ::testing::Test {
protected:
    using Publisher = typename Case::Publisher;
    using Reader = typename Publisher::Reader;
    Case objects;
    Publisher publisher;
};

using Publishers = ::testing::Types<SetHolderCase, DefinitionSlotCase>;
TYPED_TEST_SUITE(PublishWait, Publishers);

} // namespace

// Voices that keep rendering: there is always a reader inside (two of them take turns, the next
// one entering before the last one leaves), so a publisher that waited for no reader at all
// would never finish. Each publication finishes as soon as the readers that entered before it
// have left, and only then frees what it replaced.
TYPED_TEST(PublishWait, ReadersThatKeepComingDoNotHoldUpThePublisher) {
    using Reader = typename TestFixture::Reader;
    auto& publisher = this->publisher;
    publisher.publish(this->objects.make()); // object 0
    std::optional<Reader> guards[2];
    guards[0].emplace(publisher);
    ASSERT_TRUE(*guards[0]);

    size_t holder = 0; // the guard inside
    for (size_t object = 1; object <= 6; ++object) {
        const auto* previous = guards[holder]->get();
        publisher.beginPublish(this->objects.make());
        EXPECT_TRUE(publisher.isPublishPending());
        EXPECT_FALSE(publisher.tryFinishPublish()) << object; // a reader may use the previous one
        EXPECT_TRUE(this->objects.alive(object - 1));

        guards[holder ^ 1].emplace(publisher); // the next voice enters...
        EXPECT_NE(guards[holder ^ 1]->get(), previous);
        EXPECT_FALSE(publisher.tryFinishPublish()) << object;
        guards[holder].reset(); // ...before the last one leaves
        EXPECT_EQ(publisher.getNumReaders(), 1u);

        EXPECT_TRUE(publisher.tryFinishPublish()) << object;
        EXPECT_FALSE(publisher.isPublishPending());
        EXPECT_FALSE(this->objects.alive(object - 1)) << object;
        EXPECT_TRUE(this->objects.alive(object));
        holder ^= 1;
    }
    guards[holder].reset();
    EXPECT_EQ(publisher.getNumReaders(), 0u);
}

// A publication begun while another still waits finishes that one first (blocking), so what
// each replaced is freed once, in order.
TYPED_TEST(PublishWait, BeginningAPublicationFinishesThePendingOne) {
    auto& publisher = this->publisher;
    publisher.publish(this->objects.make());
    {
        typename TestFixture::Reader reader(publisher);
        publisher.beginPublish(this->objects.make());
        EXPECT_FALSE(publisher.tryFinishPublish());
    }
    publisher.beginPublish(this->objects.make());
    EXPECT_FALSE(this->objects.alive(0));
    EXPECT_TRUE(publisher.tryFinishPublish());
    EXPECT_FALSE(this->objects.alive(1));
    EXPECT_TRUE(this->objects.alive(2));
}

// Several audio threads read whatever is published while the main thread keeps replacing it:
// ASan reports any read of a freed object; every table read must be whole.
TYPED_TEST(PublishWait, PublishingWhileSeveralThreadsReadIsSafe) {
    constexpr int kReaders = 4;
    constexpr int kPublications = 150;
    constexpr uint64_t kMinReads = 300;
    using Case = TypeParam;
    auto& publisher = this->publisher;
    publisher.publish(this->objects.make());
    std::atomic<bool> done{false};
    std::atomic<uint64_t> failures{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.emplace_back([&, t] {
            for (uint64_t n = 0; !done.load() || n < kMinReads; ++n) {
                typename TestFixture::Reader reader(publisher);
                const WavetableDefinition* definition = Case::definitionOf(reader.get(), n);
                const auto* table = definition->getTableForNote(int((n + uint64_t(t) * 31) % 128));
                float peak = 0.0f;
                for (uint64_t i = 0; table != nullptr && i < table->size; ++i)
                    peak = std::max(peak, std::fabs(table->data[i]));
                if (table == nullptr || !(peak > 0.5f && peak < 1.5f))
                    failures.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < kPublications; ++i)
        publisher.publish(this->objects.make());
    done = true;
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(publisher.getNumReaders(), 0u);
    for (size_t i = 0; i + 1 < this->objects.made.size(); ++i)
        EXPECT_FALSE(this->objects.alive(i)) << i;
}

} // namespace ZORV_TEST_FILE
