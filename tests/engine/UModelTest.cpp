// Models on fixture packages: the inline arrays of version 68, the holder objects of version
// 67, zone tables, polygon lists with their vertex-count stop, and counts the data cannot hold.
#include <cstdint>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrel/classes/AZoneInfo.h"
#include "kestrel/engine/ABrush.h"
#include "kestrel/engine/UModel.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/GeometryWriters.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

using ::testing::HasSubstr;

// The classes that geometry exports name, imported from Engine.
struct EngineClasses
{
    // The package import has to come first, because each class import names it as its outer. The
    // numbers belong to the builder they were made with, so every test makes its own set.
    explicit EngineClasses(PackageBuilder& B)
    {
        const int32_t Engine = B.Import("Core", "Package", "Engine");
        Model = B.Import("Core", "Class", "Model", Engine);
        Polys = B.Import("Core", "Class", "Polys", Engine);
        Vectors = B.Import("Core", "Class", "Vectors", Engine);
        BspNodes = B.Import("Core", "Class", "BspNodes", Engine);
        BspSurfs = B.Import("Core", "Class", "BspSurfs", Engine);
        Verts = B.Import("Core", "Class", "Verts", Engine);
        Actor = B.Import("Core", "Class", "Actor", Engine);
        Brush = B.Import("Core", "Class", "Brush", Engine);
        ZoneInfo = B.Import("Core", "Class", "ZoneInfo", Engine);
    }

    int32_t Model, Polys, Vectors, BspNodes, BspSurfs, Verts, Actor, Brush, ZoneInfo;
};

class ModelTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }

    // Writes the builder's package into the running fixture game and opens it under Name. The
    // tests of this group use different names, so none of them meets a package that another one
    // loaded.
    static UPackage* Open(const std::string& Name, PackageBuilder& Builder)
    {
        return FixtureGame::InstallPackage(Name, Builder);
    }

    // Loads by name with the class of T as the expected one, which is what makes the cast below
    // valid. It returns a value and so can only use EXPECT; callers assert on the pointer before
    // they use it.
    template <typename T>
    static T* Load(UPackage* Pkg, const char* Name)
    {
        UObject* Obj = Pkg ? UObject::StaticLoadObject(Pkg, Name, T::ObjectClass, nullptr, true) : nullptr;
        EXPECT_NE(Obj, nullptr) << Name;
        return static_cast<T*>(Obj);
    }
};

void ExpectVector(const FVector& Actual, float X, float Y, float Z)
{
    EXPECT_FLOAT_EQ(Actual.X, X);
    EXPECT_FLOAT_EQ(Actual.Y, Y);
    EXPECT_FLOAT_EQ(Actual.Z, Z);
}

