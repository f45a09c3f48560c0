// Registration of native classes: the per-class statics and the data they are made from.
//
// Every native class declares its statics with DECLARE_NATIVE_CLASS in its class body and
// defines them with IMPLEMENT_NATIVE_CLASS in one source file. The statics forward to the
// generic registration steps below, which work from the class's FNativeClassDesc, so a class
// is registered from data alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "basalt/Memory.h"
#include "kestrel/core/FUtil.h"

// Native property rows take the offsets of members of polymorphic classes; both supported
// compilers lay out these single-inheritance classes predictably.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

class UObject;
class UClass;
class UProperty;
class FNativePropertyList;

typedef UObject* (*FNativeConstructor)(unsigned Size);
// Makes an object of the native type whose first Bytes bytes are a copy of Source's.
typedef UObject* (*FNativeCopyConstructor)(unsigned Size, const UObject* Source, unsigned Bytes);

// One row of a native property list: a script property name bound to a native member.
struct FNativePropDesc
{
    const char* Name;
    FHash Hash;         // of Name; both words 0 when it is left to start-up to hash
    uint32_t Offset;    // byte position of the member inside an object of the class
    uint32_t Width;     // bytes the member occupies; a bound property must fit in it
};

struct FNativeClassDesc
{
    const char* NativeName;         // "UCanvas"
    const char* ScriptName;         // "Canvas"
    const char* PackageName;        // "Engine"
    uint32_t ClassFlags;
    UClass** ObjectClass;           // the class's own ObjectClass static
    UClass** SuperObjectClass;      // the super class's ObjectClass static; null for the root
    unsigned NativeSize;
    FNativeConstructor Constructor;
    FNativePropertyList** PropList;        // the class's StaticNativePropList
    FNativePropertyList** SuperPropList;   // the super class's StaticNativePropList
    const FNativePropDesc* Props;   // null when the class has no native property list
    uint32_t PropCount;
    FNativeCopyConstructor CopyConstructor;   // the copying twin of Constructor
};

// The registration steps shared by every native class.
bool NativeCreateClass(const FNativeClassDesc& Desc);
bool NativeLinkProperties(const FNativeClassDesc& Desc);
bool NativeSetPackageProperties(const FNativeClassDesc& Desc);
bool NativeClassInit(const FNativeClassDesc& Desc);

// Makes a property by hand for a native class and puts it first in the class's field chain
// (and its default object's): PropertyClass is the property's class (UBoolProperty::ObjectClass
// for a bool), Owner the class that gets it, Offset the native member that stores the value.
// The property is entered in UObject::ObjectPool. Null when either class is missing.
UProperty* NativeMakeProperty(UClass* PropertyClass, UClass* Owner, const char* Name, unsigned ElementSize,
                              unsigned PropertyType, unsigned Offset);

// How a row of the registration order (kestrel/classes/RegistrationOrder.h) is registered.
enum ENativeRegistration
{
    NATIVE_FULL,            // created, native properties linked, bound to its class export
    NATIVE_CREATE_ONLY,     // created only
};

// Allocates Size bytes (at least the native size), zero-filled, and constructs a T there.
template <typename T>
UObject* ConstructNativeObject(unsigned Size)
{
    if (Size < sizeof(T))
    {
        Size = sizeof(T);
    }
    void* Memory = basalt::Calloc(1, Size);
    if (Memory == nullptr)
    {
        return nullptr;
    }
    // Default-initialised, not value-initialised: the block is zero already, which is all that
    // value-initialisation would add for members without initialisers.
    T* Object = new (Memory) T;
    Object->MemorySize = Size;
    return Object;
}

// A native type whose constructor makes blocks that it owns through pointer members names them
// in a specialisation, so that a copy made by ConstructNativeCopy keeps the blocks its own
// constructor made instead of sharing (and later freeing) the source's.
template <typename T>
struct FOwnedBlocks
{
    struct FKept
    {
    };
    static FKept Take(const T&) { return {}; }
    static void PutBack(T&, const FKept&) {}
};

