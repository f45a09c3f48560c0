// Inventory items, pickups and ammunition.
#pragma once

#include "kestrel/classes/AActor.h"

// Declares a three-level chain of item classes whose data members come from list macros instead of
// being written out in the class bodies. Each list takes the macros to apply as its parameters, so
// one list serves both the class body, through NATIVE_FIELD_MEMBERS, and the
// IMPLEMENT_NATIVE_CLASS_WITH_FIELDS line in the source file. A field is therefore added or
// retyped in one place. AAmmo derives from APickup and APickup from AInventory, so an ammo object
// carries the entries of all three lists. INTERNAL goes unused in these lists but keeps them the
// same shape for the macros they are passed to.
#define INVENTORY_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                            \
    FIELD(uint8_t, AutoSwitchPriority)                                                             \
    FIELD(uint8_t, InventoryGroup)                                                                 \
    FIELD(uint8_t, bActivatable)                                                                   \
    FIELD(uint8_t, bDisplayableInv)                                                                \
    FIELD(uint8_t, bActive)                                                                        \
    FIELD(uint8_t, bSleepTouch)                                                                    \
    FIELD(uint8_t, bHeldItem)                                                                      \
    FIELD(uint8_t, bNoInventoryMarker)                                                             \
    FIELD(uint8_t, bTossedOut)                                                                     \
    FIELD(uint8_t, bRepMuzzleFlash)                                                                \
    FIELD(uint8_t, bRepPlayerView)                                                                 \
    FIELD(uint8_t, bSteadyFlash3rd)                                                                \
    FIELD(uint8_t, bFirstFrame)                                                                    \
    FIELD(uint8_t, bMuzzleFlashParticles)                                                          \
    FIELD(uint8_t, bToggleSteadyFlash)                                                             \
    FIELD(uint8_t, bSteadyToggle)                                                                  \
    FIELD(uint8_t, bAmbientGlow)                                                                   \
    FIELD(uint8_t, bInstantRespawn)                                                                \
    FIELD(uint8_t, bRotatingPickup)                                                                \
    FIELD(FString*, PickupMessage)                                                                 \
    FIELD(FString*, ItemName)                                                                      \
    FIELD(FString*, ItemArticle)                                                                   \
    FIELD(float, RespawnTime)                                                                      \
    FIELD(FName, PlayerLastTouched)                                                                \
    FIELD(UClass*, PickupMessageClass)                                                             \
    FIELD(UClass*, ItemMessageClass)                                                               \
    FIELD(FVector, PlayerViewOffset)                                                               \
    FIELD(UMesh*, PlayerViewMesh)                                                                  \
    FIELD(float, PlayerViewScale)                                                                  \
    FIELD(float, BobDamping)                                                                       \
    FIELD(UMesh*, PickupViewMesh)                                                                  \
    FIELD(float, PickupViewScale)                                                                  \
    FIELD(UMesh*, ThirdPersonMesh)                                                                 \
    FIELD(float, ThirdPersonScale)                                                                 \
    FIELD(UTexture*, StatusIcon)                                                                   \
    FIELD(FName, ProtectionType1)                                                                  \
    FIELD(FName, ProtectionType2)                                                                  \
    FIELD(int32_t, Charge)                                                                         \
    FIELD(int32_t, ArmorAbsorption)                                                                \
    FIELD(uint32_t, bIsAnArmor)                                                                    \
    FIELD(int32_t, AbsorptionPriority)                                                             \
    FIELD(AInventory*, NextArmor)                                                                  \
    FIELD(float, MaxDesireability)                                                                 \
    FIELD(AInventorySpot*, MyMarker)                                                               \
    FIELD(uint8_t, FlashCount)                                                                     \
    FIELD(uint8_t, OldFlashCount)                                                                  \
    FIELD(uint32_t, MuzzleFlashStyle)                                                              \
    FIELD(UMesh*, MuzzleFlashMesh)                                                                 \
    FIELD(float, MuzzleFlashScale)                                                                 \
    FIELD(UTexture*, MuzzleFlashTexture)                                                           \
    FIELD(USound*, PickupSound)                                                                    \
    FIELD(USound*, ActivateSound)                                                                  \
    FIELD(USound*, DeActivateSound)                                                                \
    FIELD(USound*, RespawnSound)                                                                   \
    FIELD(UTexture*, Icon)                                                                         \
    FIELD(FString*, M_Activated)                                                                   \
    FIELD(FString*, M_Selected)                                                                    \
    FIELD(FString*, M_Deactivated)                                                                 \
    FIELD(USound*, LandSound)                                                                      \
    FIELD(int32_t, bCanUseObjectBelt)                                                              \
    FIELD(UTexture*, LargeIcon)                                                                    \
    FIELD(int32_t, LargeIconWidth)                                                                 \
    FIELD(int32_t, LargeIconHeight)                                                                \
    FIELD(int32_t, InvSlotsX)                                                                      \
    FIELD(int32_t, InvSlotsY)                                                                      \
    FIELD(int32_t, InvPosX)                                                                        \
    FIELD(int32_t, InvPosY)                                                                        \
    FIELD(int32_t, bInObjectBelt)                                                                  \
    FIELD(int32_t, BeltPos)                                                                        \
    FIELD(FString*, Description)                                                                   \
    FIELD(FString*, BeltDescription)                                                               \
    FIELD(int32_t, bExpireWhenTossed)                                                              \
    FIELD(float, ExpireTime)                                                                       \
    FIELD(USound*, DropSound)