// Nearly every field gets a value of its own, so two fields read in the wrong order, or one read
// at the wrong width, show up as a mismatch rather than as equal numbers.
TEST_F(ModelTest, InlineArraysOfVersion68ReadEveryRecordInFileOrder)
{
    PackageBuilder B(68);
    EngineClasses C(B);
    const int32_t Model = B.Export("Model0", C.Model);
    const int32_t Polys = B.Export("Polys0", C.Polys);
    const int32_t Brush = B.Export("Brush0", C.Brush);
    const int32_t Zone = B.Export("Zone0", C.ZoneInfo);
    const int32_t Actor = B.Export("Thing0", C.Actor);

    ModelBody Body;
    Body.Primitive.BoundingBox = {{-1, -2, -3}, {4, 5, 6}, 1};
    Body.Primitive.Sphere[0] = 0.5f;
    Body.Primitive.Sphere[3] = 9.0f;
    Body.Vectors = {{1, 2, 3}, {-4, -5, -6}};
    Body.Points = {{7, 8, 9}};
    NodeRecord Node;
    Node.Plane[0] = 0.25f;
    Node.Plane[3] = -512.0f;
    // The highest and the lowest bit are set, so losing either half of the 64 bits, or swapping
    // the halves, changes the value.
    Node.ZoneMask = 0x8000000000000001ull;
    Node.NodeFlags = 0x5A;
    Node.VertPool = 100;
    Node.Surf = 2;
    Node.Back = -1;
    Node.Front = 3;
    Node.PlaneIndex = 4;
    Node.CollisionBound = 5000;
    Node.RenderBound = 6;
    Node.Zone0 = 300;   // more than a byte holds: two compact bytes, kept as 300 & 0xFF
    Node.Zone1 = 7;
    Node.VertexCount = 4;
    Node.Leaf0 = -1;
    Node.Leaf1 = 70000;
    Body.Nodes = {Node};
    SurfRecord Surf;
    Surf.Texture = Brush;   // not a texture: refused, the surface keeps no texture
    // With the top bit set this also shows that the flags are kept as an unsigned 32-bit number.
    Surf.PolyFlags = 0x80000001u;
    Surf.Base = 1;
    Surf.Normal = 2;
    Surf.TextureU = 3;
    Surf.TextureV = 4;
    Surf.LightMap = -1;
    Surf.BrushPoly = 6;
    Surf.PanU = -16;
    Surf.PanV = 32;
    Surf.Actor = Brush;
    // The second surface keeps the record's defaults. It shows that reading goes on correctly
    // after the refused texture, and that a surface without an actor gets null.
    Body.Surfs = {Surf, SurfRecord()};
    Body.Verts = {{10, 1}, {11, 0}};
    // This is larger than the number of vertices on purpose: the shared count is a stored number
    // of its own, not one worked out from the list.
    Body.SharedCount = 9;
    // Each zone is its actor, its connectivity and its visibility. The first names Zone0, the
    // second names no actor.
    Body.Zones = {{Zone, 0x3, 0xFF00}, {0, 1, 2}};
    Body.Polys = Polys;
    LightMapRecord LightMap;
    LightMap.DataPos = 1234;
    LightMap.PanVector = {1.5f, 2.5f, 3.5f};
    LightMap.UClamp = 16;
    LightMap.VClamp = 200;
    LightMap.UScale = 32.0f;
    LightMap.VScale = 0.125f;
    LightMap.LightActors = -1;
    Body.LightMaps = {LightMap};
    Body.LightMapBits = {0xDE, 0xAD, 0xBE};
    Body.Bounds = {{{0, 0, 0}, {1, 1, 1}, 0}};
    Body.HullIndices = {-7, 8};
    Body.Leaves = {{2, 3, -1, 0x0F0F}};
    Body.Actors = {Actor};
    // Both flags are stored wider than they are kept. 0x1FF has the low byte 0xFF, and 0x100 has
    // the low byte 0, although the stored number is not zero.
    Body.TailFlag0 = 0x1FF;
    Body.TailFlag1 = 0x100;
    WriteModel(B, B.Data(Model), Body);
    WritePolys(B, B.Data(Polys), {PolyRecord::Regular(3)});
    // The name None ends a property list, so these three objects have no properties and nothing
    // after them.
    B.Data(Brush).Compact(B.Name("None"));
    B.Data(Zone).Compact(B.Name("None"));
    B.Data(Actor).Compact(B.Name("None"));
    UPackage* Pkg = Open("InlineModel", B);
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    UModel* M = Load<UModel>(Pkg, "Model0");
    ASSERT_NE(M, nullptr);
    // The whole log is compared, so the refused texture has to be the only complaint, although the
    // polygon list, the actors and the zone info are loaded along with the model.
    EXPECT_EQ(Log.Text(), "[W] Object 'InlineModel.Brush0' was expected to be of type 'Texture' but was 'Brush'\n");
    EXPECT_FALSE(M->bLoadFailed);

    ExpectVector(M->BoundingBox.Min, -1, -2, -3);
    ExpectVector(M->BoundingBox.Max, 4, 5, 6);
    EXPECT_EQ(M->BoundingBox.IsValid, 1);
    EXPECT_FLOAT_EQ(M->BoundingSphere.X, 0.5f);
    EXPECT_FLOAT_EQ(M->BoundingSphere.W, 9.0f);

    ASSERT_EQ(M->Vectors.Size(), 2u);
    ExpectVector(M->Vectors[1], -4, -5, -6);
    ASSERT_EQ(M->Points.Size(), 1u);
    ExpectVector(M->Points[0], 7, 8, 9);

    ASSERT_EQ(M->Nodes.Size(), 1u);
    const FBspNode& N = M->Nodes[0];
    EXPECT_FLOAT_EQ(N.Plane.X, 0.25f);
    EXPECT_FLOAT_EQ(N.Plane.W, -512.0f);
    EXPECT_EQ(N.ZoneMask, 0x8000000000000001ull);
    EXPECT_EQ(N.NodeFlags, 0x5A);
    EXPECT_EQ(N.VertPool, 100);
    EXPECT_EQ(N.Surf, 2);
    EXPECT_EQ(N.Back, -1);
    EXPECT_EQ(N.Front, 3);
    EXPECT_EQ(N.PlaneIndex, 4);
    EXPECT_EQ(N.CollisionBound, 5000);
    EXPECT_EQ(N.RenderBound, 6);
    // 300 is 0x12C, so the byte that is kept is 0x2C, or 44.
    EXPECT_EQ(N.Zone0, 300 & 0xFF);
    EXPECT_EQ(N.Zone1, 7);
    EXPECT_EQ(N.VertexCount, 4);
    EXPECT_EQ(N.Leaf0, -1);
    EXPECT_EQ(N.Leaf1, 70000);

    // Asking again by name gives the object that the model's load already made, so its pointer can
    // be compared with the one the surface holds.
    UObject* BrushActor = UObject::StaticLoadObject(Pkg, "Brush0", nullptr, nullptr, true);
    ASSERT_EQ(M->Surfs.Size(), 2u);
    const FBspSurf& S = M->Surfs[0];
    EXPECT_EQ(S.Texture, nullptr);
    EXPECT_EQ(S.PolyFlags, 0x80000001u);
    EXPECT_EQ(S.Base, 1);
    EXPECT_EQ(S.Normal, 2);
    EXPECT_EQ(S.TextureU, 3);
    EXPECT_EQ(S.TextureV, 4);
    EXPECT_EQ(S.LightMap, -1);
    EXPECT_EQ(S.BrushPoly, 6);
    EXPECT_EQ(S.PanU, -16);
    EXPECT_EQ(S.PanV, 32);
    EXPECT_EQ(static_cast<UObject*>(S.Actor), BrushActor);
    EXPECT_EQ(M->Surfs[1].Actor, nullptr);

    ASSERT_EQ(M->Verts.Size(), 2u);
    EXPECT_EQ(M->Verts[0].Vertex, 10);
    EXPECT_EQ(M->Verts[0].Side, 1);
    EXPECT_EQ(M->Verts[1].Vertex, 11);
    EXPECT_EQ(M->SharedCount, 9);

    EXPECT_EQ(M->ZoneCount, 2);
    EXPECT_EQ(static_cast<UObject*>(M->Zones[0].ZoneActor), UObject::StaticLoadObject(Pkg, "Zone0", nullptr, nullptr, true));
    EXPECT_EQ(M->Zones[0].Connectivity, 0x3u);
    EXPECT_EQ(M->Zones[0].Visibility, 0xFF00u);
    EXPECT_EQ(M->Zones[1].ZoneActor, nullptr);
    EXPECT_EQ(M->Zones[1].Visibility, 2u);

    ASSERT_NE(M->Polys, nullptr);
    // Polys0 was exported without an outer; after the load the model is its outer. The same holds
    // for Thing0 in the actor list below.
    EXPECT_EQ(M->Polys->Outer, M);
    EXPECT_EQ(M->Polys->Polygons.Size(), 1u);

    ASSERT_EQ(M->LightMaps.Size(), 1u);
    const FLightMapIndex& L = M->LightMaps[0];
    EXPECT_EQ(L.DataPos, 1234);
    ExpectVector(L.PanVector, 1.5f, 2.5f, 3.5f);
    EXPECT_EQ(L.UClamp, 16);
    EXPECT_EQ(L.VClamp, 200);
    EXPECT_FLOAT_EQ(L.UScale, 32.0f);
    EXPECT_FLOAT_EQ(L.VScale, 0.125f);
    EXPECT_EQ(L.LightActors, -1);
    EXPECT_EQ(M->LightMapBits.Elements, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE}));
    ASSERT_EQ(M->Bounds.Size(), 1u);
    ExpectVector(M->Bounds[0].Max, 1, 1, 1);
    EXPECT_EQ(M->Bounds[0].IsValid, 0);
    EXPECT_EQ(M->HullIndices.Elements, (std::vector<int32_t>{-7, 8}));
    ASSERT_EQ(M->Leaves.Size(), 1u);
    EXPECT_EQ(M->Leaves[0].Zone, 2);
    EXPECT_EQ(M->Leaves[0].Permeating, 3);
    EXPECT_EQ(M->Leaves[0].Volumetric, -1);
    EXPECT_EQ(M->Leaves[0].VisibleZones, 0x0F0Fu);

    ASSERT_EQ(M->ModelActors.Size(), 1u);
    ASSERT_NE(M->ModelActors[0], nullptr);
    EXPECT_STREQ(M->ModelActors[0]->Name.Data(), "Thing0");
    EXPECT_EQ(M->ModelActors[0]->Outer, M);

    EXPECT_EQ(M->bTailFlag0, 0xFF);
    // The low byte alone decides. A test of the stored number against zero would have given 1
    // here.
    EXPECT_EQ(M->bTailFlag1, 0);
}

