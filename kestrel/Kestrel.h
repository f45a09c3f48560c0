// The whole public interface of the kestrel library.
#pragma once

#include "basalt/Basalt.h"

#include "kestrel/classes/Classes.h"
#include "kestrel/core/FConfig.h"
#include "kestrel/core/FUtil.h"
#include "kestrel/core/USystem.h"
#include "kestrel/engine/Engine.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/object/UStaticClassInit.h"
#include "kestrel/package/UPackage.h"
