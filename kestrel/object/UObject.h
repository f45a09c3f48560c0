// The root of every engine object, and the global pools of the object system.
#pragma once

#include <cstdint>

#include "basalt/Array.h"
#include "kestrel/core/FUtil.h"

class UClass;
class UField;
class UProperty;
class UPackage;
struct FExport;
class FNativePropertyList;

// Object flags that the library gives meaning to.
enum EObjectFlags : uint32_t
{
    RF_PropertySet = 0x10,          // a default-property list assigned this property a value
    RF_NoExport = 0x400,            // a native class whose package holds no export for it
    RF_HasStack = 0x2000000,        // data begins with a script state frame
    RF_Native = 0x4000000,          // binds its properties to native members
};

class UObject
{
public:
    FName Name;
    int32_t PoolIndex = -1;
    UPackage* Pkg = nullptr;
    FExport* Export = nullptr;
    UObject* Outer = nullptr;
    uint32_t ObjectFlags = 0;
    UClass* Class = nullptr;
    UField* Fields = nullptr;
    FPackageFileIn* PkgFile = nullptr;
    bool bLoading = false;
    int32_t ObjectInternal[6] = {};
    int32_t RefCnt = 1;
    basalt::Array<uint32_t>* PosStack = nullptr;

    UObject();

    // Virtual operations, in slot order.
    virtual unsigned GetNativeSize();
    virtual ~UObject();
    virtual bool ExportToFile(const char* Dir, const char* Type);
    virtual void PreLoad();
    virtual void Load();
    virtual void PostLoad();
    virtual void PostDefaultLoad();

    void AddRef();
    void DelRef();

    static int CalcObjRefValue(int Ref) { return Ref == 0 ? 0 : (Ref < 0 ? -Ref : Ref) - 1; }

    // Global pools; created by UObject::StaticInit.
    static basalt::Array<UObject*>* ObjectPool;
    static basalt::Array<UClass*>* ClassPool;
    static basalt::Array<FNativePropertyList*>* NativePropertyLists;
    static basalt::Array<UObject*>* NativeFunctions;
    static basalt::Array<FNameEntry*>* NameTable;
    static bool bStaticBootstrapped;

    // The per-class statics of the root class.
    static UClass* ObjectClass;
    static unsigned NativeSize;
    static FNativePropertyList* StaticNativePropList;

    // Creates the global name table (with "None" at index 0) if it does not exist yet.
    static void StaticInitNames();
};