UObject* RowObject(UPackage* Pkg, const char* Name)
{
    // Reads what the row holds at this moment and loads nothing, so null means either that there
    // is no such row or that its object has not been made yet.
    FExport* Row = Pkg->GetExportByName(static_cast<unsigned>(Pkg->FindName(Name)));
    return Row ? Row->Obj : nullptr;
}

// A version-67 model with all five holders inside it, a vectors holder outside any model and
// one inside the model that the model does not list.
PackageBuilder HolderPackage()
{
    PackageBuilder B(67);
    EngineClasses C(B);
    const int32_t Model = B.Export("Model0", C.Model);
    // The last argument places the holder inside the model. Stray below is made without it, which
    // is the whole difference between the two cases.
    const int32_t First = B.Export("Vectors0", C.Vectors, 0, Model);
    const int32_t Second = B.Export("Vectors1", C.Vectors, 0, Model);
    const int32_t Nodes = B.Export("Nodes0", C.BspNodes, 0, Model);
    const int32_t Surfs = B.Export("Surfs0", C.BspSurfs, 0, Model);
    const int32_t Verts = B.Export("Verts0", C.Verts, 0, Model);
    const int32_t Stray = B.Export("Stray", C.Vectors);
    const int32_t Unlisted = B.Export("Unlisted", C.Vectors, 0, Model);

    ModelBody Body;
    // The slots have a fixed meaning: vectors, points, nodes, surfaces, vertices. The first two
    // take holders of the same class, so only the slot tells which array a holder fills.
    Body.Holders[0] = First;
    Body.Holders[1] = Second;
    Body.Holders[2] = Nodes;
    Body.Holders[3] = Surfs;
    Body.Holders[4] = Verts;
    Body.TailFlag0 = 1;
    Body.TailFlag1 = 2;
    WriteModel(B, B.Data(Model), Body);
    WriteVectorsHolder(B, B.Data(First), {{1, 1, 1}, {2, 2, 2}});
    WriteVectorsHolder(B, B.Data(Second), {{3, 3, 3}});
    NodeRecord Node;
    Node.NodeFlags = 0x81;
    Node.Zone0 = 1;
    Node.Zone1 = 2;
    Node.Leaf1 = 5;
    // In version 67 the zone table is stored with the nodes, so this holder also carries the one
    // zone that the model is expected to have.
    WriteNodesHolder(B, B.Data(Nodes), {Node, NodeRecord()}, {{0, 7, 8}});
    SurfRecord Surf;
    Surf.PolyFlags = 0x40;
    Surf.PanV = -3;
    WriteSurfsHolder(B, B.Data(Surfs), {Surf});
    // The shared count travels with the vertices here, as the last argument, not in the model's
    // own data.
    WriteVertsHolder(B, B.Data(Verts), {{4, 0}, {5, 1}, {6, 0}}, 2);
    WriteVectorsHolder(B, B.Data(Stray), {{9, 9, 9}});
    // It is written like any other holder and lies inside the model, but no slot names it, so its
    // vector must not turn up in the model.
    WriteVectorsHolder(B, B.Data(Unlisted), {{8, 8, 8}});
    return B;
}

