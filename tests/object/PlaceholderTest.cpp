// References whose object cannot be loaded: kept as placeholders that write the stored name,
// one per class and path, refused as exports, counted against their missing package; a missing package
// is looked for once while the search folders stay as they were.
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/object/UPlaceholder.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

// The class Holder, whose defaults name an object of the absent package Absent, an object that
// Core lacks, an export of its own package whose class lives in Absent, a class of Absent, the
// first object again, and a mesh of Absent under the path of that class.
PackageBuilder KeeperPackage()
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t ClassClass = B.Import("Core", "Class", "Class", Core.Package);
    const int32_t ClassProperty = B.Import("Core", "Class", "ClassProperty", Core.Package);
    const int32_t Absent = B.Import("Core", "Package", "Absent");
    const int32_t Mark = B.Import("Engine", "Texture", "Mark", B.Import("Core", "Package", "Icons", Absent));
    const int32_t Nothing = B.Import("Engine", "Texture", "Nothing", Core.Package);
    const int32_t Gun = B.Import("Core", "Class", "Gun", Absent);
    const int32_t WidgetClass = B.Import("Core", "Class", "Widget", Absent);
    const int32_t GunMesh = B.Import("Engine", "LodMesh", "Gun", Absent);

    const int32_t Holder = B.Export("Holder", 0, Core.Object);
    const int32_t Icon = B.Export("Icon", Core.ObjectProperty, 0, Holder);
    const int32_t Weapon = B.Export("Weapon", ClassProperty, 0, Holder);
    const int32_t Other = B.Export("Other", Core.ObjectProperty, 0, Holder);
    const int32_t Look = B.Export("Look", Core.ObjectProperty, 0, Holder);
    const int32_t Widget0 = B.Export("Widget0", WidgetClass);
    B.Data(Widget0).Compact(B.Name("None"));

    WriteClass(B, B.Data(Holder), Extends(Core.Object, Icon));
    PropertyListWriter Defaults(B, B.Data(Holder));
    Defaults.Object("Icon", Mark, 0).Object("Icon", Nothing, 1).Object("Icon", Widget0, 2);
    Defaults.Object("Weapon", Gun).Object("Other", Mark).Object("Look", GunMesh).End();
    WriteObjectProperty(B, B.Data(Icon), Property(Weapon, 3), Core.Object);
    WriteClassProperty(B, B.Data(Weapon), Property(Other), ClassClass, Core.Object);
    WriteObjectProperty(B, B.Data(Other), Property(Look), Core.Object);
    WriteObjectProperty(B, B.Data(Look), Property(0), Core.Object);
    return B;
}

class PlaceholderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }

    static UPackage* Open(const std::string& Name, PackageBuilder Builder)
    {
        return FixtureGame::InstallPackage(Name, Builder);
    }
};

