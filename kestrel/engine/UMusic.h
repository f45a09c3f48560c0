// Music.
#pragma once

#include "kestrel/classes/NativeFields.h"

class UMusic : public UObject
{
    DECLARE_NATIVE_CLASS(UMusic, UObject)
public:
    // Content members, Load and ExportToFile belong here.
};