TEST_F(ModelTest, HoldersOfVersion67FillTheModelAndStay)
{
    PackageBuilder B = HolderPackage();
    UPackage* Pkg = Open("HolderModel", B);
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    UModel* M = Load<UModel>(Pkg, "Model0");
    ASSERT_NE(M, nullptr);
    // Loading the model reads only the five holders it lists. Stray and Unlisted are not touched,
    // so neither of their warnings appears yet.
    EXPECT_EQ(Log.Text(), "");
    EXPECT_FALSE(M->bLoadFailed);

    ASSERT_EQ(M->Vectors.Size(), 2u);
    ExpectVector(M->Vectors[1], 2, 2, 2);
    // The point comes from Vectors1, which has the class of Vectors0 but stands in the second
    // slot.
    ASSERT_EQ(M->Points.Size(), 1u);
    ExpectVector(M->Points[0], 3, 3, 3);
    ASSERT_EQ(M->Nodes.Size(), 2u);
    EXPECT_EQ(M->Nodes[0].NodeFlags, 0x81);
    EXPECT_EQ(M->Nodes[0].Zone0, 1);
    EXPECT_EQ(M->Nodes[0].Zone1, 2);
    EXPECT_EQ(M->Nodes[0].Leaf1, 5);
    // The count and the values below come from the nodes holder; the model's own data gave no
    // zones.
    EXPECT_EQ(M->ZoneCount, 1);
    EXPECT_EQ(M->Zones[0].Connectivity, 7u);
    EXPECT_EQ(M->Zones[0].Visibility, 8u);
    ASSERT_EQ(M->Surfs.Size(), 1u);
    EXPECT_EQ(M->Surfs[0].PolyFlags, 0x40u);
    EXPECT_EQ(M->Surfs[0].PanV, -3);
    ASSERT_EQ(M->Verts.Size(), 3u);
    EXPECT_EQ(M->Verts[2].Vertex, 6);
    EXPECT_EQ(M->SharedCount, 2);
    EXPECT_EQ(M->bTailFlag0, 1);
    EXPECT_EQ(M->bTailFlag1, 2);

    // The holders are still the objects of their rows and of the pool, inside the model.
    for (const char* Name : {"Vectors0", "Vectors1", "Nodes0", "Surfs0", "Verts0"})
    {
        SCOPED_TRACE(Name);
        FExport* Row = Pkg->GetExportByName(static_cast<unsigned>(Pkg->FindName(Name)));
        ASSERT_NE(Row, nullptr);
        ASSERT_NE(Row->Obj, nullptr);
        EXPECT_EQ(Row->Obj->Outer, M);
        ASSERT_GE(Row->Obj->PoolIndex, 0);
        // The index kept in the object and the pool entry have to point at each other. A holder
        // dropped from the pool once its data was read would fail here.
        EXPECT_EQ((*UObject::ObjectPool)[static_cast<uint32_t>(Row->Obj->PoolIndex)], Row->Obj);
    }
    // The holder keeps a pointer to the model's own array instead of a copy of the data. For
    // Vectors1 that array is Points, not Vectors.
    EXPECT_EQ(static_cast<UVectors*>(RowObject(Pkg, "Vectors1"))->Target, &M->Points);
    EXPECT_EQ(static_cast<UVerts*>(RowObject(Pkg, "Verts0"))->Target, &M->Verts);

    // A holder outside a model reads nothing.
    LogCapture StrayLog;
    UVectors* Outside = Load<UVectors>(Pkg, "Stray");
    ASSERT_NE(Outside, nullptr);
    EXPECT_EQ(Outside->Target, nullptr);
    // A holder outside a model is still made and returned. It has no target, so its data is left
    // unread and the log says so.
    EXPECT_EQ(StrayLog.Text(), "[W] 'Stray' is not inside a model; its data is not read\n");
}

TEST_F(ModelTest, HoldersAskedForBeforeTheirModelFillItWhenTheModelIsRead)
{
    PackageBuilder B = HolderPackage();
    UPackage* Pkg = Open("HolderModelRowsFirst", B);
    ASSERT_NE(Pkg, nullptr);

    // A host that walks the table from its end asks for every holder before the model.
    LogCapture Log;
    // The index is unsigned, so it is compared before it is lowered: the body runs from Size - 1
    // down to 0 without wrapping. Model0 was exported first, so every holder comes before it.
    for (uint32_t i = Pkg->Exports.Size(); i-- > 0;)
        ASSERT_NE(UObject::StaticLoadObject(Pkg, &Pkg->Exports[i], nullptr, nullptr, true), nullptr) << i;
    // Only Stray can be judged without its model. Unlisted was asked for too, but at that point
    // the model had not been read, and no line about it is expected here.
    EXPECT_EQ(Log.Text(), "[W] 'Stray' is not inside a model; its data is not read\n");

    UModel* M = static_cast<UModel*>(RowObject(Pkg, "Model0"));
    // The model comes from its row and is not loaded again, so the checks below see exactly what
    // the backward walk left behind.
    ASSERT_NE(M, nullptr);
    EXPECT_FALSE(M->bLoadFailed);
    ASSERT_EQ(M->Vectors.Size(), 2u);
    ExpectVector(M->Vectors[1], 2, 2, 2);
    ASSERT_EQ(M->Points.Size(), 1u);
    ExpectVector(M->Points[0], 3, 3, 3);
    EXPECT_EQ(M->Nodes.Size(), 2u);
    EXPECT_EQ(M->ZoneCount, 1);
    EXPECT_EQ(M->Surfs.Size(), 1u);
    EXPECT_EQ(M->Verts.Size(), 3u);
    EXPECT_EQ(static_cast<UVectors*>(RowObject(Pkg, "Vectors1"))->Target, &M->Points);

    // A holder the model did not read is still not read into it, and says so.
    LogCapture UnlistedLog;
    // Now the model has been read, so asking for Unlisted once more settles its case: the object
    // is returned, and the warning names the model that passed it over.
    ASSERT_NE(Load<UVectors>(Pkg, "Unlisted"), nullptr);
    // Vectors still has the two entries of Vectors0; the (8, 8, 8) of Unlisted was not added.
    EXPECT_EQ(M->Vectors.Size(), 2u);
    EXPECT_EQ(UnlistedLog.Text(), "[W] 'Unlisted' is not read by its model 'Model0'; its data is not read\n");
}

TEST_F(ModelTest, ZoneCountAbove64KeepsTheCountAndReadsOnly64Zones)
{
    PackageBuilder B(68);
    EngineClasses C(B);
    const int32_t Model = B.Export("Model0", C.Model);
    ModelBody Body;
    // The stored count is 70, but only 64 records are written below. A reader that took 70 would
    // run on into the data that follows the zones.
    Body.ZoneCount = 70;
    for (uint32_t i = 0; i < 64; ++i)
        Body.Zones.push_back({0, i, 100 + i});
    Body.HullIndices = {42};
    Body.TailFlag0 = 3;
    WriteModel(B, B.Data(Model), Body);
    UPackage* Pkg = Open("ManyZones", B);
    ASSERT_NE(Pkg, nullptr);

    UModel* M = Load<UModel>(Pkg, "Model0");
    ASSERT_NE(M, nullptr);
    EXPECT_FALSE(M->bLoadFailed);
    EXPECT_EQ(M->ZoneCount, 70);
    EXPECT_EQ(M->Zones[63].Connectivity, 63u);
    // The last zone was written as 100 + 63 = 163, so all 64 records were read and none was
    // shifted.
    EXPECT_EQ(M->Zones[63].Visibility, 163u);
    // What follows the 64th zone is read as the rest of the model.
    EXPECT_EQ(M->HullIndices.Elements, (std::vector<int32_t>{42}));
    // The flag lies at the very end of the model, so a right value shows that the reading position
    // held through all the parts after the zones.
    EXPECT_EQ(M->bTailFlag0, 3);
}

