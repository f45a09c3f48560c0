// The root of every engine object, and the global pools of the object system.
#include "kestrel/object/UObject.h"

#include "kestrel/core/USystem.h"

basalt::Array<UObject*>* UObject::ObjectPool = nullptr;
basalt::Array<UClass*>* UObject::ClassPool = nullptr;
basalt::Array<FNativePropertyList*>* UObject::NativePropertyLists = nullptr;
basalt::Array<UObject*>* UObject::NativeFunctions = nullptr;
basalt::Array<FNameEntry*>* UObject::NameTable = nullptr;
bool UObject::bStaticBootstrapped = false;

UClass* UObject::ObjectClass = nullptr;
unsigned UObject::NativeSize = sizeof(UObject);
FNativePropertyList* UObject::StaticNativePropList = nullptr;

UObject::UObject()
{
    PosStack = new basalt::Array<uint32_t>;
}

unsigned UObject::GetNativeSize()
{
    return sizeof(UObject);
}

UObject::~UObject()
{
    delete PosStack;
}

bool UObject::ExportToFile(const char* Dir, const char* Type)
{
    (void)Dir;
    (void)Type;
    return false;
}

void UObject::PreLoad()
{
}

void UObject::Load()
{
}

void UObject::PostLoad()
{
}

void UObject::PostDefaultLoad()
{
}

void UObject::AddRef()
{
    RefCnt++;
}

void UObject::DelRef()
{
    if (RefCnt == 0)
    {
        Logf(LOG_WARN, "Reference count decrement on irrelevant object '%s'", Name.Data());
        return;
    }

    RefCnt--;
    if (RefCnt == 0 && GSystem && GSystem->bLogRefCntZero)
        Logf(LOG_INFO, "Reference count is zero for '%s'", Name.Data());
}

void UObject::StaticInitNames()
{
    if (!NameTable)
    {
        NameTable = new basalt::Array<FNameEntry*>;
        if (!NameTable)
            return;
        NameTable->Reserve(0x4000);
    }
    if (NameTable->IsEmpty())
        FName::CreateName("None", NAME_DEFAULT_FLAGS);
}
