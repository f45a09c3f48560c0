// Primitives and meshes.
#include "kestrel/engine/UPrimitive.h"

#include "kestrel/object/UProperty.h"

IMPLEMENT_NATIVE_CLASS(UPrimitive, "Primitive", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UMesh, "Mesh", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(ULodMesh, "LodMesh", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_STEPS(USkeletalMesh, "SkeletalMesh", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStaticMesh, "StaticMesh", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(USkelModel, "SkelModel", "Engine", 0x100, nullptr, 0)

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
