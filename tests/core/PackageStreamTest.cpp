// The package input stream reads its file from memory: every read, seek, tell, peek and
// end-of-file answer must be the one the plain file stream gives for the same calls.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basalt/FileStream.h"
#include "kestrel/core/FUtil.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

std::vector<uint8_t> Pattern(size_t Size)
{
    std::vector<uint8_t> Bytes(Size);
    for (size_t i = 0; i < Size; ++i)
        Bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    if (Size > 10)
        Bytes[10] = 0xFF;   // a byte that Peek must not take for the end
    return Bytes;
}

// Runs the same random calls on both streams and compares every answer.
void CompareStreams(basalt::FileStream& Expected, basalt::FileStream& Actual, uint32_t FileSize, unsigned Seed)
{
    std::mt19937 Random(Seed);
    const int Span = static_cast<int>(FileSize) + 16;
    for (int Step = 0; Step < 3000; ++Step)
    {
        SCOPED_TRACE(testing::Message() << "seed " << Seed << ", step " << Step);
        switch (Random() % 6)
        {
        case 0:
        case 1:
        {
            const uint32_t Size = Random() % 4 == 0 ? Random() % (FileSize + 20) : Random() % 9;
            std::vector<uint8_t> A(Size + 1, 0xAA), B(Size + 1, 0xAA);
            const bool bNull = Random() % 40 == 0;
            ASSERT_EQ(Expected.Read(bNull ? nullptr : A.data(), Size), Actual.Read(bNull ? nullptr : B.data(), Size));
            ASSERT_EQ(A, B);
            break;
        }
        case 2:
        {
            const int Base = static_cast<int>(Random() % 7 == 0 ? 5 : Random() % 3);
            const int Offset = static_cast<int>(Random() % static_cast<unsigned>(2 * Span)) - Span;
            ASSERT_EQ(Expected.Seek(Offset, static_cast<basalt::ESeekBase>(Base)),
                      Actual.Seek(Offset, static_cast<basalt::ESeekBase>(Base)));
            break;
        }
        case 3:
            ASSERT_EQ(Expected.Peek(), Actual.Peek());
            break;
        case 4:
            ASSERT_EQ(Expected.Tell(), Actual.Tell());
            break;
        default:
            ASSERT_EQ(Expected.Eof(), Actual.Eof());
            break;
        }
    }
}

} // namespace

TEST(PackageStream, ReadsSeeksPeeksAndEndsAsTheFileStreamDoes)
{
    TempDir Dir;
    for (size_t Size : {size_t(0), size_t(1), size_t(2), size_t(37), size_t(5000)})
    {
        const std::string Path = Dir.File("data" + std::to_string(Size) + ".bin");
        ASSERT_TRUE(WriteBytesToFile(Path, Pattern(Size)));
        for (unsigned Seed = 1; Seed <= 4; ++Seed)
        {
            basalt::FileStreamIn Expected;
            FPackageFileIn Actual;
            ASSERT_EQ(Expected.Open(Path.c_str()), 0);
            ASSERT_EQ(Actual.Open(Path.c_str()), 0);
            CompareStreams(Expected, Actual, static_cast<uint32_t>(Size), Seed + static_cast<unsigned>(Size));
        }
    }
}

TEST(PackageStream, EndOfFileMarkFollowsReadsSeeksAndPeeks)
{
    TempDir Dir;
    const std::string Path = Dir.File("ten.bin");
    ASSERT_TRUE(WriteBytesToFile(Path, Pattern(10)));
    FPackageFileIn In;
    ASSERT_EQ(In.Open(Path.c_str()), 0);

    uint8_t Bytes[16] = {};
    EXPECT_EQ(In.Read(Bytes, 10), 10u);
    EXPECT_FALSE(In.Eof());             // the whole file, but nothing asked for past it
    EXPECT_EQ(In.Peek(), -1);
    EXPECT_TRUE(In.Eof());              // the peek looked past the end
    EXPECT_EQ(In.Seek(-4, basalt::SeekEnd), 6u);
    EXPECT_FALSE(In.Eof());
    EXPECT_EQ(In.Read(Bytes, 8), 4u);
    EXPECT_TRUE(In.Eof());
    EXPECT_EQ(In.Seek(-20, basalt::SeekCurrent), 10u);  // refused: before the start
    EXPECT_TRUE(In.Eof());
    EXPECT_EQ(In.Seek(30, basalt::SeekBegin), 30u);     // past the end is allowed
    EXPECT_EQ(In.Tell(), 30u);
    EXPECT_EQ(In.Read(Bytes, 1), 0u);
    EXPECT_TRUE(In.Eof());
    EXPECT_EQ(In.GetFileSize(), 10u);
}

