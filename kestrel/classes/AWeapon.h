// Weapons and the attachments that show inventory on its holder.
#pragma once

#include "kestrel/classes/AInventory.h"

// Sets out four classes whose state comes from macro field lists: a weapon built on AInventory
// and, on a separate branch under AActor, an inventory attachment with two kinds derived from it.
// The objects can point at one another: a weapon's Attachment leads to a weapon attachment, whose
// WeaponOwner leads back and whose MyMuzzleFlash leads on to a muzzle flash. Each list is expanded
// in its class body and named again in the source file, so one edit to an entry reaches both uses.
#define WEAPON_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                               \
    FIELD(float, MaxTargetRange)                                                                   \
    FIELD(UClass*, AmmoName)                                                                       \
    FIELD(uint32_t, ReloadCount)                                                                   \
    FIELD(int32_t, PickupAmmoCount)                                                                \
    FIELD(AAmmo*, AmmoType)                                                                        \
    FIELD(uint8_t, bPointing)                                                                      \
    FIELD(uint8_t, bInstantHit)                                                                    \
    FIELD(uint8_t, bAltInstantHit)                                                                 \
    FIELD(uint8_t, bWarnTarget)                                                                    \
    FIELD(uint8_t, bAltWarnTarget)                                                                 \
    FIELD(uint8_t, bWeaponUp)                                                                      \
    FIELD(uint8_t, bChangeWeapon)                                                                  \
    FIELD(uint8_t, bLockedOn)                                                                      \
    FIELD(uint8_t, bSplashDamage)                                                                  \
    FIELD(uint8_t, bCanThrow)                                                                      \
    FIELD(uint8_t, bRecommendSplashDamage)                                                         \
    FIELD(uint8_t, bRecommendAltSplashDamage)                                                      \
    FIELD(uint8_t, bWeaponStay)                                                                    \
    FIELD(uint8_t, bOwnsCrosshair)                                                                 \
    FIELD(uint8_t, bHideWeapon)                                                                    \
    FIELD(uint8_t, bMeleeWeapon)                                                                   \
    FIELD(uint8_t, bRapidFire)                                                                     \
    FIELD(uint8_t, bTossedOut)                                                                     \
    FIELD(uint8_t, bSpecialIcon)                                                                   \
    FIELD(float, FiringSpeed)                                                                      \
    FIELD(FVector, FireOffset)                                                                     \
    FIELD(UClass*, ProjectileClass)                                                                \
    FIELD(UClass*, AltProjectileClass)                                                             \
    FIELD(FName, MyDamageType)                                                                     \
    FIELD(FName, AltDamageType)                                                                    \
    FIELD(float, ProjectileSpeed)                                                                  \
    FIELD(float, AltProjectileSpeed)                                                               \
    FIELD(float, AimError)                                                                         \
    FIELD(float, ShakeMag)                                                                         \
    FIELD(float, ShakeTime)                                                                        \
    FIELD(float, ShakeVert)                                                                        \
    FIELD(float, AIRating)                                                                         \
    FIELD(float, RefireRate)                                                                       \
    FIELD(float, AltRefireRate)                                                                    \
    FIELD(UClass*, ThirdPersonAttachment)                                                          \
    FIELD(AWeaponAttachment*, Attachment)                                                          \
    FIELD(USound*, FireSound)                                                                      \
    FIELD(USound*, AltFireSound)                                                                   \
    FIELD(USound*, CockingSound)                                                                   \
    FIELD(USound*, SelectSound)                                                                    \
    FIELD(USound*, Misc1Sound)                                                                     \
    FIELD(USound*, Misc2Sound)                                                                     \
    FIELD(USound*, Misc3Sound)                                                                     \
    FIELD(FString*, MessageNoAmmo)                                                                 \
    FIELD(FString*, DeathMessage)                                                                  \
    FIELD(FString*, FemDeathMessage)                                                               \
    FIELD(FString*, FemKillMessage)                                                                \
    FIELD(FRotator, AdjustedAim)                                                                   \
    FIELD(uint8_t, bBreakWeaponChange)                                                             \
    FIELD(uint8_t, bSetFlashTime)                                                                  \
    FIELD(uint8_t, bDrawMuzzleFlash)                                                               \
    FIELD(uint8_t, bMuzzleFlash)                                                                   \
    FIELD(float, FlashTime)                                                                        \
    FIELD(float, MuzzleScale)                                                                      \
    FIELD(float, FlashY)                                                                           \
    FIELD(float, FlashO)                                                                           \
    FIELD(float, FlashC)                                                                           \
    FIELD(float, FlashLength)                                                                      \
    FIELD(int32_t, FlashS)                                                                         \
    FIELD(UTexture*, MFTexture)                                                                    \
    FIELD(UTexture*, MuzzleFlare)                                                                  \
    FIELD(float, FlareOffset)                                                                      \
    FIELD(FColor, NameColor)                                                                       \
    FIELD(int32_t, MeleeType)                                                                      \
    FIELD(uint8_t, bCrouchTwoHands)                                                                \
    FIELD(uint8_t, bPoweredUp)                                                                     \
    FIELD(uint8_t, bCanBePoweredUp)                                                                \
    FIELD(uint8_t, bPlayedDropSound)                                                               \
    FIELD(int32_t, bClientPoweredUp)                                                               \
    FIELD(int32_t, HitMatterSoundCount)                                                            \
    FIELD(UMesh*, StowMesh)                                                                        \
    FIELD(int32_t, Damage)                                                                         \
    FIELD(FName, DamageType)                                                                       \
    FIELD(FName, ThrownDamageType)                                                                 \
    FIELD(UTexture*, BloodTexture)                                                                 \
    FIELD(float, rating)                                                                           \
    FIELD(float, WeaponSweepExtent)                                                                \
    FIELD(int32_t, SweepJoint1)                                                                    \
    FIELD(int32_t, SweepJoint2)                                                                    \
    FIELD(float, ExtendedLength)                                                                   \
    FIELD(int32_t, RunePowerRequired)                                                              \
    FIELD(float, RunePowerDuration)                                                                \
    FIELD(FString*, PowerupMessage)                                                                \
    FIELD(UMesh*, StabMesh)                                                                        \
    FIELD(float, TimerCount)                                                                       \
    FIELD(FVector, SweepVector)                                                                    \
    FIELD(float, FrameOfAttackAnim)                                                                \
    FIELD(FVector, gB1)                                                                            \
    FIELD(FVector, gE1)                                                                            \
    FIELD(FVector, gB2)                                                                            \
    FIELD(FVector, gE2)                                                                            \
    FIELD(AActor*, StabbedActor)                                                                   \
    FIELD(APawn*, LastThrower)                                                                     \
    ARRAY(USound*, ThroughAir, 3)                                                                  \
    ARRAY(USound*, ThroughAirBerserk, 3)                                                           \
    ARRAY(USound*, HitFlesh, 3)                                                                    \
    ARRAY(USound*, HitWood, 3)                                                                     \
    ARRAY(USound*, HitStone, 3)                                                                    \
    ARRAY(USound*, HitMetal, 3)                                                                    \
    ARRAY(USound*, HitDirt, 3)                                                                     \
    FIELD(USound*, HitShield)                                                                      \
    FIELD(USound*, HitWeapon)                                                                      \
    FIELD(USound*, HitBreakableWood)                                                               \
    FIELD(USound*, HitBreakableStone)                                                              \
    FIELD(USound*, SheathSound)                                                                    \
    FIELD(USound*, UnsheathSound)                                                                  \
    FIELD(USound*, ThrownSoundLOOP)                                                                \
    FIELD(USound*, PowerUpSound)                                                                   \
    FIELD(USound*, PoweredUpSoundLOOP)                                                             \
    FIELD(USound*, PoweredUpEndingSound)                                                           \
    FIELD(USound*, PoweredUpEndSound)                                                              \
    FIELD(float, PitchDeviation)                                                                   \
    FIELD(UTexture*, PowerupIcon)                                                                  \
    FIELD(UTexture*, PowerupIconAnim)                                                              \
    FIELD(FVector, lastpos1)                                                                       \
    FIELD(FVector, lastpos2)                                                                       \
    FIELD(int32_t, NumThroughAirSounds)                                                            \
    FIELD(int32_t, NumThroughAirBerserkSounds)                                                     \
    FIELD(int32_t, NumFleshSounds)                                                                 \
    FIELD(int32_t, NumWoodSounds)                                                                  \
    FIELD(int32_t, NumStoneSounds)                                                                 \
    FIELD(int32_t, NumMetalSounds)                                                                 \
    FIELD(int32_t, NumEarthSounds)                                                                 \
    ARRAY(FVector, SwipeHits, 16)                                                                  \
    FIELD(AActor*, swipe)                                                                          \
    FIELD(UClass*, SwipeClass)                                                                     \
    FIELD(UClass*, PoweredUpSwipeClass)                                                            \
    FIELD(FName, A_Idle)                                                                           \
    FIELD(FName, A_TurnLeft)                                                                       \
    FIELD(FName, A_TurnRight)                                                                      \
    FIELD(FName, A_Forward)                                                                        \
    FIELD(FName, A_Backward)                                                                       \
    FIELD(FName, A_Forward45Right)                                                                 \
    FIELD(FName, A_Forward45Left)                                                                  \
    FIELD(FName, A_Backward45Right)                                                                \
    FIELD(FName, A_Backward45Left)                                                                 \
    FIELD(FName, A_StrafeRight)                                                                    \
    FIELD(FName, A_StrafeLeft)                                                                     \
    FIELD(FName, A_Jump)                                                                           \
    FIELD(FName, A_ForwardAttack)                                                                  \
    FIELD(FName, A_AttackA)                                                                        \
    FIELD(FName, A_AttackAReturn)                                                                  \
    FIELD(FName, A_AttackB)                                                                        \
    FIELD(FName, A_AttackBReturn)                                                                  \
    FIELD(FName, A_AttackC)                                                                        \
    FIELD(FName, A_AttackCReturn)                                                                  \
    FIELD(FName, A_AttackD)                                                                        \
    FIELD(FName, A_AttackDReturn)                                                                  \
    FIELD(FName, A_AttackStandA)                                                                   \
    FIELD(FName, A_AttackStandAReturn)                                                             \
    FIELD(FName, A_AttackStandB)                                                                   \
    FIELD(FName, A_AttackStandBReturn)                                                             \
    FIELD(FName, A_AttackBackupA)                                                                  \
    FIELD(FName, A_AttackBackupAReturn)                                                            \
    FIELD(FName, A_AttackBackupB)                                                                  \
    FIELD(FName, A_AttackBackupBReturn)                                                            \
    FIELD(FName, A_AttackStrafeRight)                                                              \
    FIELD(FName, A_AttackStrafeLeft)                                                               \
    FIELD(FName, A_JumpAttack)                                                                     \
    FIELD(FName, A_Throw)                                                                          \
    FIELD(FName, A_Powerup)                                                                        \
    FIELD(FName, A_Defend)                                                                         \
    FIELD(FName, A_DefendIdle)                                                                     \
    FIELD(FName, A_PainFront)                                                                      \
    FIELD(FName, A_PainBack)                                                                       \
    FIELD(FName, A_PainLeft)                                                                       \
    FIELD(FName, A_PainRight)                                                                      \
    FIELD(FName, A_PickupGroundLeft)                                                               \
    FIELD(FName, A_PickupHighLeft)                                                                 \
    FIELD(FName, A_Taunt)                                                                          \
    FIELD(FName, A_PumpTrigger)                                                                    \
    FIELD(FName, A_LeverTrigger)

