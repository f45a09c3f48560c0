// Sounds and music: the stored file read by version, written back byte for byte under the
// name of its file type, and the sizes and file types that are refused.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/UMusic.h"
#include "kestrel/engine/USound.h"
#include "kestrel/package/UPackage.h"
#include "support/ContentWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Gives the sound and music tests one fixture. Each test writes objects into a PackageBuilder,
// opens the result as a package, loads objects from it by name and checks their fields, the
// captured log and the exported files. Music packages go through the same ".uax" fixture as
// sounds.
class AudioTest : public FixturePackageTest
{
protected:
    AudioTest() : FixturePackageTest(".uax") {}
};

} // namespace

// Versions 62 and 63 sit on either side of the change, and 69 shows that the later layout still
// holds. The body sets DataHeader in every pass, yet at 62 the loaded field must be 0. The byte
// comparison would also expose a reader that took the header for data, since the wave would then
// be shifted.
TEST_F(AudioTest, SoundDataHeaderFromVersion63)
{
    const std::vector<uint8_t> Wave = MakeWaveFile(30000);
    for (int Version : {62, 63, 69})
    {
        PackageBuilder B(Version);
        ContentImports Content(B);
        const int32_t Ref = B.Export("Beep", Content.Sound);
        StoredFileBody Body;
        Body.Bytes = Wave;
        Body.DataHeader = 0x12345678;
        WriteSound(B, B.Data(Ref), Body);

        // The version is part of the package name, so each pass opens a package of its own, such
        // as Sounds62 and then Sounds63.
        UPackage* Pkg = Open(B, "Sounds" + std::to_string(Version));
        ASSERT_NE(nullptr, Pkg);
        LogCapture Log;
        USound* Sound = Load<USound>(Pkg, "Beep");
        EXPECT_EQ("", Log.Text()) << Version;
        ASSERT_NE(nullptr, Sound) << Version;
        EXPECT_STREQ("wav", Pkg->ResolveNameFromIdx(Sound->FileType)) << Version;
        EXPECT_EQ(Version > 62 ? 0x12345678u : 0u, Sound->DataHeader) << Version;
        // The size and the pointer are asserted rather than expected, because the comparison below
        // builds a vector straight from them and would read invalid memory if either were wrong.
        ASSERT_EQ(static_cast<int32_t>(Wave.size()), Sound->DataSize) << Version;
        ASSERT_NE(nullptr, Sound->FileData) << Version;
        EXPECT_EQ(Wave, std::vector<uint8_t>(Sound->FileData, Sound->FileData + Sound->DataSize)) << Version;
    }
}

