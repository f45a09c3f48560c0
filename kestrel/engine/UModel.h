// BSP models, the holder objects of their arrays, and polygon lists.
#pragma once

#include "basalt/FileStream.h"
#include "kestrel/engine/UPrimitive.h"

class FTextOut;

class ABrush;
class UPolys;

// Most vertices one polygon can have.
constexpr int32_t MAX_VERTICES = 32;
// Zone entries a model holds.
constexpr int32_t MAX_ZONES = 64;

struct FBspNode
{
    FPlane Plane;
    uint64_t ZoneMask = 0;
    int32_t VertPool = 0;
    int32_t Surf = 0;
    int32_t Back = 0;
    int32_t Front = 0;
    int32_t PlaneIndex = 0;
    int32_t CollisionBound = 0;
    int32_t RenderBound = 0;
    uint8_t Zone0 = 0;
    uint8_t Zone1 = 0;
    uint8_t VertexCount = 0;
    uint8_t NodeFlags = 0;
    int32_t Leaf0 = 0;
    int32_t Leaf1 = 0;
};

struct FBspSurf
{
    UTexture* Texture = nullptr;
    uint32_t PolyFlags = 0;
    int32_t Base = 0;
    int32_t Normal = 0;
    int32_t TextureU = 0;
    int32_t TextureV = 0;
    int32_t LightMap = 0;
    int32_t BrushPoly = 0;
    int16_t PanU = 0;
    int16_t PanV = 0;
    ABrush* Actor = nullptr;
};

struct FVert
{
    int32_t Vertex = 0;
    int32_t Side = 0;
};

struct FLeaf
{
    int32_t Zone = 0;
    int32_t Permeating = 0;
    int32_t Volumetric = 0;
    uint64_t VisibleZones = 0;
};

struct FZoneProperties
{
    AZoneInfo* ZoneActor = nullptr;
    uint64_t Connectivity = 0;
    uint64_t Visibility = 0;
};

struct FLightMapIndex
{
    int32_t DataPos = 0;
    int32_t LightActors = 0;
    FVector PanVector;
    float UScale = 0.0f;
    float VScale = 0.0f;
    int32_t UClamp = 0;
    int32_t VClamp = 0;
};

struct FPoly
{
    FVector Origin;
    FVector Normal;
    FVector TextureU;
    FVector TextureV;
    FVector Vertices[MAX_VERTICES];
    uint32_t PolyFlags = 0;
    ABrush* Actor = nullptr;
    UTexture* Texture = nullptr;
    UObject* KeptTexture = nullptr;     // the texture by its stored name, when it could not be loaded
    int32_t ItemName = 0;       // name index of the package the polygon list comes from
    int32_t NumVertices = 0;
    int32_t Link = 0;
    int32_t BrushPoly = 0;
    int16_t PanU = 0;
    int16_t PanV = 0;
};

// Fewest bytes each record takes in a package: every compact index in one byte, a polygon
// with its three vertices.
namespace RecordBytes
{
constexpr uint32_t Vector = 12;
constexpr uint32_t Box = 25;
constexpr uint32_t BspNode = 43;
constexpr uint32_t BspSurf = 16;
constexpr uint32_t Vert = 2;
constexpr uint32_t Leaf = 11;
constexpr uint32_t ZoneProperties = 17;
constexpr uint32_t LightMapIndex = 30;
constexpr uint32_t Poly = 98;
} // namespace RecordBytes

// Record readers. Object references are loaded from the stream's package; a polygon with a
// vertex count outside 3..MAX_VERTICES ends the process.
FPackageFileIn& operator>>(FPackageFileIn& In, FBspNode& Node);
FPackageFileIn& operator>>(FPackageFileIn& In, FBspSurf& Surf);
FPackageFileIn& operator>>(FPackageFileIn& In, FVert& Vert);
FPackageFileIn& operator>>(FPackageFileIn& In, FLeaf& Leaf);
FPackageFileIn& operator>>(FPackageFileIn& In, FZoneProperties& Zone);
FPackageFileIn& operator>>(FPackageFileIn& In, FLightMapIndex& LightMap);
FPackageFileIn& operator>>(FPackageFileIn& In, FPoly& Poly);

