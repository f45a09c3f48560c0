// Field classes: text buffers, fields, constants, enums, structs, functions, states and classes.
#include "kestrel/object/UClass.h"

#include "kestrel/core/USystem.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

IMPLEMENT_NATIVE_CLASS(UTextBuffer, "TextBuffer", "Core", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UField, "Field", "Core", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UConst, "Const", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UEnum, "Enum", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStruct, "Struct", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UFunction, "Function", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UState, "State", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UClass, "Class", "Core", 0x100, nullptr, 0)

std::deque<UClass*> UClass::DefPropQueue;

UTextBuffer::~UTextBuffer() { delete Text; }
void UTextBuffer::Load() { Super::Load(); }

UField::~UField() {}
void UField::Load() { Super::Load(); }

UConst::~UConst() { delete ConstText; }
void UConst::Load() { Super::Load(); }

void UEnum::Load() { Super::Load(); }

UStruct::~UStruct() {}
void UStruct::Load() { Super::Load(); }
void UStruct::FinalizeClassLoad() { bFinalized = true; }

void UFunction::Load() { Super::Load(); }

void UState::Load() { Super::Load(); }

UClass::UClass() {}

UClass::UClass(FName InName, unsigned Flags, UClass* Super, unsigned InNativeSize, FNativeConstructor Ctor)
{
    Name = InName;
    ClassFlags = Flags;
    SuperClass = Super;
    SuperField = Super;
    StructSize = InNativeSize;
    ClassConstructor = Ctor;
    bPendingLoad = true;
}

UClass::~UClass() {}
void UClass::Load() { Super::Load(); }
void UClass::PostLoad() { Super::PostLoad(); }

bool UClass::ExportToFile(const char* Dir, const char* Type)
{
    (void)Dir;
    (void)Type;
    return false;
}

void UClass::LinkSuperClassChildren() {}
void UClass::SetSuperClassProperties() {}

bool UClass::ClassIsA(UClass* Other)
{
    for (UClass* C = this; C; C = C->SuperClass)
        if (C == Other)
            return true;
    return false;
}

UObject* UClass::CreateObject() { return nullptr; }
UObject* UClass::CreateDefaultObject() { return nullptr; }

void UClass::BootstrapStage1() {}
void UClass::BootstrapStage2() {}
