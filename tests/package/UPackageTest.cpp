// Package header and tables, the checks against the file, and name and reference resolution.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UObject.h"
#include "kestrel/package/UPackage.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

// The tests write a package to disk, open it through the real loader and compare what was read
// with what the builder holds. Names go to a global table shared by all packages, so several tests
// note that table's size before a load and compare it afterwards.
class UPackageTest : public NamesTest
{
protected:
    // Writes the package as <Name>.u in the test's folder and opens it.
    UPackage* Open(PackageBuilder& Builder, const std::string& Name = "Test")
    {
        std::string Path = Dir.File(Name + ".u");
        // The helper returns a value, so only the EXPECT form can be used here: the ASSERT macros
        // need a void function. A failed write is therefore reported but does not stop the test,
        // and callers still have to check the returned package for null.
        EXPECT_TRUE(Builder.WriteFile(Path));
        return OpenPackage(Path);
    }

    // The size of the table shared by all packages, not of one package's own names. Equal values
    // before and after a load mean that the load published nothing.
    uint32_t NameTableSize() const { return UObject::NameTable->Size(); }

    // GoogleTest builds a new fixture object for each test, so one test's files do not meet
    // another's. Inside one test, opening two packages under the same name writes the same path
    // twice, so tests that need two files pass two names.
    TempDir Dir;
};

// A package with a little of everything: imports with an outer, a class, a group, objects.
struct SamplePackage
{
    PackageBuilder B;
    // References as the file stores them: import row n is -(n + 1), export row n is n + 1, and 0
    // is no object. Here CorePkg is -1, ClassClass -2 and ObjectClass -3, while Actor is 1, Group
    // 2 and Thing 3. The values follow from the order of the calls in the constructor, so a row
    // inserted there changes those after it.
    int32_t CorePkg, ClassClass, ObjectClass;
    int32_t Group, Actor, Thing;

