// Property types: serialised form, native binding, default-property payloads and text forms.
#include "kestrel/object/UProperty.h"

#include "kestrel/core/USystem.h"
#include "kestrel/package/UPackage.h"

IMPLEMENT_NATIVE_CLASS(UProperty, "Property", "Core", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UByteProperty, "ByteProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UIntProperty, "IntProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UBoolProperty, "BoolProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UFloatProperty, "FloatProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UObjectProperty, "ObjectProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UClassProperty, "ClassProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UNameProperty, "NameProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStringProperty, "StringProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UArrayProperty, "ArrayProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStructProperty, "StructProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStrProperty, "StrProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UMapProperty, "MapProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UFixedArrayProperty, "FixedArrayProperty", "Core", 0x100, nullptr, 0)

const char* PropNames[17] = {
    "None", "ByteProperty", "IntProperty", "BoolProperty", "FloatProperty", "ObjectProperty",
    "NameProperty", "FStringProperty", "ClassProperty", "ArrayProperty", "StructProperty",
    "VectorProperty", "RotatorProperty", "StrProperty", "MapProperty", "FixedArrayProperty",
    "LongProperty",
};

const uint8_t UProperty::PropertySizes[8] = {1, 2, 4, 12, 16, 1, 2, 4};

FNativePropertyList::FNativePropertyList(FHash InClassHash, unsigned InCapacity)
    : ClassHash(InClassHash)
{
    (void)InCapacity;
}

FNativePropertyList::~FNativePropertyList()
{
}

void FNativePropertyList::AddProperty(const char* Name, unsigned Position, unsigned Width)
{
    (void)Name;
    (void)Position;
    (void)Width;
}

void FNativePropertyList::AppendList(FNativePropertyList* Other)
{
    (void)Other;
}

void UProperty::Load()
{
    Super::Load();
}

bool UProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    (void)Base; (void)In; (void)Size; (void)Index;
    return false;
}

bool UProperty::LoadDefaultPropertySafe(void* Base, FPackageFileIn& In, unsigned char TagType, int Size, int Index)
{
    (void)Base; (void)In; (void)TagType; (void)Size; (void)Index;
    return false;
}

void UProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    (void)Out; (void)Obj; (void)Default; (void)Index;
}

int UProperty::GetNativeOffset(FName ClassName, FName PropertyName)
{
    return GetNativeBinding(ClassName, PropertyName, nullptr);
}

int UProperty::GetNativeBinding(FName ClassName, FName PropertyName, unsigned* Width)
{
    (void)ClassName; (void)PropertyName;
    if (Width)
        *Width = 0;
    return -1;
}

void UProperty::SkipDefaultProperty(FPackageFileIn& In, int Size)
{
    (void)In; (void)Size;
}

#define STUB_LOAD(Cls) void Cls::Load() { Super::Load(); }
#define STUB_TEXT(Cls) void Cls::GetText(FString& Out, UObject* Obj, UObject* Default, int Index) \
    { (void)Out; (void)Obj; (void)Default; (void)Index; }
#define STUB_LDP(Cls) bool Cls::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) \
    { (void)Base; (void)In; (void)Size; (void)Index; return false; }
#define STUB_SAFE(Cls) bool Cls::LoadDefaultPropertySafe(void* Base, FPackageFileIn& In, unsigned char TagType, int Size, int Index) \
    { (void)Base; (void)In; (void)TagType; (void)Size; (void)Index; return false; }

STUB_LOAD(UByteProperty) STUB_TEXT(UByteProperty)
STUB_LOAD(UIntProperty) STUB_TEXT(UIntProperty)
STUB_LOAD(UBoolProperty) STUB_LDP(UBoolProperty) STUB_TEXT(UBoolProperty)
STUB_LOAD(UFloatProperty) STUB_TEXT(UFloatProperty)
UObjectProperty::~UObjectProperty() {}
STUB_LOAD(UObjectProperty) STUB_LDP(UObjectProperty) STUB_TEXT(UObjectProperty)
STUB_LOAD(UClassProperty) STUB_TEXT(UClassProperty)
STUB_LOAD(UNameProperty) STUB_LDP(UNameProperty) STUB_TEXT(UNameProperty)
STUB_LOAD(UStringProperty) STUB_LDP(UStringProperty) STUB_TEXT(UStringProperty)
UArrayProperty::~UArrayProperty() {}
STUB_LOAD(UArrayProperty) STUB_LDP(UArrayProperty) STUB_TEXT(UArrayProperty)
UStructProperty::~UStructProperty() {}
STUB_LOAD(UStructProperty) STUB_LDP(UStructProperty) STUB_SAFE(UStructProperty) STUB_TEXT(UStructProperty)
void UStructProperty::SkipDefaultProperty(FPackageFileIn& In, int Info) { (void)In; (void)Info; }
STUB_LOAD(UStrProperty) STUB_LDP(UStrProperty) STUB_SAFE(UStrProperty) STUB_TEXT(UStrProperty)
STUB_LOAD(UMapProperty) STUB_LDP(UMapProperty) STUB_TEXT(UMapProperty)
STUB_LOAD(UFixedArrayProperty) STUB_LDP(UFixedArrayProperty) STUB_TEXT(UFixedArrayProperty)

void UObject::ReadDefaultProperties()
{
}