// The list names AWeaponAttachment, which is defined further down, so that name must already be
// declared when this body expands; a pointer needs no more than that. Mind the number types when
// mixing entries. ReloadCount is uint32_t and PickupAmmoCount is int32_t, so comparing them
// directly converts the signed one: -1 becomes 4294967295 and ranks above every smaller reload
// count. ShakeMag is float here but int32_t in APlayerPawn, so assigning 2.7 from the weapon to
// the player field leaves 2.
class AWeapon : public AInventory
{
    // AInventory appears both here and in the class head, and the two must agree. Weapons
    // therefore have the inventory members as well as their own list, and a name already used by
    // AInventory or its bases should not be used again in WEAPON_FIELDS, because the new member
    // would hide the inherited one from code that works through AWeapon.
    DECLARE_NATIVE_CLASS(AWeapon, AInventory)
public:
    // The sound arrays from ThroughAir to HitDirt have three slots each, so their valid indices
    // are 0 to 2. Counts such as NumFleshSounds are separate int32_t entries, and nothing in the
    // list ties them to an array length. Code that uses a count as the upper bound has to keep it
    // between 0 and 3: a count of 3 ends at index 2, while a count of 4 would reach index 3, past
    // the array. Lengthening one array means changing its ARRAY entry and revisiting the bounds
    // used with it. SwipeHits differs, with 16 slots and indices 0 to 15.
    NATIVE_FIELD_MEMBERS(WEAPON_FIELDS)
};