TEST_F(PlaceholderTest, ValuesWhoseObjectCannotBeLoadedWriteTheStoredName)
{
    UPackage* Pkg = Open("Keeper", KeeperPackage());
    ASSERT_NE(Pkg, nullptr);
    UClass* Holder = nullptr;
    {
        LogCapture Log;
        Holder = static_cast<UClass*>(UObject::StaticLoadObject(Pkg, "Holder", UClass::ObjectClass, nullptr, true));
        // Each cause once: the missing package, and the object that Core lacks.
        EXPECT_EQ(Log.Text(), "[W] Package 'Absent' is missing; references into it are kept by name (first needed "
                              "by 'Keeper')\n"
                              "[W] 'Core.Nothing' is kept by name: package 'Core' holds no object 'Nothing'\n");
    }
    ASSERT_NE(Holder, nullptr);
    ASSERT_NE(Holder->DefaultObject, nullptr);

    UProperty* Icon = Holder->DefaultObject->FindProperty("Icon");
    UProperty* Other = Holder->DefaultObject->FindProperty("Other");
    ASSERT_TRUE(Icon && Other);
    auto ValueOf = [&](UProperty* Property, int Index) {
        return *reinterpret_cast<UObject* const*>(Property->ElementAt(Holder->DefaultObject, Index));
    };
    UObject* Mark = ValueOf(Icon, 0);
    ASSERT_NE(Mark, nullptr);
    EXPECT_EQ(ValueOf(Other, 0), Mark);    // one placeholder per class and path
    for (int i = 0; i < 3; ++i)
    {
        UObject* Kept = ValueOf(Icon, i);
        ASSERT_NE(Kept, nullptr) << i;
        EXPECT_TRUE(Kept->IsPlaceholder()) << i;
        EXPECT_TRUE(Kept->IsA(UObject::ObjectClass)) << i;
        EXPECT_FALSE(Kept->IsA(UClass::ObjectClass)) << i;
        EXPECT_FALSE(Kept->IsA(UProperty::ObjectClass)) << i;
    }
    EXPECT_FALSE(Holder->IsPlaceholder());
    EXPECT_FALSE(Holder->DefaultObject->IsPlaceholder());

    TempDir Out;
    const uint64_t KeptBefore = UObject::PlaceholderReferencesWritten;
    ASSERT_TRUE(Holder->ExportToFile(Out.Path().c_str(), "uc"));
    EXPECT_EQ(UObject::PlaceholderReferencesWritten - KeptBefore, 6u);
    const std::string Text = ReadFileText(Out.File("Holder.uc"));
    for (const char* Line : {"\tIcon(0)=Texture'Absent.Icons.Mark'\r\n", "\tIcon(1)=Texture'Core.Nothing'\r\n",
                             "\tIcon(2)=Widget'Keeper.Widget0'\r\n", "\tWeapon=Class'Absent.Gun'\r\n",
                             "\tOther=Texture'Absent.Icons.Mark'\r\n", "\tLook=LodMesh'Absent.Gun'\r\n"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << Text;

    // A placeholder is no object of its class: exporting it is refused with what is missing.
    {
        LogCapture Log;
        EXPECT_FALSE(Mark->ExportToFile(Out.Path().c_str(), ""));
        EXPECT_FALSE(ValueOf(Icon, 2)->ExportToFile(Out.Path().c_str(), ""));
        EXPECT_EQ(Log.Text(), "[W] Can't export 'Absent.Icons.Mark': it is kept by name only, package 'Absent' is "
                              "missing\n"
                              "[W] Can't export 'Keeper.Widget0': it is kept by name only, its class "
                              "'Absent.Widget' cannot be loaded: package 'Absent' is missing\n");
    }

    // The missing package, with who needed it and how much is kept by name: Mark (twice),
    // Gun (a class and a mesh of one path), and Widget0, whose class lives there.
    const UPackage::FMissingPackage* Missing = UPackage::FindMissingPackage("absent");
    ASSERT_NE(Missing, nullptr);
    EXPECT_EQ(Missing->Name, "Absent");
    EXPECT_EQ(Missing->NeededBy, std::vector<std::string>{"Keeper"});
    EXPECT_EQ(Missing->KeptByName, 5u);
    EXPECT_EQ(Missing->Objects, 4u);
    EXPECT_EQ(UPackage::FindMissingPackage("Core"), nullptr);

    // The plain reference form still yields null for them.
    int32_t MarkRef = 0;
    for (uint32_t i = 0; i < Pkg->Imports.Size(); ++i)
        if (std::string(Pkg->ResolveNameFromIdx(Pkg->Imports[i].ObjectName)) == "Mark")
            MarkRef = -static_cast<int32_t>(i) - 1;
    ASSERT_NE(MarkRef, 0);
    // The tables alone give the same texts.
    EXPECT_STREQ(Pkg->GetReferenceText(MarkRef).Data(), "Texture'Absent.Icons.Mark'");
    EXPECT_STREQ(Pkg->GetReferenceText(1).Data(), "Class'Keeper.Holder'");
    EXPECT_STREQ(Pkg->GetReferenceText(0).Data(), "None");
    LogCapture Log;
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, MarkRef, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(UObject::StaticLoadObjectOrPlaceholder(Pkg, MarkRef, nullptr, nullptr, false), Mark);
}

// The class Holder of package Repeats, whose defaults name one object of the absent package
// Later twice and one export of its own package whose class lives in Later twice.
PackageBuilder RepeatsPackage()
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Later = B.Import("Core", "Package", "Later");
    const int32_t Mark = B.Import("Engine", "Texture", "Mark", Later);
    const int32_t WidgetClass = B.Import("Core", "Class", "Widget", Later);
    const int32_t Holder = B.Export("Holder", 0, Core.Object);
    const int32_t Icon = B.Export("Icon", Core.ObjectProperty, 0, Holder);
    const int32_t Widget0 = B.Export("Widget0", WidgetClass);
    B.Data(Widget0).Compact(B.Name("None"));

    ClassBody Body;
    Body.Struct.SuperField = Core.Object;
    Body.Struct.Children = Icon;
    WriteClass(B, B.Data(Holder), Body);
    PropertyListWriter Defaults(B, B.Data(Holder));
    Defaults.Object("Icon", Mark, 0).Object("Icon", Widget0, 1).Object("Icon", Mark, 2).Object("Icon", Widget0, 3);
    Defaults.End();
    WriteObjectProperty(B, B.Data(Icon), Property(0, 4), Core.Object);
    return B;
}

TEST_F(PlaceholderTest, AReferenceKeptByNameAgainInOneLoadIsTheSamePlaceholderAndCountsAgain)
{
    UPackage* Pkg = Open("Repeats", RepeatsPackage());
    ASSERT_NE(Pkg, nullptr);
    UClass* Holder = nullptr;
    {
        LogCapture Log;
        Holder = static_cast<UClass*>(UObject::StaticLoadObject(Pkg, "Holder", UClass::ObjectClass, nullptr, true));
        EXPECT_EQ(Log.Text(), "[W] Package 'Later' is missing; references into it are kept by name (first needed "
                              "by 'Repeats')\n");
    }
    ASSERT_NE(Holder, nullptr);
    ASSERT_NE(Holder->DefaultObject, nullptr);
    UProperty* Icon = Holder->DefaultObject->FindProperty("Icon");
    ASSERT_NE(Icon, nullptr);
    auto ValueOf = [&](int Index) {
        return *reinterpret_cast<UObject* const*>(Icon->ElementAt(Holder->DefaultObject, Index));
    };
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(ValueOf(i), nullptr) << i;
        EXPECT_TRUE(ValueOf(i)->IsPlaceholder()) << i;
    }
    EXPECT_NE(ValueOf(0), ValueOf(1));
    EXPECT_EQ(ValueOf(2), ValueOf(0));
    EXPECT_EQ(ValueOf(3), ValueOf(1));

    const UPackage::FMissingPackage* Missing = UPackage::FindMissingPackage("Later");
    ASSERT_NE(Missing, nullptr);
    EXPECT_EQ(Missing->KeptByName, 4u);
    EXPECT_EQ(Missing->Objects, 2u);
    EXPECT_EQ(Missing->NeededBy, std::vector<std::string>{"Repeats"});

    // Later loads ask again and get the same placeholders, counted again.
    int32_t MarkRef = 0;
    for (uint32_t i = 0; i < Pkg->Imports.Size(); ++i)
        if (std::string(Pkg->ResolveNameFromIdx(Pkg->Imports[i].ObjectName)) == "Mark")
            MarkRef = -static_cast<int32_t>(i) - 1;
    int32_t WidgetRef = 0;
    for (uint32_t i = 0; i < Pkg->Exports.Size(); ++i)
        if (std::string(Pkg->ResolveNameFromIdx(Pkg->Exports[i].ObjectName)) == "Widget0")
            WidgetRef = static_cast<int32_t>(i) + 1;
    ASSERT_TRUE(MarkRef != 0 && WidgetRef != 0);
    EXPECT_EQ(UObject::StaticLoadObjectOrPlaceholder(Pkg, MarkRef, nullptr, nullptr, false), ValueOf(0));
    EXPECT_EQ(UObject::StaticLoadObjectOrPlaceholder(Pkg, WidgetRef, nullptr, nullptr, false), ValueOf(1));
    EXPECT_EQ(UPackage::FindMissingPackage("Later")->KeptByName, 6u);
}

