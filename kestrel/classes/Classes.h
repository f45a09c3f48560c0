// The native engine and actor classes.
#pragma once

#include "kestrel/classes/AActor.h"
#include "kestrel/classes/AGameInfo.h"
#include "kestrel/classes/AInventory.h"
#include "kestrel/classes/ANavigationPoint.h"
#include "kestrel/classes/APawn.h"
#include "kestrel/classes/APlayerPawn.h"
#include "kestrel/classes/AWeapon.h"
#include "kestrel/classes/AZoneInfo.h"
#include "kestrel/classes/UCanvas.h"
#include "kestrel/classes/UConsole.h"
#include "kestrel/classes/UEngine.h"
#include "kestrel/classes/UNet.h"
#include "kestrel/classes/URender.h"
