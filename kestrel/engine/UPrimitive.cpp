// Primitives and meshes.
#include "kestrel/engine/UPrimitive.h"

#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

// Registers the primitive and mesh classes and reads the bounds that a primitive's data holds
// after what its base class loads. CheckRecordCount serves readers of lists: it belongs between
// reading a count and making room for the records, since it measures against the bytes still left.
// The mesh classes add no reading of their own here.
IMPLEMENT_NATIVE_CLASS(UPrimitive, "Primitive", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UMesh, "Mesh", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(ULodMesh, "LodMesh", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_STEPS(USkeletalMesh, "SkeletalMesh", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStaticMesh, "StaticMesh", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(USkelModel, "SkelModel", "Engine", 0x100, nullptr, 0)

FPackageFileIn& operator>>(FPackageFileIn& In, FVector& Vector)
{
    return In >> Vector.X >> Vector.Y >> Vector.Z;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FBox& Box)
{
    return In >> Box.Min >> Box.Max >> Box.IsValid;
}

bool CheckRecordCount(UObject* Object, int64_t Count, uint32_t MinRecordBytes, const char* What)
{
    // Most arrays of a brush's model are empty: no room to measure for them.
    if (Count == 0)
        return true;
    const uint32_t Left = UStruct::BytesLeftInData(Object);
    if (Count >= 0 && static_cast<uint64_t>(Count) * MinRecordBytes <= Left)
        return true;
    Logf(LOG_CRIT, "Object '%s.%s' declares %lld %s, more than its data holds (%u bytes left)",
         Object->Pkg ? Object->Pkg->Name.Data() : "None", Object->Name.Data(), static_cast<long long>(Count), What,
         Left);
    return false;
}

FRecordObject GRecordObjects[RecordObjectSlots];

UObject* AskForRecordObject(FRecordObject& Slot, UPackage* Pkg, int32_t Ref, UClass* Class, UObject* Outer,
                            bool bOrPlaceholder, UObject** Kept)
{
    // A level's records soon write slots all over the table: its pages are asked for at once
    // the first time, not taken as two faults each (a read, then a write).
    static bool bTablePrepared = false;
    if (!bTablePrepared)
    {
        bTablePrepared = true;
        Platform::PrepareToWrite(GRecordObjects, sizeof(GRecordObjects));
    }
    FKeptReference* KeptNote = nullptr;
    UObject* Obj = bOrPlaceholder ? UObject::StaticLoadObjectOrPlaceholder(Pkg, Ref, Class, Outer, false, &KeptNote)
                                  : UObject::StaticLoadObject(Pkg, Ref, Class, Outer, false);
    if (!Obj)
        return nullptr;
    const bool bStandIn = KeptNote || Obj->IsPlaceholder();
    if (bStandIn && !bOrPlaceholder)
        return Obj;
    // Outside a load every request is an outermost load of its own, which keeps nothing; a
    // stand-in is kept with the note that counts its uses.
    if (UObject::LoadDepth > 0 && (!bStandIn || KeptNote))
    {
        Slot.Pkg = Pkg;
        Slot.Class = Class;
        Slot.Outer = Outer;
        Slot.Obj = Obj;
        Slot.KeptNote = bStandIn ? KeptNote : nullptr;
        Slot.Load = UObject::OutermostLoads;
        Slot.Faults = UObject::DataFaults;
        Slot.Ref = Ref;
        Slot.Depth = UObject::LoadDepth;
        Slot.bOrPlaceholder = bOrPlaceholder;
    }
    if (!bStandIn)
        return Obj;
    if (Kept)
        *Kept = Obj;
    return nullptr;
}

void UPrimitive::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    FPackageFileIn& In = *PkgFile;
    In >> BoundingBox;
    In >> BoundingSphere.X >> BoundingSphere.Y >> BoundingSphere.Z;
    // Older data ends the sphere after Z; reading W there would eat the bytes of whatever follows,
    // so W keeps its 0.
    if (In.Ver > 61)
        In >> BoundingSphere.W;
}

void UMesh::MakeCurvyMeshProperty()
{
    NativeMakeProperty(UBoolProperty::ObjectClass, UMesh::ObjectClass, "bCurvyMesh", 1, PROP_Bool,
                       static_cast<unsigned>(offsetof(UMesh, bCurvyMesh)));
}

// Registration of this class runs the create step alone.
bool USkeletalMesh::StaticClassInit()
{
    if (StaticCreateClass())
        return true;
    Logf(LOG_CRIT, "%s::StaticCreateClass() failed!", "USkeletalMesh");
    return false;
}
