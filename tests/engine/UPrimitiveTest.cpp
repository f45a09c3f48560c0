// The primitive part that models and meshes share, and the tail of a model, across the
// package versions that change them.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "kestrel/engine/UModel.h"
#include "kestrel/engine/UPrimitive.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/GeometryWriters.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

struct VersionCase
{
    int Version;
    float SphereW;      // what W holds after loading
};

// A mesh and a model of the same bounds; the model ends in two unused bytes (version 61 and
// lower) before its tail values.
UPackage* OpenPrimitives(int Version)
{
    PackageBuilder B(Version);
    const int32_t Engine = B.Import("Core", "Package", "Engine");
    const int32_t Mesh = B.Export("Mesh0", B.Import("Core", "Class", "LodMesh", Engine));
    const int32_t Model = B.Export("Model0", B.Import("Core", "Class", "Model", Engine));

    PrimitiveBody Bounds;
    Bounds.BoundingBox = {{-8, -16, -32}, {8, 16, 32}, 1};
    Bounds.Sphere[0] = 1.0f;
    Bounds.Sphere[1] = 2.0f;
    Bounds.Sphere[2] = 3.0f;
    Bounds.Sphere[3] = 40.0f;
    WritePrimitive(B, B.Data(Mesh), Bounds);
    B.Data(Mesh).U32(0xEEEEEEEE);   // the rest of a mesh, which is not read

    ModelBody Body;
    Body.Primitive = Bounds;
    Body.OldTail[0] = 0xEE;
    Body.OldTail[1] = 0xEE;
    Body.TailFlag0 = 0x12;
    Body.TailFlag1 = 0x34;
    WriteModel(B, B.Data(Model), Body);

    const std::string Name = "Primitives" + std::to_string(Version);
    if (!B.WriteFile(FixtureGame::SystemDir() + "/" + Name + ".u"))
        return nullptr;
    return UPackage::StaticLoadPackage(Name.c_str());
}

TEST(PrimitiveTest, SphereAndModelTailFollowThePackageVersion)
{
    ASSERT_TRUE(FixtureGame::Start());
    const VersionCase Cases[] = {{61, 0.0f}, {62, 40.0f}, {68, 40.0f}};
    for (const VersionCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Version);
        UPackage* Pkg = OpenPrimitives(Case.Version);
        ASSERT_NE(Pkg, nullptr);

        LogCapture Log;
        UObject* MeshObject = UObject::StaticLoadObject(Pkg, "Mesh0", UPrimitive::ObjectClass, nullptr, true);
        UObject* ModelObject = UObject::StaticLoadObject(Pkg, "Model0", UModel::ObjectClass, nullptr, true);
        EXPECT_EQ(Log.Text(), "");
        ASSERT_NE(MeshObject, nullptr);
        ASSERT_NE(ModelObject, nullptr);
        ASSERT_EQ(MeshObject->Class, ULodMesh::ObjectClass);

        for (UPrimitive* Primitive : {static_cast<UPrimitive*>(MeshObject), static_cast<UPrimitive*>(ModelObject)})
        {
            SCOPED_TRACE(Primitive->Name.Data());
            EXPECT_FLOAT_EQ(Primitive->BoundingBox.Min.Y, -16.0f);
            EXPECT_FLOAT_EQ(Primitive->BoundingBox.Max.Z, 32.0f);
            EXPECT_EQ(Primitive->BoundingBox.IsValid, 1);
            EXPECT_FLOAT_EQ(Primitive->BoundingSphere.X, 1.0f);
            EXPECT_FLOAT_EQ(Primitive->BoundingSphere.Z, 3.0f);
            EXPECT_FLOAT_EQ(Primitive->BoundingSphere.W, Case.SphereW);
        }

        UModel* Model = static_cast<UModel*>(ModelObject);
        EXPECT_FALSE(Model->bLoadFailed);
        EXPECT_EQ(Model->bTailFlag0, 0x12);
        EXPECT_EQ(Model->bTailFlag1, 0x34);
    }
}

} // namespace