// A model of version 68 written up to one of its counts, which holds Value.
struct BadCountCase
{
    int Step;               // the count that is bad, in file order
    int32_t Value;
    const char* Message;    // what the line says about it
};

// Writes the leading part, then one count per step. Counts before the bad one are zero and so need
// no records, and nothing is written after the bad one. For {7, -3} that is five zero counts, the
// two zone numbers, no polygon list, zero light maps and then -3.
void WriteModelUpTo(PackageBuilder& B, ByteWriter& Out, const BadCountCase& Case)
{
    WritePrimitive(B, Out, PrimitiveBody());
    for (int Step = 0; Step <= Case.Step; ++Step)
    {
        const int32_t Count = Step == Case.Step ? Case.Value : 0;
        if (Step == 5)
        {
            // These two are plain 32-bit numbers, while the other counts are compact ones. The
            // case's value goes into the second, the zone count.
            Out.I32(0).I32(Count);          // shared count, zone count
            continue;
        }
        if (Step == 6)
            Out.Compact(0);                 // no polygon list before the light maps
        Out.Compact(Count);
    }
}

TEST_F(ModelTest, CountsTheDataCannotHoldRejectTheModel)
{
    // Steps: 0 vectors, 1 points, 2 nodes, 3 surfaces, 4 vertices, 5 zones, 6 light maps,
    // 7 light map bytes, 8 bounds, 9 hull indices, 10 leaves, 11 actors.
    const BadCountCase Cases[] = {
        {0, -1, "declares -1 vectors"},         {1, 1000, "declares 1000 points"},
        {2, 3, "declares 3 nodes"},             {3, -200, "declares -200 surfaces"},
        {4, 100000, "declares 100000 vertices"}, {5, -1, "declares -1 zones"},
        {5, 10, "declares 10 zones"},           {6, 2, "declares 2 light maps"},
        {7, -3, "declares -3 light map bytes"}, {8, 1, "declares 1 bounds"},
        {9, 5, "declares 5 hull indices"},      {10, 1, "declares 1 leaves"},
        {11, 40, "declares 40 actors"},
    };
    PackageBuilder B(68);
    EngineClasses C(B);
    // All cases share one package, one model for each. Each is loaded separately below, so a
    // rejected model does not keep the next from being tested.
    for (size_t i = 0; i < std::size(Cases); ++i)
    {
        const int32_t Model = B.Export("Model" + std::to_string(i), C.Model);
        WriteModelUpTo(B, B.Data(Model), Cases[i]);
        // Eight bytes stay after each bad count. The 40 actors of the last case need at least one
        // byte each, so even the smallest kind of entry cannot fit.
        B.Data(Model).U32(0).U32(0);    // a few bytes that no record fits in
    }
    UPackage* Pkg = Open("BadCounts", B);
    ASSERT_NE(Pkg, nullptr);

    for (size_t i = 0; i < std::size(Cases); ++i)
    {
        SCOPED_TRACE(Cases[i].Message);
        const std::string Name = "Model" + std::to_string(i);
        LogCapture Log;
        UModel* M = Load<UModel>(Pkg, Name.c_str());
        ASSERT_NE(M, nullptr);
        // A rejected model is still returned as an object and is marked by this flag, so a caller
        // that tests only for null does not notice the failure.
        EXPECT_TRUE(M->bLoadFailed);
        EXPECT_THAT(Log.Text(), HasSubstr("[!] Object 'BadCounts." + Name + "' " + Cases[i].Message +
                                          ", more than its data holds"));
        // One line per model: reading stops at the bad count and does not go on to complain about
        // what would have followed.
        EXPECT_EQ(CountLines(Log.Text()), 1);
        EXPECT_TRUE(M->Nodes.IsEmpty());
        EXPECT_TRUE(M->Verts.IsEmpty());
        EXPECT_TRUE(M->LightMapBits.IsEmpty());
        EXPECT_TRUE(M->ModelActors.IsEmpty());
        // The zone count stays 0 even where the bad count was the zone count itself, as with {5,
        // 10}: the value is checked before it is kept.
        EXPECT_EQ(M->ZoneCount, 0);
    }
}

TEST_F(ModelTest, HolderAndPolygonCountsTheDataCannotHoldReadNothing)
{
    PackageBuilder B(67);
    EngineClasses C(B);
    const int32_t Model = B.Export("Model0", C.Model);
    const int32_t Nodes = B.Export("Nodes0", C.BspNodes, 0, Model);
    const int32_t Negative = B.Export("Negative", C.Polys);
    const int32_t Large = B.Export("Large", C.Polys);
    ModelBody Body;
    Body.Holders[2] = Nodes;
    WriteModel(B, B.Data(Model), Body);
    // The count is written twice, as two 32-bit numbers, and 100 bytes follow. The message below
    // gives the bytes left after both numbers, so it says 100.
    B.Data(Nodes).Compact(B.Name("None")).I32(1000).I32(1000).Raw(std::vector<uint8_t>(100, 0));
    B.Data(Negative).Compact(B.Name("None")).I32(-1).I32(0);
    // Two polygons of three vertices take 196 bytes at least; 150 are there.
    B.Data(Large).Compact(B.Name("None")).I32(2).I32(2).Raw(std::vector<uint8_t>(150, 0));
    UPackage* Pkg = Open("BadHolders", B);
    ASSERT_NE(Pkg, nullptr);

    {
        LogCapture Log;
        UModel* M = Load<UModel>(Pkg, "Model0");
        ASSERT_NE(M, nullptr);
        EXPECT_TRUE(M->Nodes.IsEmpty());
        // The complaint names the holder, whose data is short, and not the model that was asked
        // for.
        EXPECT_EQ(Log.Text(), "[!] Object 'BadHolders.Nodes0' declares 1000 nodes, more than its data holds "
                              "(100 bytes left)\n");
    }
    for (const char* Name : {"Negative", "Large"})
    {
        SCOPED_TRACE(Name);
        LogCapture Log;
        UPolys* P = Load<UPolys>(Pkg, Name);
        ASSERT_NE(P, nullptr);
        EXPECT_TRUE(P->bLoadFailed);
        EXPECT_TRUE(P->Polygons.IsEmpty());
        // The two messages differ in the number they report, -1 and 2, so only the part they share
        // is compared.
        EXPECT_THAT(Log.Text(), HasSubstr("polygons, more than its data holds"));
    }
}

