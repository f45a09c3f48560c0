// BSP models, the holder objects of their arrays, and polygon lists.
#pragma once

#include "kestrel/engine/UPrimitive.h"

class UModel : public UPrimitive
{
    DECLARE_NATIVE_CLASS(UModel, UPrimitive)
public:
    // Content members, Load and ExportToFile belong here.
};

class UVectors : public UObject
{
    DECLARE_NATIVE_CLASS(UVectors, UObject)
public:
    // Content members, Load and ExportToFile belong here.
};

class UBspNodes : public UObject
{
    DECLARE_NATIVE_CLASS(UBspNodes, UObject)
public:
    // Content members, Load and ExportToFile belong here.
};

class UBspSurfs : public UObject
{
    DECLARE_NATIVE_CLASS(UBspSurfs, UObject)
public:
    // Content members, Load and ExportToFile belong here.
};

class UVerts : public UObject
{
    DECLARE_NATIVE_CLASS(UVerts, UObject)
public:
    // Content members, Load and ExportToFile belong here.
};

class UPolys : public UObject
{
    DECLARE_NATIVE_CLASS(UPolys, UObject)
public:
    // Content members, Load and ExportToFile belong here.
};
