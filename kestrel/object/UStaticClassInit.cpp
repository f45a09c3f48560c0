// The registration steps shared by every native class.
#include "kestrel/object/UStaticClassInit.h"

#include "kestrel/core/FUtil.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

// Registers a native class from its descriptor in three ordered steps: create the class object,
// build its native property list, then bind it to its package's export. The steps share state only
// through the descriptor's pointers to the class's statics, so each one sees what earlier ones
// stored there. A super class has to be registered before its subclasses, since both its class
// pointer and its list are read here. Properties made by hand are added separately, to a class
// that already exists.
bool NativeCreateClass(const FNativeClassDesc& Desc)
{
    if (*Desc.ObjectClass)
        return true;

    UPackage* Pkg = UPackage::StaticLoadPackage(Desc.PackageName);
    if (!Pkg)
    {
        Logf(LOG_CRIT, "Package '%s' for class '%s' could not be opened", Desc.PackageName, Desc.NativeName);
        return false;
    }

    // The package's own entry for the script name when it has one, so the class's name is
    // that package's name.
    int NameIndex = Pkg->FindName(Desc.ScriptName);
    // Index 0 is a valid name, so only a negative result falls back to making a new one.
    FName ClassName = NameIndex >= 0 ? Pkg->GetGlobalName(static_cast<unsigned>(NameIndex))
                                     : FName(FName::CreateName(Desc.ScriptName, NAME_DEFAULT_FLAGS));

    UClass* Super = Desc.SuperObjectClass ? *Desc.SuperObjectClass : nullptr;
    UClass* NewClass =
        UObject::StaticAllocateClass(ClassName, Desc.ClassFlags, Super, Desc.NativeSize, Desc.Constructor);
    if (!NewClass)
        return false;
    NewClass->ClassCopyConstructor = Desc.CopyConstructor;
    *Desc.ObjectClass = NewClass;
    UObject::ClassPool->PushBack(NewClass);
    return true;
}

bool NativeLinkProperties(const FNativeClassDesc& Desc)
{
    if (*Desc.PropList)
        return true;
    // The super class's list must exist first; the root class has none to wait for.
    if (Desc.SuperPropList && !*Desc.SuperPropList)
        return false;

    // A class with no rows still gets an empty list, because a subclass's link step fails while
    // this pointer is null.
    FNativePropertyList* List = new FNativePropertyList(FHash::Compute(Desc.ScriptName), Desc.PropCount);
    if (!List)
        return false;
    *Desc.PropList = List;
    UObject::NativePropertyLists->PushBack(List);
    for (uint32_t i = 0; i < Desc.PropCount; ++i)
    {
        const FNativePropDesc& Prop = Desc.Props[i];
        if (Prop.Hash != FHash{})
            List->AddProperty(Prop.Hash, Prop.Offset, Prop.Width);
        else
            List->AddProperty(Prop.Name, Prop.Offset, Prop.Width);
    }
    return true;
}

bool NativeSetPackageProperties(const FNativeClassDesc& Desc)
{
    UClass* Class = *Desc.ObjectClass;
    if (!Class)
        return false;

    Class->Pkg = UPackage::StaticLoadPackage(Desc.PackageName);
    if (!Class->Pkg)
    {
        Logf(LOG_CRIT, "Failed to load package '%s' for class '%s'.", Desc.PackageName, Class->Name.Data());
        return false;
    }

    // The lookup uses the name chosen at creation, so the class must exist before this step.
    Class->Export = Class->Pkg->GetClassExport(Class->Name.Data());
    if (Class->Export)
    {
        Class->Export->Obj = Class;
        Class->ObjectFlags = Class->Export->ObjectFlags;
        Class->Pkg->bIntrinsic = true;
    }
    else
    {
        Class->ObjectFlags = RF_NoExport;
    }
    return true;
}

// Results of completed steps stay in place on failure. If linking fails, a second call finds the
// class already created and resumes at linking.
bool NativeClassInit(const FNativeClassDesc& Desc)
{
    if (!NativeCreateClass(Desc))
    {
        Logf(LOG_CRIT, "%s::StaticCreateClass() failed!", Desc.NativeName);
        return false;
    }
    if (!NativeLinkProperties(Desc))
    {
        Logf(LOG_CRIT, "%s::StaticLinkNativeProperties() failed!", Desc.NativeName);
        return false;
    }
    if (!NativeSetPackageProperties(Desc))
    {
        Logf(LOG_CRIT, "%s::StaticSetPackageProperties() failed!", Desc.NativeName);
        return false;
    }
    return true;
}

UProperty* NativeMakeProperty(UClass* PropertyClass, UClass* Owner, const char* Name, unsigned ElementSize,
                              unsigned PropertyType, unsigned Offset)
{
    if (!PropertyClass || !Owner || !Name)
        return nullptr;

    UObject* Made = PropertyClass->CreateObject();
    if (!Made)
        return nullptr;
    UProperty* Property = static_cast<UProperty*>(Made);
    Property->Name = FName(FName::CreateName(Name, 0x70010));
    Property->ArrayCount = 1;
    // The size must fit in 16 bits: 65540 would be stored as 4.
    Property->ElementSize = static_cast<uint16_t>(ElementSize);
    Property->PropertyFlags = CPF_Native;
    Property->PropertyType = static_cast<uint16_t>(PropertyType);
    Property->Offset = static_cast<int32_t>(Offset);
    Property->ObjectFlags = RF_Native;
    Property->Outer = Owner;
    Property->Class = PropertyClass;
    Property->RefCnt = 1;

    // Next takes the old head before Children is overwritten. With A, B in the chain, adding C
    // gives C, A, B.
    Property->Next = Owner->Children;
    Owner->Children = Property;
    // The default object keeps its own head pointer, which would otherwise still start at the old
    // first field and miss this one.
    if (Owner->DefaultObject)
        Owner->DefaultObject->Fields = Owner->Children;

    if (UObject::ObjectPool)
    {
        // The index is read before the push: with 5 entries in the pool, the property gets index 5
        // and lands there.
        Property->PoolIndex = static_cast<int32_t>(UObject::ObjectPool->Size());
        UObject::ObjectPool->PushBack(Property);
    }
    return Property;
}