// The class Holder of package Grows, whose defaults name an object of the absent package
// Grows0 and an export of its own package whose class lives there, then an object of each of
// the absent packages Grows1 to Grows5, each followed by the first two again: the list of
// missing packages grows between the references that name the same objects.
constexpr int GrowsPackages = 6;

PackageBuilder GrowsPackage()
{
    PackageBuilder B;
    CoreImports Core(B);
    int32_t Packages[GrowsPackages] = {};
    int32_t Marks[GrowsPackages] = {};
    for (int i = 0; i < GrowsPackages; ++i)
    {
        Packages[i] = B.Import("Core", "Package", "Grows" + std::to_string(i));
        Marks[i] = B.Import("Engine", "Texture", "Mark", Packages[i]);
    }
    const int32_t WidgetClass = B.Import("Core", "Class", "Widget", Packages[0]);
    const int32_t Holder = B.Export("Holder", 0, Core.Object);
    const int32_t Icon = B.Export("Icon", Core.ObjectProperty, 0, Holder);
    const int32_t Widget0 = B.Export("Widget0", WidgetClass);
    B.Data(Widget0).Compact(B.Name("None"));

    ClassBody Body;
    Body.Struct.SuperField = Core.Object;
    Body.Struct.Children = Icon;
    WriteClass(B, B.Data(Holder), Body);
    PropertyListWriter Defaults(B, B.Data(Holder));
    int Element = 0;
    for (int i = 0; i < GrowsPackages; ++i)
    {
        if (i > 0)
            Defaults.Object("Icon", Marks[i], Element++);
        Defaults.Object("Icon", Marks[0], Element++);
        Defaults.Object("Icon", Widget0, Element++);
    }
    Defaults.End();
    WriteObjectProperty(B, B.Data(Icon), Property(0, Element), Core.Object);
    return B;
}

