// The registry of open packages: one package per name, names from the package's own table.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "basalt/Memory.h"
#include "kestrel/core/USystem.h"
#include "kestrel/object/UObject.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

namespace fs = std::filesystem;

class UPackageRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }

    static std::string PathOf(const std::string& Name) { return FixtureGame::SystemDir() + "/" + Name + ".u"; }

    // A package file whose name table holds TableName (when not empty).
    static void Write(const std::string& FileName, const std::string& TableName)
    {
        PackageBuilder B;
        B.Name("None");
        if (!TableName.empty())
            B.Name(TableName);
        B.Import("Core", "Package", "Core");
        ASSERT_TRUE(B.WriteFile(PathOf(FileName)));
    }
};

TEST_F(UPackageRegistryTest, OnePackagePerNameWhateverTheLetterCase)
{
    const uint32_t Open = UPackage::Packages->Size();
    UPackage* Engine = UPackage::StaticLoadPackage("Engine");
    ASSERT_NE(Engine, nullptr);
    EXPECT_EQ(UPackage::StaticLoadPackage("Engine"), Engine);
    EXPECT_EQ(UPackage::StaticLoadPackage("engine"), Engine);
    EXPECT_EQ(UPackage::StaticLoadPackage("ENGINE"), Engine);
    EXPECT_EQ(UPackage::Packages->Size(), Open);   // opened at start-up already
    EXPECT_EQ(UPackage::StaticLoadPackage(nullptr), nullptr);

    // A longer name is another package.
    EXPECT_EQ(UPackage::StaticLoadPackage("EngineX"), nullptr);
    EXPECT_EQ(UPackage::Packages->Size(), Open);
    Write("EngineX", "EngineX");
    UPackage* EngineX = UPackage::StaticLoadPackage("EngineX");
    ASSERT_NE(EngineX, nullptr);
    EXPECT_NE(EngineX, Engine);
    EXPECT_STREQ(EngineX->Name.Data(), "EngineX");
    EXPECT_EQ(UPackage::Packages->Size(), Open + 1);
    EXPECT_EQ(UPackage::StaticLoadPackage("Engine"), Engine);
}

TEST_F(UPackageRegistryTest, TheNameComesFromThePackageTableOrIsMade)
{
    // The table's entry, in the table's letter case.
    Write("Tabled", "Tabled");
    UPackage* Tabled = UPackage::StaticLoadPackage("tabled");
    ASSERT_NE(Tabled, nullptr);
    EXPECT_STREQ(Tabled->Name.Data(), "Tabled");
    EXPECT_EQ(static_cast<uint32_t>(Tabled->Name.Index), Tabled->NameBase + static_cast<uint32_t>(Tabled->FindName("Tabled")));
    EXPECT_EQ(Tabled->Class, nullptr);
    EXPECT_EQ(Tabled->Outer, nullptr);
    EXPECT_EQ(Tabled->Export, nullptr);
    EXPECT_EQ(Tabled->PoolIndex, -1);

    // A table without the name: a new global name as requested, with flags 0x70000.
    Write("Untabled", "");
    const uint32_t Names = UObject::NameTable->Size();
    UPackage* Untabled = UPackage::StaticLoadPackage("untabled");
    ASSERT_NE(Untabled, nullptr);
    EXPECT_STREQ(Untabled->Name.Data(), "untabled");
    EXPECT_EQ(Untabled->Name.Entry()->Flags, 0x70000);
    EXPECT_GE(static_cast<uint32_t>(Untabled->Name.Index), Names);
}

TEST_F(UPackageRegistryTest, FailedRequestsChangeNothingAndAreTriedAgain)
{
    const uint32_t Open = UPackage::Packages->Size();
    const uint32_t Names = UObject::NameTable->Size();
    EXPECT_EQ(UPackage::StaticLoadPackage("Later"), nullptr);
    EXPECT_EQ(UPackage::Packages->Size(), Open);

    // A file that is not a package.
    {
        PackageBuilder B;
        B.Signature = 0x12345678;
        B.Name("Broken");
        ASSERT_TRUE(B.WriteFile(PathOf("Broken")));
    }
    {
        LogCapture Log;
        EXPECT_EQ(UPackage::StaticLoadPackage("Broken"), nullptr);
        EXPECT_NE(Log.Text().find("has a bad package signature"), std::string::npos) << Log.Text();
    }
    EXPECT_EQ(UPackage::Packages->Size(), Open);
    EXPECT_EQ(UObject::NameTable->Size(), Names);

    // The disk is asked again.
    Write("Later", "Later");
    UPackage* Later = UPackage::StaticLoadPackage("Later");
    ASSERT_NE(Later, nullptr);
    EXPECT_EQ(UPackage::Packages->Size(), Open + 1);
    EXPECT_EQ(UPackage::Packages->Back(), Later);
}

