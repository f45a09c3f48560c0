// Weapons and the attachments that show inventory on its holder.
#include "kestrel/classes/AWeapon.h"

IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AWeapon, "Weapon", "Engine", 0, WEAPON_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AInventoryAttachment, "InventoryAttachment", "Engine", 0, INVENTORYATTACHMENT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AWeaponAttachment, "WeaponAttachment", "Engine", 0, WEAPONATTACHMENT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AWeaponMuzzleFlash, "WeaponMuzzleFlash", "Engine", 0, WEAPONMUZZLEFLASH_FIELDS)