TEST_F(AudioTest, SoundExportIsTheStoredFileUnderItsFileType)
{
    PackageBuilder B;
    ContentImports Content(B);
    StoredFileBody Body;
    Body.Bytes = MakeWaveFile(40000);
    WriteSound(B, B.Data(B.Export("Chime", Content.Sound)), Body);
    // No bytes are set here, so this is a sound of size zero. Its upper-case type also shows that
    // the extension keeps the case stored in the package.
    StoredFileBody Empty;
    Empty.FileType = "WAV";
    WriteSound(B, B.Data(B.Export("Silent", Content.Sound)), Empty);
    UPackage* Pkg = Open(B, "Export");
    ASSERT_NE(nullptr, Pkg);
    USound* Chime = Load<USound>(Pkg, "Chime");
    USound* Silent = Load<USound>(Pkg, "Silent");
    ASSERT_NE(nullptr, Chime);
    ASSERT_NE(nullptr, Silent);

    // The requested type does not matter, nor how the folder is written.
    fs::create_directories(Dir.File("out"));
    // Folder and type are paired by index, giving four passes: no trailing separator, a trailing
    // backslash, a backslash inside the path and a trailing slash. All four must reach the same
    // out/Chime.wav.
    const std::string Folders[] = {Dir.File("out"), Dir.File("out") + "\\", Dir.Path() + "\\out", Dir.File("out") + "/"};
    const char* const Types[] = {"wav", "", "bmp", nullptr};
    for (int i = 0; i < 4; ++i)
    {
        // Without this removal, the file from the previous pass could satisfy the comparison even
        // if the current export wrote elsewhere.
        fs::remove(Dir.File("out/Chime.wav"));
        LogCapture Log;
        EXPECT_TRUE(Chime->ExportToFile(Folders[i].c_str(), Types[i])) << Folders[i];
        EXPECT_EQ("", Log.Text());
        EXPECT_EQ(Body.Bytes, ReadFileBytes(Dir.File("out/Chime.wav"))) << Folders[i];
    }
    // An empty sound is a valid export: the call succeeds and leaves a file of zero bytes.
    EXPECT_TRUE(Silent->ExportToFile(Dir.File("out").c_str(), "wav"));
    ASSERT_TRUE(fs::exists(Dir.File("out/Silent.WAV")));
    EXPECT_EQ(0u, fs::file_size(Dir.File("out/Silent.WAV")));

    LogCapture Log;
    // The export does not create the target folder; it returns false and logs the full path it
    // tried.
    EXPECT_FALSE(Chime->ExportToFile(Dir.File("missing").c_str(), "wav"));
    EXPECT_EQ("[W] Failed to export sound to wav file '" + Dir.File("missing") + "/Chime.wav'\n", Log.Text());
}

TEST_F(AudioTest, NamesFromThePackageAreMadeSafeForTheFileName)
{
    PackageBuilder B;
    ContentImports Content(B);
    StoredFileBody Body;
    Body.FileType = "w/v";
    Body.Bytes = MakeWaveFile(10);
    // The object name and the file type each become part of the path. Both characters of ".." turn
    // into underscores, and so does the slash in "w/v". The dot that joins the two parts stays,
    // which gives "__.w_v".
    WriteSound(B, B.Data(B.Export("..", Content.Sound)), Body);
    UPackage* Pkg = Open(B, "Unsafe");
    ASSERT_NE(nullptr, Pkg);
    USound* Sound = Load<USound>(Pkg, "..");
    ASSERT_NE(nullptr, Sound);

    TempDir Out;
    LogCapture Log;
    EXPECT_TRUE(Sound->ExportToFile(Out.Path().c_str(), "wav"));
    // One warning is logged for each replaced part, the object name first and the file type
    // second.
    EXPECT_EQ("[W] Unsafe file name '..' exported as '__'\n[W] Unsafe file name 'w/v' exported as 'w_v'\n", Log.Text());
    EXPECT_EQ(Body.Bytes, ReadFileBytes(Out.File("__.w_v")));
}

