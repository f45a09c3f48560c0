// Sounds.
#pragma once

#include "kestrel/classes/NativeFields.h"

class USound : public UObject
{
    DECLARE_NATIVE_CLASS(USound, UObject)
public:
    // Content members, Load and ExportToFile belong here.
};