// Longest stored form of the records that hold no object references, which are decoded
// straight from the file in memory (0: read through the stream only). A vector and a 32-bit
// value are stored as they lie in memory.
template <typename T>
struct FMemoryRecordBytes
{
    static constexpr uint32_t Max = 0;
};
template <> struct FMemoryRecordBytes<FVector> { static constexpr uint32_t Max = 12; };
template <> struct FMemoryRecordBytes<int32_t> { static constexpr uint32_t Max = 4; };
template <> struct FMemoryRecordBytes<FBspNode> { static constexpr uint32_t Max = 25 + 9 * FCompactIndex::MaxBytes + 9; };
template <> struct FMemoryRecordBytes<FVert> { static constexpr uint32_t Max = 2 * FCompactIndex::MaxBytes; };
template <> struct FMemoryRecordBytes<FLeaf> { static constexpr uint32_t Max = 3 * FCompactIndex::MaxBytes + 8; };
template <> struct FMemoryRecordBytes<FBox> { static constexpr uint32_t Max = 25; };
template <> struct FMemoryRecordBytes<FLightMapIndex> { static constexpr uint32_t Max = 28 + 2 * FCompactIndex::MaxBytes; };

// Reads up to Count records at the stream's position from the file in memory, exactly as the
// readers above read them, and passes over them; returns how many. Stops where the longest
// form of a record no longer fits before the end, and reads nothing from a file not held in
// memory: the caller reads the rest with the readers above.
uint32_t ReadRecordsInMemory(FPackageFileIn& In, FVector* Records, uint32_t Count);
uint32_t ReadRecordsInMemory(FPackageFileIn& In, int32_t* Records, uint32_t Count);
uint32_t ReadRecordsInMemory(FPackageFileIn& In, FBspNode* Records, uint32_t Count);
uint32_t ReadRecordsInMemory(FPackageFileIn& In, FVert* Records, uint32_t Count);
uint32_t ReadRecordsInMemory(FPackageFileIn& In, FLeaf* Records, uint32_t Count);
uint32_t ReadRecordsInMemory(FPackageFileIn& In, FBox* Records, uint32_t Count);
uint32_t ReadRecordsInMemory(FPackageFileIn& In, FLightMapIndex* Records, uint32_t Count);

class UModel : public UPrimitive
{
    DECLARE_NATIVE_CLASS(UModel, UPrimitive)
public:
    UPolys* Polys = nullptr;
    basalt::Array<FBspNode> Nodes;
    basalt::Array<FVert> Verts;
    basalt::Array<FVector> Vectors;
    basalt::Array<FVector> Points;
    basalt::Array<FBspSurf> Surfs;
    basalt::Array<FLightMapIndex> LightMaps;
    basalt::Array<uint8_t> LightMapBits;
    basalt::Array<FBox> Bounds;
    basalt::Array<int32_t> HullIndices;
    basalt::Array<FLeaf> Leaves;
    basalt::Array<AActor*> ModelActors;
    uint8_t bTailFlag0 = 0;
    uint8_t bTailFlag1 = 0;
    int32_t SharedCount = 0;
    int32_t ZoneCount = 0;
    FZoneProperties Zones[MAX_ZONES];

    // Set when a count in the data could not be right; nothing after it was read.
    bool bLoadFailed = false;
    // The array the next vector holder fills: Vectors for the first holder of a model of
    // version 67 and lower, Points for the second.
    basalt::Array<FVector>* VectorHolderTarget = nullptr;

    void Load() override;

    // Reads a compact zone count into ZoneCount and up to MAX_ZONES zone records; false when
    // the count cannot be right.
    bool ReadZones(UObject* Reader, int32_t Count);
};

// Holders of a model's arrays in packages of version 67 and lower. Each fills one array of
// its outer model when it is read; the data belongs to the model.
class UVectors : public UObject
{
    DECLARE_NATIVE_CLASS(UVectors, UObject)
public:
    basalt::Array<FVector>* Target = nullptr;

    void Load() override;
};

class UBspNodes : public UObject
{
    DECLARE_NATIVE_CLASS(UBspNodes, UObject)
public:
    basalt::Array<FBspNode>* Target = nullptr;

    void Load() override;
};

class UBspSurfs : public UObject
{
    DECLARE_NATIVE_CLASS(UBspSurfs, UObject)
public:
    basalt::Array<FBspSurf>* Target = nullptr;

    void Load() override;
};

class UVerts : public UObject
{
    DECLARE_NATIVE_CLASS(UVerts, UObject)
public:
    basalt::Array<FVert>* Target = nullptr;

    void Load() override;
};

class UPolys : public UObject
{
    DECLARE_NATIVE_CLASS(UPolys, UObject)
public:
    basalt::Array<FPoly> Polygons;

    // Set when the polygon count in the data could not be right.
    bool bLoadFailed = false;

    void Load() override;

    // Writes the polygon list block of level text; false when a write failed.
    bool ExportToLevelText(basalt::FileStreamOut* Out);
    // The same into the level's text buffer; false when a write has failed so far.
    bool ExportToLevelText(FTextOut& Text);
};