TEST_F(AudioTest, SizesBeyondTheExportAndFileTypesOutsideTheNameTable)
{
    PackageBuilder B;
    ContentImports Content(B);
    StoredFileBody Negative;
    Negative.StoredSize = -3;
    WriteSound(B, B.Data(B.Export("Negative", Content.Sound)), Negative);
    StoredFileBody Oversized;
    Oversized.Bytes = MakeWaveFile(100);
    // One byte too many: the export has 144 bytes left at this point, so 145 is the smallest size
    // that must be refused.
    Oversized.StoredSize = 145;
    WriteSound(B, B.Data(B.Export("Oversized", Content.Sound)), Oversized);
    StoredFileBody Music;
    Music.FileType = "it";
    Music.StoredSize = 1 << 20;
    WriteMusic(B, B.Data(B.Export("Tune", Content.Music)), Music);
    UPackage* Pkg = Open(B, "Sizes");
    ASSERT_NE(nullptr, Pkg);

    struct Case
    {
        const char* Name;
        std::string Message;
    };
    const Case Cases[] = {
        {"Negative", "[W] Sound 'Negative' declares -3 bytes of data, more than its export holds (0 bytes left)\n"},
        {"Oversized", "[W] Sound 'Oversized' declares 145 bytes of data, more than its export holds (144 bytes left)\n"},
        {"Tune", "[W] Music 'Tune' declares 1048576 bytes of data, more than its export holds (0 bytes left)\n"},
    };
    for (const Case& C : Cases)
    {
        UObject* Object = nullptr;
        {
            // The inner block ends this capture before the export below starts its own, so load
            // and export messages are checked apart.
            LogCapture Log;
            // No class is passed, so the same loop can load both sounds and music. A refused size
            // still yields an object, only one without data.
            Object = UObject::StaticLoadObject(Pkg, C.Name, nullptr, nullptr, true);
            EXPECT_EQ(C.Message, Log.Text());
        }
        ASSERT_NE(nullptr, Object);
        // Data that could not be read is refused, not written as an empty file.
        LogCapture Log;
        EXPECT_FALSE(Object->ExportToFile(Dir.Path().c_str(), "wav")) << C.Name;
        EXPECT_NE(Log.Text().find(std::string("'") + C.Name + "' has no data that could be read; not exported"),
                  std::string::npos)
            << Log.Text();
    }
    // Comparing stems catches a leftover file whatever its extension.
    for (const fs::directory_entry& Entry : fs::directory_iterator(Dir.Path()))
        for (const Case& C : Cases)
            EXPECT_NE(Entry.path().stem().string(), C.Name) << Entry.path();
    // Index 1 is "Oversized", the second export added above. Reordering the B.Export calls would
    // break this unchecked cast or the message expected below.
    USound* Sound = static_cast<USound*>(Pkg->Exports[1].Obj);
    EXPECT_EQ(nullptr, Sound->FileData);

    // A size of zero makes the object look like an empty sound, which may be exported, so the call
    // gets as far as checking the file type.
    Sound->DataSize = 0;
    // Valid name indices end at Names.Size() - 1, so this is the first one out of range.
    Sound->FileType = static_cast<int32_t>(Pkg->Names.Size());
    LogCapture Log;
    EXPECT_FALSE(Sound->ExportToFile(Dir.Path().c_str(), "wav"));
    EXPECT_EQ("[W] Sound 'Oversized' names file type " + std::to_string(Pkg->Names.Size()) +
                  ", which its package's name table does not hold\n",
              Log.Text());
}

// Music gains its data header one version earlier than sounds do, so the boundary tested here lies
// between 61 and 62.
TEST_F(AudioTest, MusicDataHeaderFromVersion62)
{
    const std::vector<uint8_t> Module = MakeItModule(30000);
    for (int Version : {61, 62, 69})
    {
        PackageBuilder B(Version);
        ContentImports Content(B);
        const int32_t Ref = B.Export("Theme", Content.Music);
        StoredFileBody Body;
        Body.FileType = "it";
        Body.Bytes = Module;
        Body.DataHeader = 0xCAFE;
        WriteMusic(B, B.Data(Ref), Body);

        UPackage* Pkg = Open(B, "Music" + std::to_string(Version));
        ASSERT_NE(nullptr, Pkg);
        LogCapture Log;
        UMusic* Music = Load<UMusic>(Pkg, "Theme");
        EXPECT_EQ("", Log.Text()) << Version;
        ASSERT_NE(nullptr, Music) << Version;
        // The first two bytes: the compact indices of None and of the file type.
        EXPECT_EQ(B.Name("None") | (B.Name("it") << 8), Music->LeadWord) << Version;
        EXPECT_STREQ("it", Pkg->ResolveNameFromIdx(Music->FileType)) << Version;
        EXPECT_EQ(Version > 61 ? 0xCAFEu : 0u, Music->DataHeader) << Version;
        ASSERT_EQ(static_cast<int32_t>(Module.size()), Music->DataSize) << Version;
        EXPECT_EQ(Module, std::vector<uint8_t>(Music->FileData, Music->FileData + Music->DataSize)) << Version;
    }
}

