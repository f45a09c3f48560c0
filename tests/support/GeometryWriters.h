// Writers for geometry and level exports: primitives, models in both layouts, the holder
// objects of older models, polygon lists and levels, for tests that build packages.
//
//     PackageBuilder B(68);
//     const int32_t Polys = B.Export("Polys0", PolysClass);
//     ModelBody Model;
//     Model.Vectors = {{1, 2, 3}};
//     Model.Polys = Polys;
//     WriteModel(B, B.Data(ModelExport), Model);
//     WritePolys(B, B.Data(Polys), {PolyRecord::Square(64)});
//
// Every writer starts with an empty property list (what UObject::Load reads) and writes the
// layout of the builder's version. Object references are the builder's references.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/PackageBuilder.h"

struct Vec3
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
};

struct BoxRecord
{
    Vec3 Min;
    Vec3 Max;
    uint8_t IsValid = 1;
};

struct PrimitiveBody
{
    BoxRecord BoundingBox;
    float Sphere[4] = {};       // W is written from version 62 on
};

struct NodeRecord
{
    float Plane[4] = {};
    uint64_t ZoneMask = 0;
    uint8_t NodeFlags = 0;
    int32_t VertPool = 0;
    int32_t Surf = 0;
    int32_t Back = 0;
    int32_t Front = 0;
    int32_t PlaneIndex = 0;
    int32_t CollisionBound = 0;
    int32_t RenderBound = 0;
    int32_t Zone0 = 0;          // compact indices in the file
    int32_t Zone1 = 0;
    uint8_t VertexCount = 0;
    int32_t Leaf0 = 0;
    int32_t Leaf1 = 0;
};

struct SurfRecord
{
    int32_t Texture = 0;
    uint32_t PolyFlags = 0;
    int32_t Base = 0;
    int32_t Normal = 0;
    int32_t TextureU = 0;
    int32_t TextureV = 0;
    int32_t LightMap = 0;
    int32_t BrushPoly = 0;
    int16_t PanU = 0;
    int16_t PanV = 0;
    int32_t Actor = 0;
};

struct VertRecord
{
    int32_t Vertex = 0;
    int32_t Side = 0;
};

struct LeafRecord
{
    int32_t Zone = 0;
    int32_t Permeating = 0;
    int32_t Volumetric = 0;
    uint64_t VisibleZones = 0;
};

struct ZoneRecord
{
    int32_t ZoneActor = 0;
    uint64_t Connectivity = 0;
    uint64_t Visibility = 0;
};

struct LightMapRecord
{
    int32_t DataPos = 0;
    Vec3 PanVector;
    int32_t UClamp = 0;
    int32_t VClamp = 0;
    float UScale = 0.0f;
    float VScale = 0.0f;
    int32_t LightActors = 0;
};

struct PolyRecord
{
    Vec3 Origin;
    Vec3 Normal;
    Vec3 TextureU;
    Vec3 TextureV;
    std::vector<Vec3> Vertices;
    uint32_t PolyFlags = 0;
    int32_t Actor = 0;
    int32_t Texture = 0;
    int32_t ItemName = 0;       // name index
    int32_t Link = -1;
    int32_t BrushPoly = -1;
    int16_t PanU = 0;
    int16_t PanV = 0;

    // A polygon of Count vertices on a circle of radius 64 in the plane z = 0.
    static PolyRecord Regular(int Count);
};

void WriteVector(ByteWriter& Out, const Vec3& Vector);
void WriteBox(ByteWriter& Out, const BoxRecord& Box);
void WriteNode(ByteWriter& Out, const NodeRecord& Node);
void WriteSurf(ByteWriter& Out, const SurfRecord& Surf);
void WriteVert(ByteWriter& Out, const VertRecord& Vert);
void WriteLeaf(ByteWriter& Out, const LeafRecord& Leaf);
void WriteZone(ByteWriter& Out, const ZoneRecord& Zone);
void WriteLightMap(ByteWriter& Out, const LightMapRecord& LightMap);
// The vertex count (StoredVertexCount when not -1, else the number of vertices), then the
// record.
void WritePoly(ByteWriter& Out, const PolyRecord& Poly, int32_t StoredVertexCount = -1);

// The property list and the primitive's bounds, in the builder's version.
void WritePrimitive(PackageBuilder& Builder, ByteWriter& Out, const PrimitiveBody& Body);

struct ModelBody
{
    PrimitiveBody Primitive;
    // Stored in the model from version 68 on.
    std::vector<Vec3> Vectors;
    std::vector<Vec3> Points;
    std::vector<NodeRecord> Nodes;
    std::vector<SurfRecord> Surfs;
    std::vector<VertRecord> Verts;
    int32_t SharedCount = 0;
    int32_t ZoneCount = -1;     // written instead of the number of zones when not -1
    std::vector<ZoneRecord> Zones;
    // Up to version 67: the holders of vectors, points, nodes, surfaces and vertices.
    int32_t Holders[5] = {};

    int32_t Polys = 0;
    std::vector<LightMapRecord> LightMaps;
    std::vector<uint8_t> LightMapBits;
    std::vector<BoxRecord> Bounds;
    std::vector<int32_t> HullIndices;
    std::vector<LeafRecord> Leaves;
    std::vector<int32_t> Actors;
    uint8_t OldTail[2] = {};    // written up to version 61
    uint32_t TailFlag0 = 0;
    uint32_t TailFlag1 = 0;
};

void WriteModel(PackageBuilder& Builder, ByteWriter& Out, const ModelBody& Body);

// The holders: the property list, a 32-bit count and an unused 32-bit value, the records and
// what follows them.
void WriteVectorsHolder(PackageBuilder& Builder, ByteWriter& Out, const std::vector<Vec3>& Vectors);
void WriteNodesHolder(PackageBuilder& Builder, ByteWriter& Out, const std::vector<NodeRecord>& Nodes,
                      const std::vector<ZoneRecord>& Zones);
void WriteSurfsHolder(PackageBuilder& Builder, ByteWriter& Out, const std::vector<SurfRecord>& Surfs);
void WriteVertsHolder(PackageBuilder& Builder, ByteWriter& Out, const std::vector<VertRecord>& Verts,
                      int32_t SharedCount);
// A polygon list, in the same form as the holders.
void WritePolys(PackageBuilder& Builder, ByteWriter& Out, const std::vector<PolyRecord>& Polygons);

struct ReachSpecRecord
{
    int32_t Distance = 0;
    int32_t StartActor = 0;
    int32_t EndActor = 0;
    int32_t Radius = 0;
    int32_t Height = 0;
    int32_t ReachFlags = 0;
    uint8_t bPruned = 0;
};

struct LevelBody
{
    std::vector<int32_t> Actors;    // references as stored, 0 included
    std::string URL[4] = {"unreal", "", "Level", ""};
    int32_t Number = 7777;
    int32_t Flag = 0;
    int32_t Model = 0;
    std::vector<ReachSpecRecord> ReachSpecs;
    uint8_t Stamp[8] = {};
};

void WriteLevel(PackageBuilder& Builder, ByteWriter& Out, const LevelBody& Body);

// Engine.u for level tests: the native class Actor with the native property Brush (const and
// exported, of class Model) and the native class Brush that extends it.
PackageBuilder LevelEnginePackage();

// Starts the fixture game with LevelEnginePackage as its Engine.u (the fixture variant
// "level"); false, with a test failure, as FixtureGame::Start.
bool StartLevelGame();