TEST_F(PlaceholderTest, AReferenceKeptAgainAfterMorePackagesWentMissingCountsAgainstItsOwnPackage)
{
    UPackage* Pkg = Open("Grows", GrowsPackage());
    ASSERT_NE(Pkg, nullptr);
    {
        LogCapture Log;
        UClass* Holder =
            static_cast<UClass*>(UObject::StaticLoadObject(Pkg, "Holder", UClass::ObjectClass, nullptr, true));
        ASSERT_NE(Holder, nullptr);
        std::string Expected;
        for (int i = 0; i < GrowsPackages; ++i)
            Expected += "[W] Package 'Grows" + std::to_string(i) +
                        "' is missing; references into it are kept by name (first needed by 'Grows')\n";
        EXPECT_EQ(Log.Text(), Expected);
    }
    // The first package keeps its object and the export of its class each time they are named.
    for (int i = 0; i < GrowsPackages; ++i)
    {
        const std::string Name = "Grows" + std::to_string(i);
        const UPackage::FMissingPackage* Missing = UPackage::FindMissingPackage(Name.c_str());
        ASSERT_NE(Missing, nullptr) << Name;
        EXPECT_EQ(Missing->KeptByName, i == 0 ? 2u * GrowsPackages : 1u) << Name;
        EXPECT_EQ(Missing->Objects, i == 0 ? 2u : 1u) << Name;
    }
}

TEST_F(PlaceholderTest, AMissingPackageIsLookedForAgainOnlyWhenASearchFolderChanges)
{
    const std::string Name = "ArrivesLater";
    const std::string System = FixtureGame::SystemDir();
    EXPECT_EQ(UPackage::StaticLoadPackage(Name.c_str()), nullptr);
    ASSERT_NE(UPackage::FindMissingPackage(Name.c_str()), nullptr);

    // The file appears, but the folder keeps its time: the answer comes from memory.
    struct stat Before;
    ASSERT_EQ(::stat(System.c_str(), &Before), 0);
    ASSERT_TRUE(PackageBuilder().WriteFile(System + "/" + Name + ".u"));
    const struct timespec Times[2] = {Before.st_atim, Before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, System.c_str(), Times, 0), 0);
    EXPECT_EQ(UPackage::StaticLoadPackage(Name.c_str()), nullptr);

    // Once the folder has changed, it is looked for and found, and no longer missing.
    struct timespec Later[2] = {Before.st_atim, Before.st_mtim};
    Later[1].tv_sec += 2;
    ASSERT_EQ(::utimensat(AT_FDCWD, System.c_str(), Later, 0), 0);
    EXPECT_NE(UPackage::StaticLoadPackage(Name.c_str()), nullptr);
    EXPECT_EQ(UPackage::FindMissingPackage(Name.c_str()), nullptr);
}

