// BSP models, the holder objects of their arrays, and polygon lists.
#include "kestrel/engine/UModel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "kestrel/classes/AZoneInfo.h"
#include "kestrel/core/TextOut.h"
#include "kestrel/core/USystem.h"
#include "kestrel/engine/ABrush.h"
#include "kestrel/engine/UTexture.h"
#include "kestrel/object/UPlaceholder.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"

// Reads BSP models and polygon lists from a package stream, and writes polygon lists back out as
// level text. UModel::Load follows one of two layouts, chosen by package version: newer packages
// store the main arrays inline, older ones store them in holder objects whose own Load writes
// straight into the model that is their outer. Both layouts share the record operators and
// ReadRecords, which checks a count before resizing anything. The data is a plain sequence, so the
// order of the reads is the format: adding, dropping or swapping one misaligns everything after
// it.
IMPLEMENT_NATIVE_CLASS(UModel, "Model", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UVectors, "Vectors", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UBspNodes, "BspNodes", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UBspSurfs, "BspSurfs", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UVerts, "Verts", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UPolys, "Polys", "Engine", 0x180, nullptr, 0)

namespace
{

int32_t ReadCompact(FPackageFileIn& In)
{
    FCompactIndex Index;
    In >> Index;
    return Index.Value;
}

// The plane and the zone mask lie in a node as they are stored: one copy takes them.
static_assert(offsetof(FBspNode, ZoneMask) == sizeof(FPlane) && sizeof(FPlane) == 16, "plane, then zone mask");

void Decode(FMemoryRecords& Bytes, FBspNode& Node)
{
    Bytes.Copy(&Node.Plane, sizeof(FPlane) + sizeof(Node.ZoneMask));
    Bytes.Fixed(Node.NodeFlags);
    Node.VertPool = Bytes.Compact();
    Node.Surf = Bytes.Compact();
    Node.Back = Bytes.Compact();
    Node.Front = Bytes.Compact();
    Node.PlaneIndex = Bytes.Compact();
    Node.CollisionBound = Bytes.Compact();
    Node.RenderBound = Bytes.Compact();
    Node.Zone0 = static_cast<uint8_t>(Bytes.Compact());
    Node.Zone1 = static_cast<uint8_t>(Bytes.Compact());
    Bytes.Fixed(Node.VertexCount);
    Bytes.Fixed(Node.Leaf0);
    Bytes.Fixed(Node.Leaf1);
}

void Decode(FMemoryRecords& Bytes, FVert& Vert)
{
    Vert.Vertex = Bytes.Compact();
    Vert.Side = Bytes.Compact();
}

void Decode(FMemoryRecords& Bytes, FLeaf& Leaf)
{
    Leaf.Zone = Bytes.Compact();
    Leaf.Permeating = Bytes.Compact();
    Leaf.Volumetric = Bytes.Compact();
    Bytes.Fixed(Leaf.VisibleZones);
}

void Decode(FMemoryRecords& Bytes, FBox& Box)
{
    Bytes.Copy(&Box.Min, sizeof(FVector));
    Bytes.Copy(&Box.Max, sizeof(FVector));
    Bytes.Fixed(Box.IsValid);
}

void Decode(FMemoryRecords& Bytes, FLightMapIndex& LightMap)
{
    Bytes.Fixed(LightMap.DataPos);
    Bytes.Copy(&LightMap.PanVector, sizeof(FVector));
    LightMap.UClamp = Bytes.Compact();
    LightMap.VClamp = Bytes.Compact();
    Bytes.Fixed(LightMap.UScale);
    Bytes.Fixed(LightMap.VScale);
    Bytes.Fixed(LightMap.LightActors);
}

// Records whose stored bytes are their memory: copied whole.
template <typename T>
uint32_t CopyRecordsInMemory(FPackageFileIn& In, T* Records, uint32_t Count)
{
    static_assert(std::is_trivially_copyable<T>::value && sizeof(T) == FMemoryRecordBytes<T>::Max, "copied as stored");
    FMemoryRecords Bytes(In);
    const size_t Fit = Bytes.Left() / FMemoryRecordBytes<T>::Max;
    const uint32_t Copied = Fit < Count ? static_cast<uint32_t>(Fit) : Count;
    if (Copied > 0)
        Bytes.Copy(Records, static_cast<size_t>(Copied) * FMemoryRecordBytes<T>::Max);
    return Copied;
}

template <typename T>
uint32_t DecodeRecordsInMemory(FPackageFileIn& In, T* Records, uint32_t Count)
{
    FMemoryRecords Bytes(In);
    uint32_t i = 0;
    while (i < Count)
    {
        // As many records as surely fit in what is left, each at its longest, are decoded
        // without a look at the end.
        const size_t Fit = Bytes.Left() / FMemoryRecordBytes<T>::Max;
        if (Fit == 0)
            break;
        const uint32_t Stop = Fit < Count - i ? i + static_cast<uint32_t>(Fit) : Count;
        for (; i < Stop; ++i)
            Decode(Bytes, Records[i]);
    }
    return i;
}

// The object a record refers to, loaded from the stream's package as a T; null for 0.
template <typename T>
T* LoadRecordReference(FPackageFileIn& In, int32_t Ref)
{
    if (Ref == 0 || !In.Pkg || !T::ObjectClass)
        return nullptr;
    return static_cast<T*>(LoadRecordObject(In.Pkg, Ref, T::ObjectClass, nullptr, false));
}

// The object a reference of Owner names, loaded as a T with Owner as its outer; null for 0.
template <typename T>
T* LoadOwnedReference(UObject* Owner, int32_t Ref)
{
    if (Ref == 0 || !T::ObjectClass)
        return nullptr;
    return static_cast<T*>(LoadRecordObject(Owner->Pkg, Ref, T::ObjectClass, Owner, false));
}

// Resizes Records to Count and reads that many; false when the count cannot be right.
template <typename T>
bool ReadRecords(UObject* Reader, basalt::Array<T>& Records, int64_t Count, uint32_t MinRecordBytes,
                 const char* What)
{
    if (!CheckRecordCount(Reader, Count, MinRecordBytes, What))
        return false;
    ResizeToWrite(Records, static_cast<uint32_t>(Count));
    if (Count == 0)
        return true;
    FPackageFileIn& In = *Reader->PkgFile;
    // Records that hold no references are decoded straight from the file in memory; whatever
    // that leaves (the last bytes of the file, a file not held in memory) is read below.
    uint32_t First = 0;
    if constexpr (FMemoryRecordBytes<T>::Max != 0)
        First = ReadRecordsInMemory(In, Records.Data(), Records.Size());
    // A record that breaks an invariant leaves the stream where nothing after it can be placed.
    const uint64_t Faults = UObject::DataFaults;
    for (uint32_t i = First; i < Records.Size(); ++i)
    {
        In >> Records[i];
        if (UObject::DataFaults != Faults)
        {
            Reader->bBadData = true;
            Records.Resize(i);
            return false;
        }
    }
    return true;
}

// A compact count, then that many records.
template <typename T>
bool ReadCountedRecords(UObject* Reader, basalt::Array<T>& Records, uint32_t MinRecordBytes, const char* What)
{
    const int32_t Count = ReadCompact(*Reader->PkgFile);
    return ReadRecords(Reader, Records, Count, MinRecordBytes, What);
}

// Fills a model's actor list, sized for its references already. A level's surfaces name the
// same few lights thousands of times, mostly not one after another: the actor given for a
// reference is given again while no data fault is noted, as the record cache would give it;
// stand-ins and failures are asked for every time.
void LoadActorList(UModel* Model, FPackageFileIn& In, basalt::Array<AActor*>& Actors)
{
    const uint32_t Count = Actors.Size();
    if (Count == 0)
        return;
    struct FSeenActor
    {
        int32_t Ref;
        AActor* Actor;
    };
    constexpr uint32_t SeenSlots = 64;
    FSeenActor Seen[SeenSlots] = {};
    uint64_t SeenFaults = UObject::DataFaults;
    uint32_t i = 0;
    while (i < Count)
    {
        // Faults are noted only while an actor is asked for, below.
        if (UObject::DataFaults != SeenFaults)
        {
            std::fill(Seen, Seen + SeenSlots, FSeenActor{0, nullptr});
            SeenFaults = UObject::DataFaults;
        }
        // References whose actors are known are taken from the file in memory; the cursor
        // passes over what it decoded before the first actor that must be asked for.
        int32_t Ref = 0;
        bool bDecoded = false;
        {
            FMemoryRecords Bytes(In);
            while (i < Count && Bytes.Left() >= FCompactIndex::MaxBytes)
            {
                const int32_t Next = Bytes.Compact();
                if (Next != 0)
                {
                    const FSeenActor& Slot = Seen[static_cast<uint32_t>(Next) % SeenSlots];
                    if (!Slot.Actor || Slot.Ref != Next)
                    {
                        Ref = Next;
                        bDecoded = true;
                        break;
                    }
                    Actors[i] = Slot.Actor;
                }
                ++i;
            }
        }
        if (i == Count)
            break;
        if (!bDecoded)
        {
            // The last bytes of the file, or a file not held in memory.
            Ref = ReadCompact(In);
            const FSeenActor& Slot = Seen[static_cast<uint32_t>(Ref) % SeenSlots];
            if (Ref == 0 || (Slot.Actor && Slot.Ref == Ref))
            {
                Actors[i++] = Ref == 0 ? nullptr : Slot.Actor;
                continue;
            }
        }
        AActor* Actor = LoadOwnedReference<AActor>(Model, Ref);
        Actors[i++] = Actor;
        if (Actor && UObject::LoadDepth > 0 && !Actor->IsPlaceholder() && UObject::DataFaults == SeenFaults)
            Seen[static_cast<uint32_t>(Ref) % SeenSlots] = FSeenActor{Ref, Actor};
    }
}

// The header of a holder's or a polygon list's records: a 32-bit count and a 32-bit value
// that is not used.
int32_t ReadHolderCount(FPackageFileIn& In)
{
    // Both values have to be consumed; leaving out the second would make the first record start
    // four bytes early.
    int32_t Count = 0;
    int32_t Unused = 0;
    In >> Count >> Unused;
    return Count;
}

// The model a holder fills, or null (with a line) when its outer is none. A holder fills its
// model while the model reads it, which tells it where its records go; asked for before
// that, it is left to be read then.
UModel* HolderModel(UObject* Holder)
{
    if (Holder->Outer && UModel::ObjectClass && Holder->Outer->IsA(UModel::ObjectClass))
    {
        UModel* Model = static_cast<UModel*>(Holder->Outer);
        if (Model->bLoading)
            return Model;
        if (Holder->Export && Model->Export && Model->Export->bNeedsLoad)
            Holder->Export->bNeedsLoad = true;
        else
            Logf(LOG_WARN, "'%s' is not read by its model '%s'; its data is not read", Holder->Name.Data(),
                 Model->Name.Data());
        return nullptr;
    }
    Logf(LOG_WARN, "'%s' is not inside a model; its data is not read", Holder->Name.Data());
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

FPackageFileIn& operator>>(FPackageFileIn& In, FBspNode& Node)
{
    In >> Node.Plane.X >> Node.Plane.Y >> Node.Plane.Z >> Node.Plane.W;
    In >> Node.ZoneMask >> Node.NodeFlags;
    Node.VertPool = ReadCompact(In);
    Node.Surf = ReadCompact(In);
    Node.Back = ReadCompact(In);
    Node.Front = ReadCompact(In);
    Node.PlaneIndex = ReadCompact(In);
    Node.CollisionBound = ReadCompact(In);
    Node.RenderBound = ReadCompact(In);
    // Zone numbers are stored as compact indices but kept in a byte each.
    Node.Zone0 = static_cast<uint8_t>(ReadCompact(In));
    // The cast keeps the low eight bits: 63 stays 63, while a stored 300 would become 44.
    Node.Zone1 = static_cast<uint8_t>(ReadCompact(In));
    In >> Node.VertexCount >> Node.Leaf0 >> Node.Leaf1;
    return In;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FBspSurf& Surf)
{
    int32_t TextureRef = 0;
    int32_t ActorRef = 0;
    {
        // The stored fields, from the file in memory when the longest form fits there.
        FMemoryRecords Bytes(In);
        if (Bytes.Left() >= 8 * FCompactIndex::MaxBytes + 8)
        {
            TextureRef = Bytes.Compact();
            Bytes.Fixed(Surf.PolyFlags);
            Surf.Base = Bytes.Compact();
            Surf.Normal = Bytes.Compact();
            Surf.TextureU = Bytes.Compact();
            Surf.TextureV = Bytes.Compact();
            Surf.LightMap = Bytes.Compact();
            Surf.BrushPoly = Bytes.Compact();
            Bytes.Fixed(Surf.PanU);
            Bytes.Fixed(Surf.PanV);
            ActorRef = Bytes.Compact();
        }
        else
        {
            TextureRef = ReadCompact(In);
            In >> Surf.PolyFlags;
            Surf.Base = ReadCompact(In);
            Surf.Normal = ReadCompact(In);
            Surf.TextureU = ReadCompact(In);
            Surf.TextureV = ReadCompact(In);
            Surf.LightMap = ReadCompact(In);
            Surf.BrushPoly = ReadCompact(In);
            In >> Surf.PanU >> Surf.PanV;
            ActorRef = ReadCompact(In);
        }
    }
    // Each load keeps the stream's position, so the objects are asked for after the fields,
    // in stored order. Surfaces are not written: a texture kept by name leaves null, quietly.
    UObject* Texture = TextureRef != 0 && In.Pkg && UTexture::ObjectClass
                           ? LoadRecordObject(In.Pkg, TextureRef, UTexture::ObjectClass, nullptr, true)
                           : nullptr;
    Surf.Texture = static_cast<UTexture*>(Texture);
    Surf.Actor = LoadRecordReference<ABrush>(In, ActorRef);
    return In;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FVert& Vert)
{
    Vert.Vertex = ReadCompact(In);
    Vert.Side = ReadCompact(In);
    return In;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FLeaf& Leaf)
{
    Leaf.Zone = ReadCompact(In);
    Leaf.Permeating = ReadCompact(In);
    Leaf.Volumetric = ReadCompact(In);
    return In >> Leaf.VisibleZones;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FZoneProperties& Zone)
{
    Zone.ZoneActor = LoadRecordReference<AZoneInfo>(In, ReadCompact(In));
    return In >> Zone.Connectivity >> Zone.Visibility;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FLightMapIndex& LightMap)
{
    In >> LightMap.DataPos >> LightMap.PanVector;
    LightMap.UClamp = ReadCompact(In);
    LightMap.VClamp = ReadCompact(In);
    return In >> LightMap.UScale >> LightMap.VScale >> LightMap.LightActors;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FPoly& Poly)
{
    Poly.NumVertices = ReadCompact(In);
    if (Poly.NumVertices < 3 || Poly.NumVertices > MAX_VERTICES)
    {
        // The rest of the stream cannot be placed: the list being read fails here.
        Logf(LOG_CRIT, "NumVertices < 3 || NumVertices > MAX_VERTICES");
        Poly.NumVertices = 0;
        UObject::NoteDataFault();
        return In;
    }
    const uint32_t VertexCount = static_cast<uint32_t>(Poly.NumVertices);
    int32_t ActorRef = 0;
    int32_t TextureRef = 0;
    {
        // The stored fields, from the file in memory when the longest form fits there.
        FMemoryRecords Bytes(In);
        if (Bytes.Left() >= (4 + VertexCount) * sizeof(FVector) + 8 + 5 * FCompactIndex::MaxBytes)
        {
            // The four vectors and the vertices lie one after another, as they are stored.
            static_assert(offsetof(FPoly, Vertices) == 4 * sizeof(FVector) && sizeof(FVector) == 12, "vectors in order");
            Bytes.Copy(&Poly.Origin, (4 + VertexCount) * sizeof(FVector));
            Bytes.Fixed(Poly.PolyFlags);
            ActorRef = Bytes.Compact();
            TextureRef = Bytes.Compact();
            Poly.ItemName = Bytes.Compact();
            Poly.Link = Bytes.Compact();
            Poly.BrushPoly = Bytes.Compact();
            Bytes.Fixed(Poly.PanU);
            Bytes.Fixed(Poly.PanV);
        }
        else
        {
            In >> Poly.Origin >> Poly.Normal >> Poly.TextureU >> Poly.TextureV;
            for (uint32_t i = 0; i < VertexCount; ++i)
                In >> Poly.Vertices[i];
            In >> Poly.PolyFlags;
            ActorRef = ReadCompact(In);
            TextureRef = ReadCompact(In);
            Poly.ItemName = ReadCompact(In);
            Poly.Link = ReadCompact(In);
            Poly.BrushPoly = ReadCompact(In);
            In >> Poly.PanU >> Poly.PanV;
        }
    }
    // Each load keeps the stream's position, so the objects are asked for after the fields,
    // in stored order.
    Poly.Actor = LoadRecordReference<ABrush>(In, ActorRef);
    UObject* Kept = nullptr;
    UObject* Texture = TextureRef != 0 && In.Pkg && UTexture::ObjectClass
                           ? LoadRecordObject(In.Pkg, TextureRef, UTexture::ObjectClass, nullptr, true, &Kept)
                           : nullptr;
    if (Kept)
        Poly.KeptTexture = Kept;
    else
        Poly.Texture = static_cast<UTexture*>(Texture);
    return In;
}

uint32_t ReadRecordsInMemory(FPackageFileIn& In, FVector* Records, uint32_t Count)
{
    return CopyRecordsInMemory(In, Records, Count);
}

uint32_t ReadRecordsInMemory(FPackageFileIn& In, int32_t* Records, uint32_t Count)
{
    return CopyRecordsInMemory(In, Records, Count);
}

uint32_t ReadRecordsInMemory(FPackageFileIn& In, FBspNode* Records, uint32_t Count)
{
    return DecodeRecordsInMemory(In, Records, Count);
}

uint32_t ReadRecordsInMemory(FPackageFileIn& In, FVert* Records, uint32_t Count)
{
    return DecodeRecordsInMemory(In, Records, Count);
}

uint32_t ReadRecordsInMemory(FPackageFileIn& In, FLeaf* Records, uint32_t Count)
{
    return DecodeRecordsInMemory(In, Records, Count);
}

uint32_t ReadRecordsInMemory(FPackageFileIn& In, FBox* Records, uint32_t Count)
{
    return DecodeRecordsInMemory(In, Records, Count);
}

uint32_t ReadRecordsInMemory(FPackageFileIn& In, FLightMapIndex* Records, uint32_t Count)
{
    return DecodeRecordsInMemory(In, Records, Count);
}

// ---------------------------------------------------------------------------------------------
// UModel
// ---------------------------------------------------------------------------------------------

bool UModel::ReadZones(UObject* Reader, int32_t Count)
{
    // Entries past the table are neither stored nor read.
    const int32_t Stored = Count < MAX_ZONES ? Count : MAX_ZONES;
    if (!CheckRecordCount(Reader, Stored, RecordBytes::ZoneProperties, "zones"))
        return false;
    // Keeps the number as stored, which may be larger than the table. With MAX_ZONES + 6 in the
    // data, MAX_ZONES entries are read but ZoneCount holds the larger value, so code that walks
    // Zones by it must apply its own cap.
    ZoneCount = Count;
    // Reader is the model itself in the newer layout and the nodes holder in the older one, so the
    // entries come from Reader's stream, not from the model's own PkgFile.
    for (int32_t i = 0; i < Stored; ++i)
        *Reader->PkgFile >> Zones[i];
    return true;
}

void UModel::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    if (In.Ver > 67)
    {
        if (!ReadCountedRecords(this, Vectors, RecordBytes::Vector, "vectors") ||
            !ReadCountedRecords(this, Points, RecordBytes::Vector, "points") ||
            !ReadCountedRecords(this, Nodes, RecordBytes::BspNode, "nodes") ||
            !ReadCountedRecords(this, Surfs, RecordBytes::BspSurf, "surfaces") ||
            !ReadCountedRecords(this, Verts, RecordBytes::Vert, "vertices"))
        {
            bLoadFailed = true;
            return;
        }
        int32_t Count = 0;
        In >> SharedCount >> Count;
        if (!ReadZones(this, Count))
        {
            bLoadFailed = true;
            return;
        }
    }
    else
    {
        // Older packages keep the arrays in holder objects, which fill this model when they
        // are read. The first vector holder fills Vectors, the second Points. The holders
        // stay as they are afterwards: their rows and the object pool still refer to them.
        VectorHolderTarget = &Vectors;
        LoadOwnedReference<UVectors>(this, ReadCompact(In));
        VectorHolderTarget = &Points;
        LoadOwnedReference<UVectors>(this, ReadCompact(In));
        VectorHolderTarget = nullptr;
        LoadOwnedReference<UBspNodes>(this, ReadCompact(In));
        LoadOwnedReference<UBspSurfs>(this, ReadCompact(In));
        LoadOwnedReference<UVerts>(this, ReadCompact(In));
    }

    Polys = LoadOwnedReference<UPolys>(this, ReadCompact(In));

    if (!ReadCountedRecords(this, LightMaps, RecordBytes::LightMapIndex, "light maps"))
    {
        bLoadFailed = true;
        return;
    }
    const int32_t BitCount = ReadCompact(In);
    if (!CheckRecordCount(this, BitCount, 1, "light map bytes"))
    {
        bLoadFailed = true;
        return;
    }
    // Taken from the file in memory as they lie there, or else read into room made for them.
    if (const uint8_t* Bits = BitCount > 0 ? In.PeekBytesInMemory(static_cast<uint32_t>(BitCount)) : nullptr)
    {
        if (LightMapBits.Capacity() < static_cast<uint32_t>(BitCount))
        {
            LightMapBits.Reserve(static_cast<uint32_t>(BitCount));
            Platform::PrepareToWrite(LightMapBits.Data(), static_cast<size_t>(BitCount));
        }
        LightMapBits.Elements.assign(Bits, Bits + BitCount);
        In.SkipBytesInMemory(static_cast<uint32_t>(BitCount));
    }
    else
    {
        ResizeToWrite(LightMapBits, static_cast<uint32_t>(BitCount));
        if (BitCount > 0)
            In.Read(LightMapBits.Data(), static_cast<uint32_t>(BitCount));
    }

    if (!ReadCountedRecords(this, Bounds, RecordBytes::Box, "bounds") ||
        !ReadCountedRecords(this, HullIndices, 4, "hull indices") ||
        !ReadCountedRecords(this, Leaves, RecordBytes::Leaf, "leaves"))
    {
        bLoadFailed = true;
        return;
    }

    const int32_t ActorCount = ReadCompact(In);
    if (!CheckRecordCount(this, ActorCount, 1, "actors"))
    {
        bLoadFailed = true;
        return;
    }
    ResizeToWrite(ModelActors, static_cast<uint32_t>(ActorCount));
    LoadActorList(this, In, ModelActors);

    if (In.Ver <= 61)
    {
        uint8_t Unused[2] = {};
        In.Read(Unused, sizeof(Unused));
    }
    uint32_t Flag0 = 0;
    uint32_t Flag1 = 0;
    In >> Flag0 >> Flag1;
    bTailFlag0 = static_cast<uint8_t>(Flag0);
    bTailFlag1 = static_cast<uint8_t>(Flag1);
}

// ---------------------------------------------------------------------------------------------
// Holders
// ---------------------------------------------------------------------------------------------

void UVectors::Load()
{
    // The outer is checked before Super::Load, so a holder outside a model reads nothing at all.
    // The other holders follow the same order.
    UModel* Model = HolderModel(this);
    if (!Model)
        return;
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    // UModel::Load sets the target while it loads its two holders; a holder loaded at any other
    // time fills Vectors.
    Target = Model->VectorHolderTarget ? Model->VectorHolderTarget : &Model->Vectors;
    ReadRecords(this, *Target, ReadHolderCount(*PkgFile), RecordBytes::Vector, "vectors");
}

void UBspNodes::Load()
{
    UModel* Model = HolderModel(this);
    if (!Model)
        return;
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    // Target points into the model, so the holder has no copy of the nodes and the pointer is
    // valid only as long as the model is.
    Target = &Model->Nodes;
    // Zones follow the nodes directly, so they are read only if the nodes were. Their count is a
    // compact index here. This holder is passed as the reader because the data lies in its stream.
    if (ReadRecords(this, *Target, ReadHolderCount(*PkgFile), RecordBytes::BspNode, "nodes"))
        Model->ReadZones(this, ReadCompact(*PkgFile));
}

void UBspSurfs::Load()
{
    UModel* Model = HolderModel(this);
    if (!Model)
        return;
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    Target = &Model->Surfs;
    ReadRecords(this, *Target, ReadHolderCount(*PkgFile), RecordBytes::BspSurf, "surfaces");
}

void UVerts::Load()
{
    UModel* Model = HolderModel(this);
    if (!Model)
        return;
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    Target = &Model->Verts;
    // The shared count comes after the last vertex, so it is read only when the vertices were read
    // in full.
    if (ReadRecords(this, *Target, ReadHolderCount(*PkgFile), RecordBytes::Vert, "vertices"))
        Model->SharedCount = ReadCompact(*PkgFile);
}

// ---------------------------------------------------------------------------------------------
// UPolys
// ---------------------------------------------------------------------------------------------

void UPolys::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    // Unlike the holders, a polygon list keeps its records itself and needs no model as its outer.
    bLoadFailed = !ReadRecords(this, Polygons, ReadHolderCount(*PkgFile), RecordBytes::Poly, "polygons");
}

