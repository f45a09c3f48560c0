// Writers for geometry and level exports.
#include "support/GeometryWriters.h"

#include <cmath>

#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PropertyWriters.h"

namespace
{

// Turns plain records into the bytes of geometry and level exports. Small writers emit one record,
// such as a vector, node or polygon, and the export writers put an empty property list and the
// counts around them. WriteModel has two layouts, chosen by the builder's version: above 67 the
// arrays stand in the model itself, otherwise it writes the values of Body.Holders there, and the
// holder writers store such arrays as exports of their own. At the end, StartLevelGame starts the
// fixture game with an Engine.u from LevelEnginePackage, which has a Brush class.
void WriteNoProperties(PackageBuilder& Builder, ByteWriter& Out)
{
    Out.Compact(Builder.Name("None"));
}

// Writes the low half first: 0x0000000500000001 goes out as 1, then 5.
void WriteU64(ByteWriter& Out, uint64_t Value)
{
    Out.U32(static_cast<uint32_t>(Value)).U32(static_cast<uint32_t>(Value >> 32));
}

// Narrows a container size to the signed 32-bit type used for counts; it holds for sizes up to
// 2147483647.
int32_t CountOf(size_t Size)
{
    return static_cast<int32_t>(Size);
}

} // namespace

// Makes a flat polygon with Count corners on a circle of radius 64 around the origin, in the plane
// Z = 0, counter-clockwise when seen from positive Z, which agrees with the normal. Count 4 gives,
// up to rounding, (64, 0), (0, 64), (-64, 0) and (0, -64).
PolyRecord PolyRecord::Regular(int Count)
{
    PolyRecord Poly;
    Poly.Normal = {0, 0, 1};
    Poly.TextureU = {1, 0, 0};
    Poly.TextureV = {0, 1, 0};
    for (int i = 0; i < Count; ++i)
    {
        const double Angle = 2.0 * 3.14159265358979 * i / Count;
        Poly.Vertices.push_back({static_cast<float>(64 * std::cos(Angle)), static_cast<float>(64 * std::sin(Angle)), 0});
    }
    // A Count of 0 leaves no corner to take, and Origin keeps its default.
    if (!Poly.Vertices.empty())
        Poly.Origin = Poly.Vertices[0];
    return Poly;
}

void WriteVector(ByteWriter& Out, const Vec3& Vector)
{
    Out.Float(Vector.X).Float(Vector.Y).Float(Vector.Z);
}

void WriteBox(ByteWriter& Out, const BoxRecord& Box)
{
    WriteVector(Out, Box.Min);
    WriteVector(Out, Box.Max);
    Out.U8(Box.IsValid);
}

// A node has no fixed size, as compact values vary in length, so nodes can be found only by
// reading from the first one on. The two leaf numbers are full 32-bit values, unlike the other
// indices.
void WriteNode(ByteWriter& Out, const NodeRecord& Node)
{
    for (float Value : Node.Plane)
        Out.Float(Value);
    WriteU64(Out, Node.ZoneMask);
    Out.U8(Node.NodeFlags);
    Out.Compact(Node.VertPool).Compact(Node.Surf).Compact(Node.Back).Compact(Node.Front);
    Out.Compact(Node.PlaneIndex).Compact(Node.CollisionBound).Compact(Node.RenderBound);
    Out.Compact(Node.Zone0).Compact(Node.Zone1);
    Out.U8(Node.VertexCount).I32(Node.Leaf0).I32(Node.Leaf1);
}

void WriteSurf(ByteWriter& Out, const SurfRecord& Surf)
{
    Out.Compact(Surf.Texture).U32(Surf.PolyFlags);
    Out.Compact(Surf.Base).Compact(Surf.Normal).Compact(Surf.TextureU).Compact(Surf.TextureV);
    Out.Compact(Surf.LightMap).Compact(Surf.BrushPoly);
    // The cast keeps the low 16 bits, so a pan of -1 is stored as 0xFFFF.
    Out.U16(static_cast<uint16_t>(Surf.PanU)).U16(static_cast<uint16_t>(Surf.PanV));
    Out.Compact(Surf.Actor);
}