    explicit SamplePackage(int Version) : B(Version)
    {
        B.Name("None");
        CorePkg = B.Import("Core", "Package", "Core");
        ClassClass = B.Import("Core", "Class", "Class", CorePkg);
        ObjectClass = B.Import("Core", "Class", "Object", CorePkg);
        // Class 0 marks an export that is itself a class; its super is the import at -3. This is
        // the export that Spark below names as its class, so the sample holds class references
        // into both tables.
        Actor = B.Export("Actor", 0, ObjectClass, 0, 0x4000000);
        B.Data(Actor).Compact(7).CountedString("script");
        // No data is added for this row, so its serial size is 0 and its row is shorter than its
        // neighbours'. Spark, the row after it, is read correctly only when the reader leaves out
        // the missing offset.
        Group = B.Export("Effects", -1, 0, 0);
        Thing = B.Export("Spark", Actor, 0, Group, 0x5);
        B.Data(Thing).U32(0x01020304);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Header and tables
// ---------------------------------------------------------------------------------------------

TEST_F(UPackageTest, ReadsHeaderAndTablesOfEveryVersion)
{
    // Versions 61 to 67 have the longer header and 68 and 69 the shorter one, so the loop crosses
    // the change between the two layouts.
    for (int Version = 61; Version <= 69; ++Version)
    {
        SCOPED_TRACE(Version);
        SamplePackage S(Version);
        // The licensee version and the flags get distinct values that are not zero, so a field
        // that is skipped or read from a neighbour's place shows up in the comparisons.
        S.B.LicenseeVersion = 3;
        S.B.PackageFlags = 0x21;
        UPackage* P = Open(S.B, "Sample" + std::to_string(Version));
        ASSERT_NE(P, nullptr);
        // Offsets are compared with the places the builder recorded rather than with fixed
        // numbers, because the tables move with the header's length and with the names in use.
        const PackageBuilder::FileLayout& L = S.B.Layout();

        UPackageHeader* H = P->GetHeader();
        EXPECT_EQ(H->Signature, PACKAGE_SIGNATURE);
        EXPECT_EQ(H->PackageVersion, Version);
        EXPECT_EQ(H->LicenseeVersion, 3);
        EXPECT_EQ(H->PackageFlags, 0x21u);
        EXPECT_EQ(H->NameCount, S.B.Names.size());
        EXPECT_EQ(H->NameOffset, L.NameOffset);
        EXPECT_EQ(H->ImportCount, 3u);
        EXPECT_EQ(H->ImportOffset, L.ImportOffset);
        EXPECT_EQ(H->ExportCount, 3u);
        EXPECT_EQ(H->ExportOffset, L.ExportOffset);
        // Up to version 67 two more four-byte fields, the heritage count and offset, stand before
        // the Guid, which moves it from position 36 to 36 + 8 = 44. Later files have no such
        // fields, and the header must then report zeros rather than bytes of the Guid.
        if (Version <= 67)
        {
            EXPECT_EQ(H->HeritageCount, 1u);
            EXPECT_EQ(H->HeritageOffset, L.HeritageOffset);
        }
        else
        {
            EXPECT_EQ(H->HeritageCount, 0u);
            EXPECT_EQ(H->HeritageOffset, 0u);
        }
        // The Guid follows the last field read: position 44 up to version 67, 36 after.
        EXPECT_EQ(memcmp(H->Guid, S.B.Guid, 16), 0);

        FPackageFileIn* In = P->GetStream();
        ASSERT_NE(In, nullptr);
        EXPECT_EQ(In->Ver, Version);
        EXPECT_EQ(In->Pkg, P);
        // Opening a package reads header and tables, yet the stream is expected back at the start
        // of the file. Code that reads object data has to seek first, as the end of this loop
        // does.
        EXPECT_EQ(In->Tell(), 0u);

        ASSERT_EQ(P->GetNameTable()->Size(), S.B.Names.size());
        for (size_t i = 0; i < S.B.Names.size(); ++i)
        {
            EXPECT_STREQ(P->GetNameEntry(i)->Data, S.B.Names[i].Text.c_str());
            EXPECT_EQ(P->GetNameEntry(i)->Flags, S.B.Names[i].Flags);
        }

        // GetImport takes a row counted from 0, not a reference: row 1 is reference -2, the import
        // of "Class". Its Package field is again a reference, -1, to the "Core" row.
        FImport* ClassImport = P->GetImport(1);
        ASSERT_NE(ClassImport, nullptr);
        EXPECT_STREQ(P->ResolveNameFromIdx(ClassImport->ClassPackage), "Core");
        EXPECT_STREQ(P->ResolveNameFromIdx(ClassImport->ClassName), "Class");
        EXPECT_EQ(ClassImport->Package, S.CorePkg);
        EXPECT_STREQ(P->ResolveNameFromIdx(ClassImport->ObjectName), "Class");

        ASSERT_EQ(P->GetExportTable()->Size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            const PackageBuilder::ExportRow& Row = S.B.Exports[i];
            FExport* E = P->GetExport(i);
            EXPECT_EQ(E->Class, Row.Class);
            EXPECT_EQ(E->Super, Row.Super);
            EXPECT_EQ(E->Package, Row.Package);
            EXPECT_EQ(E->ObjectName, Row.ObjectName);
            EXPECT_EQ(E->ObjectFlags, Row.ObjectFlags);
            EXPECT_EQ(E->SerialSize, static_cast<int32_t>(Row.Data.Size()));
            // A row without data reads as offset -1. In the sample that is row 1, "Effects"; 0
            // would not do as the mark, since it is a position in the file.
            EXPECT_EQ(E->SerialOffset, Row.Data.Size() ? static_cast<int32_t>(L.SerialOffsets[i]) : -1);
            EXPECT_EQ(E->ExportIndex, i);
            // Reading the tables creates no objects: each row starts with no object and with its
            // load still to be done.
            EXPECT_EQ(E->Obj, nullptr);
            EXPECT_TRUE(E->bNeedsLoad);
        }

        // The object data lies where the row says.
        FExport* Thing = P->GetExport(S.Thing - 1);
        // The offset counts from the start of the file. Reference 3 is row 2, whose data is the
        // single four-byte value written by the sample's constructor.
        In->Seek(Thing->SerialOffset, basalt::SeekBegin);
        uint32_t Value = 0;
        *In >> Value;
        EXPECT_EQ(Value, 0x01020304u);
    }
}

TEST_F(UPackageTest, RowsWithoutDataStoreNoSerialOffset)
{
    PackageBuilder B;
    int32_t First = B.Export("First");
    B.Data(First).U8(1).U8(2).U8(3);
    B.Export("Empty");                                  // SerialSize 0
    int32_t Negative = B.Export("Negative");
    // The override makes the builder store the size given here in place of the size of the row's
    // data, which is how a negative size gets into the file.
    B.ExportAt(Negative).bOverrideSerialSize = true;
    B.ExportAt(Negative).SerialSize = -5;
    int32_t Last = B.Export("Last", 0, 0, 0, 0x77);
    B.Data(Last).U32(9);

    UPackage* P = Open(B);
    ASSERT_NE(P, nullptr);
    // Sizes of zero and below are treated alike: no offset follows in the row, and -1 is reported.
    // The negative size itself is kept as read, neither refused nor set to 0.
    EXPECT_EQ(P->GetExport(1)->SerialSize, 0);
    EXPECT_EQ(P->GetExport(1)->SerialOffset, -1);
    EXPECT_EQ(P->GetExport(2)->SerialSize, -5);
    EXPECT_EQ(P->GetExport(2)->SerialOffset, -1);
    // The rows after them were read from the right bytes.
    EXPECT_STREQ(P->ResolveNameFromObjRef(Last), "Last");
    EXPECT_EQ(P->GetExport(3)->ObjectFlags, 0x77u);
    EXPECT_EQ(P->GetExport(3)->SerialSize, 4);
    EXPECT_EQ(P->GetExport(3)->SerialOffset, static_cast<int32_t>(B.Layout().SerialOffsets[3]));
}

// Rows far from the end of the file are decoded from the bytes in memory at once, rows at the
// end through the stream's own reads: both give the fields written, whatever their encoded
// sizes, and leave the stream just after the row.
TEST(UPackageRowTest, RowsReadTheSameFarFromAndAtTheEndOfTheFile)
{
    // The values lie on both sides of each length of the compact encoding. The first byte carries
    // six bits of the number and the following ones seven each, so 63 fits one byte and 64 needs
    // two, 8191 two and 8192 three, 1048575 three and 1048576 four, 134217727 four and 134217728
    // five.
    const int32_t Values[] = {0,       1,        -1,        63,         64,          -64,        8191, 8192,
                              -8192,   1048575,  1048576,   134217727,  134217728,   -134217728, 0x7FFFFFFF,
                              -0x7FFFFFFF};
    // A fixed seed, and a remainder instead of a library distribution, give the same rows on every
    // run and with every standard library, so a failing row number can be looked up again.
    std::mt19937 Rng(4);
    auto Pick = [&]() { return Values[Rng() % (sizeof(Values) / sizeof(Values[0]))]; };

    std::vector<FExport> Exports(400);
    std::vector<FImport> Imports(400);
    ByteWriter ExportBytes, ImportBytes;
    // The bytes of each row are also kept apart: their sizes give the expected stream positions in
    // the first pass, and the second pass reads them as files of their own.
    std::vector<std::vector<uint8_t>> OneExport, OneImport;
    for (FExport& E : Exports)
    {
        E.Class = Pick();
        E.Super = Pick();
        E.Package = Pick();
        E.ObjectName = Pick();
        E.ObjectFlags = static_cast<uint32_t>(Rng());
        E.SerialSize = Pick();
        // A row with no positive size has no offset field, and its reader must supply -1, so that
        // is what the comparison has to hold. Where there is a size the offset may be any value,
        // even a negative one: reading a row does not judge its fields.
        E.SerialOffset = E.SerialSize > 0 ? Pick() : -1;
        ByteWriter W;
        // Package is a plain four-byte number between compact ones, and the flags are four bytes
        // too. An export row thus takes from 1 + 1 + 4 + 1 + 4 + 1 = 12 bytes to 5 + 5 + 4 + 5 + 4
        // + 5 + 5 = 33.
        W.Compact(E.Class).Compact(E.Super).I32(E.Package).Compact(E.ObjectName).U32(E.ObjectFlags);
        W.Compact(E.SerialSize);
        if (E.SerialSize > 0)
            W.Compact(E.SerialOffset);
        ExportBytes.Raw(W.Bytes());
        OneExport.push_back(W.Bytes());
    }
    for (FImport& I : Imports)
    {
        I.ClassPackage = Pick();
        I.ClassName = Pick();
        I.Package = Pick();
        I.ObjectName = Pick();
        ByteWriter W;
        // Package is four plain bytes here as well, so an import row takes from 1 + 1 + 4 + 1 = 7
        // bytes to 5 + 5 + 4 + 5 = 19.
        W.Compact(I.ClassPackage).Compact(I.ClassName).I32(I.Package).Compact(I.ObjectName);
        ImportBytes.Raw(W.Bytes());
        OneImport.push_back(W.Bytes());
    }

    auto ExpectExport = [](const FExport& Read, const FExport& Written) {
        EXPECT_EQ(Read.Class, Written.Class);
        EXPECT_EQ(Read.Super, Written.Super);
        EXPECT_EQ(Read.Package, Written.Package);
        EXPECT_EQ(Read.ObjectName, Written.ObjectName);
        EXPECT_EQ(Read.ObjectFlags, Written.ObjectFlags);
        EXPECT_EQ(Read.SerialSize, Written.SerialSize);
        EXPECT_EQ(Read.SerialOffset, Written.SerialOffset);
        // These two fields are not in the file. The read has to set them itself, whatever the row
        // held before.
        EXPECT_EQ(Read.Obj, nullptr);
        EXPECT_TRUE(Read.bNeedsLoad);
    };
    auto ExpectImport = [](const FImport& Read, const FImport& Written) {
        EXPECT_EQ(Read.ClassPackage, Written.ClassPackage);
        EXPECT_EQ(Read.ClassName, Written.ClassName);
        EXPECT_EQ(Read.Package, Written.Package);
        EXPECT_EQ(Read.ObjectName, Written.ObjectName);
    };

    // All rows in one file: all but the last few are far from its end.
    {
        BytesStream Exported(ExportBytes.Bytes());
        BytesStream Imported(ImportBytes.Bytes());
        uint32_t ExportEnd = 0, ImportEnd = 0;
        for (size_t i = 0; i < Exports.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "row " << i);
            FExport E;
            // The two fields start with the opposite of what the read must leave, so a reader that
            // does not touch them fails. The pointer only has to be something other than null; it
            // is never followed.
            E.Obj = reinterpret_cast<UObject*>(&E);
            E.bNeedsLoad = false;
            Exported.In() >> E;
            ExpectExport(E, Exports[i]);
            // The expected position is the running sum of the encoded sizes. A reader that looks
            // ahead in memory must move the stream by the bytes it used and not by the bytes it
            // looked at, or the next row starts in the wrong place.
            ExportEnd += static_cast<uint32_t>(OneExport[i].size());
            EXPECT_EQ(Exported.Position(), ExportEnd);
            FImport I;
            Imported.In() >> I;
            ExpectImport(I, Imports[i]);
            ImportEnd += static_cast<uint32_t>(OneImport[i].size());
            EXPECT_EQ(Imported.Position(), ImportEnd);
        }
    }
    // Each row alone at the end of a file.
    for (size_t i = 0; i < 60; ++i)
    {
        // With one row per stream no bytes follow the row, so a reader that takes the longest
        // possible row for granted would run past the end. The first 60 rows are enough to mix
        // short and long encodings.
        SCOPED_TRACE(testing::Message() << "row " << i << " alone");
        BytesStream Exported(OneExport[i]);
        FExport E;
        Exported.In() >> E;
        ExpectExport(E, Exports[i]);
        EXPECT_EQ(Exported.Position(), OneExport[i].size());
        BytesStream Imported(OneImport[i]);
        FImport I;
        Imported.In() >> I;
        ExpectImport(I, Imports[i]);
        EXPECT_EQ(Imported.Position(), OneImport[i].size());
    }
}

// ---------------------------------------------------------------------------------------------
// Names and look-ups
// ---------------------------------------------------------------------------------------------

TEST_F(UPackageTest, PublishesNamesByAddressAfterNameBase)
{
    SamplePackage S(69);
    uint32_t Before = NameTableSize();
    std::string Path = Dir.File("Sample.u");
    ASSERT_TRUE(S.B.WriteFile(Path));
    UPackage* P = KeepPackage(new UPackage);
    ASSERT_TRUE(P->Load(Path.c_str()));

    // NameBase is the size of the global table before the load, so row i of the package has the
    // global index NameBase + i. If the table held 10 names, row 3 becomes global name 13. This
    // works only while the package's names are appended as one block in table order, including
    // texts that the global table already has.
    EXPECT_EQ(P->NameBase, Before);
    ASSERT_EQ(NameTableSize(), Before + S.B.Names.size());
    for (uint32_t i = 0; i < S.B.Names.size(); ++i)
    {
        // The pointers are compared, not the texts: the global table refers to the package's own
        // entries. Those entries must therefore stay where they are while the global table lists
        // them, and adding names to a published package could move them.
        EXPECT_EQ((*UObject::NameTable)[Before + i], P->GetNameEntry(i));
        EXPECT_EQ(P->GetGlobalName(i).Index, static_cast<int32_t>(Before + i));
    }
    EXPECT_STREQ(P->ResolveGlobalNameObjRef(S.Actor).Data(), "Actor");
    EXPECT_STREQ(P->ResolveGlobalNameObjRef(S.ObjectClass).Data(), "Object");
}

TEST_F(UPackageTest, FindNameAndGetClassExport)
{
    PackageBuilder B;
    // Class -1 is the import added on the next line. References are plain numbers, so a row may
    // refer to one that is added later.
    int32_t NotAClass = B.Export("Core", -1);           // right name, but an object of a class
    B.Import("Core", "Class", "Class");
    int32_t TheClass = B.Export("Core", 0);
    B.Export("Other", 0);

    UPackage* P = Open(B);
    ASSERT_NE(P, nullptr);
    int Core = P->FindName("core");
    EXPECT_EQ(Core, B.Name("Core"));
    EXPECT_EQ(P->FindName("CORE"), Core);
    EXPECT_EQ(P->FindName("Absent"), -1);
    // A null name is answered like an absent one, with -1.
    EXPECT_EQ(P->FindName(nullptr), -1);

    // Letter case is ignored, and row 0 is passed over although its name fits, because its class
    // is not 0.
    EXPECT_EQ(P->GetClassExport("CoRe"), P->GetExport(TheClass - 1));
    EXPECT_EQ(P->GetClassExport("Absent"), nullptr);
    // This look-up takes a row of the name table and does not ask for a class, so the first export
    // of that name answers, here the one that GetClassExport skips.
    EXPECT_EQ(P->GetExportByName(Core), P->GetExport(NotAClass - 1));
    // "Class" stands in the name table, but only an import uses it, and imports are not searched.
    EXPECT_EQ(P->GetExportByName(B.Name("Class")), nullptr);
}

// A name may stand at several rows: the first row of its hash answers, and a class export
// counts only under the row its own name uses. Rows added after a look-up are found too.
TEST_F(UPackageTest, FindNameGivesTheFirstRowOfAHashAndSeesRowsAddedLater)
{
    PackageBuilder B;
    const int First = B.Name("Twin");
    // AddName appends a row even when the text is already there, whereas Name gives back the row
    // it has. The two rows differ only in letter case and so share a hash.
    const int Second = B.AddName("TWIN");
    B.Import("Core", "Class", "Class");
    B.Export("Twin", -1);                               // first, but not a class
    const int32_t UnderSecond = B.Export("Other", 0);
    B.ExportAt(UnderSecond).ObjectName = Second;        // a class named through the second row
    const int32_t FirstClass = B.Export("Twin", 0);
    B.Export("Twin", 0);                                // a later class of the same name

    UPackage* P = Open(B);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->FindName("twin"), First);
    // The request is turned into a name row first, which gives First, and exports are then
    // compared by that row. Export 0 has the right row but is no class, export 1 is a class but
    // uses the second row although its text matches the request exactly, so export 2 answers;
    // export 3 comes too late.
    EXPECT_EQ(P->GetClassExport("TWIN"), P->GetExport(FirstClass - 1));


