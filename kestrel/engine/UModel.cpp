// BSP models, the holder objects of their arrays, and polygon lists.
#include "kestrel/engine/UModel.h"

#include "kestrel/classes/AZoneInfo.h"
#include "kestrel/core/TextOut.h"
#include "kestrel/core/USystem.h"
#include "kestrel/engine/ABrush.h"
#include "kestrel/engine/UTexture.h"
#include "kestrel/object/UPlaceholder.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"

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

// The object a record refers to, loaded from the stream's package as a T; null for 0.
template <typename T>
T* LoadRecordReference(FPackageFileIn& In, int32_t Ref)
{
    if (Ref == 0 || !In.Pkg || !T::ObjectClass)
        return nullptr;
    return static_cast<T*>(UObject::StaticLoadObject(In.Pkg, Ref, T::ObjectClass, nullptr, false));
}

// The object a reference of Owner names, loaded as a T with Owner as its outer; null for 0.
template <typename T>
T* LoadOwnedReference(UObject* Owner, int32_t Ref)
{
    if (Ref == 0 || !T::ObjectClass)
        return nullptr;
    return static_cast<T*>(Owner->LoadObject(Ref, T::ObjectClass, Owner, false));
}

// Resizes Records to Count and reads that many; false when the count cannot be right.
template <typename T>
bool ReadRecords(UObject* Reader, basalt::Array<T>& Records, int64_t Count, uint32_t MinRecordBytes,
                 const char* What)
{
    if (!CheckRecordCount(Reader, Count, MinRecordBytes, What))
        return false;
    Records.Resize(static_cast<uint32_t>(Count));
    FPackageFileIn& In = *Reader->PkgFile;
    // A record that breaks an invariant leaves the stream where nothing after it can be placed.
    const uint64_t Faults = UObject::DataFaults;
    for (uint32_t i = 0; i < Records.Size(); ++i)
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

// The header of a holder's or a polygon list's records: a 32-bit count and a 32-bit value
// that is not used.
int32_t ReadHolderCount(FPackageFileIn& In)
{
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
    Node.Zone1 = static_cast<uint8_t>(ReadCompact(In));
    In >> Node.VertexCount >> Node.Leaf0 >> Node.Leaf1;
    return In;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FBspSurf& Surf)
{
    // Surfaces are not written: a texture kept by name leaves null here, quietly.
    const int32_t TextureRef = ReadCompact(In);
    UObject* Texture = TextureRef != 0 && In.Pkg && UTexture::ObjectClass
                           ? UObject::StaticLoadObjectOrPlaceholder(In.Pkg, TextureRef, UTexture::ObjectClass, nullptr, false)
                           : nullptr;
    Surf.Texture = Texture && !Texture->IsPlaceholder() ? static_cast<UTexture*>(Texture) : nullptr;
    In >> Surf.PolyFlags;
    Surf.Base = ReadCompact(In);
    Surf.Normal = ReadCompact(In);
    Surf.TextureU = ReadCompact(In);
    Surf.TextureV = ReadCompact(In);
    Surf.LightMap = ReadCompact(In);
    Surf.BrushPoly = ReadCompact(In);
    In >> Surf.PanU >> Surf.PanV;
    Surf.Actor = LoadRecordReference<ABrush>(In, ReadCompact(In));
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
    In >> Poly.Origin >> Poly.Normal >> Poly.TextureU >> Poly.TextureV;
    for (int32_t i = 0; i < Poly.NumVertices; ++i)
        In >> Poly.Vertices[i];
    In >> Poly.PolyFlags;
    Poly.Actor = LoadRecordReference<ABrush>(In, ReadCompact(In));
    const int32_t TextureRef = ReadCompact(In);
    UObject* Texture = TextureRef != 0 && In.Pkg && UTexture::ObjectClass
                           ? UObject::StaticLoadObjectOrPlaceholder(In.Pkg, TextureRef, UTexture::ObjectClass, nullptr, false)
                           : nullptr;
    if (Texture && Texture->IsPlaceholder())
        Poly.KeptTexture = Texture;
    else
        Poly.Texture = static_cast<UTexture*>(Texture);
    Poly.ItemName = ReadCompact(In);
    Poly.Link = ReadCompact(In);
    Poly.BrushPoly = ReadCompact(In);
    return In >> Poly.PanU >> Poly.PanV;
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
    ZoneCount = Count;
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
    LightMapBits.Resize(static_cast<uint32_t>(BitCount));
    if (BitCount > 0)
        In.Read(LightMapBits.Data(), static_cast<uint32_t>(BitCount));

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
    ModelActors.Resize(static_cast<uint32_t>(ActorCount));
    for (uint32_t i = 0; i < ModelActors.Size(); ++i)
        ModelActors[i] = LoadOwnedReference<AActor>(this, ReadCompact(In));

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
    UModel* Model = HolderModel(this);
    if (!Model)
        return;
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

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

    Target = &Model->Nodes;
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
    bLoadFailed = !ReadRecords(this, Polygons, ReadHolderCount(*PkgFile), RecordBytes::Poly, "polygons");
}

namespace
{

// "<Label>%+013.6f,%+013.6f,%+013.6f\r\n", with a label of 13 characters.
void WriteVectorLine(FTextOut& Text, const char (&Label)[14], const FVector& V)
{
    char* Out = Text.Claim(sizeof(Label) + 3 * NumberTextRoom + 4);
    std::memcpy(Out, Label, 13);
    Out = Text.WriteCoordinate(Out + 13, V.X);
    *Out++ = ',';
    Out = Text.WriteCoordinate(Out, V.Y);
    *Out++ = ',';
    Out = Text.WriteCoordinate(Out, V.Z);
    std::memcpy(Out, "\r\n", 2);
    Text.Commit(Out + 2);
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
    // Neighbouring polygons mostly share a texture: the path of the last one kept by name is
    // made once.
    UObject* PathOf = nullptr;
    basalt::String KeptPath;
    Text.Text("\t\tBegin PolyList\r\n");
    for (uint32_t i = 0; i < Polygons.Size(); ++i)
    {
        const FPoly& Poly = Polygons[i];
        Text.Text("\t\t\tBegin Polygon");
        if (Poly.ItemName != 0)
        {
            FNameEntry* Item = Pkg && Poly.ItemName > 0 ? Pkg->GetNameEntry(static_cast<unsigned>(Poly.ItemName)) : nullptr;
            if (Item)
                Text.Text(" Item=").Text(Item->Data);
            else
                Logf(LOG_WARN, "Polygon %u of '%s' names item %d, which its package does not have", i, Name.Data(),
                     Poly.ItemName);
        }
        if (!Poly.Texture && Poly.KeptTexture)
        {
            UObject::NotePlaceholderWritten();
            if (Poly.KeptTexture != PathOf)
            {
                KeptPath = static_cast<UPlaceholder*>(Poly.KeptTexture)->FullPath();
                PathOf = Poly.KeptTexture;
            }
            Text.Text(" Texture=").Text(KeptPath.Data());
        }
        if (Poly.Texture)
        {
            Text.Text(" Texture=");
            if (Poly.Texture->Pkg && Poly.Texture->Export)
                Text.Text(Poly.Texture->Pkg->GetFullObjName(Poly.Texture->Export)->Data());
            else
                Text.Text(Poly.Texture->Name.Data());
        }
        if (Poly.PolyFlags != 0)
            Text.Text(" Flags=").Int(static_cast<int32_t>(Poly.PolyFlags));
        if (Poly.Link != -1)
            Text.Text(" Link=").Int(Poly.Link);
        Text.Text("\r\n");

        WriteVectorLine(Text, "\t\t\t\tOrigin   ", Poly.Origin);
        WriteVectorLine(Text, "\t\t\t\tNormal   ", Poly.Normal);
        WriteVectorLine(Text, "\t\t\t\tTextureU ", Poly.TextureU);
        WriteVectorLine(Text, "\t\t\t\tTextureV ", Poly.TextureV);
        Text.Text("\t\t\t\tPan      U=").Int(Poly.PanU).Text(" V=").Int(Poly.PanV).Text("\r\n");

        const int32_t Count = Poly.NumVertices < 0 ? 0 : (Poly.NumVertices > MAX_VERTICES ? MAX_VERTICES : Poly.NumVertices);
        for (int32_t v = 0; v < Count; ++v)
            WriteVectorLine(Text, "\t\t\t\tVertex   ", Poly.Vertices[v]);
        Text.Text("\t\t\tEnd Polygon\r\n");
    }
    Text.Text("\t\tEnd PolyList\r\n");
    return Text.IsWritten();
}
