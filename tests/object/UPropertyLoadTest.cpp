// Property exports read from a package: the property part, each kind's references, the
// element sizes and type codes, and the binding to native fields.
#include <string>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

// Writes small packages of property exports to a temporary directory, opens them and loads the
// exports by name. A case first declares its exports and writes their bodies through the builder,
// then calls Open, and only then calls Load, because the file is written once. The owner made here
// supplies the name and flags that decide the binding: with RF_Native set, properties are matched
// with the native field list registered under the owner's name. Script owners pass no flags and
// leave their properties to be laid out later.
UObject* MakeOwner(const char* Name, uint32_t Flags)
{
    UObject* Owner = UObject::NativeConstructor(sizeof(UObject));
    Owner->Name = FName(FName::CreateName(Name, NAME_DEFAULT_FLAGS));
    Owner->ObjectFlags = Flags;
    return Owner;
}

class PropertyLoad : public ::testing::Test
{
protected:
    // The builder is still needed after Open, since cases compare loaded name indices with the
    // ones it hands out.
    PackageBuilder Builder;
    UPackage* Pkg = nullptr;

    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }

    // Returns the reference of the new export, which bodies use to name each other and ExportAt
    // uses to change the row.
    int32_t PropertyExport(const std::string& Name, const std::string& ClassName)
    {
        return Builder.Export(Name, Builder.Import("Core", "Class", ClassName));
    }

    // The ASSERT macros return from the function they stand in, which therefore has to be void.
    // Bodies written after this call do not reach the opened file.
    void Open()
    {
        const std::string Path = Dir.File("Props.u");
        ASSERT_TRUE(Builder.WriteFile(Path));
        Pkg = OpenPackage(Path);
        ASSERT_NE(nullptr, Pkg);
    }

    // The kind is checked before the cast, so an export that loads as another kind gives null just
    // like one that fails to load.
    template <typename T>
    T* Load(const char* Name, UObject* Owner)
    {
        UObject* Object = UObject::StaticLoadObject(Pkg, Name, nullptr, Owner, true);
        if (!Object || !Object->IsA(T::ObjectClass))
            return nullptr;
        return static_cast<T*>(Object);
    }

private:
    TempDir Dir;
};

} // namespace