    // A package filled by hand, whose names were never published, may still grow.
    UPackage Manual;
    Manual.Names.PushBack(FNameEntry("Early", 0));
    // The miss is asked for on purpose before the row exists: whatever the look-up keeps from this
    // call must not hide the row added next.
    EXPECT_EQ(Manual.FindName("Late"), -1);
    Manual.Names.PushBack(FNameEntry("Late", 0));
    EXPECT_EQ(Manual.FindName("LATE"), 1);
    EXPECT_EQ(Manual.GetClassExport("Late"), nullptr);
    // Class is left at its default, and the look-up below takes the row for a class.
    FExport Row;
    Row.ObjectName = 1;
    Manual.Exports.PushBack(Row);
    EXPECT_EQ(Manual.GetClassExport("Late"), &Manual.Exports[0]);
}

// The index keeps two-byte slots up to 65 535 names and four-byte ones above: every row is
// found in both, the first of a shared hash answers, and a table that crosses the limit
// still finds what it found before.
TEST_F(UPackageTest, FindNameFindsEveryRowOnBothSidesOfTheTwoByteLimit)
{
    UPackage Manual;
    // The loop adds N0 to N65533 in rows 0 to 65533, and the "n0" after it lands in row 65534,
    // which makes 65 535 names.
    const uint32_t Limit = UINT16_MAX;
    for (uint32_t i = 0; i < Limit - 1; ++i)
        Manual.Names.PushBack(FNameEntry(("N" + std::to_string(i)).c_str(), 0));
    Manual.Names.PushBack(FNameEntry("n0", 0));        // the last row a two-byte slot holds
    // The first pass adds nothing and tests the full two-byte table. The next two add "Late65535"
    // and "Late65536" in the rows of the same numbers, so the same package crosses the limit
    // between look-ups.
    for (uint32_t Size : {Limit, Limit + 1, Limit + 2})
    {
        SCOPED_TRACE(Size);
        while (Manual.Names.Size() < Size)
            Manual.Names.PushBack(FNameEntry(("Late" + std::to_string(Manual.Names.Size())).c_str(), 0));
        // A sample of rows in steps of 997 keeps the test short. It starts at 1 because the name
        // of row 0 stands twice and is checked on its own below. The requests use a small "n"
        // against the stored capital.
        for (uint32_t i = 1; i < Limit - 1; i += 997)
            EXPECT_EQ(Manual.FindName(("n" + std::to_string(i)).c_str()), static_cast<int>(i));
        // Rows 0 and 65534 share this hash. The answer has to stay 0 after the index has been
        // rebuilt with wider slots too.
        EXPECT_EQ(Manual.FindName("N0"), 0);
        EXPECT_EQ(Manual.FindName(("N" + std::to_string(Limit - 2)).c_str()), static_cast<int>(Limit - 2));
        for (uint32_t i = Limit; i < Size; ++i)
            EXPECT_EQ(Manual.FindName(("late" + std::to_string(i)).c_str()), static_cast<int>(i));
        EXPECT_EQ(Manual.FindName("Absent"), -1);
    }
}