TEST(PackageStream, ClosedAndReopenedStreams)
{
    TempDir Dir;
    const std::string First = Dir.File("first.bin");
    const std::string Second = Dir.File("second.bin");
    ASSERT_TRUE(WriteBytesToFile(First, {1, 2, 3}));
    ASSERT_TRUE(WriteBytesToFile(Second, {9, 8, 7, 6, 5}));

    FPackageFileIn In;
    uint8_t Byte = 0;
    EXPECT_EQ(In.Read(&Byte, 1), 0u);   // nothing open
    EXPECT_TRUE(In.Eof());
    EXPECT_EQ(In.Peek(), -1);
    EXPECT_EQ(In.Tell(), 0xFFFFFFFFu);

    ASSERT_EQ(In.Open(First.c_str()), 0);
    EXPECT_EQ(In.Seek(2, basalt::SeekBegin), 2u);
    ASSERT_EQ(In.Open(Second.c_str()), 0);    // a second open starts the new file at 0
    EXPECT_EQ(In.Tell(), 0u);
    EXPECT_EQ(In.Read(&Byte, 1), 1u);
    EXPECT_EQ(Byte, 9);

    In.Close();
    EXPECT_FALSE(In.IsOpen());
    EXPECT_EQ(In.Read(&Byte, 1), 0u);
    EXPECT_EQ(In.Seek(0, basalt::SeekBegin), 0xFFFFFFFFu);
    EXPECT_EQ(In.Open(Dir.File("missing.bin").c_str()), 2);
}

// Hosts and tools may write a new copy of a package over the old one (a fresh file renamed in,
// or the old one deleted) while a stream has it open: the stream keeps the bytes it opened.
TEST(PackageStream, KeepsTheBytesItOpenedWhenTheFileIsReplacedOrDeleted)
{
    TempDir Dir;
    const std::string Path = Dir.File("package.bin");
    const std::vector<uint8_t> Old = Pattern(9000);   // more than one page
    ASSERT_TRUE(WriteBytesToFile(Path, Old));
    FPackageFileIn Replaced;
    ASSERT_EQ(Replaced.Open(Path.c_str()), 0);

    const std::string Fresh = Dir.File("fresh.bin");
    ASSERT_TRUE(WriteBytesToFile(Fresh, std::vector<uint8_t>(100, 0x5A)));
    ASSERT_EQ(std::rename(Fresh.c_str(), Path.c_str()), 0);
    FPackageFileIn Deleted;
    ASSERT_EQ(Deleted.Open(Path.c_str()), 0);
    ASSERT_EQ(std::remove(Path.c_str()), 0);

    std::vector<uint8_t> Bytes(Old.size() + 1, 0);
    EXPECT_EQ(Replaced.Read(Bytes.data(), static_cast<uint32_t>(Bytes.size())), Old.size());
    EXPECT_TRUE(std::equal(Old.begin(), Old.end(), Bytes.begin()));
    EXPECT_EQ(Deleted.Read(Bytes.data(), static_cast<uint32_t>(Bytes.size())), 100u);
    EXPECT_EQ(Bytes[0], 0x5A);
    EXPECT_EQ(Bytes[99], 0x5A);
    EXPECT_EQ(Deleted.GetFileSize(), 100u);
}

TEST(PackageStream, AFolderIsReadThroughTheFileStream)
{
    TempDir Dir;
    basalt::FileStreamIn Expected;
    FPackageFileIn Actual;
    const int ExpectedOpen = Expected.Open(Dir.Path().c_str());
    ASSERT_EQ(Actual.Open(Dir.Path().c_str()), ExpectedOpen);
    if (ExpectedOpen != 0)
        GTEST_SKIP() << "this system does not open folders as files";
    uint8_t A[4] = {}, B[4] = {};
    EXPECT_EQ(Expected.Read(A, 4), Actual.Read(B, 4));
    EXPECT_EQ(Expected.Eof(), Actual.Eof());
    EXPECT_EQ(Expected.Peek(), Actual.Peek());
    EXPECT_EQ(Expected.Eof(), Actual.Eof());
}
