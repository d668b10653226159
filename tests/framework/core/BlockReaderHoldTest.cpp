// A block's hold on the reader hand-overs it reads through: each hand-over entered once for the
// block and left when the block ends; publishers elsewhere wait for the block, a publisher inside
// it does not wait for itself; nested blocks, a full hold and two threads' holds on one
// hand-over keep the counts right.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "framework/core/BlockReaderHold.h"
#include "framework/core/ReaderHandOver.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Halvern::BlockReaderHold;
using Halvern::ReaderHandOver;

TEST(BlockReaderHold, ScopesInsideABlockEnterOnceAndTheBlockLeavesAtItsEnd) {
    ReaderHandOver handOver;
    { ReaderHandOver::Scope outside(handOver); }
    EXPECT_EQ(handOver.total(), 0u);
    {
        BlockReaderHold hold;
        ASSERT_TRUE(hold.isActive());
        EXPECT_EQ(BlockReaderHold::current(), &hold);
        for (int i = 0; i < 3; ++i) {
            ReaderHandOver::Scope scope(handOver);
            EXPECT_EQ(handOver.total(), 1u);
        }
        EXPECT_EQ(handOver.total(), 1u);
        EXPECT_EQ(hold.size(), 1);
        {
            BlockReaderHold inner; // a plug-in processed inside this block keeps the outer hold
            EXPECT_FALSE(inner.isActive());
            ReaderHandOver::Scope scope(handOver);
        }
        EXPECT_EQ(handOver.total(), 1u);
        EXPECT_EQ(BlockReaderHold::current(), &hold);
    }
    EXPECT_EQ(BlockReaderHold::current(), nullptr);
    EXPECT_EQ(handOver.total(), 0u);
    // The next block's hold enters it again (the old mark never matches a new hold).
    {
        BlockReaderHold next;
        ReaderHandOver::Scope scope(handOver);
        EXPECT_EQ(next.size(), 1);
    }
    EXPECT_EQ(handOver.total(), 0u);
}

TEST(BlockReaderHold, AFullHoldLetsFurtherScopesCountThemselves) {
    std::vector<std::unique_ptr<ReaderHandOver>> handOvers;
    for (int i = 0; i <= BlockReaderHold::kCapacity; ++i)
        handOvers.push_back(std::make_unique<ReaderHandOver>());
    {
        BlockReaderHold hold;
        for (auto& handOver : handOvers) {
            ReaderHandOver::Scope scope(*handOver);
        }
        EXPECT_EQ(hold.size(), BlockReaderHold::kCapacity);
        EXPECT_EQ(handOvers.front()->total(), 1u);
        EXPECT_EQ(handOvers.back()->total(), 0u); // it did not fit: in and out on its own
        {
            ReaderHandOver::Scope scope(*handOvers.back());
            EXPECT_EQ(handOvers.back()->total(), 1u);
        }
    }
    for (auto& handOver : handOvers)
        EXPECT_EQ(handOver->total(), 0u);
}

// The audio thread reads through a hand-over in one block; a publisher on another thread may
// finish its wait only once that block has ended.
TEST(BlockReaderHold, APublisherElsewhereWaitsForTheWholeBlock) {
    ReaderHandOver handOver;
    std::promise<void> read, finish;
    std::thread audio([&] {
        BlockReaderHold hold;
        { ReaderHandOver::Scope scope(handOver); }
        read.set_value();
        finish.get_future().wait();
    });
    read.get_future().wait();
    handOver.beginDrain(); // after exchanging a pointer the block may still use
    EXPECT_FALSE(handOver.tryDrain());
    finish.set_value();
    audio.join();
    EXPECT_TRUE(handOver.tryDrain());
    EXPECT_EQ(handOver.total(), 0u);
}

// A publisher on the block's own thread would otherwise wait for its own hold forever.
TEST(BlockReaderHold, APublisherInsideTheBlockIsNotHeldByItsOwnBlock) {
    ReaderHandOver handOver, other;
    BlockReaderHold hold;
    { ReaderHandOver::Scope scope(other); }
    { ReaderHandOver::Scope scope(handOver); }
    handOver.waitForReaders(); // returns: the hold let the hand-over go
    EXPECT_EQ(handOver.total(), 0u);
    EXPECT_EQ(other.total(), 1u);
    EXPECT_EQ(hold.size(), 1);
    { ReaderHandOver::Scope scope(handOver); } // read again: held again until the end
    EXPECT_EQ(handOver.total(), 1u);
    EXPECT_EQ(hold.size(), 2);
}

// Two threads' blocks reading one hand-over (one shared by two plug-in instances): the mark
// names one of them; the other enters once more and each leaves what it entered.
TEST(BlockReaderHold, TwoThreadsHoldingOneHandOverEachLeaveTheirOwnEntries) {
    ReaderHandOver shared;
    std::promise<void> aRead, bRead, aReadAgain, bEnd;
    int aEntries = 0;
    std::thread a([&] {
        BlockReaderHold hold;
        { ReaderHandOver::Scope scope(shared); }
        aRead.set_value();
        bRead.get_future().wait(); // b's hold has marked the hand-over since
        { ReaderHandOver::Scope scope(shared); }
        aEntries = hold.size();
        aReadAgain.set_value();
        bEnd.get_future().wait();
    });
    std::thread b([&] {
        aRead.get_future().wait();
        {
            BlockReaderHold hold;
            { ReaderHandOver::Scope scope(shared); }
            bRead.set_value();
            aReadAgain.get_future().wait();
            EXPECT_EQ(shared.total(), 3u);
        }
        EXPECT_EQ(shared.total(), 2u);
        bEnd.set_value();
    });
    b.join();
    a.join();
    EXPECT_EQ(aEntries, 2);
    EXPECT_EQ(shared.total(), 0u);
}

} // namespace ZORV_TEST_FILE
