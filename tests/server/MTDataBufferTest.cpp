/*
 * Exercises a packet queue that copies what is pushed, recycles its packet objects by class and
 * drops packets when the consumer falls behind. The tests push packets from a PacketMaker, pop
 * them again and compare the counters, the statistics text and the log. The fixture points the
 * shared log at a scratch folder for each test. All but the last test push and pop on one thread;
 * the last runs a producer beside the consumer and checks order and lengths.
 */
#include "server/MTDataBuffer.h"

#include "core/CFLog.h"
#include "core/CFIniReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Makes packets into one reused object (packets cannot be copied or moved).
struct PacketMaker {
    // Returns the same object on each call, so a result holds only until the next call; push must
    // have taken its copy by then. The payload is filled with the low byte of the time, which lets
    // a test recognise a packet by its contents as well as by its header.
    const MTData& operator()(std::uint8_t frameType, std::int32_t payload = 100, std::int64_t time = 0)
    {
        p.header.frameType = frameType;
        p.header.time = time;
        p.header.length = std::uint32_t(payload);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(payload), static_cast<std::uint8_t>(time));
        p.set(bytes.data(), payload);
        return p;
    }
    MTData p;
};

// Logging on into a scratch folder, so the statistics lines can be read back from the ring.
class MTDataBufferTest : public ::testing::Test {
protected:
    PacketMaker packet;

    void SetUp() override
    {
        // The process id in the name keeps test processes running side by side out of each other's
        // logs.
        m_folder = std::filesystem::temp_directory_path() / ("zyn-databuffer-" + std::to_string(::getpid()));
        CFLog::instance().writer().setFolder(m_folder.wstring());
    }
    void TearDown() override
    {
        CFLog::instance().writer().setFolder(L"");
        std::filesystem::remove_all(m_folder);
    }
    // The count must be a recentCount() taken before the action under test; entries from that
    // index on are the new ones.
    std::vector<std::wstring> linesSince(int count) const
    {
        std::vector<std::wstring> out;
        for (int i = count; i < CFLog::instance().recentCount(); ++i)
            out.push_back(CFLog::instance().recentEntry(i)->text);
        return out;
    }

    // True once a line of the daily file (written by the log's own thread) holds both texts.
    bool logFileEventuallyHas(const std::wstring& first, const std::wstring& second) const
    {
        // The log thread writes at its own pace, so the files are read again every 50 ms until the
        // line turns up or 30 seconds have passed. The steady clock keeps the limit independent of
        // changes to the system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            // With the error code, a folder that cannot be opened yields an empty loop instead of
            // an exception, and the next round tries again.
            std::error_code ec;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder, ec)) {
                if (!entry.is_regular_file() || entry.path().extension() != ".log")
                    continue;
                std::vector<std::wstring> lines;
                readTextFileLines(entry.path().wstring(), lines);
                for (const std::wstring& line : lines)
                    if (line.find(first) != std::wstring::npos && line.find(second) != std::wstring::npos)
                        return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    std::filesystem::path m_folder;
};

} // namespace

TEST_F(MTDataBufferTest, GrowsWhenFullAndWritesOneStatisticsLine)
{
    MTDataBuffer buffer(L"LivDisp(   1)", 32);
    const int before = CFLog::instance().recentCount();
    // One entry short of the capacity nothing grows. The 32nd push fills the last place and
    // doubles the buffer to 64 at once, so growth comes with the packet that fills it, not with
    // the one after.
    for (int i = 0; i < 31; ++i)
        buffer.push(packet(1));
    EXPECT_EQ(buffer.capacity(), 32);
    EXPECT_EQ(buffer.growths(), 0);
    EXPECT_TRUE(linesSince(before).empty());
    buffer.push(packet(1));
    EXPECT_EQ(buffer.capacity(), 64);
    EXPECT_EQ(buffer.growths(), 1);
    EXPECT_EQ(buffer.used(), 32);
    EXPECT_EQ(buffer.peakUsed(), 32);
    std::vector<std::wstring> lines = linesSince(before);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), L"(1)");
    EXPECT_EQ(lines[0].find(L"LivDisp(   1) (BufSize:  64/Used:  32)"), 3u) << lines[0];
}

TEST_F(MTDataBufferTest, UnknownFrameTypeLeavesTheBufferAlone)
{
    MTDataBuffer buffer(L"x", 32);
    buffer.push(packet(7));
    EXPECT_EQ(buffer.used(), 0);
    EXPECT_EQ(buffer.videoQueued(), 0);
    for (int c = 0; c < MTDataBuffer::kClassCount; ++c)
        EXPECT_EQ(buffer.objects(MTDataBuffer::Class(c)), 0);
    // The type is set beforehand so that a pop from the empty buffer can be seen to leave the
    // target as it was.
    MTData out;
    out.header.frameType = 2;
    EXPECT_FALSE(buffer.pop(&out));
    EXPECT_EQ(out.header.frameType, 2); // untouched
}