TEST_F(PropertyLoad, PropertyPartAndReferences)
{
    // The exports are declared before any body is written, because the bodies need each other's
    // references: Health names Speed as its next field, and Items names ItemsInner.
    const int32_t Health = PropertyExport("Health", "IntProperty");
    const int32_t Speed = PropertyExport("Speed", "ByteProperty");
    const int32_t SpeedEnum = PropertyExport("ESpeed", "Enum");
    const int32_t Owner = PropertyExport("Owner", "ObjectProperty");
    const int32_t Kind = PropertyExport("Kind", "ClassProperty");
    const int32_t Items = PropertyExport("Items", "ArrayProperty");
    const int32_t ItemsInner = PropertyExport("ItemsInner", "IntProperty");
    const int32_t Where = PropertyExport("Where", "StructProperty");
    const int32_t Point = PropertyExport("Point", "Struct");
    const int32_t X = PropertyExport("X", "IntProperty");
    const int32_t Y = PropertyExport("Y", "IntProperty");
    // Setting Package nests an export in another one. ItemsInner then gets Items as its outer
    // instead of the owner passed to Load, while exports without it get that owner.
    Builder.ExportAt(ItemsInner).Package = Items;
    Builder.ExportAt(X).Package = Point;
    Builder.ExportAt(Y).Package = Point;

    PropertyBody Body;
    Body.ArrayCount = 2;
    Body.ElementSize = 99;      // replaced by the kind's size
    Body.PropertyFlags = CPF_Edit | CPF_Net;
    Body.Category = Builder.Name("Stats");
    Body.ReplicationOffset = 7;
    Body.Next = Speed;          // the rest reads only if the property part was read exactly
    WriteIntProperty(Builder, Builder.Data(Health), Body);

    // This body names no next field, so it ends a chain and can be shared by several exports.
    PropertyBody Plain;
    WriteByteProperty(Builder, Builder.Data(Speed), Plain, SpeedEnum);
    WriteEnum(Builder, Builder.Data(SpeedEnum), FieldBody(), {"SP_Slow", "SP_Fast", "SP_Warp"});
    WriteObjectProperty(Builder, Builder.Data(Owner), Plain, Builder.Import("Core", "Class", "Object"));
    WriteClassProperty(Builder, Builder.Data(Kind), Plain, Builder.Import("Core", "Class", "Class"),
                       Builder.Import("Core", "Class", "Object"));
    WriteArrayProperty(Builder, Builder.Data(Items), Plain, ItemsInner);
    WriteIntProperty(Builder, Builder.Data(ItemsInner), Plain);
    WriteStructProperty(Builder, Builder.Data(Where), Plain, Point);
    StructBody PointBody;
    // The struct names only its first child and reaches Y through X's next link. Two 4-byte
    // integers give the struct size of 8 expected below.
    PointBody.Children = X;
    WriteStruct(Builder, Builder.Data(Point), PointBody);
    PropertyBody XBody;
    XBody.Next = Y;
    WriteIntProperty(Builder, Builder.Data(X), XBody);
    WriteIntProperty(Builder, Builder.Data(Y), Plain);
    Open();

    UObject* Script = MakeOwner("ScriptThing", 0);
    // Opened before the first load, so that an error line from any of the loads below is seen by
    // the final check.
    LogCapture Log;
    UIntProperty* HealthProperty = Load<UIntProperty>("Health", Script);
    ASSERT_NE(nullptr, HealthProperty);
    EXPECT_EQ(2, HealthProperty->ArrayCount);
    EXPECT_EQ(4, HealthProperty->ElementSize);
    EXPECT_EQ(CPF_Edit | CPF_Net, HealthProperty->PropertyFlags);
    // The category stays an index into the package's own names, so it equals the builder's index
    // without conversion.
    EXPECT_EQ(Builder.Name("Stats"), HealthProperty->CategoryIndex);
    EXPECT_EQ(7, HealthProperty->ReplicationOffset);
    EXPECT_EQ(PROP_Int, HealthProperty->PropertyType);
    EXPECT_EQ(0, HealthProperty->Offset);   // laid out with its class later

    // Loading Health also loaded Speed through the next link, and Speed in turn its enum. Neither
    // was asked for by name.
    ASSERT_NE(nullptr, HealthProperty->Next);
    ASSERT_TRUE(HealthProperty->Next->IsA(UByteProperty::ObjectClass));
    UByteProperty* SpeedProperty = static_cast<UByteProperty*>(HealthProperty->Next);
    EXPECT_EQ(PROP_Byte, SpeedProperty->PropertyType);
    EXPECT_EQ(1, SpeedProperty->ElementSize);
    ASSERT_NE(nullptr, SpeedProperty->Enum);
    ASSERT_EQ(3u, SpeedProperty->Enum->ValueNames.Size());
    EXPECT_STREQ("SP_Warp", SpeedProperty->Enum->ValueNames[2]);
    EXPECT_EQ(Script, SpeedProperty->Enum->Outer);

    UObjectProperty* OwnerProperty = Load<UObjectProperty>("Owner", Script);
    ASSERT_NE(nullptr, OwnerProperty);
    EXPECT_EQ(PROP_Object, OwnerProperty->PropertyType);
    // The value is a pointer, so the size follows the platform: 8 bytes in a 64-bit build.
    EXPECT_EQ(sizeof(void*), OwnerProperty->ElementSize);
    EXPECT_EQ(UObject::ObjectClass, OwnerProperty->PropertyClass);

    UClassProperty* KindProperty = Load<UClassProperty>("Kind", Script);
    ASSERT_NE(nullptr, KindProperty);
    // A class property shares the type code of an object property and differs by the extra
    // MetaClass reference.
    EXPECT_EQ(PROP_Object, KindProperty->PropertyType);
    EXPECT_EQ(sizeof(void*), KindProperty->ElementSize);
    EXPECT_EQ(UClass::ObjectClass, KindProperty->PropertyClass);
    EXPECT_EQ(UObject::ObjectClass, KindProperty->MetaClass);

    UArrayProperty* ItemsProperty = Load<UArrayProperty>("Items", Script);
    ASSERT_NE(nullptr, ItemsProperty);
    EXPECT_EQ(PROP_Array, ItemsProperty->PropertyType);
    EXPECT_EQ(sizeof(void*), ItemsProperty->ElementSize);
    ASSERT_NE(nullptr, ItemsProperty->Inner);
    EXPECT_TRUE(ItemsProperty->Inner->IsA(UIntProperty::ObjectClass));
    EXPECT_EQ(ItemsProperty, ItemsProperty->Inner->Outer);
    // The inner property describes a single element, so its offset counts from the start of that
    // element.
    EXPECT_EQ(0, ItemsProperty->Inner->Offset);

    UStructProperty* WhereProperty = Load<UStructProperty>("Where", Script);
    ASSERT_NE(nullptr, WhereProperty);
    EXPECT_EQ(PROP_Struct, WhereProperty->PropertyType);
    ASSERT_NE(nullptr, WhereProperty->Struct);
    EXPECT_EQ(8u, WhereProperty->Struct->StructSize);
    // The property takes its size from the loaded struct, so the struct has to be complete before
    // the property's size is set.
    EXPECT_EQ(8, WhereProperty->ElementSize);
    EXPECT_EQ(Script, WhereProperty->Struct->Outer);
    EXPECT_EQ(std::string::npos, Log.Text().find("[!]")) << Log.Text();
}