void WriteVert(ByteWriter& Out, const VertRecord& Vert)
{
    Out.Compact(Vert.Vertex).Compact(Vert.Side);
}

void WriteLeaf(ByteWriter& Out, const LeafRecord& Leaf)
{
    Out.Compact(Leaf.Zone).Compact(Leaf.Permeating).Compact(Leaf.Volumetric);
    WriteU64(Out, Leaf.VisibleZones);
}

void WriteZone(ByteWriter& Out, const ZoneRecord& Zone)
{
    Out.Compact(Zone.ZoneActor);
    WriteU64(Out, Zone.Connectivity);
    WriteU64(Out, Zone.Visibility);
}

void WriteLightMap(ByteWriter& Out, const LightMapRecord& LightMap)
{
    Out.I32(LightMap.DataPos);
    WriteVector(Out, LightMap.PanVector);
    Out.Compact(LightMap.UClamp).Compact(LightMap.VClamp);
    Out.Float(LightMap.UScale).Float(LightMap.VScale).I32(LightMap.LightActors);
}

// StoredVertexCount replaces the true count unless it is -1, while the vertices written stay the
// real ones: a triangle with a stored count of 20 gives 20 and then three vertices. The count
// comes first, with four vectors between it and the vertices.
void WritePoly(ByteWriter& Out, const PolyRecord& Poly, int32_t StoredVertexCount)
{
    Out.Compact(StoredVertexCount != -1 ? StoredVertexCount : CountOf(Poly.Vertices.size()));
    WriteVector(Out, Poly.Origin);
    WriteVector(Out, Poly.Normal);
    WriteVector(Out, Poly.TextureU);
    WriteVector(Out, Poly.TextureV);
    for (const Vec3& Vertex : Poly.Vertices)
        WriteVector(Out, Vertex);
    Out.U32(Poly.PolyFlags).Compact(Poly.Actor).Compact(Poly.Texture);
    // ItemName goes out as the number given. There is no builder here to turn text into a name
    // index, so the caller has to supply the index.
    Out.Compact(Poly.ItemName).Compact(Poly.Link).Compact(Poly.BrushPoly);
    Out.U16(static_cast<uint16_t>(Poly.PanU)).U16(static_cast<uint16_t>(Poly.PanV));
}

void WritePrimitive(PackageBuilder& Builder, ByteWriter& Out, const PrimitiveBody& Body)
{
    WriteNoProperties(Builder, Out);
    WriteBox(Out, Body.BoundingBox);
    Out.Float(Body.Sphere[0]).Float(Body.Sphere[1]).Float(Body.Sphere[2]);
    // Version 61 gets three floats for the sphere, version 62 all four. Since this part opens
    // every model, a wrong version shifts everything behind it.
    if (Builder.Version() > 61)
        Out.Float(Body.Sphere[3]);
}