// Expands to nothing, so the attachment base gets no fields from its list. An entry added here
// would appear in both weapon attachments and muzzle flashes, as both classes inherit from this
// one; state that concerns just one of them belongs in that class's own list. The empty definition
// has to remain, because the class body and the implementation macro refer to it by name.
#define INVENTORYATTACHMENT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)

// Common base of the two attachment classes below, and defined ahead of them because a base must
// be complete when it is derived from. It comes from AActor and not from AInventory, so an
// attachment is not itself an inventory item: it has no AInventory members, and a pointer to it
// does not convert to AInventory*. Code that needs the item has to follow a link such as
// WeaponOwner instead of casting the attachment.
class AInventoryAttachment : public AActor
{
    // The argument follows the C++ base, AActor, despite the word Inventory in the class name.
    // Passing AInventory here would contradict the class head, and with it the parent that both
    // derived attachment classes build on.
    DECLARE_NATIVE_CLASS(AInventoryAttachment, AActor)
public:
    // Refers to the list by name alone, so the line stays as it is when the list gains its first
    // entry. Such an entry would also enlarge both derived classes and could shift their own
    // fields, so all code that uses any of the three would have to be rebuilt together.
    NATIVE_FIELD_MEMBERS(INVENTORYATTACHMENT_FIELDS)
};

