// Primitives and meshes.
#pragma once

#include <cstring>

#include "kestrel/classes/NativeFields.h"
#include "kestrel/core/Platform.h"

struct FBox
{
    FVector Min;
    FVector Max;
    uint8_t IsValid = 0;
};

struct FSphere
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    float W = 0.0f;
};

FPackageFileIn& operator>>(FPackageFileIn& In, FVector& Vector);
FPackageFileIn& operator>>(FPackageFileIn& In, FBox& Box);

// Checks a count of records of at least MinRecordBytes each before room is made for them: false, with a line naming the
// object, when it is negative or more than the rest of the object's data can hold; nothing
// is allocated for such a count.
bool CheckRecordCount(UObject* Object, int64_t Count, uint32_t MinRecordBytes, const char* What);

// Resizes Records to Count records that are written whole next: room made for them takes its
// pages from the system at once rather than fault by fault.
template <typename T>
void ResizeToWrite(basalt::Array<T>& Records, uint32_t Count)
{
    if (Records.Capacity() < Count)
    {
        Records.Reserve(Count);
        Platform::PrepareToWrite(Records.Data(), static_cast<size_t>(Count) * sizeof(T));
    }
    Records.Resize(Count);
}

// A cursor over the bytes of the file in memory from the stream's position on, for the record
// readers: a record is decoded through it only when its longest encoding fits in Left(), so no
// read passes the end; what the stream does not hold in memory leaves Left() at 0. The bytes
// decoded are passed over in the stream when the cursor goes. Fixed-width values are copied as
// stored, as the stream's own reads copy them.
class FMemoryRecords
{
public:
    explicit FMemoryRecords(FPackageFileIn& InStream) : In(InStream)
    {
        Start = In.PeekBytesInMemory(1);
        Next = Start;
        End = Start ? Start + In.BytesLeft() : nullptr;
    }
    ~FMemoryRecords()
    {
        if (Next != Start)
            In.SkipBytesInMemory(static_cast<uint32_t>(Next - Start));
    }
    FMemoryRecords(const FMemoryRecords&) = delete;
    FMemoryRecords& operator=(const FMemoryRecords&) = delete;

    size_t Left() const { return Start ? static_cast<size_t>(End - Next) : 0; }
    int32_t Compact()
    {
        int32_t Value = 0;
        Next += FPackageFileIn::DecodeCompactIndex(Next, Value);
        return Value;
    }
    template <typename T>
    void Fixed(T& Value)
    {
        std::memcpy(&Value, Next, sizeof(T));
        Next += sizeof(T);
    }
    void Copy(void* Out, size_t Size)
    {
        std::memcpy(Out, Next, Size);
        Next += Size;
    }

private:
    FPackageFileIn& In;
    const uint8_t* Start = nullptr;
    const uint8_t* Next = nullptr;
    const uint8_t* End = nullptr;
};

// One object that a reference inside a record gave, with the load, depth and fault count it
// was given in (see LoadRecordObject).
struct FRecordObject
{
    UPackage* Pkg = nullptr;
    UClass* Class = nullptr;
    UObject* Outer = nullptr;
    UObject* Obj = nullptr;
    FKeptReference* KeptNote = nullptr;  // set when Obj is a stand-in: its uses are counted
    uint64_t Load = 0;
    uint64_t Faults = 0;
    int32_t Ref = 0;
    int32_t Depth = 0;
    bool bOrPlaceholder = false;
};

// Direct-mapped: a slot that another reference takes is simply asked for again.
constexpr uint32_t RecordObjectSlots = 512;
extern FRecordObject GRecordObjects[RecordObjectSlots];

// Asks the loader for what LoadRecordObject did not find in Slot, and keeps an object it gives.
UObject* AskForRecordObject(FRecordObject& Slot, UPackage* Pkg, int32_t Ref, UClass* Class, UObject* Outer,
                            bool bOrPlaceholder, UObject** Kept);

// The object that a reference inside a record names: UObject::StaticLoadObject of Pkg, Ref,
// Class and Outer without bLoad, or StaticLoadObjectOrPlaceholder when bOrPlaceholder is set.
// Null for a reference of 0, and for a reference kept by name, whose stand-in goes to *Kept
// when Kept is given. Within one load the object given for the same arguments at the
// same depth is given again without asking the loader, until a data fault is noted: a level's
// surfaces, polygons and paths name the same brushes, actors and missing textures thousands of
// times. A stand-in given again has its use counted as the loader counts it; failures are never
// kept, so each of them is asked for again. Inline, as it is asked once per record.
inline UObject* LoadRecordObject(UPackage* Pkg, int32_t Ref, UClass* Class, UObject* Outer, bool bOrPlaceholder,
                                 UObject** Kept = nullptr)
{
    if (Ref == 0 || !Pkg || !Class)
        return nullptr;
    const uint32_t Mix =
        static_cast<uint32_t>(Ref) * 2654435761u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Class) >> 4);
    FRecordObject& Slot = GRecordObjects[(Mix >> 16) & (RecordObjectSlots - 1)];
    if (Slot.Obj && Slot.Ref == Ref && Slot.Pkg == Pkg && Slot.Class == Class && Slot.Outer == Outer &&
        Slot.bOrPlaceholder == bOrPlaceholder && Slot.Depth == UObject::LoadDepth && UObject::LoadDepth > 0 &&
        Slot.Load == UObject::OutermostLoads && Slot.Faults == UObject::DataFaults)
    {
        if (!Slot.KeptNote)
            return Slot.Obj;
        // A stand-in: each use of its reference is counted, as the loader counts it.
        UObject::StaticCountKeptReference(Pkg, Slot.KeptNote);
        if (Kept)
            *Kept = Slot.Obj;
        return nullptr;
    }
    return AskForRecordObject(Slot, Pkg, Ref, Class, Outer, bOrPlaceholder, Kept);
}

class UPrimitive : public UObject
{
    DECLARE_NATIVE_CLASS(UPrimitive, UObject)
public:
    FBox BoundingBox;
    FSphere BoundingSphere;     // W is stored from version 62 on

    void Load() override;
};

class UMesh : public UPrimitive
{
    DECLARE_NATIVE_CLASS(UMesh, UPrimitive)
public:
    // Storage of the hand-made property "bCurvyMesh".
    uint8_t bCurvyMesh = 0;

    // Makes "bCurvyMesh" for the class Mesh; run right after the class is created.
    static void MakeCurvyMeshProperty();
};

class ULodMesh : public UMesh
{
    DECLARE_NATIVE_CLASS(ULodMesh, UMesh)
};

class USkeletalMesh : public ULodMesh
{
    DECLARE_NATIVE_CLASS(USkeletalMesh, ULodMesh)
};

class UStaticMesh : public UMesh
{
    DECLARE_NATIVE_CLASS(UStaticMesh, UMesh)
};

class USkelModel : public UPrimitive
{
    DECLARE_NATIVE_CLASS(USkelModel, UPrimitive)
};