namespace
{

// Room for one vector line below.
constexpr size_t VectorLineRoom = 16 + FTextOut::CoordinatesRoom + 2;

// "<Label>%+013.6f,%+013.6f,%+013.6f\r\n", with a label of 13 characters (kept in 16 bytes,
// of which the last three are written over), into room claimed from Text (VectorLineRoom
// bytes at Out); returns the end of the line.
inline char* WriteVectorLine(FTextOut& Text, char* Out, const char (&Label)[16], const FVector& V)
{
    std::memcpy(Out, Label, 16);
    Out = Text.WriteCoordinates(Out + 13, V.X, V.Y, V.Z);
    std::memcpy(Out, "\r\n", 2);
    return Out + 2;
}

} // namespace

bool UPolys::ExportToLevelText(basalt::FileStreamOut* Out)
{
    if (!Out)
        return false;
    FTextOut Text(*Out);
    ExportToLevelText(Text);
    return Text.Flush();
}

bool UPolys::ExportToLevelText(FTextOut& Text)
{
    // Neighbouring polygons mostly share a texture: the path of the last one named through its
    // export row is made once.
    UObject* PathOf = nullptr;
    basalt::String RowPath;
    int32_t ItemName = 0;
    const char* Item = nullptr;
    size_t ItemSize = 0;
    // And their flags.
    uint32_t FlagsOf = 0;
    char FlagsText[16] = {};
    size_t FlagsSize = 0;
    Text.Text("\t\tBegin PolyList\r\n");
    for (uint32_t i = 0; i < Polygons.Size(); ++i)
    {
        const FPoly& Poly = Polygons[i];
        // Neighbouring polygons mostly share an item too: the last one found is kept.
        if (Poly.ItemName != ItemName)
        {
            FNameEntry* Entry = Pkg && Poly.ItemName > 0 ? Pkg->GetNameEntry(static_cast<unsigned>(Poly.ItemName)) : nullptr;
            Item = Entry ? Entry->Data : nullptr;
            ItemSize = Entry ? std::strlen(Item) : 0;
            ItemName = Entry ? Poly.ItemName : 0;
            if (!Entry && Poly.ItemName != 0)
                Logf(LOG_WARN, "Polygon %u of '%s' names item %d, which its package does not have", i, Name.Data(),
                     Poly.ItemName);
        }
        // A texture by its export row, or by the path or name it keeps (as UPlaceholder::FullPath).
        UObject* TextureObject = Poly.Texture;
        const basalt::String* KeptPath = nullptr;
        if (!TextureObject && Poly.KeptTexture)
        {
            UObject::NotePlaceholderWritten();
            TextureObject = Poly.KeptTexture;
            KeptPath = &static_cast<UPlaceholder*>(Poly.KeptTexture)->StoredPath;
        }
        const char* Texture = nullptr;
        size_t TextureSize = 0;
        if (TextureObject)
        {
            if (TextureObject->Pkg && TextureObject->Export)
            {
                if (TextureObject != PathOf)
                {
                    RowPath = *TextureObject->Pkg->GetFullObjName(TextureObject->Export);
                    PathOf = TextureObject;
                }
                Texture = RowPath.Data();
                TextureSize = RowPath.Size();
            }
            else if (KeptPath)
            {
                Texture = KeptPath->Data();
                TextureSize = KeptPath->Size();
            }
            else
            {
                Texture = TextureObject->Name.Data();
                TextureSize = std::strlen(Texture);
            }
        }

        // "\t\t\tBegin Polygon[ Item=<item>][ Texture=<path>][ Flags=<n>][ Link=<n>]\r\n", made in
        // claimed room: a name is shorter than its entry, and a texture path longer than a
        // few names goes in a piece of its own.
        constexpr size_t MaxInlinePath = 256;
        constexpr size_t HeaderRoom = 16 + 6 + sizeof(FNameEntry::Data) + 9 + MaxInlinePath + 7 + 12 + 6 + 12 + 2;
        char* At = Text.Claim(HeaderRoom);
        std::memcpy(At, "\t\t\tBegin Polygon", 16);
        At += 16;
        if (Item)
        {
            // The whole entry is copied; what lies past the name is written over next.
            std::memcpy(At, " Item=", 6);
            std::memcpy(At + 6, Item, sizeof(FNameEntry::Data));
            At += 6 + ItemSize;
        }
        if (Texture && TextureSize <= MaxInlinePath)
        {
            std::memcpy(At, " Texture=", 9);
            std::memcpy(At + 9, Texture, TextureSize);
            At += 9 + TextureSize;
        }
        else if (Texture)
        {
            Text.Commit(At);
            Text.Text(" Texture=").Text(Texture, TextureSize);
            At = Text.Claim(HeaderRoom);
        }
        if (Poly.PolyFlags != 0)
        {
            if (Poly.PolyFlags != FlagsOf)
            {
                FlagsSize = static_cast<size_t>(WriteDecimal(FlagsText, static_cast<int32_t>(Poly.PolyFlags)) - FlagsText);
                FlagsOf = Poly.PolyFlags;
            }
            // All of FlagsText is copied; what lies past the number is written over next.
            std::memcpy(At, " Flags=", 7);
            std::memcpy(At + 7, FlagsText, sizeof(FlagsText));
            At += 7 + FlagsSize;
        }
        if (Poly.Link != -1)
        {
            std::memcpy(At, " Link=", 6);
            At = WriteDecimalInPlace(At + 6, Poly.Link);
        }
        std::memcpy(At, "\r\n", 2);
        Text.Commit(At + 2);

        // The four vectors, the pan line, the vertices and the end, in one claimed room.
        constexpr size_t PanRoom = 15 + 12 + 3 + 12 + 2;
        constexpr size_t EndRoom = 16;
        const int32_t Count = Poly.NumVertices < 0 ? 0 : (Poly.NumVertices > MAX_VERTICES ? MAX_VERTICES : Poly.NumVertices);
        At = Text.Claim((4 + static_cast<size_t>(Count)) * VectorLineRoom + PanRoom + EndRoom);
        At = WriteVectorLine(Text, At, "\t\t\t\tOrigin   \0\0", Poly.Origin);
        At = WriteVectorLine(Text, At, "\t\t\t\tNormal   \0\0", Poly.Normal);
        At = WriteVectorLine(Text, At, "\t\t\t\tTextureU \0\0", Poly.TextureU);
        At = WriteVectorLine(Text, At, "\t\t\t\tTextureV \0\0", Poly.TextureV);
        // "\t\t\t\tPan      U=<n> V=<n>\r\n"
        std::memcpy(At, "\t\t\t\tPan      U=", 15);
        At = WriteDecimalInPlace(At + 15, Poly.PanU);
        std::memcpy(At, " V=", 3);
        At = WriteDecimalInPlace(At + 3, Poly.PanV);
        std::memcpy(At, "\r\n", 2);
        At += 2;
        for (int32_t v = 0; v < Count; ++v)
            At = WriteVectorLine(Text, At, "\t\t\t\tVertex   \0\0", Poly.Vertices[v]);
        std::memcpy(At, "\t\t\tEnd Polygon\r\n", EndRoom);
        Text.Commit(At + EndRoom);
    }
    Text.Text("\t\tEnd PolyList\r\n");
    return Text.IsWritten();
}
