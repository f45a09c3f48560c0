// Textures of the real packages: every texture of every texture package (and of sgMedia.u)
// loads; procedural and scripted ones refuse the bitmap export with a message, and every other
// 8-bit texture writes a bitmap that an independent reader opens at the texture's size.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/UFire.h"
#include "kestrel/engine/UTexture.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Package names (file names without extension) of the texture packages, and sgMedia.
std::vector<std::string> TexturePackages(const std::string& CorpusDir)
{
    // Directory iteration comes in no set order, so the names pass through a set: it sorts them
    // and gives each run the same package order in the printed lines.
    std::set<std::string> Names;
    for (const fs::directory_entry& Entry : fs::directory_iterator(CorpusDir + "/Textures"))
        if (Entry.path().extension() == ".utx")
            Names.insert(Entry.path().stem().string());
    std::vector<std::string> Result(Names.begin(), Names.end());
    // The listing covers only the .utx files of the Textures folder, so sgMedia is added by hand
    // and comes last, outside the sorted part.
    Result.push_back("sgMedia");
    return Result;
}

} // namespace

TEST(TextureCorpusTest, EveryTextureLoadsAndEightBitOnesExportAsBitmaps)
{
    START_CORPUS_GAME();

    int Textures = 0;
    int Exported = 0;
    int Refused = 0;
    int OtherFormats = 0;
    std::map<std::string, int> RefusedByClass;
    std::map<std::string, std::pair<int32_t, int32_t>> ExpectedSizes;     // file name -> width, height
    TempDir Out;

    for (const std::string& PackageName : TexturePackages(CorpusDir))
    {
        UPackage* Pkg = UPackage::StaticLoadPackage(PackageName.c_str());
        ASSERT_NE(nullptr, Pkg) << PackageName;
        // Each package gets a folder of its own, so textures of one name in two packages do not
        // overwrite each other's bitmaps.
        const std::string Folder = Out.File(PackageName);
        fs::create_directories(Folder);

        int PackageTextures = 0;
        for (FExport& Row : Pkg->Exports)
        {
            // A row without a class reference is a class itself, not an object of one, so it
            // cannot be a texture.
            if (Row.Class == 0)
                continue;
            const std::string Name = Pkg->ResolveNameFromIdx(Row.ObjectName);
            UObject* Object = UObject::StaticLoadObject(Pkg, &Row, nullptr, nullptr, true);
            const std::string ClassName = Pkg->ResolveNameFromObjRef(Row.Class);
            if (!Object)
            {
                // Only objects of classes that live in packages the corpus lacks may fail.
                EXPECT_EQ(nullptr, UObject::FindClass(Pkg->ResolveGlobalNameObjRef(Row.Class)))
                    << PackageName << "." << Name << " of class " << ClassName;
                continue;
            }
            // The cast below is unchecked, so this test has to come first. Rows of other classes
            // are loaded as well, but are not counted.
            if (!Object->IsA(UTexture::ObjectClass))
                continue;
            UTexture* Texture = static_cast<UTexture*>(Object);
            ++Textures;
            ++PackageTextures;
            // This stops the test instead of noting a failure, because the first mip is read
            // below.
            ASSERT_FALSE(Texture->Mips.IsEmpty()) << PackageName << "." << Name;

            // The capture lives for one texture only, so Text holds this export's lines and the
            // refusal check cannot match a line of an earlier texture.
            LogCapture Log;
            const bool bExported = Texture->ExportToFile(Folder.c_str(), "bmp");
            const std::string Text = Log.Text();
            // The format is tested before the pixels, so a texture of another format counts here
            // even when its first mip is empty.
            if (Texture->Format != 0)
            {
                ++OtherFormats;
                EXPECT_FALSE(bExported);
                continue;
            }
            if (Texture->MipData(0).IsEmpty())
            {
                ++Refused;
                ++RefusedByClass[Texture->Class->Name.Data()];
                EXPECT_FALSE(bExported) << PackageName << "." << Name;
                EXPECT_NE(std::string::npos, Text.find("[W] Texture '" + Name + "' stores no pixels")) << Text;
                EXPECT_FALSE(fs::exists(Folder + "/" + Name + ".bmp")) << PackageName << "." << Name;
                continue;
            }
            ASSERT_TRUE(bExported) << PackageName << "." << Name << " (" << Texture->Class->Name.Data() << ")\n" << Text;
            ++Exported;
            const std::string File = Folder + "/" + Name + ".bmp";
            ASSERT_TRUE(fs::exists(File)) << File;
            // Header, palette and padded rows.
            const uint64_t RowBytes = (static_cast<uint64_t>(Texture->USize) + 3) / 4 * 4;
            // An 8-bit bitmap starts with 14 bytes of file header, 40 of info header and 256
            // palette entries of 4 bytes: 1078 in all. At 256 by 256 the file has 1078 + 65536 =
            // 66614 bytes.
            EXPECT_EQ(1078 + RowBytes * static_cast<uint64_t>(Texture->VSize), fs::file_size(File)) << File;
            ExpectedSizes[File] = {Texture->USize, Texture->VSize};
        }
        printf("%s: %d textures\n", PackageName.c_str(), PackageTextures);
    }

    printf("Textures: %d loaded, %d exported as bitmaps, %d refused (", Textures, Exported, Refused);
    for (const auto& Entry : RefusedByClass)
        printf(" %s %d", Entry.first.c_str(), Entry.second);
    printf(" ), %d of other formats\n", OtherFormats);
    fflush(stdout);
    // Without these lower bounds a corpus that gave no textures would pass, since the checks above
    // sit inside the loops.
    EXPECT_GT(Exported, 100);
    EXPECT_GT(Refused, 0);

    // The skip stands after the export checks, so those have run and count even on a machine
    // without the tool.
    if (!HasTool("identify"))
        GTEST_SKIP() << "ImageMagick's identify is not installed; the bitmaps were not checked by an independent reader";
    // One run over every bitmap: path, width and height per line.
    int Status = 0;
    // The paths are passed with null separators, so spaces in them do no harm. Error output joins
    // the listing, where a complaint fails the lookup below.
    const std::string Listing =
        RunCommand("find '" + Out.Path() + "' -name '*.bmp' -print0 | xargs -0 identify -format '%i %w %h\\n' 2>&1", Status);
    EXPECT_EQ(0, Status) << Listing.substr(0, 2000);
    int Checked = 0;
    size_t Start = 0;
    while (Start < Listing.size())
    {
        // A last line without a line feed ends at the listing's end. Start then lies one past the
        // size, which ends the loop.
        size_t End = Listing.find('\n', Start);
        if (End == std::string::npos)
            End = Listing.size();
        const std::string Line = Listing.substr(Start, End - Start);
        Start = End + 1;
        // The line is split from its right end because the path may hold spaces: '/tmp/a b.bmp 64
        // 32' gives the height after the last space, the width after the one before, and the rest
        // as the path.
        const size_t HeightAt = Line.rfind(' ');
        const size_t WidthAt = HeightAt == std::string::npos ? std::string::npos : Line.rfind(' ', HeightAt - 1);
        ASSERT_NE(std::string::npos, WidthAt) << Line;
        const std::string Path = Line.substr(0, WidthAt);
        const auto Found = ExpectedSizes.find(Path);
        ASSERT_NE(ExpectedSizes.end(), Found) << Line;
        EXPECT_EQ(Found->second.first, std::atoi(Line.c_str() + WidthAt + 1)) << Line;
        EXPECT_EQ(Found->second.second, std::atoi(Line.c_str() + HeightAt + 1)) << Line;
        ++Checked;
    }
    // Each line was found in the map; equal counts show that no exported file is absent from the
    // listing. The map's size is used, not Exported, because it holds one entry per file path.
    EXPECT_EQ(static_cast<int>(ExpectedSizes.size()), Checked);
    printf("identify opened %d bitmaps at their textures' sizes\n", Checked);
}