void WriteModel(PackageBuilder& Builder, ByteWriter& Out, const ModelBody& Body)
{
    WritePrimitive(Builder, Out, Body.Primitive);
    // Version 68 is the first with the arrays inline; 67 still uses the holders.
    if (Builder.Version() > 67)
    {
        Out.Compact(CountOf(Body.Vectors.size()));
        for (const Vec3& Vector : Body.Vectors)
            WriteVector(Out, Vector);
        Out.Compact(CountOf(Body.Points.size()));
        for (const Vec3& Point : Body.Points)
            WriteVector(Out, Point);
        Out.Compact(CountOf(Body.Nodes.size()));
        for (const NodeRecord& Node : Body.Nodes)
            WriteNode(Out, Node);
        Out.Compact(CountOf(Body.Surfs.size()));
        for (const SurfRecord& Surf : Body.Surfs)
            WriteSurf(Out, Surf);
        Out.Compact(CountOf(Body.Verts.size()));
        for (const VertRecord& Vert : Body.Verts)
            WriteVert(Out, Vert);
        // These two counts are full 32-bit values, unlike the compact ones before them. ZoneCount
        // replaces the true number of zones unless it is -1, and the loop still writes the zones
        // that exist.
        Out.I32(Body.SharedCount).I32(Body.ZoneCount != -1 ? Body.ZoneCount : CountOf(Body.Zones.size()));
        for (const ZoneRecord& Zone : Body.Zones)
            WriteZone(Out, Zone);
    }
    else
    {
        // No count goes in front, so a reader has to know how many values to expect.
        for (int32_t Holder : Body.Holders)
            Out.Compact(Holder);
    }

    // From here on both layouts are the same, apart from the two extra bytes for version 61 and
    // below.
    Out.Compact(Body.Polys);
    Out.Compact(CountOf(Body.LightMaps.size()));
    for (const LightMapRecord& LightMap : Body.LightMaps)
        WriteLightMap(Out, LightMap);
    Out.Compact(CountOf(Body.LightMapBits.size())).Raw(Body.LightMapBits);
    Out.Compact(CountOf(Body.Bounds.size()));
    for (const BoxRecord& Box : Body.Bounds)
        WriteBox(Out, Box);
    // The count is compact but the entries are 32-bit, unlike the actor references below, which
    // are compact too.
    Out.Compact(CountOf(Body.HullIndices.size()));
    for (int32_t Index : Body.HullIndices)
        Out.I32(Index);
    Out.Compact(CountOf(Body.Leaves.size()));
    for (const LeafRecord& Leaf : Body.Leaves)
        WriteLeaf(Out, Leaf);
    Out.Compact(CountOf(Body.Actors.size()));
    for (int32_t Actor : Body.Actors)
        Out.Compact(Actor);
    // The counterpart of the check in WritePrimitive: a version 61 model has one float less at its
    // start and these two bytes more near its end.
    if (Builder.Version() <= 61)
        Out.U8(Body.OldTail[0]).U8(Body.OldTail[1]);
    Out.U32(Body.TailFlag0).U32(Body.TailFlag1);
}

void WriteVectorsHolder(PackageBuilder& Builder, ByteWriter& Out, const std::vector<Vec3>& Vectors)
{
    WriteNoProperties(Builder, Out);
    // The size is stored twice, as two 32-bit values, in contrast to the single compact count in
    // WriteModel. Three vectors give 3, 3 and then 36 bytes. The other holders, WritePolys and
    // WriteLevel open the same way.
    Out.I32(CountOf(Vectors.size())).I32(CountOf(Vectors.size()));
    for (const Vec3& Vector : Vectors)
        WriteVector(Out, Vector);
}

void WriteNodesHolder(PackageBuilder& Builder, ByteWriter& Out, const std::vector<NodeRecord>& Nodes,
                      const std::vector<ZoneRecord>& Zones)
{
    WriteNoProperties(Builder, Out);
    Out.I32(CountOf(Nodes.size())).I32(CountOf(Nodes.size()));
    for (const NodeRecord& Node : Nodes)
        WriteNode(Out, Node);
    // Zones travel with the nodes in the old layout. Their count is compact here but 32-bit in
    // WriteModel, and it is always the true one, since there is no override.
    Out.Compact(CountOf(Zones.size()));
    for (const ZoneRecord& Zone : Zones)
        WriteZone(Out, Zone);
}

void WriteSurfsHolder(PackageBuilder& Builder, ByteWriter& Out, const std::vector<SurfRecord>& Surfs)
{
    WriteNoProperties(Builder, Out);
    Out.I32(CountOf(Surfs.size())).I32(CountOf(Surfs.size()));
    for (const SurfRecord& Surf : Surfs)
        WriteSurf(Out, Surf);
}

void WriteVertsHolder(PackageBuilder& Builder, ByteWriter& Out, const std::vector<VertRecord>& Verts,
                      int32_t SharedCount)
{
    WriteNoProperties(Builder, Out);
    Out.I32(CountOf(Verts.size())).I32(CountOf(Verts.size()));
    for (const VertRecord& Vert : Verts)
        WriteVert(Out, Vert);
    // The shared count follows the verts as a compact value, while WriteModel writes it as 32
    // bits.
    Out.Compact(SharedCount);
}