TEST_F(MTDataBufferTest, RecyclesObjectsByClassAndKeepsThemAtTheLargestSize)
{
    MTDataBuffer buffer(L"x", 32);
    // The payloads run from 1000 to 1030 bytes. With a granularity of 256 the largest needs five
    // steps, 1280 bytes, which is the class size checked below.
    for (int i = 0; i < 31; ++i)
        buffer.push(packet(1, 1000 + i));
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(buffer.pop(nullptr));
    EXPECT_EQ(buffer.objects(MTDataBuffer::kClassI), 31);
    const std::int64_t bytes = buffer.totalBytes(MTDataBuffer::kClassI);
    // A smaller packet takes a free object without shrinking it, so neither the object count nor
    // the byte total moves.
    buffer.push(packet(1, 200));
    EXPECT_EQ(buffer.objects(MTDataBuffer::kClassI), 31); // an existing object was reused
    EXPECT_EQ(buffer.totalBytes(MTDataBuffer::kClassI), bytes);
    EXPECT_EQ(buffer.largestSize(MTDataBuffer::kClassI), 1280); // 1030 rounded up to 256

    // Classes recycle separately: data records 4 and 255 share D, status packets are K.
    buffer.push(packet(4));
    buffer.push(packet(255));
    buffer.push(packet(244));
    EXPECT_EQ(buffer.objects(MTDataBuffer::kClassD), 2);
    EXPECT_EQ(buffer.objects(MTDataBuffer::kClassK), 1);
}

TEST_F(MTDataBufferTest, PopsInOrderAndClearCountsAndResets)
{
    // Five packets go into a buffer that starts with four places, so it has to grow while filled
    // and still keep the order. Types 1 and 2 count as video and type 3 as audio, giving 3 and 2.
    MTDataBuffer buffer(L"x", 4);
    const std::uint8_t types[] = {1, 2, 3, 2, 3};
    for (int i = 0; i < 5; ++i)
        buffer.push(packet(types[i], 10 + i, i));
    EXPECT_EQ(buffer.videoQueued(), 3);
    EXPECT_EQ(buffer.audioQueued(), 2);
    MTData out;
    ASSERT_TRUE(buffer.pop(&out));
    EXPECT_EQ(out.header.time, 0);
    EXPECT_EQ(out.length(), 10);
    ASSERT_TRUE(buffer.pop(&out));
    EXPECT_EQ(out.header.time, 1);
    EXPECT_EQ(out.data()[0], 1);
    EXPECT_EQ(buffer.videoQueued(), 1);
    buffer.push(packet(1));
    buffer.push(packet(1));
    EXPECT_EQ(buffer.clear(), 5);
    EXPECT_EQ(buffer.videoQueued(), 0);
    EXPECT_EQ(buffer.audioQueued(), 0);
    EXPECT_EQ(buffer.used(), 0);
    EXPECT_EQ(buffer.objects(MTDataBuffer::kClassI), 2);
    EXPECT_EQ(buffer.objects(MTDataBuffer::kClassP), 2);
    EXPECT_EQ(buffer.objects(MTDataBuffer::kClassA), 2);
}

TEST_F(MTDataBufferTest, StatisticsLine)
{
    MTDataBuffer buffer(L"Audio(   3)", 32);
    // 3 * 1024 * 1024 is 3,145,728 bytes, shown as 3.00(MB). The D group is missing from this line
    // and appears once a data packet has been pushed.
    buffer.push(packet(1, 3 * 1024 * 1024));
    EXPECT_EQ(buffer.statsText(), L"     Audio(   3) (BufSize:  32/Used:   1) / (I:3,145,728/ 1) + (P:         0/  0) + "
                                  L"(A:       0/  0) =  3,145,728/   1 = 3.00(MB)");
    buffer.push(packet(255, 256));
    EXPECT_NE(buffer.statsText().find(L" + (D:     256/  1) =  3,145,984/   2 = 3.00(MB)"), std::wstring::npos)
        << buffer.statsText();
    buffer.push(packet(244, 256)); // status packets are not counted in the totals
    EXPECT_NE(buffer.statsText().find(L"=  3,145,984/   2"), std::wstring::npos);
}

