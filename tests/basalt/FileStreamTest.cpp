/*
 * Runs the file streams against real files in a temporary directory that each test gets for
 * itself. Inputs are made and results read back with the standard library's own streams, so a
 * fault in the code under test cannot cancel itself out by sitting on both sides. Bytes may wait
 * in a stream's buffer, so most writing tests close or destroy the stream before reading the file.
 * The flush and unbuffered tests read while it is still open, because when bytes arrive is what
 * they check.
 */
#include "basalt/FileStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using basalt::FileStream;
using basalt::FileStreamIn;
using basalt::FileStreamOut;

namespace
{

class FileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string;
        // afterwards Pattern holds the real directory name.
        std::string Pattern = (std::filesystem::temp_directory_path() / "basalt-stream-XXXXXX").string();
        ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
    }

    void TearDown() override
    {
        // The error_code form does not throw when a removal fails, so a leftover directory cannot
        // fail a test that passed.
        std::error_code Error;
        std::filesystem::remove_all(Dir, Error);
    }

    std::string PathOf(const char* Name) const { return (Dir / Name).string(); }

    // Writes by length, so zero bytes inside Contents are kept. The ofstream closes as the
    // function returns, so the caller finds a complete file under the path.
    std::string WriteFile(const char* Name, const std::string& Contents) const
    {
        const std::string Path = PathOf(Name);
        std::ofstream Out(Path, std::ios::binary);
        Out.write(Contents.data(), static_cast<std::streamsize>(Contents.size()));
        return Path;
    }

    // The streambuf iterators take raw bytes and skip no white space. A file that cannot be opened
    // yields an empty string, not an error.
    std::string ReadFile(const std::string& Path) const
    {
        std::ifstream In(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    std::filesystem::path Dir;
};

} // namespace

TEST_F(FileStreamTest, OpenReportsErrno)
{
    FileStreamIn In;
    // Open answers with an errno value: 0 is success, and 2 is ENOENT, no such file.
    EXPECT_EQ(In.Open(PathOf("missing.ini").c_str()), 2);
    EXPECT_FALSE(In.IsOpen());

    const std::string Path = WriteFile("present.ini", "x");
    EXPECT_EQ(In.Open(Path.c_str()), 0);
    EXPECT_TRUE(In.IsOpen());

    FileStreamIn ByString;
    EXPECT_EQ(ByString.Open(basalt::String(Path.c_str())), 0);
    FileStreamIn MissingByString;
    EXPECT_EQ(MissingByString.Open(basalt::String(PathOf("nope").c_str())), 2);

    // A directory path that does not exist cannot be created for writing.
    FileStreamOut Out;
    // Opening for writing creates a missing file but not missing directories, hence ENOENT here
    // too.
    EXPECT_EQ(Out.Open(PathOf("no/such/dir.txt").c_str()), 2);
    EXPECT_FALSE(Out.IsOpen());
}

// The file exists, so the -1 comes from the class and not from the disk; it also stays apart from
// the positive errno values.
TEST_F(FileStreamTest, PlainFileStreamOpensNothing)
{
    const std::string Path = WriteFile("present.ini", "x");
    FileStream Plain;
    EXPECT_EQ(Plain.Open(Path.c_str()), -1);
    EXPECT_EQ(Plain.Open(basalt::String(Path.c_str())), -1);
    EXPECT_FALSE(Plain.IsOpen());
}

TEST_F(FileStreamTest, OpenThroughTheBaseClassDispatchesToTheSubclass)
{
    const std::string Path = WriteFile("present.ini", "x");
    FileStreamIn In;
    basalt::Stream& Base = In;
    EXPECT_EQ(Base.Open(basalt::String(Path.c_str())), 0);
    EXPECT_TRUE(In.IsOpen());
}

TEST_F(FileStreamTest, WriteThenReadBack)
{
    const std::string Path = PathOf("out.bin");
    {
        FileStreamOut Out;
        ASSERT_EQ(Out.Open(Path.c_str()), 0);
        EXPECT_EQ(Out.Write("abc", 3), 3u);
        // "42-x" is 4 characters, which with the 3 bytes before it puts Tell at 7, whether or not
        // the bytes have left the buffer.
        EXPECT_EQ(Out.Printf("%d-%s", 42, "x"), 4);
        EXPECT_EQ(Out.Tell(), 7u);
        EXPECT_EQ(Out.Write("ignored", 0), 0u);
    }
    EXPECT_EQ(ReadFile(Path), "abc42-x");

    // Opening for writing cuts an existing file to length 0.
    {
        FileStreamOut Out;
        ASSERT_EQ(Out.Open(Path.c_str()), 0);
        EXPECT_EQ(Out.Write("z", 1), 1u);
    }
    EXPECT_EQ(ReadFile(Path), "z");
}