TEST_F(PropertyLoad, TypeCodesAndSizesOfTheSimpleKinds)
{
    struct Case
    {
        const char* ClassName;
        uint16_t Type;
        uint16_t Size;
    };
    const Case Cases[] = {
        {"IntProperty", PROP_Int, 4},
        {"BoolProperty", PROP_Bool, 1},
        {"FloatProperty", PROP_Float, 4},
        {"NameProperty", PROP_Name, 4},
        {"StringProperty", PROP_String, sizeof(void*)},
        {"StrProperty", PROP_Str, sizeof(void*)},
    };
    PropertyBody Body;
    // No kind in the table has this size, so a value kept from the file would fail the comparison.
    Body.ElementSize = 1234;
    // The export is named after its class with an A in front, as in AIntProperty. One writer
    // serves the six kinds because they are read from the common property part alone.
    for (const Case& C : Cases)
        WriteIntProperty(Builder, Builder.Data(PropertyExport(std::string("A") + C.ClassName, C.ClassName)), Body);
    Open();

    UObject* Script = MakeOwner("ScriptKinds", 0);
    for (const Case& C : Cases)
    {
        UProperty* Property = Load<UProperty>((std::string("A") + C.ClassName).c_str(), Script);
        ASSERT_NE(nullptr, Property) << C.ClassName;
        EXPECT_EQ(C.Type, Property->PropertyType) << C.ClassName;
        EXPECT_EQ(C.Size, Property->ElementSize) << C.ClassName;
        EXPECT_STREQ(C.ClassName, Property->Class->Name.Data());
    }
}

TEST_F(PropertyLoad, BindsToNativeFieldsThatFit)
{
    // The list is found by the hash of the class name, which must match the name given to the
    // owner below. It stays registered for the rest of the process, so the name should not be
    // reused for another class.
    FNativePropertyList* List = new FNativePropertyList(FHash::Compute("LoadBindingClass"), 3);
    // The arguments are name, position and width in bytes.
    List->AddProperty("Health", 200, 8);
    List->AddProperty("Narrow", 220, 4);
    List->AddProperty("Flagged", 240, 4);
    UObject::NativePropertyLists->PushBack(List);

    PropertyBody Pair;
    // Two 4-byte integers need 8 bytes. Health has 8 and binds at 200; Narrow has 4, so it keeps
    // the offset -1 and is reported.
    Pair.ArrayCount = 2;
    WriteIntProperty(Builder, Builder.Data(PropertyExport("Health", "IntProperty")), Pair);
    WriteIntProperty(Builder, Builder.Data(PropertyExport("Narrow", "IntProperty")), Pair);
    PropertyBody Flagged;
    Flagged.PropertyFlags = CPF_Native;
    WriteIntProperty(Builder, Builder.Data(PropertyExport("Flagged", "IntProperty")), Flagged);
    // The native flag alone gives no place: without a row in the list the offset is -1.
    WriteIntProperty(Builder, Builder.Data(PropertyExport("Absent", "IntProperty")), Flagged);
    Open();

    UObject* Native = MakeOwner("LoadBindingClass", RF_Native);
    LogCapture Log;
    UProperty* Health = Load<UProperty>("Health", Native);
    UProperty* Narrow = Load<UProperty>("Narrow", Native);
    UProperty* FlaggedProperty = Load<UProperty>("Flagged", Native);
    UProperty* Absent = Load<UProperty>("Absent", Native);
    ASSERT_TRUE(Health && Narrow && FlaggedProperty && Absent);
    EXPECT_EQ(200, Health->Offset);
    EXPECT_EQ(-1, Narrow->Offset);
    EXPECT_EQ(240, FlaggedProperty->Offset);
    EXPECT_EQ(-1, Absent->Offset);
    // The whole log is compared, so the missing row for Absent must pass without a message.
    EXPECT_EQ("[W] Native field of property 'LoadBindingClass.Narrow' is too small (8 bytes needed, 4 available)\n",
              Log.Text());
}

TEST_F(PropertyLoad, MapAndFixedArrayPropertiesFailToLoad)
{
    WritePropertyBody(Builder, Builder.Data(PropertyExport("Lookup", "MapProperty")), PropertyBody());
    WritePropertyBody(Builder, Builder.Data(PropertyExport("Fixed", "FixedArrayProperty")), PropertyBody());
    Open();
    UObject* Script = MakeOwner("ScriptMaps", 0);
    // A fresh capture and a fresh fault count are taken for each name, so the two failures are
    // judged separately.
    for (const char* Name : {"Lookup", "Fixed"})
    {
        const uint64_t Faults = UObject::DataFaults;
        LogCapture Log;
        EXPECT_EQ(UObject::StaticLoadObject(Pkg, Name, nullptr, Script, true), nullptr) << Name;
        EXPECT_NE(Log.Text().find("[!] Go pop '"), std::string::npos) << Log.Text();
        EXPECT_EQ(UObject::DataFaults, Faults + 1) << Name;
        // Asked for again, it is still not given out, and not read again.
        EXPECT_EQ(UObject::StaticLoadObject(Pkg, Name, nullptr, Script, true), nullptr) << Name;
        // The count is unchanged after the second request, which shows that the failure was
        // remembered and not repeated.
        EXPECT_EQ(UObject::DataFaults, Faults + 1) << Name;
    }
}
