// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/process_memory.h"

#include "tests/support/fakes.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using test::Event;
using test::EventLog;
using test::FakeProcessPlatform;

constexpr std::uint32_t pid = 4242;
constexpr std::uint32_t address = 0x2C335FAC;

// The log is declared before the platform that holds a pointer to it, so it is built first and
// destroyed last.
class ProcessMemory : public testing::Test {
protected:
    EventLog log;
    FakeProcessPlatform platform{&log};
};

TEST_F(ProcessMemory, ReadOpensWithAllAccessMovesFourBytesAndCloses)
{
    platform.store(pid, address, 9999);
    EXPECT_EQ(readProcessInt(platform, pid, address), 9999);
    // A single read logs just the open and the read, with no transfer entry between them.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, Event::Kind::open);
    EXPECT_EQ(log[0].accessMask, 0x1F0FFFu);
    EXPECT_EQ(log[0].processId, pid);
    EXPECT_EQ(log[1].kind, Event::Kind::read);
    EXPECT_EQ(log[1].address, address);
    // No handle may outlive the call, even though the caller never sees one.
    EXPECT_EQ(platform.handlesLive, 0);
}

TEST_F(ProcessMemory, ReadsLittleEndianSignedValues)
{
    // The lowest byte lies at the lowest address, so 78 56 34 12 reads as 0x12345678.
    platform.storeByte(pid, address, 0x78);
    platform.storeByte(pid, address + 1, 0x56);
    platform.storeByte(pid, address + 2, 0x34);
    platform.storeByte(pid, address + 3, 0x12);
    EXPECT_EQ(readProcessInt(platform, pid, address), 0x12345678);

    // 2147483648 is 0x80000000, whose top bit is the sign bit, so it comes back as INT32_MIN.
    platform.store(pid, address, 2147483648u);
    EXPECT_EQ(readProcessInt(platform, pid, address), INT32_MIN);
    platform.store(pid, address, 0xFFFFFFFFu);
    EXPECT_EQ(readProcessInt(platform, pid, address), -1);
}

TEST_F(ProcessMemory, FailedReadGivesFallbackOrMinusOne)
{
    // A real value is stored, so a read that reached the right place by mistake would give 5 and
    // not the fallback.
    platform.store(pid, address, 5);
    struct Case {
        std::uint32_t pid;
        std::uint32_t address;
    };
    // Three ways to fail: pid 0, a pid for which nothing is stored, and an address at which
    // nothing is stored. Without a fallback argument each gives -1.
    for (const Case c : {Case{0, address}, Case{pid + 1, address}, Case{pid, address + 0x1000}}) {
        EXPECT_EQ(readProcessInt(platform, c.pid, c.address), -1);
        EXPECT_EQ(readProcessInt(platform, c.pid, c.address, 0), 0);
        EXPECT_EQ(readProcessInt(platform, c.pid, c.address, 77), 77);
    }
    EXPECT_EQ(platform.handlesLive, 0);
}

TEST_F(ProcessMemory, PartialReadIsAFailureAndReturnsNoneOfItsBytes)
{
    // Three of the four bytes are there: the fake copies them, the read must not use them.
    platform.storeByte(pid, address, 0x11);
    platform.storeByte(pid, address + 1, 0x22);
    platform.storeByte(pid, address + 2, 0x33);
    // Using the three copied bytes would give some mix of 0x11, 0x22 and 0x33 in place of the
    // fallback.
    EXPECT_EQ(readProcessInt(platform, pid, address), -1);
    EXPECT_EQ(readProcessInt(platform, pid, address, 12), 12);
    EXPECT_EQ(platform.handlesLive, 0);
}

TEST_F(ProcessMemory, UnopenableProcessFailsBothWays)
{
    platform.store(pid, address, 5);
    platform.unopenable = {pid};
    EXPECT_EQ(readProcessInt(platform, pid, address), -1);
    EXPECT_EQ(writeProcessInt(platform, pid, address, 1), 0);
    // Looks into the fake's memory directly, as the process cannot be opened to read it.
    EXPECT_EQ(platform.load(pid, address), 5u);
}

TEST_F(ProcessMemory, WriteThenReadGivesTheValueWritten)
{
    // The address has to exist before it can be written; a write to one that holds nothing fails.
    platform.store(pid, address, 0);
    for (const std::int32_t value : {9999, 999999999, 11, 0, -1, INT32_MIN, INT32_MAX}) {
        // The write's own result matters for the value -1, which on reading looks the same as a
        // failed read.
        EXPECT_EQ(writeProcessInt(platform, pid, address, value), 1);
        EXPECT_EQ(readProcessInt(platform, pid, address), value);
    }
    // Seven values, each with one write and one read that open the process anew, make 14 handles.
    EXPECT_EQ(platform.handlesMade, 14);
    EXPECT_EQ(platform.handlesLive, 0);
}

TEST_F(ProcessMemory, WriteIsLittleEndian)
{
    platform.store(pid, address, 0);
    ASSERT_EQ(writeProcessInt(platform, pid, address, 0x0A0B0C0D), 1);
    // The low byte 0x0D comes first and the high byte 0x0A last, three addresses further on.
    EXPECT_EQ(platform.memory[pid][address], 0x0D);
    EXPECT_EQ(platform.memory[pid][address + 3], 0x0A);
}

TEST_F(ProcessMemory, FailedWriteReturnsZeroAndChangesNothing)
{
    platform.store(pid, address, 1234);
    EXPECT_EQ(writeProcessInt(platform, 0, address, 9999), 0);
    EXPECT_EQ(writeProcessInt(platform, pid, address + 0x1000, 9999), 0);
    EXPECT_EQ(platform.load(pid, address), 1234u);
    EXPECT_EQ(platform.handlesLive, 0);
}

// A process opened once serves any number of transfers, each with the same
// results as one that opens it alone; no process at all fails them all.
TEST_F(ProcessMemory, AnOpenedProcessServesManyTransfersAndNoneFailsThemAll)
{
    platform.store(pid, address, 5);
    {
        // The process is owned by this block and closed at its end; the calls inside only borrow
        // it.
        const auto process = platform.openProcess(pid, processAllAccess);
        ASSERT_NE(process, nullptr);
        for (const std::int32_t value : {9999, -1, INT32_MIN}) {
            EXPECT_EQ(writeProcessInt(process.get(), address, value), 1);
            EXPECT_EQ(readProcessInt(process.get(), address), value);
        }
        // A failed transfer must leave the process open, so further calls through it still work.
        EXPECT_EQ(readProcessInt(process.get(), address + 0x1000), -1);
        EXPECT_EQ(readProcessInt(process.get(), address + 0x1000, 8), 8);
        EXPECT_EQ(writeProcessInt(process.get(), address + 0x1000, 1), 0);
        // Every transfer above went through the one handle, and none of them closed it.
        EXPECT_EQ(platform.handlesMade, 1);
        EXPECT_EQ(platform.handlesLive, 1);
    }
    EXPECT_EQ(platform.handlesLive, 0);

    EXPECT_EQ(readProcessInt(nullptr, address), -1);
    EXPECT_EQ(readProcessInt(nullptr, address, 0), 0);
    EXPECT_EQ(writeProcessInt(nullptr, address, 9999), 0);
    // INT32_MIN was the last value written in the loop, so finding it here shows that neither the
    // failed write nor the one without a process changed it.
    EXPECT_EQ(platform.load(pid, address), static_cast<std::uint32_t>(INT32_MIN));
}

} // namespace
} // namespace tarvolin