// Import resolution asks for the first row of an object, class and outer name; the index must
// give the row a scan in table order gives.
TEST_F(UPackageTest, FindExportGivesTheFirstRowOfItsNames)
{
    // Rows walked for every look-up, found through the index from the first, and the default.
    const uint32_t SavedScans = UPackage::ExportScansBeforeIndex;
    // UINT32_MAX keeps the look-up walking the rows and 0 uses the index at once. Both must give
    // the same answers, so the cases below run unchanged for each setting.
    for (uint32_t Scans : {UINT32_MAX, 0u, SavedScans})
    {
        SCOPED_TRACE(testing::Message() << "walks before the index: " << Scans);
        UPackage::ExportScansBeforeIndex = Scans;
        PackageBuilder B;
        const int32_t Core = B.Import("Core", "Package", "Core");
        const int32_t Texture = B.Import("Core", "Class", "Texture", Core);
        const int32_t Sound = B.Import("Core", "Class", "Sound", Core);
        const int32_t Group = B.Import("Core", "Class", "Package", Core);
        const int32_t Skins = B.Export("Skins", Group);
        const int32_t Shadow = B.Export("Shadow", Group);          // a group named like the package
        const int32_t First = B.Export("Rock", Texture, 0, Skins);
        B.Export("Rock", Texture, 0, Skins);                       // same names: never the first
        const int32_t RockSound = B.Export("Rock", Sound, 0, Skins);
        const int32_t InShadow = B.Export("Moss", Texture, 0, Shadow);
        const int32_t TopMoss = B.Export("Moss", Texture);         // after the one in the group
        const int32_t TopFern = B.Export("Fern", Texture);         // before the one in the group
        B.Export("Fern", Texture, 0, Shadow);
        const int32_t Pebble = B.Export("Pebble", 0);              // a class
        // A row named through a second name row of the same hash comes first.
        B.Name("Lichen");
        const int LichenTwinName = B.AddName("LICHEN");
        // FindExport compares hashes and not name rows, so this export, named through the second
        // row, counts as a "Lichen" and answers before the one after it. GetClassExport differs
        // here: it takes only exports that use the first row of the name.
        const int32_t LichenTwin = B.Export("Other", Texture, 0, Skins);
        B.ExportAt(LichenTwin).ObjectName = LichenTwinName;
        B.Export("Lichen", Texture, 0, Skins);
        const int32_t Lichen = B.Export("Lichen", Sound, 0, Skins);
        // Enough rows of one class and outer that their slots collide.
        std::vector<int32_t> Many;
        for (int i = 0; i < 3000; ++i)
            Many.push_back(B.Export("Grain" + std::to_string(i), Texture, 0, Skins));

        // The file name gives the package its name, "Shadow", which is also the name of a group
        // inside it. An outer of "Shadow" therefore fits rows in that group and rows directly in
        // the package, and whichever comes first must win.
        UPackage* P = Open(B, "Shadow");
        ASSERT_NE(P, nullptr);
        auto Find = [P](const char* Object, const char* Class, const char* Outer) {
            return P->FindExport(FHash::Compute(Object), FHash::Compute(Class), FHash::Compute(Outer));
        };
        auto Row = [P](int32_t Ref) { return P->GetExport(static_cast<unsigned>(Ref - 1)); };

        // Some rules behind the table: a row with class 0 is found under the class name "Class",
        // not under another; a row directly in the package has the package's name as its outer, so
        // asking for "None" finds nothing; and letter case plays no part. For "Moss" the row in
        // the group comes first, for "Fern" the one in the package.
        const struct
        {
            const char* Object;
            const char* Class;
            const char* Outer;
            int32_t Expected;   // 0: none
        } Cases[] = {
            {"Rock", "Texture", "Skins", First},
            {"ROCK", "texture", "skins", First},
            {"Rock", "Sound", "Skins", RockSound},
            {"Rock", "Texture", "Shadow", 0},
            {"Rock", "Texture", "None", 0},
            {"Moss", "Texture", "Shadow", InShadow},
            {"Fern", "Texture", "Shadow", TopFern},
            {"Moss", "Texture", "Skins", 0},
            {"Pebble", "Class", "Shadow", Pebble},
            {"Pebble", "Texture", "Shadow", 0},
            {"Skins", "Package", "Shadow", Skins},
            {"Absent", "Texture", "Skins", 0},
            {"lichen", "Texture", "Skins", LichenTwin},
            {"Lichen", "Sound", "Skins", Lichen},
        };
        for (const auto& Case : Cases)
            EXPECT_EQ(Find(Case.Object, Case.Class, Case.Outer), Case.Expected ? Row(Case.Expected) : nullptr)
                << Case.Object << " " << Case.Class << " " << Case.Outer;
        for (size_t i = 0; i < Many.size(); ++i)
            ASSERT_EQ(Find(("Grain" + std::to_string(i)).c_str(), "Texture", "Skins"), Row(Many[i])) << i;

        // Rows directly in the package follow the package's name when it changes (levels rename
        // theirs while they export).
        const FName Saved = P->Name;
        // The name is assigned directly and nothing tells the index, so the index must not keep
        // the old package name as the outer of such rows. "Moss" in "Skins", which found nothing
        // above, now gives the row at the top of the package.
        P->Name = P->GetGlobalName(static_cast<unsigned>(B.Name("Skins")));
        EXPECT_EQ(Find("Moss", "Texture", "Skins"), Row(TopMoss));
        EXPECT_EQ(Find("Rock", "Texture", "Skins"), Row(First));
        EXPECT_EQ(Find("Moss", "Texture", "Shadow"), Row(InShadow));
        // The first "Fern" lies directly in the package and no longer answers to "Shadow", so the
        // search has to go on to the next row, the one in the group.
        EXPECT_EQ(Find("Fern", "Texture", "Shadow"), Row(TopFern + 1));
        P->Name = Saved;

    }
    UPackage::ExportScansBeforeIndex = SavedScans;
}