void WritePolys(PackageBuilder& Builder, ByteWriter& Out, const std::vector<PolyRecord>& Polygons)
{
    WriteNoProperties(Builder, Out);
    Out.I32(CountOf(Polygons.size())).I32(CountOf(Polygons.size()));
    for (const PolyRecord& Poly : Polygons)
        WritePoly(Out, Poly);
}

void WriteLevel(PackageBuilder& Builder, ByteWriter& Out, const LevelBody& Body)
{
    WriteNoProperties(Builder, Out);
    Out.I32(CountOf(Body.Actors.size())).I32(CountOf(Body.Actors.size()));
    for (int32_t Actor : Body.Actors)
        Out.Compact(Actor);
    // The strings have no count in front, so their number is part of the layout: one more or one
    // less moves Number, Flag and all that follows.
    for (const std::string& Text : Body.URL)
        Out.CountedString(Text);
    Out.U8(0).I32(Body.Number).I32(Body.Flag);
    Out.Compact(Body.Model);
    Out.Compact(CountOf(Body.ReachSpecs.size()));
    for (const ReachSpecRecord& Spec : Body.ReachSpecs)
    {
        // Actors are object references and therefore compact; the measurements and flags are
        // fixed-size.
        Out.I32(Spec.Distance).Compact(Spec.StartActor).Compact(Spec.EndActor);
        Out.I32(Spec.Radius).I32(Spec.Height).I32(Spec.ReachFlags).U8(Spec.bPruned);
    }
    // The sizeof needs Stamp to be an array member; for a pointer it would give the size of the
    // pointer.
    Out.Raw(Body.Stamp, sizeof(Body.Stamp));
    Out.U8(0).U8(0).U8(0).Compact(0);
}

// Builds an Engine.u that, beyond the plain fixture's Actor, gives Actor a Brush property of type
// Model and adds a class Brush extending Actor. Model is imported from Engine although this is
// Engine's own file, because the package does not export it.
PackageBuilder LevelEnginePackage()
{
    constexpr uint32_t NativeClassFlags = 0x04000004;   // native, public
    constexpr uint32_t BrushFlags = 0x100A;             // native, const, exported

    PackageBuilder B(69);
    B.Name("None");
    B.Name("Engine");
    const int32_t CorePackage = B.Import("Core", "Package", "Core");
    const int32_t EnginePackage = B.Import("Core", "Package", "Engine");
    const int32_t Object = B.Import("Core", "Class", "Object", CorePackage);
    const int32_t ObjectProperty = B.Import("Core", "Class", "ObjectProperty", CorePackage);
    const int32_t Model = B.Import("Core", "Class", "Model", EnginePackage);

    const int32_t Actor = B.Export("Actor", 0, Object, 0, NativeClassFlags);
    // Two exports share the name Brush. They stay apart by their outer: this one is the property
    // inside Actor, the next one the class at the top of the package.
    const int32_t BrushModel = B.Export("Brush", ObjectProperty, 0, Actor);
    const int32_t Brush = B.Export("Brush", 0, Actor, 0, NativeClassFlags);

    ClassBody ActorBody;
    ActorBody.Struct.SuperField = Object;
    ActorBody.Struct.Children = BrushModel;
    ActorBody.ClassFlags = 0x1;
    WriteClassWithDefaults(B, B.Data(Actor), ActorBody);
    // Next keeps its default, so this property is the whole field chain of Actor.
    PropertyBody BrushBody;
    BrushBody.PropertyFlags = BrushFlags;
    WriteObjectProperty(B, B.Data(BrushModel), BrushBody, Model);

    WriteClassWithDefaults(B, B.Data(Brush), Extends(Actor));
    return B;
}

// Start runs the lambda after the plain Engine.u is written and before KestrelInit, so the engine
// finds the replacement. The variant "level" gives this start-up a key of its own: in a process
// that has already run the plain Start, this one is refused, and the other way round.
bool StartLevelGame()
{
    return FixtureGame::Start(
        "UnrealTournament",
        [](const std::string& SystemDir) { LevelEnginePackage().WriteFile(SystemDir + "/Engine.u"); }, "level");
}
