// Package tables of the real game packages, and damaged copies of them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UObject.h"
#include "kestrel/package/UPackage.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Runs the package loader over real game files and over damaged copies of them. Tests start at
// REQUIRE_CORPUS and take their files from below CorpusDir. The file list built here feeds a test
// that opens each package without log output; two more tests compare table sizes and resolved
// names with recorded values. The last one cuts files short or changes single bytes and passes
// them to UPackage::Load. A successful load appends to the global UObject::NameTable, so that test
// shrinks the table again before it deletes the package.
std::vector<std::string> PackageFiles(const std::string& GameDir)
{
    const std::pair<const char*, const char*> Folders[] = {
        {"System", ".u"}, {"Maps", ".unr"}, {"Textures", ".utx"}, {"Sounds", ".uax"}, {"Music", ".umx"},
    };
    std::vector<std::string> Files;
    for (const auto& [Folder, Extension] : Folders)
    {
        // With an error code, the iterator over a folder that cannot be opened is simply empty
        // instead of throwing, so a corpus may lack a folder.
        std::error_code Error;
        for (const fs::directory_entry& Entry : fs::directory_iterator(fs::path(GameDir) / Folder, Error))
            if (Entry.is_regular_file() && Entry.path().extension() == Extension)
                Files.push_back(Entry.path().string());
    }
    // Directory order is unspecified; sorting gives each run the same sequence.
    std::sort(Files.begin(), Files.end());
    return Files;
}

// Silences the log for the life of the guard.
struct QuietLog
{
    // Initialised before the constructor body runs, so it holds the level from before the change.
    int Saved = USystem::LogLevel;
    QuietLog() { USystem::LogLevel = LOG_CRIT + 1; }
    ~QuietLog() { USystem::LogLevel = Saved; }
};

} // namespace

TEST(UPackageCorpusTest, EveryPackageFileOpens)
{
    REQUIRE_CORPUS();
    InitNames();
    std::vector<std::string> Files = PackageFiles(CorpusDir);
    // With no files the loop below would pass without testing anything.
    ASSERT_FALSE(Files.empty());

    int Opened = 0;
    for (const std::string& File : Files)
    {
        SCOPED_TRACE(File);
        LogCapture Log;
        UPackage* P = OpenPackage(File);
        EXPECT_NE(P, nullptr);
        EXPECT_EQ(Log.Text(), "");
        if (P)
            ++Opened;
    }
    EXPECT_EQ(Opened, static_cast<int>(Files.size()));
    printf("opened %d of %zu corpus packages\n", Opened, Files.size());
}

TEST(UPackageCorpusTest, TableSizesOfEveryVersionAndLayout)
{
    REQUIRE_CORPUS();
    struct Expected
    {
        const char* File;
        int Version;
        uint32_t Names, Imports, Exports;
    };
    // The first five rows, up to version 66, have the header with heritage fields; 68 and 69 have
    // the one without.
    const Expected Table[] = {
        {"Textures/AlfaFX.utx", 61, 36, 4, 6},
        {"Textures/Creative.utx", 63, 20, 3, 2},
        {"Textures/ArenaTex.utx", 64, 40, 3, 22},
        {"Textures/NivenFX.utx", 65, 69, 15, 14},
        {"Textures/TrenchesFX.utx", 66, 53, 9, 28},
        {"Maps/CTF-Face.unr", 68, 1347, 143, 1073},
        {"System/Core.u", 69, 332, 16, 674},
    };
    for (const Expected& E : Table)
    {
        SCOPED_TRACE(E.File);
        UPackage* P = OpenPackage(CorpusDir + "/" + E.File);
        ASSERT_NE(P, nullptr);
        EXPECT_EQ(P->GetHeader()->PackageVersion, E.Version);
        EXPECT_EQ(P->GetNameTable()->Size(), E.Names);
        EXPECT_EQ(P->GetImportTable()->Size(), E.Imports);
        EXPECT_EQ(P->GetExportTable()->Size(), E.Exports);
        // FindName gives a row or -1, so a name at row 0 counts as found.
        EXPECT_EQ(P->FindName("None") >= 0, true);
    }
}

TEST(UPackageCorpusTest, EngineTablesResolve)
{
    REQUIRE_CORPUS();
    UPackage* P = OpenPackage(CorpusDir + "/System/Engine.u");
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->GetHeader()->PackageVersion, 69);
    EXPECT_EQ(P->GetNameTable()->Size(), 3388u);
    EXPECT_EQ(P->GetImportTable()->Size(), 62u);
    ASSERT_EQ(P->GetExportTable()->Size(), 5420u);
    EXPECT_STREQ(P->GetFileName(), "Engine");

    int Unresolved = 0;
    for (uint32_t i = 0; i < P->GetExportTable()->Size(); ++i)
    {
        FExport* E = P->GetExport(i);
        std::string Full = P->GetFullObjName(E)->Data();
        const char* ClassName = P->ResolveNameFromObjRef(E->Class);
        // "Engine." is 7 characters, so a longer text has something after the package name. Two
        // dots in a row would mean an empty name in the chain of outers.
        bool bGood = Full.rfind("Engine.", 0) == 0 && Full.size() > 7 && Full.find("..") == std::string::npos &&
                     ClassName && ClassName[0] != 0;
        // The count goes up for each bad export, but only the first five are described: a sixth
        // raises it to 6 without a message.
        if (!bGood && ++Unresolved <= 5)
            ADD_FAILURE() << "export " << i << ": '" << Full << "' of class '" << (ClassName ? ClassName : "") << "'";
    }
    EXPECT_EQ(Unresolved, 0);

    FExport* Actor = P->GetClassExport("actor");
    ASSERT_NE(Actor, nullptr);
    // Class 0 marks an export that is itself a class.
    EXPECT_EQ(Actor->Class, 0);
    EXPECT_STREQ(P->GetFullObjName(Actor)->Data(), "Engine.Actor");
    EXPECT_STREQ(P->ResolveNameFromObjRef(Actor->Super), "Object");
}