// Rows added by hand after the tables were read are found too, before and after the index.
TEST_F(UPackageTest, FindExportSeesRowsAddedAfterReading)
{
    const uint32_t SavedScans = UPackage::ExportScansBeforeIndex;
    for (uint32_t Scans : {UINT32_MAX, 0u})
    {
        SCOPED_TRACE(testing::Message() << "walks before the index: " << Scans);
        UPackage::ExportScansBeforeIndex = Scans;
        PackageBuilder B;
        const int32_t Texture = B.Import("Core", "Class", "Texture");
        const int32_t Skins = B.Export("Skins", 0);
        B.Export("Rock", Texture, 0, Skins);
        // The name gets into the file's name table although no export there uses it, so the row
        // added by hand can refer to it without adding to the published names.
        const int Late = B.Name("Late");
        UPackage* P = Open(B);
        ASSERT_NE(P, nullptr);
        FExport Row;
        Row.Class = Texture;
        Row.Package = Skins;
        Row.ObjectName = Late;
        // The file gave two rows, "Skins" and "Rock", so the added one is row 2. It carries
        // references just as a row from the file does: its class is an import and its outer an
        // export.
        P->Exports.PushBack(Row);
        FExport* Added = P->FindExport(FHash::Compute("Late"), FHash::Compute("Texture"), FHash::Compute("Skins"));
        EXPECT_EQ(Added, P->GetExport(P->Exports.Size() - 1));
        EXPECT_EQ(P->FindExport(FHash::Compute("Rock"), FHash::Compute("Texture"), FHash::Compute("Skins")), P->GetExport(1));
    }
    UPackage::ExportScansBeforeIndex = SavedScans;
}