// Within a search span the folders are taken as they were at its first search, and a change
// counts again once the span has ended.
TEST_F(PlaceholderTest, WithinASearchSpanTheFoldersStayAsTheyWereUntilItEnds)
{
    const std::string Name = "ArrivesInSpan";
    const std::string System = FixtureGame::SystemDir();
    struct stat Before;
    ASSERT_EQ(::stat(System.c_str(), &Before), 0);
    {
        const UPackage::FSearchSpan Span;
        EXPECT_EQ(UPackage::StaticLoadPackage(Name.c_str()), nullptr);
        ASSERT_TRUE(PackageBuilder().WriteFile(System + "/" + Name + ".u"));
        struct timespec Later[2] = {Before.st_atim, Before.st_mtim};
        Later[1].tv_sec += 4;
        ASSERT_EQ(::utimensat(AT_FDCWD, System.c_str(), Later, 0), 0);
        EXPECT_EQ(UPackage::StaticLoadPackage(Name.c_str()), nullptr);
    }
    EXPECT_NE(UPackage::StaticLoadPackage(Name.c_str()), nullptr);
    EXPECT_EQ(UPackage::FindMissingPackage(Name.c_str()), nullptr);
}

TEST_F(PlaceholderTest, ReleaseForgetsPlaceholdersAndMissingPackagesMadeSinceTheMark)
{
    const uint32_t Before = UPlaceholder::Count();
    const UObject::FMark Mark = UObject::StaticMark();
    PackageBuilder B;
    const int32_t Far = B.Import("Core", "Package", "FarAway");
    const int32_t Thing = B.Import("Engine", "Texture", "Thing", Far);
    B.Export("Anchor", B.Import("Core", "Class", "Object", B.Import("Core", "Package", "Core")));
    UPackage* Pkg = Open("Releaser", B);
    ASSERT_NE(Pkg, nullptr);
    LogCapture Log;
    UObject* Kept = UObject::StaticLoadObjectOrPlaceholder(Pkg, Thing, nullptr, nullptr, false);
    ASSERT_NE(Kept, nullptr);
    EXPECT_TRUE(Kept->IsPlaceholder());
    EXPECT_EQ(UPlaceholder::Count(), Before + 1);
    ASSERT_NE(UPackage::FindMissingPackage("FarAway"), nullptr);

    UObject::StaticReleaseSince(Mark);
    EXPECT_EQ(UPlaceholder::Count(), Before);
    EXPECT_EQ(UPackage::FindMissingPackage("FarAway"), nullptr);
    EXPECT_FALSE(UObject::StaticIsLive(Kept));
}

} // namespace

// Two objects of a class whose package is missing, and an object of the missing package, named
// by one class's defaults: each object gets its own placeholder with the same reason, also
// when the reason was found for the other object earlier in the same load.
TEST_F(PlaceholderTest, ObjectsOfOneAbsentClassInOneLoadEachKeepTheirNameAndReason)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Gone = B.Import("Core", "Package", "GoneClasses");
    const int32_t GadgetClass = B.Import("Core", "Class", "Gadget", Gone);
    const int32_t Holder = B.Export("Holder", 0, Core.Object);
    const int32_t Parts = B.Export("Parts", Core.ObjectProperty, 0, Holder);
    const int32_t First = B.Export("Gadget0", GadgetClass);
    const int32_t Second = B.Export("Gadget1", GadgetClass);
    B.Data(First).Compact(B.Name("None"));
    B.Data(Second).Compact(B.Name("None"));
    WriteClass(B, B.Data(Holder), Extends(Core.Object, Parts));
    PropertyListWriter Defaults(B, B.Data(Holder));
    Defaults.Object("Parts", First, 0).Object("Parts", Second, 1).Object("Parts", First, 2).End();
    WriteObjectProperty(B, B.Data(Parts), Property(0, 3), Core.Object);
    UPackage* Pkg = Open("Gadgets", B);
    ASSERT_NE(Pkg, nullptr);

    UClass* Loaded = nullptr;
    {
        LogCapture Log;
        Loaded = static_cast<UClass*>(UObject::StaticLoadObject(Pkg, "Holder", UClass::ObjectClass, nullptr, true));
        EXPECT_EQ(Log.Text(), "[W] Package 'GoneClasses' is missing; references into it are kept by name (first "
                              "needed by 'Gadgets')\n");
    }
    ASSERT_NE(Loaded, nullptr);
    ASSERT_NE(Loaded->DefaultObject, nullptr);
    UProperty* Property = Loaded->DefaultObject->FindProperty("Parts");
    ASSERT_NE(Property, nullptr);
    auto ValueOf = [&](int Index) {
        return *reinterpret_cast<UObject* const*>(Property->ElementAt(Loaded->DefaultObject, Index));
    };
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(ValueOf(i), nullptr) << i;
        ASSERT_TRUE(ValueOf(i)->IsPlaceholder()) << i;
        EXPECT_STREQ(static_cast<UPlaceholder*>(ValueOf(i))->Missing.Data(),
                     "its class 'GoneClasses.Gadget' cannot be loaded: package 'GoneClasses' is missing")
            << i;
    }
    EXPECT_NE(ValueOf(0), ValueOf(1));
    EXPECT_EQ(ValueOf(2), ValueOf(0));
    EXPECT_STREQ(static_cast<UPlaceholder*>(ValueOf(1))->StoredPath.Data(), "Gadgets.Gadget1");
    const UPackage::FMissingPackage* Missing = UPackage::FindMissingPackage("GoneClasses");
    ASSERT_NE(Missing, nullptr);
    EXPECT_EQ(Missing->KeptByName, 3u);
    EXPECT_EQ(Missing->Objects, 2u);
    EXPECT_EQ(Missing->NeededBy, std::vector<std::string>{"Gadgets"});
}

