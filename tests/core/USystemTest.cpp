// Start-up stage 1, game identification, search paths, file helpers and the platform layer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "basalt/Memory.h"
#include "kestrel/core/FConfig.h"
#include "kestrel/core/Platform.h"
#include "kestrel/core/USystem.h"
#include "support/FixtureGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// ASSERT_TRUE returns from the function it stands in, so this helper must return void, and a
// failed write ends the helper but not the test that called it.
void WriteText(const std::string& Path, const std::string& Text)
{
    ASSERT_TRUE(WriteFileText(Path, Text)) << Path;
}

// The Windows form RealPath gives for a POSIX path.
std::string WinForm(std::string Path)
{
    // Just the separators change and no drive letter is added: "/tmp/x" becomes "\tmp\x", the form
    // RealPath gives when the path it gets names no drive.
    for (char& C : Path)
    {
        if (C == '/')
        {
            C = '\\';
        }
    }
    return Path;
}

// A path too long for the buffer comes back as an empty string, so such a failure shows up as a
// mismatch in the caller's comparison.
std::string RealPathOf(const std::string& Path)
{
    char Out[4096];
    USystem::RealPath(Path.c_str(), Out, sizeof(Out));
    return Out;
}

std::string CurrentDir()
{
    return fs::current_path().string();
}

// Saves and restores the current directory; resets the start-up globals after each test.
class USystemTest : public ::testing::Test
{
protected:
    // TearDown runs before the fixture's members are destroyed, so the process has already left
    // this folder when Dir goes.
    TempDir Dir;
    std::string SavedCwd;

    // The current directory belongs to the whole process. Tests here change it freely, so it is
    // noted before the test body runs.
    void SetUp() override { SavedCwd = CurrentDir(); }

    void TearDown() override
    {
        ASSERT_EQ(chdir(SavedCwd.c_str()), 0);
        USystem::ResetForTests();
    }

    // Creates missing parents too and accepts a folder that is already there. Real errors are
    // thrown by the filesystem library, so the result needs no check. Returns the full path in
    // POSIX form.
    std::string MakeDirs(const std::string& Relative)
    {
        const std::string Path = Dir.File(Relative);
        fs::create_directories(Path);
        return Path;
    }
};

// ---------------------------------------------------------------------------------------------
// RealPath
// ---------------------------------------------------------------------------------------------

TEST_F(USystemTest, RealPathNormalisesAbsolutePaths)
{
    // ".." takes away one component and stops at the root: in "/a/../../b" the first ".." removes
    // "a", the second has nothing left to remove, and "b" gives "\b". A separator at the end
    // survives ("/Maps/./" ends in "\"), while a bare final "." leaves none ("/a/b/." gives
    // "\a\b"). The case of a drive letter is kept.
    const char* Cases[][2] = {
        {"C:/Games/G1/System/../Maps", "C:\\Games\\G1\\Maps"},
        {"C:\\Games\\G1\\System\\", "C:\\Games\\G1\\System\\"},
        {"\\data\\x", "\\data\\x"},
        {"/data/x", "\\data\\x"},
        {"/games/UT/System/../Maps/./", "\\games\\UT\\Maps\\"},
        {"/a//b", "\\a\\b"},
        {"/a/b/.", "\\a\\b"},
        {"/", "\\"},
        {"/..", "\\"},
        {"/a/../../b", "\\b"},
        {"C:\\..\\x", "C:\\x"},
        {"C:\\", "C:\\"},
        {"d:/", "d:\\"},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(RealPathOf(Case[0]), Case[1]) << Case[0];
    }
}

TEST_F(USystemTest, RealPathStartsRelativePathsAtTheCurrentDirectory)
{
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    // Read back after the change rather than taken from Dir, because the system reports the
    // directory with its symbolic links resolved.
    const std::string Cwd = WinForm(CurrentDir());
    EXPECT_EQ(RealPathOf(".\\a\\.\\b"), Cwd + "\\a\\b");
    EXPECT_EQ(RealPathOf("a/.."), Cwd);
    EXPECT_EQ(RealPathOf("../x"), WinForm(fs::path(CurrentDir()).parent_path().string()) + "\\x");
    // The empty path ends in a backslash, unlike "a/.." above, which names the same folder without
    // one.
    EXPECT_EQ(RealPathOf(""), Cwd + "\\");
}

TEST_F(USystemTest, RealPathNeverWritesPastSize)
{
    char Out[16];
    // The filler shows which bytes were touched. "\abc" is four characters plus the terminator, so
    // a size of 5 is an exact fit.
    memset(Out, 'Z', sizeof(Out));
    USystem::RealPath("/abc", Out, 5);
    EXPECT_STREQ(Out, "\\abc");

    // One character more needs 6 bytes. Instead of a cut path the caller gets an empty string and
    // a warning, and the bytes after the terminator keep their filler.
    memset(Out, 'Z', sizeof(Out));
    {
        LogCapture Log;
        USystem::RealPath("/abcd", Out, 5);
        EXPECT_NE(Log.Text().find("[W] Path '/abcd' is too long"), std::string::npos);
    }
    EXPECT_EQ(Out[0], 0);
    for (int i = 1; i < 16; ++i)
    {
        EXPECT_EQ(Out[i], 'Z') << i;
    }

    // With a size of 0 there is no room even for the terminator, so the first byte must stay as it
    // was.
    memset(Out, 'Z', sizeof(Out));
    USystem::RealPath("/a", Out, 0);
    EXPECT_EQ(Out[0], 'Z');
}

// ---------------------------------------------------------------------------------------------
// The platform layer
// ---------------------------------------------------------------------------------------------

TEST_F(USystemTest, PlatformMapsWindowsPathsOntoPosix)
{
    // The drive is dropped and backslashes become slashes. Wildcards and a final slash pass
    // through. "C:" leaves nothing behind its drive, and the result is "." rather than an empty
    // path.
    const char* Cases[][2] = {
        {"C:\\games\\UT", "/games/UT"},
        {"c:/x", "/x"},
        {"\\games\\UT/System/", "/games/UT/System/"},
        {"..\\Maps\\*.unr", "../Maps/*.unr"},
        {"/already/posix", "/already/posix"},
        {"C:", "."},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Platform::ToPosixPath(Case[0]), Case[1]) << Case[0];
    }
}