TEST_F(MTDataBufferTest, SlowConsumerCostsBoundedMemory)
{
    MTDataBuffer buffer(L"PlVDisp(   0)", 8);
    buffer.setHighWaterMark(20);
    const int before = CFLog::instance().recentCount();
    buffer.push(packet(1, 5000));
    // Every tenth packet is audio and the rest are delta frames, with no key frame after the first
    // push. Once the queue has been emptied at 20 entries, none of the later delta frames can
    // enter, so the 180 of them account for most of the drops.
    for (int i = 0; i < 200; ++i)
        buffer.push(packet(i % 10 == 9 ? 3 : 2, 5000));
    // Emptied at the mark, then delta frames wait for a key frame; audio goes on.
    EXPECT_LE(buffer.used(), 20);
    EXPECT_GT(buffer.dropped(), 150);
    EXPECT_EQ(buffer.videoQueued(), 0);
    EXPECT_GT(buffer.audioQueued(), 0);
    EXPECT_LE(buffer.objects(MTDataBuffer::kClassP), 21);
    // The drops go to the log file; the status display's ring never shows them.
    for (const std::wstring& line : linesSince(before))
        EXPECT_EQ(line.find(L"consumer too slow"), std::wstring::npos) << line;
    EXPECT_TRUE(logFileEventuallyHas(L"PlVDisp(   0)", L"consumer too slow"));
    // Once the consumer has caught up, a key frame lets the delta frames through again.
    while (buffer.pop(nullptr)) {
    }
    // Draining the queue does not end the wait by itself: this delta frame is still refused, and
    // the key frame after it opens the way for the next one.
    buffer.push(packet(2, 5000));
    EXPECT_EQ(buffer.videoQueued(), 0);
    buffer.push(packet(1, 5000));
    buffer.push(packet(2, 5000));
    EXPECT_EQ(buffer.videoQueued(), 2);
}

TEST_F(MTDataBufferTest, OneHugePacketDoesNotGrowEveryObjectOfItsClass)
{
    MTDataBuffer buffer(L"LivDisp(   2)", 32);
    // One 4 MB packet raises the largest size seen in the class. If every later object were made
    // that big, the 100 small packets would hold about 400 MB; the bound of 12 MB shows that they
    // are not.
    buffer.push(packet(1, 4 << 20));
    ASSERT_TRUE(buffer.pop(nullptr));
    for (int i = 0; i < 100; ++i)
        buffer.push(packet(1, 1000));
    EXPECT_EQ(buffer.used(), 100);
    EXPECT_LT(buffer.totalBytes(MTDataBuffer::kClassI), 12 << 20);
    // Back on its free stack, the object the huge packet grew gives its block back.
    while (buffer.pop(nullptr)) { }
    EXPECT_LT(buffer.heldBytes(), 8 << 20);
}

TEST_F(MTDataBufferTest, QueuedBytesAreBoundedLikeQueuedEntries)
{
    MTDataBuffer buffer(L"LivDisp(   3)", 32);
    // The limit is 8 MB and the loop pushes 40 packets of 1 MB, so the byte limit must cause
    // drops. The check on held bytes allows 2 MB above the limit.
    buffer.setByteLimit(8 << 20);
    for (int i = 0; i < 40; ++i)
        buffer.push(packet(i % 4 == 0 ? 1 : 2, 1 << 20));
    EXPECT_GT(buffer.dropped(), 0);
    // Held bytes are compared, not queued ones, so blocks kept by recycled objects count towards
    // the bound too.
    EXPECT_LE(buffer.heldBytes(), (8 << 20) + (2 << 20));
    // After the queue was emptied, deltas wait for their key frame.
    const std::int64_t dropped = buffer.dropped();
    while (buffer.pop(nullptr)) { }
    buffer.push(packet(1, 1000));
    buffer.push(packet(2, 1000));
    EXPECT_EQ(buffer.used(), 2);
    EXPECT_EQ(buffer.dropped(), dropped);
}

TEST_F(MTDataBufferTest, ProducerAndConsumerThreads)
{
    MTDataBuffer buffer(L"x", 16);
    constexpr int kPackets = 20000;
    // The mark lies above the number of packets, so even a consumer that stands still cannot reach
    // it and the sequence has no gaps.
    buffer.setHighWaterMark(kPackets + 1); // nothing may be dropped here
    std::thread producer([&] {
        // The producer has its own maker, hiding the fixture's, because the single reused packet
        // belongs to one thread.
        PacketMaker packet;
        for (int i = 0; i < kPackets; ++i)
            buffer.push(packet(i % 25 == 0 ? 1 : 2, 64 + i % 300, i));
    });
    std::int64_t expected = 0;
    MTData out;
    while (expected < kPackets) {
        // An empty buffer just means the producer is behind. The expected number stays the same
        // and the pop is tried again.
        if (!buffer.pop(&out)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(out.header.time, expected);
        ASSERT_EQ(out.length(), 64 + expected % 300);
        ++expected;
    }
    producer.join();
    EXPECT_EQ(buffer.used(), 0);
}