// Item state is plain data: no method is written out in this class body. NextArmor is a single
// link to another AInventory, so an item can lead to just one next item through it. MyMarker
// points to an AInventorySpot, whose MarkedItem points back to an AInventory. A pointer needs only
// a declared type, so neither header has to include the other. Nothing in the lists ties the two
// ends together, so code that changes a pairing has to update both.
class AInventory : public AActor
{
    // The second argument repeats the base from the class head, so the two have to change
    // together. The matching IMPLEMENT line sits in the source file.
    DECLARE_NATIVE_CLASS(AInventory, AActor)
public:
    // Comes after the public label so that code outside the class can reach the fields. Entries
    // with a b prefix differ in width: bActive is uint8_t, bIsAnArmor uint32_t and bInObjectBelt
    // int32_t, so raw copies must use each entry's own size, 1 or 4 bytes. FlashCount and
    // OldFlashCount are uint8_t too: adding 1 to 255 stores 0, so a later count can be smaller
    // than an earlier one, and a test for difference still works there where a greater-than test
    // would not.
    NATIVE_FIELD_MEMBERS(INVENTORY_FIELDS)
};

// Holds just what APickup adds to AInventory. Repeating a base name here, such as Charge, would
// create a second member that hides the first, and code working through an AInventory pointer
// would go on using the base copy. Each line but the last ends in a backslash that joins it to the
// next, so a // comment placed inside the list would swallow the entries after it.
#define PICKUP_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                               \
    FIELD(AInventory*, Inv)                                                                        \
    FIELD(int32_t, NumCopies)                                                                      \
    FIELD(uint8_t, bCanHaveMultipleCopies)                                                         \
    FIELD(uint8_t, bCanActivate)                                                                   \
    FIELD(FString*, ExpireMessage)                                                                 \
    FIELD(uint32_t, bAutoActivate)

// Inv is typed as AInventory, so it can point to an object of any class in this chain, AAmmo
// included. Reading pickup or ammo fields through it takes a cast.
class APickup : public AInventory
{
    DECLARE_NATIVE_CLASS(APickup, AInventory)
public:
    // NumCopies is signed and bCanHaveMultipleCopies is a separate entry, so the types neither
    // stop a negative count nor tie the count to the flag. Code that writes them has to keep them
    // consistent.
    NATIVE_FIELD_MEMBERS(PICKUP_FIELDS)
};

// UsedInWeaponSlot has 12 one-byte elements, so valid indexes run from 0 to 11, and index 12 is
// already past the end. It uses the ARRAY form because the length has to be passed as an argument
// of its own.
#define AMMO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                 \
    FIELD(int32_t, AmmoAmount)                                                                     \
    FIELD(int32_t, MaxAmmo)                                                                        \
    FIELD(UClass*, ParentAmmo)                                                                     \
    ARRAY(uint8_t, UsedInWeaponSlot, 12)                                                           \
    FIELD(AAmmo*, PAmmo)

// ParentAmmo is a class reference and PAmmo an object pointer: the first can name a kind of ammo
// when no instance exists, the second needs an actual AAmmo. AAmmo may appear in its own list
// because the list is expanded inside the class, where the name is already declared. AmmoAmount
// and MaxAmmo are independent signed values, so any limit holds only where code compares them.
class AAmmo : public APickup
{
    DECLARE_NATIVE_CLASS(AAmmo, APickup)
public:
    NATIVE_FIELD_MEMBERS(AMMO_FIELDS)
};
