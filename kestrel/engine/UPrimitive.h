// Primitives and meshes.
#pragma once

#include "kestrel/classes/NativeFields.h"

class UPrimitive : public UObject
{
    DECLARE_NATIVE_CLASS(UPrimitive, UObject)
public:
    // Content members, Load and ExportToFile belong here.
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