TEST_F(FileStreamTest, LongWritesInPiecesOfEverySizeReadBackWhole)
{
    // Several times the write buffer, in pieces shorter and longer than it, with seeks back
    // over written bytes and a second file opened on the same stream.
    const std::string Path = PathOf("long.bin");
    const std::string Second = PathOf("second.bin");
    std::string Expected;
    {
        FileStreamOut Out;
        ASSERT_EQ(Out.Open(Path.c_str()), 0);
        // The piece lengths run 1, 4, 13, 40 and so on up to 88573, then 265719 % 100003 + 1 =
        // 65714, so short and long writes mix in a repeatable order. The letter depends on the
        // length, which makes most misplaced pieces visible.
        for (uint32_t Piece = 1; Expected.size() < 600000; Piece = Piece * 3 % 100003 + 1)
        {
            const std::string Text(Piece, static_cast<char>('a' + Piece % 26));
            ASSERT_EQ(Out.Write(Text.data(), static_cast<uint32_t>(Text.size())), Text.size());
            Expected += Text;
            ASSERT_EQ(Out.Tell(), Expected.size());
        }
        EXPECT_EQ(Out.Printf("[%s]", "end"), 5);
        Expected += "[end]";
        // Offset 10 lies in the third piece, long since written. The buffered tail has to land at
        // its own place before the position moves, or "[end]" would be misplaced.
        EXPECT_EQ(Out.Seek(10, basalt::SeekBegin), 10u);
        EXPECT_EQ(Out.Write("XYZ", 3), 3u);
        Expected.replace(10, 3, "XYZ");

        // No Close comes first: Open itself must hand on what the first file is still owed, the
        // "XYZ" included, before it turns to the second.
        ASSERT_EQ(Out.Open(Second.c_str()), 0);
        EXPECT_EQ(Out.Write("second", 6), 6u);
    }
    EXPECT_EQ(ReadFile(Path), Expected);
    EXPECT_EQ(ReadFile(Second), "second");
}

TEST_F(FileStreamTest, ShortReadSetsEof)
{
    const std::string Path = WriteFile("ten.bin", "0123456789");
    FileStreamIn In;
    ASSERT_EQ(In.Open(Path.c_str()), 0);
    // Two bytes remain after offset 8. Asking for 4 returns 2, leaves the last two bytes of Buffer
    // at zero, and that short read is what sets Eof.
    EXPECT_EQ(In.Seek(8, basalt::SeekBegin), 8u);
    EXPECT_FALSE(In.Eof());

    char Buffer[4] = {0, 0, 0, 0};
    EXPECT_EQ(In.Read(Buffer, 4), 2u);
    EXPECT_EQ(std::memcmp(Buffer, "89\0\0", 4), 0);
    EXPECT_TRUE(In.Eof());
    EXPECT_EQ(In.Peek(), -1);
}

TEST_F(FileStreamTest, PeekDoesNotConsume)
{
    // The length is given so that the string is exactly these two bytes. 0xFF must come back from
    // Peek as 255; sign-extended it would be -1 and look like the end.
    const std::string Path = WriteFile("peek.bin", std::string("\xFF\x01", 2));
    FileStreamIn In;
    ASSERT_EQ(In.Open(Path.c_str()), 0);
    EXPECT_EQ(In.Peek(), 255);
    EXPECT_EQ(In.Tell(), 0u);
    unsigned char Byte = 0;
    EXPECT_EQ(In.Read(&Byte, 1), 1u);
    EXPECT_EQ(Byte, 0xFF);
    EXPECT_EQ(In.Peek(), 1);
    EXPECT_EQ(In.Read(&Byte, 1), 1u);
    EXPECT_EQ(Byte, 0x01);
    // Both bytes were read in full, so standing at the end does not yet count as Eof.
    EXPECT_FALSE(In.Eof());

    // At the end: -1, the position unchanged.
    EXPECT_EQ(In.Peek(), -1);
    EXPECT_EQ(In.Tell(), 2u);
}

TEST_F(FileStreamTest, SeekAndTell)
{
    const std::string Path = WriteFile("ten.bin", "0123456789");
    FileStreamIn In;
    ASSERT_EQ(In.Open(Path.c_str()), 0);
    // From the end, 10 - 4 = 6; from there, 6 + 2 = 8.
    EXPECT_EQ(In.Seek(-4, basalt::SeekEnd), 6u);
    EXPECT_EQ(In.Seek(2, basalt::SeekCurrent), 8u);
    EXPECT_EQ(In.Tell(), 8u);
    EXPECT_EQ(In.Seek(0, basalt::SeekBegin), 0u);

    // The unsigned form does nothing and answers 0.
    In.Seek(5, basalt::SeekBegin);
    // The u suffix alone picks the unsigned overload.
    EXPECT_EQ(In.Seek(3u, basalt::SeekBegin), 0u);
    EXPECT_EQ(In.Tell(), 5u);

    // A seek before the start fails and leaves the position.
    EXPECT_EQ(In.Seek(-100, basalt::SeekCurrent), 5u);
}