TEST_F(ModelTest, PolygonOf32VerticesLoads)
{
    PackageBuilder B(68);
    EngineClasses C(B);
    const int32_t Polys = B.Export("Polys0", C.Polys);
    const int32_t Brush = B.Export("Brush0", C.Brush);
    // 32 is the largest vertex count a polygon may have, so this list has to load where one more
    // vertex would fail it.
    PolyRecord Poly = PolyRecord::Regular(32);
    Poly.PolyFlags = 0x400;
    Poly.Actor = Brush;
    // The record stores the number of a name in this package, not its text. That is why the check
    // below looks the text up in the package's name table.
    Poly.ItemName = B.Name("Sheet");
    Poly.Link = 12;
    Poly.BrushPoly = 3;
    Poly.PanU = -5;
    Poly.PanV = 300;
    WritePolys(B, B.Data(Polys), {Poly, PolyRecord::Regular(3)});
    B.Data(Brush).Compact(B.Name("None"));
    UPackage* Pkg = Open("BigPolygon", B);
    ASSERT_NE(Pkg, nullptr);

    UPolys* P = Load<UPolys>(Pkg, "Polys0");
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(P->Polygons.Size(), 2u);
    const FPoly& Big = P->Polygons[0];
    EXPECT_EQ(Big.NumVertices, 32);
    ExpectVector(Big.Normal, 0, 0, 1);
    ExpectVector(Big.TextureU, 1, 0, 0);
    // Index 31 is the last vertex, the one that a limit set one too low would lose.
    ExpectVector(Big.Vertices[31], Poly.Vertices[31].X, Poly.Vertices[31].Y, 0);
    EXPECT_EQ(Big.PolyFlags, 0x400u);
    EXPECT_EQ(static_cast<UObject*>(Big.Actor), UObject::StaticLoadObject(Pkg, "Brush0", nullptr, nullptr, true));
    EXPECT_EQ(Big.Texture, nullptr);
    EXPECT_STREQ(Pkg->GetNameEntry(static_cast<unsigned>(Big.ItemName))->Data, "Sheet");
    EXPECT_EQ(Big.Link, 12);
    EXPECT_EQ(Big.BrushPoly, 3);
    EXPECT_EQ(Big.PanU, -5);
    EXPECT_EQ(Big.PanV, 300);
    // The triangle after the large polygon shows that exactly 32 vertices were read: a wrong
    // number would have moved the start of this record.
    EXPECT_EQ(P->Polygons[1].NumVertices, 3);
    EXPECT_EQ(P->Polygons[1].Link, -1);
}

// Loading a polygon list whose only polygon stores Count vertices ends the process with the
// message on the log (sent to standard error here, where the death test reads it).
UObject* LoadPolygonOf(int Count)
{
    // Builds a new package for each call, because a polygon that fails its list can only be tested
    // with a file of its own.
    PackageBuilder B(68);
    EngineClasses C(B);
    const int32_t Polys = B.Export("Polys0", C.Polys);
    // The list's count is written twice, as in the other polygon lists, and is valid: it is the
    // polygon inside that may be out of range.
    B.Data(Polys).Compact(B.Name("None")).I32(1).I32(1);
    WritePoly(B.Data(Polys), PolyRecord::Regular(Count));
    // Without the extra bytes a polygon of two vertices could be too short for the list's count,
    // and the load would end with that message before the vertex check is reached.
    B.Data(Polys).Raw(std::vector<uint8_t>(100, 0));   // room for the count check
    // The vertex count is part of the name, so the calls for 33, 2, 3 and 32 each write and load a
    // different package.
    const std::string Name = "Vertices" + std::to_string(Count);
    EXPECT_TRUE(B.WriteFile(FixtureGame::SystemDir() + "/" + Name + ".u"));
    UPackage* Pkg = UPackage::StaticLoadPackage(Name.c_str());
    EXPECT_NE(Pkg, nullptr);
    return Pkg ? UObject::StaticLoadObject(Pkg, "Polys0", UPolys::ObjectClass, nullptr, true) : nullptr;
}

TEST_F(ModelTest, PolygonOf33Or2VerticesFailsItsList)
{
    for (int Count : {33, 2})
    {
        SCOPED_TRACE(Count);
        // Faults are counted for the whole process, so the value before the call is kept and only
        // the rise by one is compared.
        const uint64_t Faults = UObject::DataFaults;
        LogCapture Log;
        // A bad vertex count gives no object at all, unlike a bad polygon count, which gives an
        // empty list with bLoadFailed set.
        EXPECT_EQ(LoadPolygonOf(Count), nullptr);
        EXPECT_NE(Log.Text().find("[!] NumVertices < 3 || NumVertices > MAX_VERTICES"), std::string::npos)
            << Log.Text();
        EXPECT_EQ(UObject::DataFaults, Faults + 1);
    }
    // The limits themselves are fine.
    for (int Count : {3, 32})
        EXPECT_NE(LoadPolygonOf(Count), nullptr) << Count;
}

} // namespace

