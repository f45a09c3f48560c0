// Inventory items, pickups and ammunition.
#include "kestrel/classes/AInventory.h"

// Binds the three inventory classes to their string names and the field lists from the header.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AInventory, "Inventory", "Engine", 0, INVENTORY_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(APickup, "Pickup", "Engine", 0, PICKUP_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AAmmo, "Ammo", "Engine", 0, AMMO_FIELDS)