// Copies of real packages, cut at many lengths and with bytes changed in the header and the
// tables: Load must return cleanly either way.
TEST(UPackageCorpusTest, DamagedCopiesNeverCrashLoad)
{
    REQUIRE_CORPUS();
    InitNames();
    TempDir Dir;
    std::string Copy = Dir.File("Damaged.u");

    for (const char* Name : {"System/Core.u", "Sounds/Addon1.uax"})
    {
        SCOPED_TRACE(Name);
        std::vector<uint8_t> Original = ReadFileBytes(CorpusDir + "/" + Name);
        // The code below reads offsets up to byte 35 and changes bytes up to 51 without checking
        // the size again.
        ASSERT_GT(Original.size(), 60u);
        const size_t Size = Original.size();

        std::vector<std::vector<uint8_t>> Variants;
        // Cuts: every length over the first 400 bytes, then about 300 more over the rest, and
        // the bytes around each table's start.
        for (size_t Length = 0; Length < std::min<size_t>(Size, 400); ++Length)
            Variants.emplace_back(Original.begin(), Original.begin() + Length);
        // Adding 1 rounds the step up, which keeps the count near 300: a file of 30000 bytes is
        // cut every 101 bytes, 294 times.
        for (size_t Length = 400; Length < Size; Length += Size / 300 + 1)
            Variants.emplace_back(Original.begin(), Original.begin() + Length);
        // The offsets stand at bytes 16, 24 and 32, low byte first. The top byte is cast before
        // its shift because a value of 0x80 or more would not fit a signed int.
        uint32_t Offsets[3];
        for (int t = 0; t < 3; ++t)
            Offsets[t] = Original[16 + 8 * t] | Original[17 + 8 * t] << 8 | Original[18 + 8 * t] << 16 |
                         static_cast<uint32_t>(Original[19 + 8 * t]) << 24;
        // An offset of 1000 gives the lengths 984 to 1063. Below 16 the start is held at 0, as the
        // unsigned subtraction would wrap.
        for (uint32_t Offset : Offsets)
            for (size_t Length = Offset > 16 ? Offset - 16 : 0; Length < std::min<size_t>(Size, Offset + 64); ++Length)
                Variants.emplace_back(Original.begin(), Original.begin() + Length);

        // Changed bytes: every header byte, inverted and with one bit flipped, and a spread of
        // bytes in each table.
        for (size_t Pos = 0; Pos < 52; ++Pos)
            for (uint8_t Mask : {uint8_t(0xFF), uint8_t(1u << (Pos % 8)), uint8_t(0x80)})
            {
                // Starting from the original each time leaves exactly one byte different.
                Variants.push_back(Original);
                Variants.back()[Pos] ^= Mask;
            }
        // A constant seed makes the same copies in each run, so a failure can be repeated. The
        // shift drops the low bits, which vary least in such a generator.
        uint32_t Seed = 12345;
        auto Next = [&Seed] { Seed = Seed * 1103515245 + 12345; return Seed >> 8; };
        for (uint32_t Offset : Offsets)
            for (int i = 0; i < 200; ++i)
            {
                size_t Pos = Offset + Next() % 1500;
                // A table near the end of the file therefore yields fewer than 200 copies.
                if (Pos >= Size)
                    continue;
                Variants.push_back(Original);
                Variants.back()[Pos] = static_cast<uint8_t>(Next());
            }

        int Loaded = 0, Refused = 0;
        for (const std::vector<uint8_t>& Bytes : Variants)
        {
            ASSERT_TRUE(WriteBytesToFile(Copy, Bytes));
            // Both outcomes are measured against this size: a load that succeeds is undone to it,
            // a refused one must not have changed it.
            uint32_t Before = UObject::NameTable->Size();
            UPackage* P = new UPackage;
            bool bLoaded;
            {
                QuietLog Quiet;
                bLoaded = P->Load(Copy.c_str());
            }
            if (bLoaded)
            {
                // The global table holds addresses of entries inside this package, so the resize
                // has to come before the delete.
                ++Loaded;
                // Nothing else refers to the names this copy published: take them back so that
                // the package may be freed.
                UObject::NameTable->Resize(Before);
            }
            else
            {
                ++Refused;
                EXPECT_EQ(UObject::NameTable->Size(), Before);
            }
            delete P;
        }
        // Both counts must be above zero, or the damage would have exercised only one outcome of
        // Load.
        EXPECT_GT(Loaded, 0);
        EXPECT_GT(Refused, 0);
        printf("%s: %zu damaged copies, %d loaded, %d refused\n", Name, Variants.size(), Loaded, Refused);
    }
}