TEST_F(UPackageTest, ReferenceZeroResolvesToNone)
{
    PackageBuilder Without;
    Without.Export("Thing");
    UPackage* P = Open(Without, "NoNone");
    ASSERT_NE(P, nullptr);
    // Makes sure the builder did not add the name by itself; otherwise the checks below would not
    // reach the case of a table without "None".
    ASSERT_EQ(P->FindName("None"), -1);
    EXPECT_STREQ(P->ResolveNameFromObjRef(0), "None");
    EXPECT_EQ(P->ResolveGlobalNameObjRef(0).Index, 0);
    ASSERT_NE(P->GetNameEntryByObjRef(0), nullptr);
    EXPECT_STREQ(P->GetNameEntryByObjRef(0)->Data, "None");

    PackageBuilder With;
    With.Export("Thing");
    int NoneIndex = With.Name("None");
    UPackage* Q = Open(With, "WithNone");
    ASSERT_NE(Q, nullptr);
    // When the package has its own "None", that entry is returned, as the compared pointers show.
    // The global name still has index 0 and not NameBase + NoneIndex, so code may test for "None"
    // by index 0 after resolving a zero reference.
    EXPECT_EQ(Q->GetNameEntryByObjRef(0), Q->GetNameEntry(NoneIndex));
    EXPECT_EQ(Q->ResolveGlobalNameObjRef(0).Index, 0);
}

TEST_F(UPackageTest, ResolvesImportAndExportReferences)
{
    SamplePackage S(68);
    UPackage* P = Open(S.B);
    ASSERT_NE(P, nullptr);
    EXPECT_STREQ(P->ResolveNameFromObjRef(S.ObjectClass), "Object");
    EXPECT_STREQ(P->ResolveNameFromObjRef(S.Thing), "Spark");
    EXPECT_STREQ(P->GetNameEntryByObjRef(S.CorePkg)->Data, "Core");
    EXPECT_STREQ(P->GetNameEntryByObjRef(S.Group)->Data, "Effects");
    EXPECT_EQ(P->ResolveGlobalNameObjRef(S.Thing), P->GetGlobalName(S.B.Name("Spark")));
}

TEST_F(UPackageTest, ResolutionOutsideTheTablesIsHarmless)
{
    SamplePackage S(69);
    UPackage* P = Open(S.B);
    ASSERT_NE(P, nullptr);
    // The sample has three imports and three exports, so 4 and -4 are the first references
    // outside. INT32_MIN has no positive counterpart in an int: turning it into an import row by
    // negating it first would overflow, so the range check must not depend on that.
    for (int Ref : {4, -4, 1000000, -1000000, INT32_MAX, INT32_MIN})
    {
        SCOPED_TRACE(Ref);
        EXPECT_STREQ(P->ResolveNameFromObjRef(Ref), "None");
        EXPECT_EQ(P->ResolveGlobalNameObjRef(Ref).Index, 0);
        // The three look-ups fail in different ways: the first two fall back to "None", while this
        // one gives null, which its callers have to check.
        EXPECT_EQ(P->GetNameEntryByObjRef(Ref), nullptr);
    }
    // These functions take rows counted from 0, so 3 is already one past the last of three.
    EXPECT_EQ(P->GetImport(3), nullptr);
    EXPECT_EQ(P->GetExport(3), nullptr);
    EXPECT_EQ(P->GetNameEntry(1000), nullptr);
    EXPECT_STREQ(P->ResolveNameFromIdx(-1), "None");
    EXPECT_STREQ(P->ResolveNameFromIdx(1000), "None");
    EXPECT_EQ(P->GetGlobalName(1000).Index, 0);
    EXPECT_EQ(P->GetExportByName(1000), nullptr);
    EXPECT_STREQ(P->GetFullObjName(nullptr)->Data(), "None");
}

TEST_F(UPackageTest, TwoPackagesGiveOneTextTwoEqualGlobalNames)
{
    PackageBuilder A, B;
    A.Export("Engine");
    B.Name("Padding");
    B.Export("Engine");
    UPackage* PA = Open(A, "First");
    UPackage* PB = Open(B, "Second");
    ASSERT_NE(PA, nullptr);
    ASSERT_NE(PB, nullptr);

    FName InA = PA->GetGlobalName(PA->FindName("Engine"));
    FName InB = PB->GetGlobalName(PB->FindName("Engine"));
    // Each package appends its own entry, so one text can have several global indices. Names from
    // different packages must be compared with ==, which finds them equal here; comparing Index
    // would call them different.
    EXPECT_NE(InA.Index, InB.Index);
    EXPECT_TRUE(InA == InB);
}

TEST_F(UPackageTest, FullObjectNames)
{
    PackageBuilder B;
    int32_t Plain = B.Export("N");
    int32_t G1 = B.Export("G1", -1);
    B.Import("Core", "Package", "Core");
    int32_t G2 = B.Export("G2", -1, 0, G1);
    int32_t Nested = B.Export("Deep", 0, 0, G2);

    UPackage* P = Open(B, "Pkg");
    ASSERT_NE(P, nullptr);
    EXPECT_STREQ(P->GetFileName(), "Pkg");
    EXPECT_STREQ(P->GetFullObjName(P->GetExport(Plain - 1))->Data(), "Pkg.N");
    // The name is built by following Package from the object outwards, Deep to G2 to G1 to 0, and
    // is written the other way round with the file's name, without folder and extension, in front.
    basalt::String* Full = P->GetFullObjName(P->GetExport(Nested - 1));
    EXPECT_STREQ(Full->Data(), "Pkg.G1.G2.Deep");
    // One shared result, overwritten by the next call.
    EXPECT_EQ(P->GetFullObjName(P->GetExport(G1 - 1)), Full);
    EXPECT_STREQ(Full->Data(), "Pkg.G1");
}

TEST_F(UPackageTest, FullObjectNameStopsOnALoopingOuterChain)
{
    PackageBuilder B;
    int32_t A = B.Export("A");
    int32_t C = B.Export("C", 0, 0, A);
    // Set afterwards because C's reference is not known until its row exists. A is now inside C
    // and C inside A, and the package still loads: the table checks ask whether an outer is in
    // range, not whether the chain ends.
    B.ExportAt(A).Package = C;
    int32_t Self = B.Export("Self");
    B.ExportAt(Self).Package = Self;

    UPackage* P = Open(B, "Loop");
    ASSERT_NE(P, nullptr);
    // Copied into a string because the second call below overwrites the shared result. Only the
    // start and the end are compared, so the test does not fix how many rounds are written before
    // the walk stops.
    std::string Full = P->GetFullObjName(P->GetExport(C - 1))->Data();
    EXPECT_EQ(Full.rfind("Loop.", 0), 0u);
    EXPECT_EQ(Full.substr(Full.size() - 4), ".A.C");
    std::string SelfName = P->GetFullObjName(P->GetExport(Self - 1))->Data();
    // ".Self.Self" has ten characters. An object that is its own outer appears at least twice, so
    // the walk stops by a limit and not by noticing the repeat at once.
    EXPECT_EQ(SelfName.substr(SelfName.size() - 10), ".Self.Self");
}