// Names that a package gives (an import's package) must never lead out of the search folders:
// a name with a separator, a drive colon or ".." is refused before any file is looked for.
TEST_F(UPackageRegistryTest, NamesThatAreNoPackageNamesOpenNothing)
{
    const fs::path System = FixtureGame::SystemDir();
    for (const fs::path& Folder : {System.parent_path(), System.parent_path().parent_path()})
    {
        PackageBuilder B;
        B.Name("None");
        B.Name("Outside");
        ASSERT_TRUE(B.WriteFile((Folder / "Outside.u").string()));
    }
    // A file whose name holds backslashes is not the package "..\..\Outside" either.
    Write("..\\..\\Outside", "Outside");

    const uint32_t Open = UPackage::Packages->Size();
    for (const char* Name : {"../Outside", "../../Outside", "..\\..\\Outside", "..\\Outside", "System/../Outside",
                             "C:Outside", "..", ""})
    {
        LogCapture Log;
        EXPECT_EQ(UPackage::StaticLoadPackage(Name), nullptr) << Name;
        EXPECT_EQ(Log.Text(), std::string("[W] '") + Name + "' is not a package name; no file is looked for\n") << Name;
        EXPECT_FALSE(UPackage::IsPackageName(Name)) << Name;
        char* Found = GSystem->ResolvePath(Name);
        EXPECT_EQ(Found, nullptr) << Name;
        basalt::Free(Found);
    }
    EXPECT_EQ(UPackage::Packages->Size(), Open);
    for (const char* Name : {"Engine", "Odd.Name", "Un-Real_2"})
        EXPECT_TRUE(UPackage::IsPackageName(Name)) << Name;

    // An import whose package is such a name resolves to nothing.
    PackageBuilder B;
    B.Name("None");
    const int32_t Stranger = B.Import("Core", "Package", "../Outside");
    const int32_t Thing = B.Import("Core", "Object", "Thing", Stranger);
    ASSERT_TRUE(B.WriteFile(PathOf("Importer")));
    UPackage* Importer = UPackage::StaticLoadPackage("Importer");
    ASSERT_NE(Importer, nullptr);
    LogCapture Log;
    EXPECT_EQ(UObject::StaticLoadObject(Importer, Thing, nullptr, nullptr, true), nullptr);
    EXPECT_NE(Log.Text().find("'../Outside' is not a package name"), std::string::npos) << Log.Text();
    EXPECT_EQ(UPackage::Packages->Size(), Open + 1);
}

TEST_F(UPackageRegistryTest, InitAndExitKeepEveryPackageOpen)
{
    UPackage* Core = UPackage::StaticLoadPackage("Core");
    ASSERT_NE(Core, nullptr);
    basalt::Array<UPackage*>* Registry = UPackage::Packages;
    const uint32_t Open = Registry->Size();
    const std::string NameText = Core->Name.Data();

    UPackage::LoadOpts = 5;
    EXPECT_TRUE(UPackage::StaticInit());
    EXPECT_EQ(UPackage::Packages, Registry);
    EXPECT_EQ(UPackage::LoadOpts, 5u);
    UPackage::LoadOpts = 0;
    UPackage::StaticExit(true);
    EXPECT_EQ(UPackage::Packages->Size(), Open);
    EXPECT_EQ(UPackage::StaticLoadPackage("core"), Core);
    EXPECT_EQ(Core->Name.Data(), NameText);
    ASSERT_NE(Core->GetStream(), nullptr);
    EXPECT_NE(Core->GetStream()->Tell(), 0xFFFFFFFFu);

    // The four packages of start-up were opened in their order of first use.
    ASSERT_GE(Open, 4u);
    EXPECT_STREQ((*Registry)[0]->Name.Data(), "Core");
}

} // namespace