TEST_F(AudioTest, MusicExportsAsTheModuleItHolds)
{
    PackageBuilder B;
    ContentImports Content(B);
    StoredFileBody Body;
    Body.FileType = "it";
    Body.Bytes = MakeItModule(40000);
    WriteMusic(B, B.Data(B.Export("Theme", Content.Music)), Body);
    UPackage* Pkg = Open(B, "Modules");
    ASSERT_NE(nullptr, Pkg);
    UMusic* Music = Load<UMusic>(Pkg, "Theme");
    ASSERT_NE(nullptr, Music);

    // The requested "umx" has no effect; the file is named after the stored type, "it".
    EXPECT_TRUE(Music->ExportToFile(Dir.Path().c_str(), "umx"));
    const std::string Path = Dir.File("Theme.it");
    EXPECT_EQ(Body.Bytes, ReadFileBytes(Path));

    LogCapture Log;
    EXPECT_FALSE(Music->ExportToFile(Dir.File("missing").c_str(), ""));
    EXPECT_EQ("[W] Failed to export music to file '" + Dir.File("missing") + "/Theme.it'\n", Log.Text());

    // The checks above need no outside program and have already run when the test is skipped here.
    if (!HasTool("openmpt123"))
        GTEST_SKIP() << "openmpt123 is not installed; the module was not checked by an independent reader";
    int Status = 0;
    // Error output is merged into Info so that a failing run shows the tool's own message.
    const std::string Info = RunCommand("openmpt123 --info '" + Path + "' 2>&1", Status);
    EXPECT_EQ(0, Status) << Info;
    EXPECT_NE(std::string::npos, Info.find("kestrel fixture")) << Info;
    EXPECT_NE(std::string::npos, Info.find("Type.......: it")) << Info;
}

// A full disk fails the export of a stored file, names the file and counts it as a failed write.
TEST_F(AudioTest, StoredFilesThatDoNotReachTheDiskFailTheExport)
{
    PackageBuilder B;
    ContentImports Content(B);
    StoredFileBody Wave;
    Wave.Bytes = MakeWaveFile(100);
    WriteSound(B, B.Data(B.Export("Chime", Content.Sound)), Wave);
    StoredFileBody Module;
    Module.FileType = "it";
    Module.Bytes = MakeItModule(100);
    WriteMusic(B, B.Data(B.Export("Theme", Content.Music)), Module);
    UPackage* Pkg = Open(B, "FullDisk");
    ASSERT_NE(nullptr, Pkg);
    USound* Sound = Load<USound>(Pkg, "Chime");
    UMusic* Music = Load<UMusic>(Pkg, "Theme");
    ASSERT_NE(nullptr, Sound);
    ASSERT_NE(nullptr, Music);
    // The links stand at the exact paths the exports will use. Opening /dev/full succeeds and
    // writing to it fails, so this reaches the write failure and not the missing-folder failure
    // tested earlier.
    if (!LinkToFullDisk(Dir.File("Chime.wav")) || !LinkToFullDisk(Dir.File("Theme.it")))
        GTEST_SKIP() << "this machine has no /dev/full to stand for a full disk";

    // The counter is static and may already hold failures from other tests, so only its growth is
    // compared.
    const uint64_t Before = UObject::FailedWrites;
    LogCapture Log;
    EXPECT_FALSE(Sound->ExportToFile(Dir.Path().c_str(), "wav"));
    EXPECT_FALSE(Music->ExportToFile(Dir.Path().c_str(), "umx"));
    EXPECT_EQ("[W] Writing sound to wav file '" + Dir.File("Chime.wav") + "' failed\n" +
                  "[W] Writing music to file '" + Dir.File("Theme.it") + "' failed\n",
              Log.Text());
    EXPECT_EQ(Before + 2, UObject::FailedWrites);
}