TEST_F(ModelTest, ReferencesNamedOverAndOverGiveOneObjectAndEveryReferenceKeptByNameCounts)
{
    PackageBuilder B(68);
    EngineClasses C(B);
    // Neither of the two packages is installed, so a reference into them cannot be resolved and
    // can only be kept by name.
    const int32_t Gone = B.Import("Core", "Package", "GoneTextures");
    const int32_t Texture = B.Import("Engine", "Texture", "Wall", Gone);
    const int32_t Lost = B.Import("Core", "Package", "LostTextures");
    const int32_t Other = B.Import("Engine", "Texture", "Floor", Lost);
    const int32_t Model = B.Export("Model0", C.Model);
    const int32_t Polys = B.Export("Polys0", C.Polys);
    const int32_t Brush = B.Export("Brush0", C.Brush);
    const int32_t Actor = B.Export("Thing0", C.Actor);

    ModelBody Body;
    SurfRecord Surf;
    Surf.Texture = Texture;
    Surf.Actor = Brush;
    // After the two changes below the surfaces name Wall, Floor, Brush0 and Wall. A reader that
    // remembered only the last reference would meet a different one each time.
    Body.Surfs = {Surf, Surf, Surf, Surf};
    Body.Surfs[1].Texture = Other;  // a second missing package between two references to the first
    Body.Surfs[2].Texture = Brush;  // not a texture: refused each time it is named
    Body.Polys = Polys;
    // Two actors alternate and one of them repeats directly, so the list covers both a repeat next
    // to its first use and one further on.
    Body.Actors = {Actor, Brush, Actor, Actor, Brush};
    WriteModel(B, B.Data(Model), Body);
    PolyRecord Poly = PolyRecord::Regular(3);
    Poly.Texture = Texture;
    Poly.Actor = Brush;
    WritePolys(B, B.Data(Polys), {Poly, Poly, Poly});
    B.Data(Brush).Compact(B.Name("None"));
    B.Data(Actor).Compact(B.Name("None"));
    UPackage* Pkg = Open("RepeatedReferences", B);
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    UModel* M = Load<UModel>(Pkg, "Model0");
    ASSERT_NE(M, nullptr);
    // Only part of the log is compared, because the textures of the missing packages may add lines
    // of their own.
    EXPECT_THAT(Log.Text(), HasSubstr("[W] Object 'RepeatedReferences.Brush0' was expected to be of type 'Texture' but "
                                      "was 'Brush'\n"));
    UObject* BrushObj = UObject::StaticLoadObject(Pkg, "Brush0", ABrush::ObjectClass, nullptr, false);
    UObject* ActorObj = UObject::StaticLoadObject(Pkg, "Thing0", AActor::ObjectClass, nullptr, false);
    ASSERT_NE(BrushObj, nullptr);
    ASSERT_NE(ActorObj, nullptr);

    ASSERT_EQ(M->Surfs.Size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(M->Surfs[i].Actor, BrushObj) << i;
        // All four are null, for two reasons: surfaces 0, 1 and 3 name textures of missing
        // packages, and surface 2 names a brush.
        EXPECT_EQ(M->Surfs[i].Texture, nullptr) << i;
    }
    ASSERT_EQ(M->ModelActors.Size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(M->ModelActors[i], i == 1 || i == 4 ? BrushObj : ActorObj) << i;
    ASSERT_NE(M->Polys, nullptr);
    ASSERT_EQ(M->Polys->Polygons.Size(), 3u);
    UObject* Kept = M->Polys->Polygons[0].KeptTexture;
    ASSERT_NE(Kept, nullptr);
    EXPECT_TRUE(Kept->IsPlaceholder());
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(M->Polys->Polygons[i].Actor, BrushObj) << i;
        // All three polygons share one placeholder: naming the same import again does not make
        // another object.
        EXPECT_EQ(M->Polys->Polygons[i].KeptTexture, Kept) << i;
    }

    // Two surfaces and three polygons name the texture of one missing package, one surface that
    // of another; each reference is counted against its own package.
    const UPackage::FMissingPackage* Missing = UPackage::FindMissingPackage("GoneTextures");
    ASSERT_NE(Missing, nullptr);
    // This counts references, not objects: 2 surfaces and 3 polygons make 5, while Objects stays
    // at 1. The brush that was refused as a texture belongs to neither package.
    EXPECT_EQ(Missing->KeptByName, 5u);
    EXPECT_EQ(Missing->Objects, 1u);
    const UPackage::FMissingPackage* Second = UPackage::FindMissingPackage("LostTextures");
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->KeptByName, 1u);
    EXPECT_EQ(Second->Objects, 1u);
}

