// Sounds and music of the real packages: every sound and music object exports its stored file
// byte for byte, named with the file type its data names, as the package file holds it.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/UMusic.h"
#include "kestrel/engine/USound.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/StoredPackage.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

struct FPackageFile
{
    std::string Name;   // package name
    std::string Path;
};

// The sound and music packages, and sgMedia.
std::vector<FPackageFile> AudioPackages(const std::string& CorpusDir)
{
    std::vector<FPackageFile> Result;
    // The set sorts the paths, as directory iteration has no fixed order, so packages are visited
    // in the same order on each run.
    for (const char* Folder : {"Sounds", "Music"})
    {
        std::set<std::string> Paths;
        for (const fs::directory_entry& Entry : fs::directory_iterator(CorpusDir + "/" + Folder))
            if (Entry.path().extension() == ".uax" || Entry.path().extension() == ".umx")
                Paths.insert(Entry.path().string());
        for (const std::string& Path : Paths)
            Result.push_back({fs::path(Path).stem().string(), Path});
    }
    Result.push_back({"sgMedia", CorpusDir + "/System/sgMedia.u"});
    return Result;
}

// Where the stored file lies in an export's data: after the property list (the name None
// alone), the file type's name index, and the 32-bit header of newer versions.
struct FStoredFile
{
    // Anything but None here means the export has properties, and then the fields below were read
    // from the wrong bytes.
    std::string ListEnd;
    int32_t FileType = -1;
    // Counted from the start of the package file, not of the export.
    size_t Position = 0;
    int32_t Size = -1;
};

// Reads the raw bytes of the package file and takes only the header version and the names from the
// loaded package, so the expected bytes do not come from the exporter under test. The reads must
// stay in stored order, since each CompactAt moves Position past the value it read.
FStoredFile LocateStoredFile(const std::vector<uint8_t>& File, UPackage* Pkg, const FExport& Row, int FirstHeaderVersion)
{
    FStoredFile Stored;
    size_t Position = static_cast<size_t>(Row.SerialOffset);
    Stored.ListEnd = Pkg->ResolveNameFromIdx(stored::CompactAt(File, Position));
    Stored.FileType = stored::CompactAt(File, Position);
    // The header is skipped, not checked. With a first version of 63, a version 62 package has no
    // such header and its size follows the type at once.
    if (Pkg->Header.PackageVersion >= FirstHeaderVersion)
        Position += 4;
    Stored.Size = stored::CompactAt(File, Position);
    // Taken after the size is read, so it is the first byte of the stored file. With an export at
    // 1000, one byte each for None and the type, a header and a two-byte size, it is 1008; a size
    // of 300 then ends the export at 1308.
    Stored.Position = Position;
    return Stored;
}

} // namespace

TEST(AudioCorpusTest, EverySoundAndMusicExportsItsStoredFile)
{
    START_CORPUS_GAME();

    int Sounds = 0;
    int Music = 0;
    int SoundsWithData = 0;
    int MusicWithData = 0;
    uint64_t Bytes = 0;
    std::map<std::string, int> FileTypes;
    TempDir Out;

    for (const FPackageFile& Package : AudioPackages(CorpusDir))
    {
        // Music/Credits.umx shares its name with Textures/credits.utx, which the search paths
        // find first: such a file is opened by its path.
        UPackage* Pkg = UPackage::StaticLoadPackage(Package.Name.c_str());
        // With an error code, equivalent returns false instead of throwing, and the package is
        // then opened by its path.
        std::error_code Error;
        if (!Pkg || !fs::equivalent(Pkg->GetFilePath(), Package.Path, Error))
            Pkg = OpenPackage(Package.Path);
        ASSERT_NE(nullptr, Pkg) << Package.Path;
        const std::vector<uint8_t> File = ReadFileBytes(Package.Path);
        ASSERT_FALSE(File.empty()) << Package.Path;
        // A folder named after the package keeps objects of the same name in different packages
        // from overwriting each other.
        const std::string Folder = Out.File(Package.Name);
        fs::create_directories(Folder);

        for (FExport& Row : Pkg->Exports)
        {
            // A class reference of 0 marks an export that is itself a class, which stores no sound
            // or music.
            if (Row.Class == 0)
                continue;
            const std::string Name = Pkg->ResolveNameFromIdx(Row.ObjectName);
            UObject* Object = UObject::StaticLoadObject(Pkg, &Row, nullptr, nullptr, true);
            // An export that does not load gives null, matches neither kind and is passed over, so
            // only the totals at the end can show it.
            const bool bSound = Object && Object->IsA(USound::ObjectClass);
            const bool bMusic = Object && Object->IsA(UMusic::ObjectClass);
            if (!bSound && !bMusic)
                continue;

            // The header starts at version 63 for sounds but already at 62 for music.
            const FStoredFile Stored = LocateStoredFile(File, Pkg, Row, bSound ? 63 : 62);
            ASSERT_EQ("None", Stored.ListEnd) << Package.Name << "." << Name << " has properties";
            // A negative size would become a huge one in the casts to size_t and spoil the range
            // copied below.
            ASSERT_GE(Stored.Size, 0) << Package.Name << "." << Name;
            // The stored file fills the rest of the export.
            EXPECT_EQ(static_cast<size_t>(Row.SerialOffset) + static_cast<size_t>(Row.SerialSize),
                      Stored.Position + static_cast<size_t>(Stored.Size))
                << Package.Name << "." << Name;

            const std::string FileType = Pkg->ResolveNameFromIdx(Stored.FileType);
            // Made after the object is loaded, so it holds only what the export logs; a single
            // message fails the check.
            LogCapture Log;
            EXPECT_TRUE(Object->ExportToFile(Folder.c_str(), "")) << Package.Name << "." << Name;
            EXPECT_EQ("", Log.Text()) << Package.Name << "." << Name;
            const std::string Path = Folder + "/" + Name + "." + FileType;
            ASSERT_TRUE(fs::exists(Path)) << Path;
            const std::vector<uint8_t> Written = ReadFileBytes(Path);
            const std::vector<uint8_t> Expected(File.begin() + static_cast<std::ptrdiff_t>(Stored.Position),
                                                File.begin() + static_cast<std::ptrdiff_t>(Stored.Position + Stored.Size));
            // Compared inside ASSERT_TRUE so that a failure reports the two lengths and not the
            // bytes themselves.
            ASSERT_TRUE(Written == Expected) << Path << ": " << Written.size() << " bytes written, "
                                             << Expected.size() << " stored";
            ++FileTypes[std::string(bSound ? "sound " : "music ") + FileType];
            Bytes += Written.size();
            if (bSound)
            {
                ++Sounds;
                // An empty stored file must still be written as an empty file; it counts as a
                // sound, but not as one with data.
                SoundsWithData += Written.empty() ? 0 : 1;
            }
            else
            {
                ++Music;
                MusicWithData += Written.empty() ? 0 : 1;
            }
        }
    }

    printf("Audio: %d sounds (%d with data), %d music (%d with data), %llu bytes written;", Sounds, SoundsWithData,
           Music, MusicWithData, static_cast<unsigned long long>(Bytes));
    for (const auto& Entry : FileTypes)
        printf(" %s %d,", Entry.first.c_str(), Entry.second);
    printf("\n");
    fflush(stdout);
    // Without these totals the test would pass when no export was recognised, because the checks
    // in the loop would never run.
    EXPECT_GT(Sounds, 1000);
    EXPECT_GE(SoundsWithData, 49);
    EXPECT_EQ(30, Music);
}