TEST_F(USystemTest, PlatformGetcwdAnswersInWindowsForm)
{
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    const std::string Expected = WinForm(CurrentDir());
    char Buffer[4096];
    ASSERT_EQ(Platform::_getcwd(Buffer, sizeof(Buffer)), Buffer);
    EXPECT_EQ(std::string(Buffer), Expected);

    // Successful calls do not clear errno, so it is zeroed before each call whose code is checked.
    errno = 0;
    // The size equals the length of the text and leaves no byte for the terminator, the largest
    // buffer that must still be refused.
    EXPECT_EQ(Platform::_getcwd(Buffer, static_cast<int>(Expected.size())), nullptr);
    EXPECT_EQ(errno, ERANGE);

    // A null buffer asks the function to allocate one. It is released with free, not with
    // basalt::Free as the strings from ResolvePath are.
    char* Allocated = Platform::_getcwd(nullptr, 0);
    ASSERT_NE(Allocated, nullptr);
    EXPECT_EQ(std::string(Allocated), Expected);
    free(Allocated);
}

TEST_F(USystemTest, PlatformDirectoryFunctionsKeepTheRuntimeCodes)
{
    const std::string Sub = MakeDirs("Sub");
    WriteText(Dir.File("Sub/File.txt"), "12345");

    errno = 0;
    EXPECT_EQ(Platform::_chdir(Dir.File("missing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    // The folder on disk is "Sub". The request differs in letter case and uses backslashes, and
    // both are resolved before the directory changes.
    EXPECT_EQ(Platform::_chdir(WinForm(Dir.File("SUB")).c_str()), 0);
    EXPECT_EQ(CurrentDir(), fs::canonical(Sub).string());

    // The existing parent is matched whatever its case, while the new last component keeps the
    // spelling it was given, so "New" appears inside "Sub".
    EXPECT_EQ(Platform::_mkdir(Dir.File("sub/New").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(Sub + "/New"));
    errno = 0;
    // "new" meets the "New" made above and counts as existing, although a case-sensitive file
    // system would accept both names.
    EXPECT_EQ(Platform::_mkdir(Dir.File("SUB/new").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    errno = 0;
    // A missing parent is an error here. USystem::MakeDir is the call that creates the parents.
    EXPECT_EQ(Platform::_mkdir(Dir.File("missing/New").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    // The struct keyword is needed because a function of the same name hides the type.
    struct Platform::_stat Info;
    ASSERT_EQ(Platform::_stat(("C:" + WinForm(Dir.File("sub"))).c_str(), &Info), 0);
    // The mode also carries permission bits, so the type is masked out before it is compared.
    EXPECT_EQ(Info.st_mode & Platform::ModeTypeMask, Platform::ModeDirectory);
    ASSERT_EQ(Platform::_stat(Dir.File("Sub/file.TXT").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & Platform::ModeTypeMask, Platform::ModeRegular);
    EXPECT_EQ(Info.st_size, 5);
    errno = 0;
    EXPECT_EQ(Platform::_stat(Dir.File("Sub/none").c_str(), &Info), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(USystemTest, FindPathMatchesEachComponentIgnoringCase)
{
    MakeDirs("Maps");
    WriteText(Dir.File("Maps/Entry.unr"), "x");
    std::string Found;
    // The return value tells whether the whole path exists. Found receives the path in the
    // spelling used on disk.
    EXPECT_TRUE(Platform::FindPath(Dir.File("MAPS/entry.UNR").c_str(), Found));
    EXPECT_EQ(Found, Dir.File("Maps/Entry.unr"));
    // A missing tail is kept as given, for files about to be created.
    EXPECT_FALSE(Platform::FindPath(Dir.File("maps/New/X.unr").c_str(), Found));
    // The part that exists is still corrected, "maps" to "Maps", and the rest, "New/X.unr", is
    // appended unchanged.
    EXPECT_EQ(Found, Dir.File("Maps/New/X.unr"));

    ASSERT_EQ(chdir(Dir.File("Maps").c_str()), 0);
    EXPECT_TRUE(Platform::FindPath("../maps/ENTRY.unr", Found));
    // A relative path stays relative, with ".." copied as it is and the names after it corrected.
    EXPECT_EQ(Found, "../Maps/Entry.unr");
}

TEST_F(USystemTest, FindPathSeesFilesThatAppearOrGoAfterALookup)
{
    MakeDirs("Maps");
    std::string Found;
    // This failed lookup must not be remembered as an answer, because the same path has to be
    // found as soon as the file exists.
    EXPECT_FALSE(Platform::FindPath(Dir.File("maps/LATE.unr").c_str(), Found));
    WriteText(Dir.File("Maps/Late.unr"), "x");
    EXPECT_TRUE(Platform::FindPath(Dir.File("maps/LATE.unr").c_str(), Found));
    EXPECT_EQ(Found, Dir.File("Maps/Late.unr"));
    // The opposite direction: a path found a moment ago must not be reported once its file is
    // gone.
    ASSERT_EQ(std::remove(Dir.File("Maps/Late.unr").c_str()), 0);
    EXPECT_FALSE(Platform::FindPath(Dir.File("maps/LATE.unr").c_str(), Found));
}

// A name a folder lacks in every letter case is known from its listing. The listing of a
// folder that changed lately is read anew each time; one that has settled is kept and read
// again once the folder changes, so packages that appear or go are seen by the search.
TEST_F(USystemTest, FolderListingsTellWhatAFolderLacks)
{
    MakeDirs("Textures");
    WriteText(Dir.File("Textures/Stone.utx"), "x");
    const std::string Folder = Dir.File("Textures");
    // Whole names are compared without regard to case. "Stone" lacks its extension, so it counts
    // as missing even though "Stone.utx" is there.
    const struct
    {
        const char* Name;
        bool bLacks;
    } Cases[] = {{"Stone.utx", false}, {"STONE.UTX", false}, {"Stone", true}, {"Wood.utx", true}};
    for (const auto& Case : Cases)
        EXPECT_EQ(Platform::FolderLacksEntry(Folder.c_str(), Case.Name), Case.bLacks) << Case.Name;
    // False has two meanings, that the entry is there or that nothing is known. Just a true answer
    // lets a caller skip the folder.
    EXPECT_FALSE(Platform::FolderLacksEntry(Dir.File("Missing").c_str(), "Wood.utx"));  // no folder: not known
    WriteText(Dir.File("Textures/Wood.utx"), "x");
    EXPECT_FALSE(Platform::FolderLacksEntry(Folder.c_str(), "wood.utx"));

    // Settled: its time set an hour back.
    const struct timespec Back[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // Adding or removing an entry sets a folder's modification time to now, which would make it
    // count as lately changed, so the time has to be set back after the files are in place.
    ASSERT_EQ(utimensat(AT_FDCWD, Folder.c_str(), Back, 0), 0);
    // The search pattern below is relative, so it depends on this directory.
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    USystem System;
    System.Paths.PushBack(new FString("Textures/*.utx"));
    // Each failed search writes a note to stderr. It is captured here to keep it out of the test's
    // own output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(System.ResolvePath("Late"), nullptr);
    // Creating the file changes the folder, which must outdate any listing kept from the search
    // just made.
    WriteText(Dir.File("Textures/LATE.utx"), "x");
    char* Found = System.ResolvePath("late");
    EXPECT_STREQ(Found, "Textures/LATE.utx");
    // ResolvePath hands its caller an allocated string that must be released with basalt::Free. A
    // null result leaves nothing to release.
    basalt::Free(Found);
    // The folder gets exactly the time it had before LATE.utx was made. An answer resting on that
    // time and the earlier listing would call the file missing, but it must be found.
    ASSERT_EQ(utimensat(AT_FDCWD, Folder.c_str(), Back, 0), 0);
    EXPECT_FALSE(Platform::FolderLacksEntry(Folder.c_str(), "Late.utx"));
    ASSERT_EQ(std::remove(Dir.File("Textures/LATE.utx").c_str()), 0);
    EXPECT_EQ(System.ResolvePath("Late"), nullptr);
    testing::internal::GetCapturedStderr();
}

// A caller that holds the folders still for a span (one load) has each folder looked at once in
// it: a package that appears meanwhile is seen in the next span, and by callers that give none.
TEST_F(USystemTest, FolderListingsAreLookedAtOncePerSpan)
{
    MakeDirs("Sounds");
    const std::string Folder = Dir.File("Sounds");
    const struct timespec Back[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // The folder is made to look settled, so that its listing is one that may be kept.
    ASSERT_EQ(utimensat(AT_FDCWD, Folder.c_str(), Back, 0), 0);
    const uint64_t Span = 0x5EED0001;
    // The first question in this span looks at the folder and fixes the answer for the rest of the
    // span.
    EXPECT_TRUE(Platform::FolderLacksEntry(Folder.c_str(), "Late.uax", Span));
    WriteText(Dir.File("Sounds/Late.uax"), "x");
    // The file is there by now, yet the answer stands because the span is the same. The next
    // number starts a new span and sees the file.
    EXPECT_TRUE(Platform::FolderLacksEntry(Folder.c_str(), "Late.uax", Span));
    EXPECT_FALSE(Platform::FolderLacksEntry(Folder.c_str(), "Late.uax", Span + 1));
    ASSERT_EQ(std::remove(Dir.File("Sounds/Late.uax").c_str()), 0);
    // No span is given, so the folder is looked at again and the removal shows at once.
    EXPECT_TRUE(Platform::FolderLacksEntry(Folder.c_str(), "Late.uax"));
    // A folder that goes within a span is not known to lack anything in the next one.
    EXPECT_TRUE(Platform::FolderLacksEntry(Folder.c_str(), "Late.uax", Span + 2));
    // Inside the current span the folder's earlier answer outlives the folder itself. In the next
    // span there is no folder to read, so false here means "not known" and not that the file
    // exists.
    ASSERT_EQ(rmdir(Folder.c_str()), 0);
    EXPECT_TRUE(Platform::FolderLacksEntry(Folder.c_str(), "Late.uax", Span + 2));
    EXPECT_FALSE(Platform::FolderLacksEntry(Folder.c_str(), "Late.uax", Span + 3));
}

// Asking for a block's pages ahead changes nothing in it, whatever its start and size.
TEST_F(USystemTest, PreparingABlockToBeWrittenKeepsItsBytes)
{
    // Forty times 4096 bytes and 123 more, so that the size is no multiple of 4096.
    std::vector<uint8_t> Block(40 * 4096 + 123);
    for (size_t i = 0; i < Block.size(); ++i)
        Block[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> Before = Block;
    Platform::PrepareToWrite(Block.data(), Block.size());
    // Starts one byte in and stops two bytes before the end, since 1 + (size - 3) = size - 2. The
    // calls after it use an offset just below 4096, a piece of ten bytes, a null pointer with a
    // size, and a size of zero.
    Platform::PrepareToWrite(Block.data() + 1, Block.size() - 3);
    Platform::PrepareToWrite(Block.data() + 4095, 5 * 4096);
    Platform::PrepareToWrite(Block.data(), 10);
    Platform::PrepareToWrite(nullptr, 1 << 20);
    Platform::PrepareToWrite(Block.data(), 0);
    EXPECT_EQ(Block, Before);
}

// ---------------------------------------------------------------------------------------------
// File helpers
// ---------------------------------------------------------------------------------------------

TEST_F(USystemTest, MakeDirCreatesMissingParents)
{
    EXPECT_TRUE(USystem::MakeDir(Dir.File("a/b/c").c_str()));
    EXPECT_TRUE(fs::is_directory(Dir.File("a/b/c")));
    // Backslash paths are accepted as well, and both missing levels, "x" and "y", are created.
    EXPECT_TRUE(USystem::MakeDir(WinForm(Dir.File("x/y")).c_str()));
    EXPECT_TRUE(fs::is_directory(Dir.File("x/y")));
    EXPECT_TRUE(USystem::MakeDir(Dir.File("a/b/c/").c_str()));   // already there

    // An existing folder that differs in letter case is used, not doubled.
    EXPECT_TRUE(USystem::MakeDir(Dir.File("A/B/inner").c_str()));
    EXPECT_TRUE(fs::is_directory(Dir.File("a/b/inner")));
    // On a case-sensitive file system a careless MakeDir would have built a second tree under "A"
    // beside "a".
    EXPECT_FALSE(fs::exists(Dir.File("A")));
}

TEST_F(USystemTest, MakeDirFailures)
{
    const std::string TooLong(4096, 'a');
    // The filler is sized so that the folder's own path plus the name comes to exactly 4095
    // characters, however long the temporary path is. The assertion below confirms the sum.
    const std::string Short = Dir.File(std::string(4095 - Dir.File("").size(), 'b'));
    ASSERT_EQ(Short.size(), 4095u);
    {
        LogCapture Log;
        // Within the limit, but too long once the final backslash is added.
        EXPECT_FALSE(USystem::MakeDir(Short.c_str()));
        // The newline at the front of the searched text requires an earlier line in the log, so
        // this warning is not the first one written.
        EXPECT_NE(Log.Text().find("\n[W] Can't create directory '/"), std::string::npos);
    }
    {
        LogCapture Log;
        EXPECT_FALSE(USystem::MakeDir(TooLong.c_str()));
        // The log cuts the message to 511 characters.
        const std::string Message = "Can't create directory '" + TooLong + "'; path is too long";
        // "Can't create directory '" takes 24 characters, so 487 of the 4096 letters fit into the
        // 511, and the closing words of the message are lost.
        EXPECT_EQ(Log.Text(), "[W] " + Message.substr(0, 511) + "\n");
    }

    // A plain file stands where a parent folder is needed. The warning quotes the request as it
    // was given but names the file in the way in Windows form.
    WriteText(Dir.File("afile"), "not a folder");
    const std::string Below = Dir.File("afile/b");
    {
        LogCapture Log;
        EXPECT_FALSE(USystem::MakeDir(Below.c_str()));
        EXPECT_EQ(Log.Text(), "[W] Failed to create directory '" + Below + "'; '" + WinForm(Dir.File("afile")) +
                                  "' is a file\n");
    }

    // /proc refuses new folders, even to root.
    {
        LogCapture Log;
        EXPECT_FALSE(USystem::MakeDir("/proc/kestrel-no-such-dir/x"));
        // The folder named last is the first one that could not be made, not the full path that
        // was asked for.
        EXPECT_EQ(Log.Text(), "[W] Failed to create directory '/proc/kestrel-no-such-dir/x'; couldn't create "
                              "directory '\\proc\\kestrel-no-such-dir'\n");
    }
}

TEST_F(USystemTest, FileExistsIsFalseOnlyForMissingFiles)
{
    WriteText(Dir.File("Engine.u"), "x");
    EXPECT_TRUE(USystem::FileExists(Dir.File("Engine.u").c_str()));
    EXPECT_TRUE(USystem::FileExists(Dir.File("engine.U").c_str()));
    EXPECT_TRUE(USystem::FileExists(WinForm(Dir.File("Engine.u")).c_str()));
    EXPECT_FALSE(USystem::FileExists(Dir.File("Missing.u").c_str()));
    // An empty name counts as missing rather than as a file that could not be opened.
    EXPECT_FALSE(USystem::FileExists(""));
    // Opening fails for another reason than a missing file: counts as existing.
    EXPECT_TRUE(USystem::FileExists(Dir.File("Engine.u/x").c_str()));   // ENOTDIR

    // Root can open a file whatever its mode, so the refusal tested here can be provoked just for
    // other users.
    if (geteuid() != 0)
    {
        WriteText(Dir.File("Locked.u"), "x");
        ASSERT_EQ(chmod(Dir.File("Locked.u").c_str(), 0), 0);
        EXPECT_TRUE(USystem::FileExists(Dir.File("Locked.u").c_str()));
    }
}

TEST_F(USystemTest, CopyFileCopiesWholeFiles)
{
    // The length is given because the text holds a zero byte that would otherwise end it. The six
    // bytes, with CR LF among them, show that nothing is translated on the way.
    const std::string Content("a\0b\r\nc", 6);
    WriteText(Dir.File("Default.ini"), Content);
    EXPECT_TRUE(USystem::CopyFile(Dir.File("DEFAULT.INI").c_str(), Dir.File("Copy.ini").c_str()));
    EXPECT_EQ(ReadFileText(Dir.File("Copy.ini")), Content);

    WriteText(Dir.File("Empty.ini"), "");
    // The target starts with text in it: copying an empty file must empty the target and still
    // count as success.
    WriteText(Dir.File("Target.ini"), "old contents");
    EXPECT_TRUE(USystem::CopyFile(Dir.File("Empty.ini").c_str(), Dir.File("Target.ini").c_str()));
    EXPECT_EQ(ReadFileText(Dir.File("Target.ini")), "");

    {
        LogCapture Log;
        EXPECT_FALSE(USystem::CopyFile(Dir.File("none.ini").c_str(), Dir.File("x.ini").c_str()));
        // The original is opened before the new file is created, so this failure leaves no empty
        // "x.ini" behind, as the last check of the test confirms.
        EXPECT_EQ(Log.Text(), "[W] Copy operation failed: can't open original file '" + Dir.File("none.ini") +
                                  "' (errno = No such file or directory)\n");
    }
    {
        LogCapture Log;
        EXPECT_FALSE(USystem::CopyFile(Dir.File("Default.ini").c_str(), Dir.File("no/x.ini").c_str()));
        EXPECT_EQ(Log.Text(), "[W] Copy operation failed: can't create new file '" + Dir.File("no/x.ini") +
                                  "' (errno = No such file or directory)\n");
    }
    EXPECT_FALSE(fs::exists(Dir.File("x.ini")));
}

// ---------------------------------------------------------------------------------------------
// Search paths
// ---------------------------------------------------------------------------------------------

TEST_F(USystemTest, ResolvePathTriesEachPatternInOrder)
{
    MakeDirs("System");
    MakeDirs("Maps");
    WriteText(Dir.File("System/Engine.u"), "x");
    WriteText(Dir.File("Maps/Entry.unr"), "x");
    WriteText(Dir.File("Maps/Engine.unr"), "x");
    // The patterns are relative to the System folder, as they are in a game's settings, so the
    // search has to run from there.
    ASSERT_EQ(chdir(Dir.File("System").c_str()), 0);

    USystem System;
    System.Paths.PushBack(new FString("../System/*.u"));
    // The name takes the place of "*". The folder is written in lower case on purpose: "entry"
    // gives "../maps/entry.unr", and the result must carry the disk's spelling,
    // "../Maps/Entry.unr".
    System.Paths.PushBack(new FString("../maps/*.unr"));
    System.Paths.PushBack(new FString("../Maps/Entry.unr"));   // no "*": never matches

    const char* Cases[][2] = {
        {"Entry", "../Maps/Entry.unr"},     // only the second pattern matches
        {"entry", "../Maps/Entry.unr"},
        {"Engine", "../System/Engine.u"},   // the first pattern wins
        {"engine", "../System/Engine.u"},
    };
    for (const auto& Case : Cases)
    {
        char* Found = System.ResolvePath(Case[0]);
        ASSERT_NE(Found, nullptr) << Case[0];
        EXPECT_STREQ(Found, Case[1]);
        // The result must open with plain fopen, which does no case matching of its own, so a path
        // in the wrong case would fail here.
        FILE* File = fopen(Found, "rb");
        EXPECT_NE(File, nullptr) << Found;
        if (File != nullptr)
        {
            fclose(File);
        }
        basalt::Free(Found);
    }
    EXPECT_EQ(System.ResolvePath(""), nullptr);

    // A failed search names what it looked for: on stderr, or to the log callback as a note.
    testing::internal::CaptureStderr();
    EXPECT_EQ(System.ResolvePath("Missing"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ResolvePath: no file for 'Missing' along the search paths\n");
    std::vector<std::string> Notes;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // list through the user pointer.
    SetLogCallback([](int Level, const char* Message, void* User) {
        static_cast<std::vector<std::string>*>(User)->push_back(LogLevelStrings[Level] + std::string(" ") + Message);
    }, &Notes);
    // The level is a static setting that outlives this test, so it is saved here and put back
    // after the two searches.
    const int32_t SavedLevel = USystem::LogLevel;
    USystem::LogLevel = LOG_INFO;
    testing::internal::CaptureStderr();
    EXPECT_EQ(System.ResolvePath("Botpack"), nullptr);
    USystem::LogLevel = LOG_WARN;   // below the threshold: dropped
    EXPECT_EQ(System.ResolvePath("UnrealShare"), nullptr);
    // With a callback set, stderr stays silent for both searches: the first note goes to the
    // callback and the second is dropped by its level.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    USystem::LogLevel = SavedLevel;
    // The callback holds the address of the local Notes, so it must be removed before that list is
    // destroyed.
    SetLogCallback(nullptr);
    EXPECT_EQ(Notes, std::vector<std::string>{"I ResolvePath: no file for 'Botpack' along the search paths"});
}

TEST_F(USystemTest, GameIdTable)
{
    struct FCase
    {
        const char* Exec;
        uint16_t Flags;
        bool bTessera;
    };
    // A name must match in full, ignoring case: "Unreal2" gains nothing from starting with
    // "Unreal", and "UT" is not an abbreviation of anything. Unknown names give 0, while Tessera
    // has every flag bit set, those of the other games included.
    const FCase Cases[] = {
        {"Unreal", 0x0001, false},   {"unreal", 0x0001, false},  {"UnrealTournament", 0x0002, false},
        {"DeusEx", 0x0004, false},   {"DEUSEX", 0x0004, false},  {"Rune", 0x0008, false},
        {"rune", 0x0008, false},     {"Tessera", 0xFFFF, true},  {"tessera", 0xFFFF, true},
        {"Unreal2", 0x0000, false},  {"", 0x0000, false},        {"UT", 0x0000, false},
    };
    for (const FCase& Case : Cases)
    {
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // its output untouched for either answer.
        bool bTessera = !Case.bTessera;
        EXPECT_EQ(USystem::GameFlagsFor(Case.Exec, bTessera), Case.Flags) << Case.Exec;
        EXPECT_EQ(bTessera, Case.bTessera) << Case.Exec;
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------

int ChosenGame = 0;
// The prompt callback is a plain function without a user pointer, so tests steer it and read its
// findings through these two variables. The start-up fixture resets both before each test.
unsigned OfferedGames = 0;

// Returns the chosen position unchecked, which lets tests pass -1 or one past the list and see
// start-up itself refuse it.
int PickGame(basalt::Array<char*>* Names)
{
    OfferedGames = Names->Size();
    return ChosenGame;
}

// Does nothing. Tests need its address to check that start-up stored the callback.
void NoAux(char*, char*)
{
}

// The CR LF line ends make a byte-for-byte copy of the template distinguishable from a rewritten
// one. Paths occurs twice, and each occurrence must become an entry of its own, in this order.
const char* const GameDefaultIni = "[Core.System]\r\nPurgeCacheDays=30\r\nSavePath=../Save\r\nCachePath=../Cache\r\n"
                                   "CacheExt=.uxx\r\nPaths=../System/*.u\r\nPaths=../Maps/*.unr\r\n\r\n";

// Builds a host folder and a game folder in the temporary directory. A test writes the settings it
// needs, calls Start, and then inspects the globals, the files and the log. The inherited TearDown
// returns to the old directory and resets the globals.
class USystemStartupTest : public USystemTest
{
protected:
    std::string Host;       // the host's current directory, where kestrel.ini lives
    std::string Game;       // the game folder

    void SetUp() override
    {
        // This override replaces the base version, which notes the current directory, so it must
        // be called or TearDown would have nowhere to return to.
        USystemTest::SetUp();
        Host = MakeDirs("host");
        Game = MakeDirs("games/UT");
        MakeDirs("games/UT/System");
        // Start-up goes on to register the native classes, which needs the core packages.
        ASSERT_TRUE(FixtureGame::WritePackages(Game + "/System"));
        WriteText(Game + "/System/Default.ini", GameDefaultIni);
        ChosenGame = 1;
        OfferedGames = 0;
    }

    // kestrel.ini with four games, all in Game.
    std::string KestrelIni(const std::string& GamePath) const
    {
        // The lists belong together by position: the second Name, Exec and Path describe game 1.
        // The display name "Unreal Tournament" has a space, while its Exec value, which names the
        // settings file, has none.
        return "[kestrel]\nbLogRefCntZero=true\nRenderDevice=SoftDrv.SoftwareRenderDevice\nAudioDevice=Galaxy\n"
               "[Game]\nName=Unreal\nName=Unreal Tournament\nName=Rune\nName=Tessera\n"
               "Exec=Unreal\nExec=UnrealTournament\nExec=rune\nExec=Tessera\n"
               "Path=" + GamePath + "\nPath=" + GamePath + "\nPath=" + GamePath + "\nPath=" + GamePath + "\n";
    }

    void WriteKestrelIni() { WriteText(Host + "/kestrel.ini", KestrelIni(Game)); }

    // Runs start-up from the host folder, capturing the log.
    bool Start(std::string& Log, FGamePromptCallback Prompt = PickGame)
    {
        // kestrel.ini is looked up in the current directory, and an earlier start may have left
        // the process in a System folder. EXPECT is used because ASSERT cannot return from a
        // function with a bool result.
        EXPECT_EQ(chdir(Host.c_str()), 0);
        LogCapture Capture;
        const bool bResult = KestrelInit(Prompt, NoAux, true);
        // Copied out here because the capture ends when this function returns.
        Log = Capture.Text();
        return bResult;
    }

    static bool Contains(const std::string& Log, const std::string& Line)
    {
        return Log.find(Line) != std::string::npos;
    }
};

TEST_F(USystemStartupTest, StartsTheChosenGame)
{
    WriteKestrelIni();
    std::string Log;
    ASSERT_TRUE(Start(Log)) << Log;

    // The checks below go through this pointer, so the test has to stop if it is null.
    ASSERT_NE(GSystem, nullptr);
    EXPECT_EQ(OfferedGames, 4u);
    EXPECT_EQ(GSystem->DoGamePrompt, &PickGame);
    EXPECT_EQ(GSystem->AuxCallback, &NoAux);
    EXPECT_TRUE(USystem::IsEditor());
    EXPECT_TRUE(GSystem->bLogRefCntZero);
    EXPECT_STREQ(GSystem->RenderDevice, "SoftDrv.SoftwareRenderDevice");
    EXPECT_STREQ(GSystem->AudioDevice, "Galaxy");
    EXPECT_STREQ(GSystem->GameExec, "UnrealTournament");
    // The path is written to kestrel.ini in POSIX form but is held in Windows form afterwards.
    EXPECT_EQ(std::string(GSystem->GamePath), WinForm(Game));
    EXPECT_EQ(GSystem->GameFlags, 0x0002);
    EXPECT_FALSE(GSystem->bTesseraGame);

    // In the System folder, with the game settings created from the template.
    EXPECT_EQ(CurrentDir(), fs::canonical(Game + "/System").string());
    EXPECT_TRUE(Contains(Log, "[W] Game ini file 'UnrealTournament.ini' does not exist; creating one\n"));
    EXPECT_EQ(ReadFileText(Game + "/System/UnrealTournament.ini"), GameDefaultIni);
    // The name of a settings object is its file name without the extension.
    EXPECT_STREQ(GGameConfig->GetName(), "UnrealTournament");
    EXPECT_STREQ(GKestrelConfig->GetName(), "kestrel");

    EXPECT_EQ(GSystem->PurgeCacheDays, 30);
    EXPECT_EQ(*GSystem->SavePath, "../Save");
    EXPECT_EQ(*GSystem->CachePath, "../Cache");
    EXPECT_EQ(*GSystem->CacheExt, ".uxx");
    ASSERT_EQ(GSystem->Paths.Size(), 2u);
    EXPECT_EQ(*GSystem->Paths[0], "../System/*.u");
    EXPECT_EQ(*GSystem->Paths[1], "../Maps/*.unr");

    // Neither User.ini nor DefUser.ini: the game settings serve as user settings.
    EXPECT_EQ(GUserConfig, GGameConfig);
    ASSERT_NE(GConfigManager, nullptr);
    // Found ignoring case, and present because the game settings double as user settings here.
    // With a User.ini of its own, the manager no longer lists the game's file.
    EXPECT_EQ(GConfigManager->GetConfig("unrealtournament"), GGameConfig);
    EXPECT_FALSE(fs::exists(Game + "/System/User.ini"));
    // "[!]" marks the lines that go with an aborted start. Warnings such as the one about the
    // created ini file are allowed.
    EXPECT_FALSE(Contains(Log, "[!]"));
}

TEST_F(USystemStartupTest, ChosenPositionSelectsExecAndGameFlags)
{
    WriteKestrelIni();
    struct FCase
    {
        int Choice;
        const char* Exec;
        uint16_t Flags;
        bool bTessera;
    };
    // The third game shows that the Exec value keeps the spelling of kestrel.ini, "rune", for the
    // settings file too, while the flags are found whatever the case.
    const FCase Cases[] = {
        {0, "Unreal", 0x0001, false},
        {1, "UnrealTournament", 0x0002, false},
        {2, "rune", 0x0008, false},
        {3, "Tessera", 0xFFFF, true},
    };
    for (const FCase& Case : Cases)
    {
        ChosenGame = Case.Choice;
        std::string Log;
        ASSERT_TRUE(Start(Log)) << Log;
        EXPECT_STREQ(GSystem->GameExec, Case.Exec);
        EXPECT_EQ(GSystem->GameFlags, Case.Flags) << Case.Exec;
        EXPECT_EQ(GSystem->bTesseraGame, Case.bTessera) << Case.Exec;
        EXPECT_TRUE(fs::exists(Game + "/System/" + Case.Exec + ".ini"));
        // TearDown runs once for the whole test, so each round must clear the globals itself
        // before the next start.
        USystem::ResetForTests();
    }
}

TEST_F(USystemStartupTest, MissingMainIniIsCreatedFromTheTemplate)
{
    WriteText(Host + "/DefaultKestrel.ini", KestrelIni(Game));
    std::string Log;
    ASSERT_TRUE(Start(Log)) << Log;
    EXPECT_TRUE(Contains(Log, "[W] Main ini file 'kestrel.ini' does not exist; creating one\n"));
    EXPECT_EQ(ReadFileText(Host + "/kestrel.ini"), KestrelIni(Game));
    EXPECT_STREQ(GSystem->GameExec, "UnrealTournament");
}

TEST_F(USystemStartupTest, MainIniAndTemplateBothMissingAbort)
{
    std::string Log;
    EXPECT_FALSE(Start(Log));
    const std::string Tail = "[!] Default ini file 'DefaultKestrel.ini' does not exist; aborting\n"
                             "[!] USystem::StaticInit() failed!\n";
    // Guards the subtraction below: with a shorter log the unsigned difference would wrap round
    // and substr would throw.
    ASSERT_GE(Log.size(), Tail.size());
    EXPECT_EQ(Log.substr(Log.size() - Tail.size()), Tail) << Log;
}

TEST_F(USystemStartupTest, StartUpFailures)
{
    struct FCase
    {
        const char* What;
        std::string KestrelIni;
        int Choice;
        std::string Line;   // the last line before the stage's own line
    };
    // Two names and two Exec values but a single Path: choice 1 passes the range check and then
    // fails because the lists differ in length.
    const std::string GameList = "[Game]\nName=A\nName=B\nExec=Unreal\nExec=UnrealTournament\nPath=" + Game + "\n";
    // "Name=x" stands before any section and is therefore malformed. In a list of four, positions
    // 0 to 3 are valid, so 4 is the nearest wrong choice above and -1 the nearest below.
    const FCase Cases[] = {
        {"malformed main ini", "Name=x\n", 0, "[!] Error parsing main ini file 'kestrel.ini'; aborting"},
        {"choice past the list", KestrelIni(Game), 4, "[!] Chosen game 4 is not in the list of 4 games in "
                                                      "'kestrel.ini'; aborting"},
        {"negative choice", KestrelIni(Game), -1, "[!] Chosen game -1 is not in the list of 4 games in "
                                                  "'kestrel.ini'; aborting"},
        {"no Path at the choice", GameList, 1, "[!] Game 1 has no Exec or Path value in 'kestrel.ini'; aborting"},
        {"no games at all", "[kestrel]\n", 0, "[!] Chosen game 0 is not in the list of 0 games in "
                                              "'kestrel.ini'; aborting"},
        {"missing game folder", KestrelIni(Dir.File("nowhere")), 1,
         "[W] Game directory system folder '" + WinForm(Dir.File("nowhere")) +
             "/System/' does not exist; aborting (errno = No such file or directory)"},
    };
    for (const FCase& Case : Cases)
    {
        WriteText(Host + "/kestrel.ini", Case.KestrelIni);
        ChosenGame = Case.Choice;
        std::string Log;
        EXPECT_FALSE(Start(Log)) << Case.What;
        // Both lines are searched for as one string, so the specific reason must come directly
        // before the stage's own failure line.
        EXPECT_TRUE(Contains(Log, Case.Line + "\n[!] USystem::StaticInit() failed!\n")) << Case.What << "\n" << Log;
        USystem::ResetForTests();
    }
}

// The game id names the game's settings file: one that could name another folder is refused
// before any file is made.
TEST_F(USystemStartupTest, GameIdsThatAreNoPlainNamesAreRefused)
{
    // An absolute path, beside the relative ones below. Each target lies inside the temporary
    // directory: from games/UT/System, "../../ESCAPED" leads to games/ESCAPED, where the walk
    // further down would find it.
    const std::string Escaped = Dir.File("ESCAPED");
    for (const std::string& Id : {std::string("../../ESCAPED"), Escaped, std::string("..\\..\\ESCAPED"),
                                  std::string("Sub/Game"), std::string(".."), std::string("C:ESCAPED"),
                                  std::string("Un real")})
    {
        WriteText(Host + "/kestrel.ini", "[Game]\nName=Hostile\nExec=" + Id + "\nPath=" + Game + "\n");
        ChosenGame = 0;
        std::string Log;
        EXPECT_FALSE(Start(Log)) << Id;
        EXPECT_TRUE(Contains(Log, "[!] Game id '" + Id + "' of game 0 in 'kestrel.ini' is not a plain name (letters, "
                                  "digits, '_' and '-'); aborting\n[!] USystem::StaticInit() failed!\n"))
            << Id << "\n" << Log;
        USystem::ResetForTests();
    }
    std::vector<std::string> Made;
    for (const auto& Entry : fs::recursive_directory_iterator(Dir.Path()))
        if (Entry.path().extension() == ".ini" || Entry.path().filename().string().find("ESCAPED") != std::string::npos)
            Made.push_back(fs::relative(Entry.path(), Dir.Path()).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(Made.begin(), Made.end());
    // These are the two files the test wrote itself. Anything more would mean that start-up
    // created a file before refusing the id.
    EXPECT_EQ(Made, (std::vector<std::string>{"games/UT/System/Default.ini", "host/kestrel.ini"}));

    for (const char* Id : {"UnrealTournament", "Deus_Ex-2", "7"})
        EXPECT_TRUE(USystem::IsPlainGameId(Id)) << Id;
    // The last id consists of letters, but accented ones in UTF-8. Their bytes lie outside ASCII
    // and are refused like the dot, the space and the slash.
    for (const char* Id : {"", "a.b", "a b", "-/", "\xC3\xA9t\xC3\xA9"})
        EXPECT_FALSE(USystem::IsPlainGameId(Id)) << Id;
}

// A settings file made from its template is written under a name of its own and renamed, so
// that nobody ever reads half of it; no temporary file stays behind.
TEST_F(USystemStartupTest, SettingsFilesAreCreatedWhole)
{
    WriteKestrelIni();
    std::string Log;
    ASSERT_TRUE(Start(Log)) << Log;
    EXPECT_EQ(ReadFileText(Game + "/System/UnrealTournament.ini"), GameDefaultIni);
    for (const auto& Entry : fs::recursive_directory_iterator(Dir.Path()))
        EXPECT_NE(Entry.path().extension().string(), ".tmp") << Entry.path();

    // The names are relative and refer to the game's System folder, where the successful start
    // left the process. A missing template must not leave an empty target.
    EXPECT_FALSE(USystem::CreateFromTemplate("NoSuchTemplate.ini", "Made.ini"));
    EXPECT_FALSE(fs::exists("Made.ini"));
    ASSERT_TRUE(USystem::CreateFromTemplate("Default.ini", "Made.ini"));
    EXPECT_EQ(ReadFileText(Game + "/System/Made.ini"), GameDefaultIni);
}

TEST_F(USystemStartupTest, MissingPromptCallbackAborts)
{
    WriteKestrelIni();
    std::string Log;
    EXPECT_FALSE(Start(Log, nullptr));
    EXPECT_TRUE(Contains(Log, "[!] DoGamePrompt() callback is not set; aborting\n[!] USystem::StaticInit() failed!\n"))
        << Log;
}

TEST_F(USystemStartupTest, GameIniProblemsAbort)
{
    WriteKestrelIni();
    std::string Log;

    // "Paths" without "=" is malformed. In the game's own settings this ends start-up, whereas a
    // similar line in User.ini is tolerated.
    WriteText(Game + "/System/UnrealTournament.ini", "[Core.System]\nPaths\n");
    EXPECT_FALSE(Start(Log));
    EXPECT_TRUE(Contains(Log, "[!] Error parsing game ini 'UnrealTournament.ini'; aborting\n")) << Log;
    USystem::ResetForTests();

    // With both files gone, start-up first announces that it will create the game ini and then
    // finds no template for it, which is why both lines are expected.
    fs::remove(Game + "/System/UnrealTournament.ini");
    fs::remove(Game + "/System/Default.ini");
    EXPECT_FALSE(Start(Log));
    EXPECT_TRUE(Contains(Log, "[W] Game ini file 'UnrealTournament.ini' does not exist; creating one\n")) << Log;
    EXPECT_TRUE(Contains(Log, "[!] Default game ini 'Default.ini' is missing; aborting\n")) << Log;
}

TEST_F(USystemStartupTest, ExistingGameIniIsUsedAsItIs)
{
    WriteKestrelIni();
    WriteText(Game + "/System/UnrealTournament.ini", "[Core.System]\nPaths=../Own/*.u\nCacheExt=.own\n");
    // The settings above list this folder as the sole search path, so the core packages that
    // start-up needs must be found here and not in System.
    ASSERT_TRUE(FixtureGame::WritePackages(MakeDirs("games/UT/Own")));
    std::string Log;
    ASSERT_TRUE(Start(Log)) << Log;
    ASSERT_EQ(GSystem->Paths.Size(), 1u);
    EXPECT_EQ(*GSystem->Paths[0], "../Own/*.u");
    EXPECT_EQ(*GSystem->CacheExt, ".own");
    // Keys absent from the file give an empty string and 0. Nothing is filled in from Default.ini,
    // although it lies in the same folder.
    EXPECT_EQ(*GSystem->SavePath, "");
    EXPECT_EQ(GSystem->PurgeCacheDays, 0);
}

TEST_F(USystemStartupTest, UserIniIsCreatedFromDefUserIni)
{
    WriteKestrelIni();
    WriteText(Game + "/System/DefUser.ini", "[Engine.Input]\nF1=help\n");
    std::string Log;
    ASSERT_TRUE(Start(Log)) << Log;
    EXPECT_EQ(ReadFileText(Game + "/System/User.ini"), "[Engine.Input]\nF1=help\n");
    ASSERT_NE(GUserConfig, GGameConfig);
    EXPECT_STREQ(GUserConfig->GetName(), "User");
    EXPECT_EQ(GConfigManager->GetConfig("user"), GUserConfig);
    // Once there are separate user settings, they take the manager's place and the game settings
    // are reached through GGameConfig.
    EXPECT_EQ(GConfigManager->GetConfig("UnrealTournament"), nullptr);
}

TEST_F(USystemStartupTest, MalformedUserIniIsTolerated)
{
    WriteKestrelIni();
    WriteText(Game + "/System/User.ini", "[Engine.Input]\nF1=help\nbroken\n");
    std::string Log;
    ASSERT_TRUE(Start(Log)) << Log;
    ASSERT_NE(GUserConfig, GGameConfig);
    // The file is kept in spite of its bad third line, and the value read before that line is
    // still available below.
    EXPECT_EQ(GConfigManager->Configs.Size(), 1u);
    EXPECT_EQ(GConfigManager->Configs[0], GUserConfig);
    char* Value = GUserConfig->ReadString("Engine.Input", "F1");
    EXPECT_STREQ(Value, "help");
    basalt::Free(Value);
}

TEST_F(USystemStartupTest, GameFolderIsFoundWhateverItsLetterCase)
{
    // As copied from Windows: the folder and template names differ in case from the requests.
    fs::rename(Game + "/System", Game + "/system");
    fs::rename(Game + "/system/Default.ini", Game + "/system/DEFAULT.INI");
    // The path in the settings differs in case from "games/UT" on disk, so every level down to the
    // template has to be matched without regard to case.
    WriteText(Host + "/kestrel.ini", KestrelIni(Dir.File("GAMES/ut")));
    std::string Log;
    ASSERT_TRUE(Start(Log)) << Log;
    EXPECT_EQ(CurrentDir(), fs::canonical(Game + "/system").string());
    // The new file must land in the existing "system" folder, not in a second one spelled
    // "System".
    EXPECT_TRUE(fs::exists(Game + "/system/UnrealTournament.ini"));
    EXPECT_EQ(GSystem->Paths.Size(), 2u);
}

TEST_F(USystemStartupTest, ExitClosesSettingsWithoutSaving)
{
    WriteKestrelIni();
    WriteText(Game + "/System/DefUser.ini", "[S]\nA=1\n");
    std::string Log;
    ASSERT_TRUE(Start(Log)) << Log;
    // This changes the value in memory. The file on disk still holds "A=1".
    GUserConfig->WriteString("S", "A", "changed");
    // EXPECT_EXIT runs the call in a child process, so the test itself goes on. The child works on
    // the same files, so anything it saved on its way out would show in the check below.
    EXPECT_EXIT(GSystem->Exit(7), ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(ReadFileText(Game + "/System/User.ini"), "[S]\nA=1\n");
}

} // namespace