// Holds the links that join a weapon to its flash. WeaponOwner is typed as AWeapon*, so weapon
// fields can be read through it without a cast, and MyMuzzleFlash is a typed pointer too. The
// entries give no starting values and do not say who destroys the targets, so settle both points
// before adding code that stores or frees these pointers. bCopyDisplay takes four bytes as
// int32_t, unlike the one-byte flags of the muzzle flash. LastUpdateTime also appears in
// APlayerPawn, but the classes are on different branches and the two fields are independent.
#define WEAPONATTACHMENT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                     \
    FIELD(int32_t, bCopyDisplay)                                                                   \
    FIELD(AWeapon*, WeaponOwner)                                                                   \
    FIELD(AWeaponMuzzleFlash*, MyMuzzleFlash)                                                      \
    FIELD(float, LastUpdateTime)

// Middle link between weapon and flash: starting from a weapon, the path is Attachment and then
// MyMuzzleFlash. Each step is a pointer that can hold null, so test each one before following it.
// The way back runs through WeaponOwner. Attachment and WeaponOwner are two separate fields, and
// assigning one does not change the other; code that moves an attachment to another weapon must
// update both sides, or the weapon and the attachment will disagree about who belongs to whom.
class AWeaponAttachment : public AInventoryAttachment
{
    // Names AInventoryAttachment as the direct parent, matching the class head; AActor is reached
    // one step further up. The base contributes no list entries today, but naming AActor here
    // instead would cut it out of the declared chain, and anything later added to it would no
    // longer match what this class is declared to inherit.
    DECLARE_NATIVE_CLASS(AWeaponAttachment, AInventoryAttachment)
public:
    // AWeapon is already complete at this point, but AWeaponMuzzleFlash is defined later in the
    // header and can only be known by a declaration. That is enough for the pointer entry. Inline
    // code added to this class body could read weapon fields through WeaponOwner, but would not
    // compile if it read flash fields through MyMuzzleFlash; such code belongs after the last
    // class or in a source file.
    NATIVE_FIELD_MEMBERS(WEAPONATTACHMENT_FIELDS)
};

// Four uint8_t entries, one byte each. A byte keeps only the low eight bits of what is assigned to
// it, so the result of a mask test should be compared with zero before it is stored: 0x100
// assigned directly becomes 0 and reads as false, while the comparison gives 1. Changing one entry
// to int32_t would raise the total from 4 bytes to at least 7 before padding.
#define WEAPONMUZZLEFLASH_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                    \
    FIELD(uint8_t, bConstantMuzzle)                                                                \
    FIELD(uint8_t, bStrobeMuzzle)                                                                  \
    FIELD(uint8_t, bFlashTimer)                                                                    \
    FIELD(uint8_t, bCurrentlyVisible)

// Sibling of AWeaponAttachment, not a kind of it: both derive from AInventoryAttachment, so a
// pointer to one must not be cast to the other. The link between them runs one way in these lists.
// An attachment holds MyMuzzleFlash, but no entry here points back to the attachment or the
// weapon, so code that starts from a flash and needs the weapon cannot get there through this
// class's own fields.
class AWeaponMuzzleFlash : public AInventoryAttachment
{
    // The parent is the attachment base and not AWeaponAttachment, although a weapon attachment is
    // what points at the flash. Being pointed at is a link between two objects, not inheritance,
    // so a flash has no WeaponOwner or LastUpdateTime of its own.
    DECLARE_NATIVE_CLASS(AWeaponMuzzleFlash, AInventoryAttachment)
public:
    // Follows the public label, so the four flags can be read and written from outside, for
    // instance by code that reaches the flash through MyMuzzleFlash. The list must be defined
    // above this line, because a macro name is replaced by its definition only where that
    // definition has already been seen.
    NATIVE_FIELD_MEMBERS(WEAPONMUZZLEFLASH_FIELDS)
};