// The same for an object that starts as a copy of the first Bytes bytes of Source, an object
// of the same native type: only the bytes after the copy are zero-filled, since the copy
// overwrites whatever the constructor put in its part but the blocks FOwnedBlocks names.
template <typename T>
UObject* ConstructNativeCopy(unsigned Size, const UObject* Source, unsigned Bytes)
{
    if (Size < sizeof(T))
    {
        Size = sizeof(T);
    }
    if (Bytes > Size)
    {
        Bytes = Size;
    }
    void* Memory = basalt::Malloc(Size);
    if (Memory == nullptr)
    {
        return nullptr;
    }
    std::memset(static_cast<unsigned char*>(Memory) + Bytes, 0, Size - Bytes);
    // A copy that covers the whole native part overwrites it all: it is constructed without
    // being zero-filled first.
    T* Object = Bytes >= sizeof(T) ? new (Memory) T : new (Memory) T();
    const typename FOwnedBlocks<T>::FKept Kept = FOwnedBlocks<T>::Take(*Object);
    std::memcpy(static_cast<void*>(Object), static_cast<const void*>(Source), Bytes);
    FOwnedBlocks<T>::PutBack(*Object, Kept);
    Object->MemorySize = Size;
    return Object;
}

#define DECLARE_NATIVE_CLASS(ThisClass, SuperClassType)                                        \
public:                                                                                        \
    typedef SuperClassType Super;                                                              \
    static UClass* ObjectClass;                                                                \
    static unsigned NativeSize;                                                                \
    static FNativePropertyList* StaticNativePropList;                                          \
    static UObject* NativeConstructor(unsigned Size);                                          \
    static const FNativeClassDesc& StaticDesc();                                               \
    static bool StaticCreateClass();                                                           \
    static bool StaticLinkNativeProperties();                                                  \
    static bool StaticSetPackageProperties();                                                  \
    static bool StaticClassInit();                                                             \
    unsigned GetNativeSize() override { return NativeSize; }                                   \
                                                                                               \
private:

// Defines the statics of ThisClass. Props is an array of FNativePropDesc (or nullptr) with
// PropCount rows.
#define IMPLEMENT_NATIVE_CLASS(ThisClass, ScriptNameText, PackageNameText, Flags, Props, PropCount) \
    IMPLEMENT_NATIVE_CLASS_STEPS(ThisClass, ScriptNameText, PackageNameText, Flags, Props, PropCount) \
    bool ThisClass::StaticClassInit() { return NativeClassInit(StaticDesc()); }

// The same without StaticClassInit, for a class that defines its own.
#define IMPLEMENT_NATIVE_CLASS_STEPS(ThisClass, ScriptNameText, PackageNameText, Flags, Props, PropCount) \
    UClass* ThisClass::ObjectClass = nullptr;                                                  \
    unsigned ThisClass::NativeSize = sizeof(ThisClass);                                        \
    FNativePropertyList* ThisClass::StaticNativePropList = nullptr;                            \
    UObject* ThisClass::NativeConstructor(unsigned Size)                                       \
    {                                                                                          \
        return ConstructNativeObject<ThisClass>(Size);                                         \
    }                                                                                          \
    const FNativeClassDesc& ThisClass::StaticDesc()                                            \
    {                                                                                          \
        static const FNativeClassDesc Desc = {                                                 \
            #ThisClass, ScriptNameText, PackageNameText, Flags,                                \
            &ThisClass::ObjectClass, &ThisClass::Super::ObjectClass, sizeof(ThisClass),        \
            &ThisClass::NativeConstructor, &ThisClass::StaticNativePropList,                   \
            &ThisClass::Super::StaticNativePropList, Props, PropCount,                         \
            &ConstructNativeCopy<ThisClass>};                                                  \
        return Desc;                                                                           \
    }                                                                                          \
    bool ThisClass::StaticCreateClass() { return NativeCreateClass(StaticDesc()); }            \
    bool ThisClass::StaticLinkNativeProperties() { return NativeLinkProperties(StaticDesc()); }\
    bool ThisClass::StaticSetPackageProperties()                                               \
    {                                                                                          \
        return NativeSetPackageProperties(StaticDesc());                                       \
    }

// A native property row for member Member of class ThisClass, under the script name Name.
#define NATIVE_PROP(ThisClass, Name, Member)                                                   \
    FNativePropDesc { Name, FHash::ComputeAscii(Name), static_cast<uint32_t>(offsetof(ThisClass, Member)), \
                      static_cast<uint32_t>(sizeof(ThisClass::Member)) }