TEST_F(FileStreamTest, CloseTwiceAndClosedStreamsFailHarmlessly)
{
    const std::string Path = WriteFile("ten.bin", "0123456789");
    FileStreamIn In;
    ASSERT_EQ(In.Open(Path.c_str()), 0);
    In.Close();
    EXPECT_FALSE(In.IsOpen());
    In.Close();
    EXPECT_FALSE(In.IsOpen());

    char Buffer[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(In.Read(Buffer, 4), 0u);
    EXPECT_EQ(Buffer[0], '-');
    EXPECT_EQ(In.Write(Buffer, 4), 0u);
    // With no file, Seek and Tell answer 0xFFFFFFFF. A refused seek on an open file answers the
    // unchanged position instead, so the two failures can be told apart.
    EXPECT_EQ(In.Seek(2, basalt::SeekBegin), 0xFFFFFFFFu);
    EXPECT_EQ(In.Tell(), 0xFFFFFFFFu);
    EXPECT_EQ(In.Peek(), -1);
    EXPECT_TRUE(In.Eof());
    EXPECT_EQ(In.Printf("%d", 1), -1);

    // The stream can be opened again after a close.
    EXPECT_EQ(In.Open(Path.c_str()), 0);
    EXPECT_EQ(In.Read(Buffer, 4), 4u);
}

// The runtime takes small writes into its buffer, so a full disk shows only when they are handed
// on; a write error before that stays reported too.
TEST_F(FileStreamTest, FlushReportsBytesTheSystemRefused)
{
    FileStreamOut Out;
    EXPECT_FALSE(Out.Flush());  // nothing open
    ASSERT_EQ(Out.Open(PathOf("kept.bin").c_str()), 0);
    EXPECT_EQ(Out.Write("abc", 3), 3u);
    EXPECT_TRUE(Out.Flush());
    // Out is still open here, so the bytes are visible to a second reader because of the Flush.
    EXPECT_EQ(ReadFile(PathOf("kept.bin")), "abc");

    // Placed after the checks that need no device, so those still run on a machine without it.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "this machine has no /dev/full to stand for a full disk";
    FileStreamOut Full;
    ASSERT_EQ(Full.Open("/dev/full"), 0);
    EXPECT_EQ(Full.Write("abc", 3), 3u);
    EXPECT_FALSE(Full.Flush());
    // One megabyte is more than the buffer takes, so part of it meets the full device inside Write
    // and the count comes back short.
    std::string Large(1 << 20, 'x');
    EXPECT_LT(Full.Write(Large.data(), static_cast<uint32_t>(Large.size())), Large.size());
    EXPECT_FALSE(Full.Flush());
}

// Unbuffered, each write reaches the file at once, and one the system refuses fails there and
// stays reported by Flush; a stream with no file ignores the call.
TEST_F(FileStreamTest, UnbufferedWritesReachTheFileAtOnce)
{
    FileStreamOut Closed;
    Closed.SetUnbuffered();
    EXPECT_EQ(Closed.Write("abc", 3), 0u);

    const std::string Path = PathOf("direct.bin");
    FileStreamOut Out;
    ASSERT_EQ(Out.Open(Path.c_str()), 0);
    // Comes after Open, since a stream without a file ignores it, and before the first write.
    Out.SetUnbuffered();
    const std::string Large(100000, 'y');
    EXPECT_EQ(Out.Write("abc", 3), 3u);
    EXPECT_EQ(ReadFile(Path), "abc");
    EXPECT_EQ(Out.Write(Large.data(), static_cast<uint32_t>(Large.size())), Large.size());
    EXPECT_EQ(ReadFile(Path), "abc" + Large);
    EXPECT_TRUE(Out.Flush());

    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "this machine has no /dev/full to stand for a full disk";
    FileStreamOut Full;
    ASSERT_EQ(Full.Open("/dev/full"), 0);
    Full.SetUnbuffered();
    // The same 3 bytes that a buffered stream accepts are refused at once here.
    EXPECT_EQ(Full.Write("abc", 3), 0u);
    EXPECT_FALSE(Full.Flush());
}

TEST_F(FileStreamTest, ReopeningReplacesTheFile)
{
    const std::string First = WriteFile("first.bin", "first");
    const std::string Second = WriteFile("second.bin", "second");
    FileStreamIn In;
    ASSERT_EQ(In.Open(First.c_str()), 0);
    ASSERT_EQ(In.Open(Second.c_str()), 0);
    char Buffer[6] = {};
    // "first" has 5 bytes and "second" 6, so the count alone already shows which file is being
    // read.
    EXPECT_EQ(In.Read(Buffer, 6), 6u);
    EXPECT_EQ(std::string(Buffer, 6), "second");
}

TEST_F(FileStreamTest, StreamsThroughTheBaseInterface)
{
    const std::string Path = PathOf("base.bin");
    {
        // Every call goes through the base reference. Close hands the bytes on, and the destructor
        // then meets a stream that is already closed.
        FileStreamOut Out;
        basalt::Stream& Base = Out;
        ASSERT_EQ(Base.Open(Path.c_str()), 0);
        EXPECT_EQ(Base.Printf("%s", "hello"), 5);
        EXPECT_EQ(Base.Seek(1, basalt::SeekBegin), 1u);
        EXPECT_EQ(Base.Write("E", 1), 1u);
        Base.Close();
    }
    EXPECT_EQ(ReadFile(Path), "hEllo");
}