TEST_F(ModelTest, ActorListNamingActorsOverAndOverGivesEachReferenceItsOwnObject)
{
    PackageBuilder B(68);
    EngineClasses C(B);
    const int32_t Gone = B.Import("Core", "Package", "GoneActors");
    // An import has a negative number, while exports have positive ones and 0 stands for no
    // reference. The check at the end tells the cases apart by that sign.
    const int32_t Missing = B.Import("Engine", "Light", "Lamp", Gone);
    const int32_t Model = B.Export("Model0", C.Model);
    // Enough actors that references 64 apart come up, which share a place in any small table.
    std::vector<int32_t> Actors;
    // With 70 actors, Thing0 and Thing64 are 64 apart, and so are Thing1 and Thing65; the list
    // below mixes both pairs.
    for (int i = 0; i < 70; ++i)
    {
        Actors.push_back(B.Export("Thing" + std::to_string(i), C.Actor));
        B.Data(Actors.back()).Compact(B.Name("None"));
    }
    const int32_t Self = B.Export("Brush0", C.Brush);
    B.Data(Self).Compact(B.Name("None"));

    ModelBody Body;
    // The order makes the pairs push each other out: Thing0, Thing64, then Thing0 again. Empty and
    // missing references stand between them, so a remembered answer must not leak into those
    // either.
    const std::vector<int32_t> Named = {Actors[0],  Actors[64], Actors[0], Missing, Actors[64], 0,
                                        Missing,    Actors[1],  Actors[0], Self,    Actors[65], Actors[1],
                                        Actors[64], 0,          Self,      Missing, Actors[0]};
    Body.Actors = Named;
    WriteModel(B, B.Data(Model), Body);
    UPackage* Pkg = Open("RepeatedActors", B);
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    UModel* M = Load<UModel>(Pkg, "Model0");
    ASSERT_NE(M, nullptr);
    // The missing actor does not fail the model: its entries become null and the rest of the list
    // is still read.
    EXPECT_FALSE(M->bLoadFailed);
    // The actor of a missing package is asked for each time it is named; its line comes once.
    EXPECT_EQ(Log.Text(), "[!] Can't load object 'GoneActors.Lamp', package is missing\n");
    ASSERT_EQ(M->ModelActors.Size(), Named.size());
    for (size_t i = 0; i < Named.size(); ++i)
    {
        const int32_t Ref = Named[i];
        // Zero is an empty entry and a negative number is the missing import. Both have to give
        // null and still take up their place in the list.
        if (Ref <= 0)
        {
            EXPECT_EQ(M->ModelActors[i], nullptr) << i;
            continue;
        }
        // The actors were exported one after another, so the distance from the first gives the
        // number in the name: Actors[64] - Actors[0] = 64 gives 'Thing64'. Brush0 follows directly
        // after them and is tested first, or it would be taken for 'Thing70'.
        const std::string Name = Ref == Self ? "Brush0" : "Thing" + std::to_string(Ref - Actors[0]);
        UObject* Expected = UObject::StaticLoadObject(Pkg, Name.c_str(), AActor::ObjectClass, nullptr, false);
        ASSERT_NE(Expected, nullptr) << Name;
        EXPECT_EQ(M->ModelActors[i], Expected) << i;
    }
}

TEST_F(ModelTest, ActorListAtTheEndOfTheFileGivesWhatItGivesInTheMiddle)
{
    // The same model data twice: in the middle of the file, and as the file's last bytes, cut
    // after its actor list, whose last references are then read through the stream.
    PackageBuilder B(68);
    EngineClasses C(B);
    std::vector<int32_t> Things;
    for (int i = 0; i < 3; ++i)
    {
        Things.push_back(B.Export("Thing" + std::to_string(i), C.Actor));
        B.Data(Things.back()).Compact(B.Name("None"));
    }
    const int32_t Middle = B.Export("Model0", C.Model);
    const int32_t Last = B.Export("Model1", C.Model);
    ModelBody Body;
    Body.Actors = {Things[0], Things[1], 0, Things[0], Things[2], Things[1], 0, Things[0], Things[2]};
    // The model is written once into a separate buffer and copied from there, so both models have
    // the same bytes and a difference can only come from where they lie in the file.
    ByteWriter Whole;
    WriteModel(B, Whole, Body);
    // The two tail flags take the last 8 bytes. Without them the data ends right after the last
    // actor reference.
    const std::vector<uint8_t> Cut(Whole.Bytes().begin(), Whole.Bytes().end() - 8);    // no tail flags
    B.Data(Middle).Raw(Cut);
    B.Data(Last).Raw(Cut);
    std::vector<uint8_t> File = B.Bytes();
    // Export numbers start at 1 and the layout's list at 0, hence the subtraction.
    const uint32_t OldOffset = B.Layout().SerialOffsets[static_cast<size_t>(Last - 1)];
    const uint32_t NewOffset = static_cast<uint32_t>(File.size());
    // The copy is appended, so its last byte is the file's last byte. Model1's first copy stays
    // where it was; only the offset in its row changes.
    File.insert(File.end(), Cut.begin(), Cut.end());

    // Model1's row is the last: its offset is the last compact index of the export table.
    ByteWriter Old;
    Old.Compact(static_cast<int32_t>(OldOffset));
    ByteWriter New;
    New.Compact(static_cast<int32_t>(NewOffset));
    // A compact number varies in length. The new offset has to take as many bytes as the old one,
    // because it is written over it and nothing in the table can be moved.
    ASSERT_EQ(Old.Size(), New.Size());
    // The export table ends where the heritage table starts, or at the end of the file as first
    // built if there is none.
    const uint32_t RowEnd = B.Layout().HeritageOffset != 0 ? B.Layout().HeritageOffset : B.Layout().FileSize;
    // Before the file is changed, this makes sure that the bytes at this place really are Model1's
    // old offset, so a change in the layout fails here and does not damage another field.
    ASSERT_TRUE(std::equal(Old.Bytes().begin(), Old.Bytes().end(), File.begin() + (RowEnd - Old.Size())));
    std::copy(New.Bytes().begin(), New.Bytes().end(), File.begin() + (RowEnd - New.Size()));
    ASSERT_TRUE(WriteBytesToFile(FixtureGame::SystemDir() + "/ActorListAtTheEnd.u", File));
    UPackage* Pkg = Open("ActorListAtTheEnd", B);
    ASSERT_NE(Pkg, nullptr);

    UModel* InMiddle = Load<UModel>(Pkg, "Model0");
    UModel* AtEnd = Load<UModel>(Pkg, "Model1");
    ASSERT_NE(InMiddle, nullptr);
    ASSERT_NE(AtEnd, nullptr);
    // Both lists must have their full length of nine before the entries are compared, since the
    // loop below runs over the written list.
    ASSERT_EQ(InMiddle->ModelActors.Size(), Body.Actors.size());
    ASSERT_EQ(AtEnd->ModelActors.Size(), Body.Actors.size());
    // Both models are held against the expected objects, not just against each other, so an error
    // that both shared would show as well.
    for (size_t i = 0; i < Body.Actors.size(); ++i)
    {
        const int32_t Ref = Body.Actors[i];
        UObject* Expected = Ref == 0 ? nullptr
                                     : UObject::StaticLoadObject(Pkg, ("Thing" + std::to_string(Ref - Things[0])).c_str(),
                                                                 AActor::ObjectClass, nullptr, false);
        EXPECT_EQ(InMiddle->ModelActors[i], Expected) << i;
        EXPECT_EQ(AtEnd->ModelActors[i], Expected) << i;
    }
}