TEST_F(UPackageTest, PathAndPackageName)
{
    PackageBuilder B;
    B.Export("X");
    ASSERT_TRUE(B.WriteFile(Dir.File("Named.u")));

    // Backslashes become forward slashes, and the file opens through the converted path.
    std::string WithBackslash = Dir.Path() + "\\Named.u";
    UPackage* P = KeepPackage(new UPackage);
    ASSERT_TRUE(P->Load(WithBackslash.c_str()));
    EXPECT_EQ(std::string(P->GetFilePath()), Dir.File("Named.u"));
    // The package name is the last part of the path with its leading slash and its extension,
    // unlike GetFileName, which gives neither.
    EXPECT_STREQ(P->GetPackageName().Data(), "/Named.u");

    // A package that was never loaded has an empty name and refuses to save, and closing it must
    // do no harm although no file was opened.
    UPackage Bare;
    EXPECT_STREQ(Bare.GetPackageName().Data(), "");
    EXPECT_FALSE(Bare.Save("x"));
    Bare.Close();
}

TEST_F(UPackageTest, ReadArrayIndex)
{
    struct Case
    {
        std::vector<uint8_t> Input;
        int Expected;
    };
    // The top bits of the first byte give the length: 0 means one byte with 7 bits of value, 10
    // two bytes with 14 bits, 11 four bytes with 30 bits, high byte first. So 0x81 0x02 is 0x0102
    // = 258. The 256 in four bytes would fit in two, which shows that the reader follows the
    // marked length and accepts a longer form than needed.
    const Case Cases[] = {
        {{0x05}, 5},
        {{0x7F}, 127},
        {{0x81, 0x02}, 258},
        {{0xBF, 0xFF}, 16383},
        {{0xC0, 0x00, 0x01, 0x00}, 256},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x3FFFFFFF},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Expected);
        BytesStream Stream(C.Input);
        EXPECT_EQ(ReadArrayIndex(Stream.In()), C.Expected);
        EXPECT_EQ(Stream.Position(), C.Input.size());

        // The way back compares the value only, not the bytes, since the writer may choose a
        // shorter form than the input had.
        ByteWriter W;
        W.ArrayIndex(static_cast<uint32_t>(C.Expected));
        BytesStream Back(W.Bytes());
        EXPECT_EQ(ReadArrayIndex(Back.In()), C.Expected);
    }
}

TEST_F(UPackageTest, ReferenceCountMessages)
{
    UPackage P;
    // The warning below quotes the object's name, so the package needs one although it was never
    // loaded.
    P.Name = FName(FName::CreateName("Counted", NAME_DEFAULT_FLAGS));
    EXPECT_EQ(P.RefCnt, 1);
    P.AddRef();
    P.DelRef();
    EXPECT_EQ(P.RefCnt, 1);
    // The package is a local variable and is used again below, so reaching 0 must not delete it.
    P.DelRef();
    EXPECT_EQ(P.RefCnt, 0);

    // The capture starts only now, so the expected text also shows that the one decrement too many
    // gives exactly one line. The count stays at 0 and does not go negative.
    LogCapture Log;
    P.DelRef();
    EXPECT_EQ(Log.Text(), "[W] Reference count decrement on irrelevant object 'Counted'\n");
    EXPECT_EQ(P.RefCnt, 0);
}

// ---------------------------------------------------------------------------------------------
// Refused files
// ---------------------------------------------------------------------------------------------

TEST_F(UPackageTest, NullOrMissingPathFailsQuietly)
{
    uint32_t Before = NameTableSize();
    LogCapture Log;
    UPackage A, B;
    // Null and a missing file are ordinary failures and log nothing, unlike a file that exists but
    // cannot be used, which gets a line in the tests below.
    EXPECT_FALSE(A.Load(nullptr));
    EXPECT_FALSE(B.Load(Dir.File("Missing.u").c_str()));
    EXPECT_EQ(Log.Text(), "");
    EXPECT_EQ(NameTableSize(), Before);
}

TEST_F(UPackageTest, BadSignatureIsLoggedWithThePathAsPassed)
{
    PackageBuilder B;
    B.Signature = 0x9E2A83C2;
    B.Export("Thing");
    ASSERT_TRUE(B.WriteFile(Dir.File("Bad.u")));
    // The package stores its path with forward slashes, but the message has to show the spelling
    // the caller used, backslash included.
    std::string AsPassed = Dir.Path() + "\\Bad.u";

    uint32_t Before = NameTableSize();
    LogCapture Log;
    UPackage P;
    EXPECT_FALSE(P.Load(AsPassed.c_str()));
    EXPECT_EQ(Log.Text(), "[W] File '" + AsPassed + "' has a bad package signature\n");
    EXPECT_EQ(NameTableSize(), Before);
}

TEST_F(UPackageTest, FilesThatAreNoPackagesAreNamedForWhatTheyAre)
{
    using Bytes = std::vector<uint8_t>;
    // The file is 200 bytes long, well over a header's length, so the first four bytes alone
    // decide the message.
    auto WithFirstWord = [](uint32_t Word) {
        Bytes F(200, 0x11);
        PatchU32(F, 0, Word);
        return F;
    };
    // The shortest header has 52 bytes: the Guid starts at 36 and takes 16. So 51 bytes are too
    // short even with the right signature, and 52 are enough for the signature to be judged. The
    // length is therefore checked before the signature. An empty file has its own message.
    const struct
    {
        Bytes File;
        std::string Message;
    } Cases[] = {
        {{}, "is empty, not a package"},
        {WithFirstWord(1234), "is a compressed download package (.uz), not a package; decompress it first"},
        {WithFirstWord(5678), "is a compressed download package (.uz), not a package; decompress it first"},
        {{0x04, 0xD2}, "is shorter than a package header, and not a package"},
        {Bytes(51, 0x20), "is shorter than a package header, and not a package"},
        {[&] { Bytes F = WithFirstWord(PACKAGE_SIGNATURE); F.resize(51); return F; }(),
         "is shorter than a package header, and not a package"},
        {Bytes(52, 0x20), "has a bad package signature"},
        {WithFirstWord(1235), "has a bad package signature"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Message + " (" + std::to_string(Case.File.size()) + " bytes)");
        const std::string Path = Dir.File("NotAPackage.u");
        ASSERT_TRUE(WriteBytesToFile(Path, Case.File));
        uint32_t Before = NameTableSize();
        LogCapture Log;
        UPackage P;
        EXPECT_FALSE(P.Load(Path.c_str()));
        EXPECT_EQ(Log.Text(), "[W] File '" + Path + "' " + Case.Message + "\n");
        EXPECT_EQ(NameTableSize(), Before);
    }
}

