// Loading the exports of a package in any order gives the same objects and the same class
// scripts: rows of properties that come before their class's row, a function's local
// property, and a subclass asked for before its parent.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

std::vector<uint8_t> PairValue(int32_t X, int32_t Y)
{
    ByteWriter Value;
    Value.I32(X).I32(Y);
    return Value.Bytes();
}

const std::string ParentText = "class Parent extends Object;\r\n";

// Parent (extends Object) declares Count and Spot, a Pair of two ints that Parent declares;
// Child extends Parent with Extra and a function Act with a local int. The rows of the fields
// come first, the classes last, the child before its parent, as compilers often store them.
// Parent's source text is a row of the package itself, as some packages store it.
PackageBuilder OrderPackage()
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t ParentSource = B.Export("ScriptText", Core.TextBuffer);
    const int32_t Extra = B.Export("Extra", Core.IntProperty);
    const int32_t Local = B.Export("Local", Core.IntProperty);
    const int32_t Spot = B.Export("Spot", Core.StructProperty);
    const int32_t X = B.Export("X", Core.IntProperty);
    const int32_t Act = B.Export("Act", Core.Function);
    const int32_t Child = B.Export("Child", 0, 0);
    const int32_t Count = B.Export("Count", Core.IntProperty);
    const int32_t Y = B.Export("Y", Core.IntProperty);
    const int32_t Pair = B.Export("Pair", Core.Struct);
    const int32_t Parent = B.Export("Parent", 0, Core.Object);
    B.ExportAt(Child).Super = Parent;
    for (int32_t Field : {Extra, Act})
        B.ExportAt(Field).Package = Child;
    for (int32_t Field : {Count, Spot, Pair})
        B.ExportAt(Field).Package = Parent;
    B.ExportAt(Local).Package = Act;
    for (int32_t Member : {X, Y})
        B.ExportAt(Member).Package = Pair;

    WriteClass(B, B.Data(Parent), Extends(Core.Object, Pair, ParentSource));
    PropertyListWriter(B, B.Data(Parent)).Int("Count", 100).Struct("Spot", "Pair", PairValue(1, 2)).End();
    WriteTextBuffer(B, B.Data(ParentSource), ParentText);
    StructBody PairBody;
    PairBody.Next = Count;
    PairBody.Children = X;
    WriteStruct(B, B.Data(Pair), PairBody);
    WriteIntProperty(B, B.Data(X), Property(Y));
    WriteIntProperty(B, B.Data(Y), Property(0));
    WriteIntProperty(B, B.Data(Count), Property(Spot));
    WriteStructProperty(B, B.Data(Spot), Property(0), Pair);

    WriteClass(B, B.Data(Child), Extends(Parent, Extra));
    PropertyListWriter(B, B.Data(Child)).Int("Extra", 5).Int("Count", 7).End();
    WriteIntProperty(B, B.Data(Extra), Property(Act));
    FunctionBody ActBody;
    ActBody.Struct.Children = Local;
    WriteFunction(B, B.Data(Act), ActBody);
    WriteIntProperty(B, B.Data(Local), Property(0));
    return B;
}

// The row whose object Object is; -1 for none.
int RowOf(UPackage* Pkg, UObject* Object)
{
    for (uint32_t i = 0; Object && i < Pkg->Exports.Size(); ++i)
        if (Pkg->Exports[i].Obj == Object)
            return static_cast<int>(i);
    return -1;
}

using FRowOrder = std::function<void(UPackage*)>;

void LoadRows(UPackage* Pkg, std::vector<FExport*> Rows)
{
    for (FExport* Row : Rows)
        UObject::StaticLoadObject(Pkg, Row, nullptr, nullptr, true);
}

std::vector<FExport*> TableRows(UPackage* Pkg)
{
    std::vector<FExport*> Rows;
    for (FExport& Row : Pkg->Exports)
        Rows.push_back(&Row);
    return Rows;
}

struct FOrderCase
{
    const char* Name;
    FRowOrder Load;
};

const FOrderCase OrderCases[] = {
    {"TableOrder", [](UPackage* Pkg) { LoadRows(Pkg, TableRows(Pkg)); }},
    {"ReverseOrder",
     [](UPackage* Pkg) {
         std::vector<FExport*> Rows = TableRows(Pkg);
         std::reverse(Rows.begin(), Rows.end());
         LoadRows(Pkg, Rows);
     }},
    {"ByName",
     [](UPackage* Pkg) {
         std::vector<FExport*> Rows = TableRows(Pkg);
         std::stable_sort(Rows.begin(), Rows.end(), [Pkg](FExport* A, FExport* B) {
             return std::string(Pkg->ResolveNameFromIdx(A->ObjectName)) < Pkg->ResolveNameFromIdx(B->ObjectName);
         });
         for (FExport* Row : Rows)
             UObject::StaticLoadObject(Pkg, Pkg->ResolveNameFromIdx(Row->ObjectName), nullptr, nullptr, true);
     }},
    {"ChildClassFirst",
     [](UPackage* Pkg) {
         for (const char* Name : {"Child", "Parent"})
             UObject::StaticLoadObject(Pkg, Name, UClass::ObjectClass, nullptr, true);
     }},
};

class LoadOrderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }

    // Opens a fresh copy of the package, loads it with Order, then exports both classes the
    // way the export command does: the class rows in table order.
    UPackage* LoadAndExport(const std::string& Variant, const FRowOrder& Order, std::string& Log)
    {
        PackageBuilder B = OrderPackage();
        const std::string Path = Dir.File("Order" + Variant + ".u");
        EXPECT_TRUE(B.WriteFile(Path));
        UPackage* Pkg = OpenPackage(Path);
        if (!Pkg)
            return nullptr;
        const std::string Out = Dir.File(Variant);
        fs::create_directories(Out);
        LogCapture Capture;
        if (Order)
            Order(Pkg);
        for (FExport& Row : Pkg->Exports)
        {
            if (Row.Class != 0)
                continue;
            UObject* Class = UObject::StaticLoadObject(Pkg, &Row, UClass::ObjectClass, nullptr, true);
            EXPECT_TRUE(Class && Class->ExportToFile(Out.c_str(), "uc")) << Variant;
        }
        Log = Capture.Text();
        return Pkg;
    }

    std::string Script(const std::string& Variant, const char* Class)
    {
        const std::vector<uint8_t> Bytes = ReadFileBytes(Dir.File(Variant + "/" + Class + ".uc"));
        return std::string(Bytes.begin(), Bytes.end());
    }

    TempDir Dir;
};

} // namespace

TEST_F(LoadOrderTest, EveryOrderGivesTheObjectsAndScriptsOfClassOrder)
{
    std::string BaseLog;
    UPackage* Base = LoadAndExport("Classes", nullptr, BaseLog);
    ASSERT_NE(nullptr, Base);
    EXPECT_EQ("", BaseLog);
    // The class stores no source text: its script is written from its fields, then its defaults.
    const std::string Defaults = "defaultproperties\r\n{\r\n\tExtra=5\r\n\tCount=7\r\n}\r\n";
    const std::string Child = Script("Classes", "Child");
    ASSERT_GE(Child.size(), Defaults.size()) << Child;
    EXPECT_EQ(Defaults, Child.substr(Child.size() - Defaults.size())) << Child;
    for (FExport& Row : Base->Exports)
    {
        if (Row.Package > 0)
        {
            EXPECT_EQ(Base->Exports[static_cast<uint32_t>(Row.Package - 1)].Obj, Row.Obj->Outer)
                << Base->ResolveNameFromIdx(Row.ObjectName);
        }
    }
    EXPECT_EQ(ParentText + "defaultproperties\r\n{\r\n\tCount=100\r\n\tSpot=(X=1,Y=2)\r\n}\r\n",
              Script("Classes", "Parent"));

    for (const FOrderCase& Case : OrderCases)
    {
        SCOPED_TRACE(Case.Name);
        std::string Log;
        UPackage* Pkg = LoadAndExport(Case.Name, Case.Load, Log);
        ASSERT_NE(nullptr, Pkg);
        EXPECT_EQ("", Log);
        for (const char* Class : {"Child", "Parent"})
            EXPECT_EQ(Script("Classes", Class), Script(Case.Name, Class)) << Class;

        // Each object belongs to the same owner, and lies where it lies, as in class order.
        ASSERT_EQ(Base->Exports.Size(), Pkg->Exports.Size());
        for (uint32_t i = 0; i < Pkg->Exports.Size(); ++i)
        {
            const FExport& Row = Pkg->Exports[i];
            const char* Name = Pkg->ResolveNameFromIdx(Row.ObjectName);
            UObject* Object = Row.Obj;
            UObject* BaseObject = Base->Exports[i].Obj;
            ASSERT_NE(nullptr, Object) << Name;
            ASSERT_NE(nullptr, BaseObject) << Name;
            EXPECT_EQ(RowOf(Base, BaseObject->Outer), RowOf(Pkg, Object->Outer)) << Name;
            if (Object->IsA(UProperty::ObjectClass))
            {
                EXPECT_EQ(static_cast<UProperty*>(BaseObject)->Offset, static_cast<UProperty*>(Object)->Offset) << Name;
            }
            if (Object->IsA(UStruct::ObjectClass))
            {
                EXPECT_EQ(static_cast<UStruct*>(BaseObject)->StructSize, static_cast<UStruct*>(Object)->StructSize)
                    << Name;
            }
        }
    }
}

TEST_F(LoadOrderTest, RowsWhoseOutersLoopAreRefusedWithoutMakingOuters)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t First = B.Export("First", Core.IntProperty);
    const int32_t Second = B.Export("Second", Core.IntProperty);
    B.ExportAt(First).Package = Second;
    B.ExportAt(Second).Package = First;
    WriteIntProperty(B, B.Data(First), Property(0));
    WriteIntProperty(B, B.Data(Second), Property(0));
    const std::string Path = Dir.File("Loop.u");
    ASSERT_TRUE(B.WriteFile(Path));
    UPackage* Pkg = OpenPackage(Path);
    ASSERT_NE(nullptr, Pkg);

    // Such rows are refused, as a loop of import outers is, and make nothing.
    LogCapture Log;
    EXPECT_EQ(nullptr, UObject::StaticLoadObject(Pkg, &Pkg->Exports[0], nullptr, nullptr, true));
    EXPECT_EQ(nullptr, Pkg->Exports[0].Obj);
    EXPECT_EQ(nullptr, Pkg->Exports[1].Obj);
    EXPECT_NE(std::string::npos, Log.Text().find("its chain of outers loops")) << Log.Text();
}