TEST_F(PlaceholderTest, ObjectsNamedOverAndOverByDefaultsAreGivenAgainAndKeptReferencesCountEachTime)
{
    // The defaults of Holder name two objects of its own package and one of the absent package
    // Elsewhere, over and over and interleaved: each use of the one kept by name counts.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Elsewhere = B.Import("Core", "Package", "Elsewhere");
    const int32_t Gone = B.Import("Engine", "Texture", "Gone", Elsewhere);
    const int32_t Holder = B.Export("Holder", 0, Core.Object);
    const int32_t Things = B.Export("Things", Core.ObjectProperty, 0, Holder);
    const int32_t First = B.Export("First", Core.Object);
    const int32_t Second = B.Export("Second", Core.Object);
    B.Data(First).Compact(B.Name("None"));
    B.Data(Second).Compact(B.Name("None"));
    ClassBody Body;
    Body.Struct.SuperField = Core.Object;
    Body.Struct.Children = Things;
    WriteClass(B, B.Data(Holder), Body);
    const std::vector<int32_t> Named = {First, Second, First, Gone, First, 0, Gone, Second, Second, First};
    PropertyListWriter Defaults(B, B.Data(Holder));
    for (size_t i = 0; i < Named.size(); ++i)
        Defaults.Object("Things", Named[i], static_cast<uint32_t>(i));
    Defaults.End();
    WriteObjectProperty(B, B.Data(Things), Property(0, static_cast<int>(Named.size())), Core.Object);
    UPackage* Pkg = Open("Renamed", B);
    ASSERT_NE(Pkg, nullptr);

    UClass* Class = static_cast<UClass*>(UObject::StaticLoadObject(Pkg, "Holder", UClass::ObjectClass, nullptr, true));
    ASSERT_NE(Class, nullptr);
    ASSERT_NE(Class->DefaultObject, nullptr);
    UProperty* Property = Class->DefaultObject->FindProperty("Things");
    ASSERT_NE(Property, nullptr);
    UObject* FirstObj = UObject::StaticLoadObject(Pkg, "First", UObject::ObjectClass, nullptr, false);
    UObject* SecondObj = UObject::StaticLoadObject(Pkg, "Second", UObject::ObjectClass, nullptr, false);
    ASSERT_NE(FirstObj, nullptr);
    ASSERT_NE(SecondObj, nullptr);
    UObject* Kept = nullptr;
    for (size_t i = 0; i < Named.size(); ++i)
    {
        UObject* Value = *reinterpret_cast<UObject* const*>(Property->ElementAt(Class->DefaultObject, static_cast<int>(i)));
        if (Named[i] == First)
            EXPECT_EQ(Value, FirstObj) << i;
        else if (Named[i] == Second)
            EXPECT_EQ(Value, SecondObj) << i;
        else if (Named[i] == 0)
            EXPECT_EQ(Value, nullptr) << i;
        else
        {
            ASSERT_NE(Value, nullptr) << i;
            EXPECT_TRUE(Value->IsPlaceholder()) << i;
            if (Kept)
            {
                EXPECT_EQ(Value, Kept) << i;
            }
            Kept = Value;
        }
    }
    const UPackage::FMissingPackage* Missing = UPackage::FindMissingPackage("Elsewhere");
    ASSERT_NE(Missing, nullptr);
    EXPECT_EQ(Missing->KeptByName, 2u);
    EXPECT_EQ(Missing->Objects, 1u);
}