TEST_F(UPackageTest, EachDamagedFileIsRefusedWithOneLine)
{
    using Bytes = std::vector<uint8_t>;
    // Each call builds a new sample, so the damage of one case cannot reach the next.
    auto Base = [] {
        SamplePackage S(69);
        return S;
    };
    struct Case
    {
        const char* What;
        std::function<Bytes()> Make;
    };
    // The cases damage either the finished bytes, for header fields and cut files, or a row in the
    // builder before the bytes are made. The old header needs 44 + 16 = 60 bytes, so 54 pass the
    // check for the shortest header and must fail a second one that knows the version. With three
    // rows in each table, 4 and -4 are the first references outside.
    const Case Cases[] = {
        {"shorter than its header", [&] { Bytes F = Base().B.Bytes(); F.resize(40); return F; }},
        {"old header cut after the new header's length",
         [&] { PackageBuilder B(66); B.Export("X"); Bytes F = B.Bytes(); F.resize(54); return F; }},
        {"name offset past the end",
         [&] { Bytes F = Base().B.Bytes(); PatchU32(F, HeaderPos::NameOffset, F.size()); return F; }},
        {"name count too large",
         [&] { Bytes F = Base().B.Bytes(); PatchU32(F, HeaderPos::NameCount, 100000); return F; }},
        {"import offset past the end",
         [&] { Bytes F = Base().B.Bytes(); PatchU32(F, HeaderPos::ImportOffset, 0xFFFFFFF0); return F; }},
        {"import count too large",
         [&] { Bytes F = Base().B.Bytes(); PatchU32(F, HeaderPos::ImportCount, 0x7FFFFFFF); return F; }},
        {"export count too large",
         [&] { Bytes F = Base().B.Bytes(); PatchU32(F, HeaderPos::ExportCount, 0xFFFFFFFF); return F; }},
        {"last export row cut short",
         [&] { Bytes F = Base().B.Bytes(); F.resize(F.size() - 2); return F; }},
        {"last name row cut short",
         [&] {
             // Names at the end of the file: point the table at the last 9 bytes of the export
             // table and claim one name, whose flags then run off the end.
             Bytes F = Base().B.Bytes();
             PatchU32(F, HeaderPos::NameCount, 1);
             // The table now starts 8 bytes before the end. The count byte and the 7 bytes of text
             // fill these exactly, so the text can still be read and only the 4 bytes of flags lie
             // past the end.
             PatchU32(F, HeaderPos::NameOffset, F.size() - 8);
             F[F.size() - 8] = 7;   // a count of 7 needs 1 + 7 + 4 bytes
             return F;
         }},
        {"import name index outside the names",
         [&] { SamplePackage S = Base(); S.B.ImportAt(S.ObjectClass).ObjectName = 500; return S.B.Bytes(); }},
        {"import class name negative",
         [&] { SamplePackage S = Base(); S.B.ImportAt(S.ObjectClass).ClassName = -1; return S.B.Bytes(); }},
        {"import outer is an export",
         [&] { SamplePackage S = Base(); S.B.ImportAt(S.ObjectClass).Package = 1; return S.B.Bytes(); }},
        {"import outer beyond the imports",
         [&] { SamplePackage S = Base(); S.B.ImportAt(S.ObjectClass).Package = -4; return S.B.Bytes(); }},
        {"export name index outside the names",
         [&] { SamplePackage S = Base(); S.B.ExportAt(S.Thing).ObjectName = 300; return S.B.Bytes(); }},
        {"export class beyond the imports",
         [&] { SamplePackage S = Base(); S.B.ExportAt(S.Thing).Class = -9; return S.B.Bytes(); }},
        {"export super beyond the exports",
         [&] { SamplePackage S = Base(); S.B.ExportAt(S.Actor).Super = 4; return S.B.Bytes(); }},
        {"export outer is an import",
         [&] { SamplePackage S = Base(); S.B.ExportAt(S.Thing).Package = -1; return S.B.Bytes(); }},
        {"export outer beyond the exports",
         [&] { SamplePackage S = Base(); S.B.ExportAt(S.Thing).Package = 4; return S.B.Bytes(); }},
    };

    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.What);
        std::string Path = Dir.File("Damaged.u");
        ASSERT_TRUE(WriteBytesToFile(Path, C.Make()));

        uint32_t Before = NameTableSize();
        LogCapture Log;
        UPackage P;
        EXPECT_FALSE(P.Load(Path.c_str()));
        const std::string& Text = Log.Text();
        // The load has to stop at the first fault. Going on to later tables could add more lines
        // about the same damage.
        EXPECT_EQ(CountLines(Text), 1) << Text;
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the line begins with the path. The reason that follows is left open.
        EXPECT_EQ(Text.rfind("[W] File '" + Path + "'", 0), 0u) << Text;
        // This must hold even when the fault is in the last export row, long after the names were
        // read. The global table refers to a package's own entries, and P goes away at the end of
        // this pass, so names left behind would point to freed memory.
        EXPECT_EQ(NameTableSize(), Before);
    }

    // The undamaged package itself loads.
    ASSERT_TRUE(WriteBytesToFile(Dir.File("Whole.u"), Base().B.Bytes()));
    // Shows that the sample is accepted as it is, so the refusals above come from the damage and
    // not from the sample.
    EXPECT_NE(OpenPackage(Dir.File("Whole.u")), nullptr);
}
