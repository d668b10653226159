// The state container through the in-process host, with the test instrument's chunk.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/shell/InProcessHostTestSupport.h"

namespace {

using zorv::test::InstrumentScope;

// Puts the first byte in the top eight bits, so the result is the same on any machine: bytes 00 00
// 00 0C give 12. There is no bounds check; the block must hold at least offset + 4 bytes.
uint32_t bigEndianAt(const juce::MemoryBlock& block, size_t offset) {
    const auto* p = static_cast<const uint8_t*>(block.getData()) + offset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

TEST(StateContainerAdapter, BankChunkRoundTripsBetweenHosts) {
    InstrumentScope scope;
    auto source = zorv::test::createTestHost();
    ASSERT_NE(source, nullptr);
    source->getVstParameter(1)->setValue(0.875f);

    juce::MemoryBlock bank;
    ASSERT_TRUE(source->writeStateContainer(bank, true));
    const size_t chunkSize = 3 * sizeof(float);  // the instrument's chunk: its parameter values
    // Three 4-byte floats make 12, so 172 bytes in all. This must stop the test on failure,
    // because the reads below use fixed offsets up to 159.
    ASSERT_EQ(bank.getSize(), 160 + chunkSize);
    // Compared by explicit length, since the zero bytes inside the literal would end a string
    // comparison early.
    EXPECT_EQ(std::memcmp(bank.getData(), "CcnK\0\0\0\0FBCh\0\0\0\x01Ztst", 20), 0);
    EXPECT_EQ(bigEndianAt(bank, 20), uint32_t(source->getEffect()->version));
    EXPECT_EQ(bigEndianAt(bank, 24), uint32_t(source->getEffect()->numPrograms));
    EXPECT_EQ(bigEndianAt(bank, 156), chunkSize);

    auto restored = zorv::test::createTestHost();
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->readStateContainer(bank.getData(), int(bank.getSize())));
    EXPECT_FLOAT_EQ(restored->getVstParameter(1)->getValue(), 0.875f);

    // One byte short of the chunk: refused, nothing applied.
    auto untouched = zorv::test::createTestHost();
    // The length at offset 156 still says 12, but only 11 bytes follow the header.
    EXPECT_FALSE(untouched->readStateContainer(bank.getData(), int(bank.getSize()) - 1));
    EXPECT_NE(untouched->getVstParameter(1)->getValue(), 0.875f);
}

TEST(StateContainerAdapter, ProgramChunkCarriesTheProgramName) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    juce::MemoryBlock program;
    ASSERT_TRUE(host->writeStateContainer(program, false));
    ASSERT_EQ(program.getSize(), 60 + 3 * sizeof(float));
    EXPECT_EQ(std::memcmp(static_cast<const char*>(program.getData()) + 8, "FPCh", 4), 0);
    // Reads up to the first zero byte, so the name must be terminated within its field.
    const juce::String name(static_cast<const char*>(program.getData()) + 28);
    EXPECT_EQ(name, host->getProgramName(host->getCurrentProgram()));
    // Without this, two empty names would pass the comparison above.
    EXPECT_FALSE(name.isEmpty());
    EXPECT_TRUE(host->readStateContainer(program.getData(), int(program.getSize())));
}

} // namespace
