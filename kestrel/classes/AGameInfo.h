// Info actors: the game rules, replication infos, saved moves, stat logs, time demos and
// visibility notifies.
#pragma once

#include "kestrel/classes/AActor.h"

// Declares a family of actors under AInfo whose data comes from list macros instead of
// hand-written members. A list calls FIELD with a type and a name, or ARRAY with a type, a name
// and a length, and leaves the meaning of those calls to the macro that passes them in. Each class
// expands its list through NATIVE_FIELD_MEMBERS and the .cpp passes the same list on again, so the
// lists must stay defined past the end of the header. The classes refer to one another by pointer,
// as AGameInfo does to its replication info and stat logs.
#define INFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)

// Common base of the classes below, directly or through AReplicationInfo or AStatLog. Its own list
// is empty, so the data they share comes from AActor. A field added to INFO_FIELDS would turn up
// in every one of them.
class AInfo : public AActor
{
    // The second argument repeats the base from the class line. The two have to agree, since a
    // macro gets the base by name and cannot read it from the declaration above.
    DECLARE_NATIVE_CLASS(AInfo, AActor)
public:
    NATIVE_FIELD_MEMBERS(INFO_FIELDS)
};

// The rows form one logical line: a backslash ends each but the last, and a // comment between
// them would swallow the rows after it, because lines are joined before comments are removed. Most
// b flags are uint8_t, but bExternalBatcher and bBatchLocal are uint32_t, and bEllipticalMovement
// and bAllowLimbSever are int32_t, so code that takes a flag's address or copies its bytes must
// use the listed type. IPPolicies has 256 entries, indexed 0 to 255.
#define GAMEINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                             \
    FIELD(int32_t, ItemGoals)                                                                      \
    FIELD(int32_t, KillGoals)                                                                      \
    FIELD(int32_t, SecretGoals)                                                                    \
    FIELD(uint32_t, Difficulty)                                                                    \
    FIELD(float, AutoAim)                                                                          \
    FIELD(float, GameSpeed)                                                                        \
    FIELD(float, StartTime)                                                                        \
    FIELD(UClass*, DefaultPlayerClass)                                                             \
    FIELD(UClass*, DefaultWeapon)                                                                  \
    FIELD(int32_t, MaxSpectators)                                                                  \
    FIELD(int32_t, NumSpectators)                                                                  \
    FIELD(int32_t, MaxPlayers)                                                                     \
    FIELD(int32_t, NumPlayers)                                                                     \
    FIELD(int32_t, CurrentID)                                                                      \
    FIELD(FString*, AdminPassword)                                                                 \
    FIELD(FString*, GamePassword)                                                                  \
    FIELD(UClass*, ScoreBoardType)                                                                 \
    FIELD(UClass*, GameMenuType)                                                                   \
    FIELD(FString*, BotMenuType)                                                                   \
    FIELD(FString*, RulesMenuType)                                                                 \
    FIELD(FString*, SettingsMenuType)                                                              \
    FIELD(FString*, GameUMenuType)                                                                 \
    FIELD(FString*, MultiplayerUMenuType)                                                          \
    FIELD(FString*, GameOptionsMenuType)                                                           \
    FIELD(UClass*, HUDType)                                                                        \
    FIELD(UClass*, MapListType)                                                                    \
    FIELD(FString*, MapPrefix)                                                                     \
    FIELD(FString*, BeaconName)                                                                    \
    FIELD(FString*, SpecialDamageString)                                                           \
    FIELD(FString*, FemSpecialDamageString)                                                        \
    FIELD(int32_t, SentText)                                                                       \
    FIELD(UClass*, MutatorClass)                                                                   \
    FIELD(AMutator*, BaseMutator)                                                                  \
    FIELD(UClass*, WaterZoneType)                                                                  \
    FIELD(FName, DefaultPlayerState)                                                               \
    FIELD(UClass*, GameReplicationInfoClass)                                                       \
    FIELD(AGameReplicationInfo*, GameReplicationInfo)                                              \
    FIELD(FString*, ServerLogName)                                                                 \
    FIELD(AStatLog*, LocalLog)                                                                     \
    FIELD(AStatLog*, WorldLog)                                                                     \
    FIELD(FString*, LocalLogFileName)                                                              \
    FIELD(FString*, WorldLogFileName)                                                              \
    FIELD(FString*, LocalBatcherURL)                                                               \
    FIELD(FString*, LocalBatcherParams)                                                            \
    FIELD(FString*, LocalStatsURL)                                                                 \
    FIELD(FString*, WorldBatcherURL)                                                               \
    FIELD(FString*, WorldBatcherParams)                                                            \
    FIELD(FString*, WorldStatsURL)                                                                 \
    FIELD(FString*, SwitchLevelMessage)                                                            \
    FIELD(FString*, DefaultPlayerName)                                                             \
    FIELD(FString*, LeftMessage)                                                                   \
    FIELD(FString*, FemLeftMessage)                                                                \
    FIELD(FString*, FailedSpawnMessage)                                                            \
    FIELD(FString*, FailedPlaceMessage)                                                            \
    FIELD(FString*, FailedTeamMessage)                                                             \
    FIELD(FString*, NameChangedMessage)                                                            \
    FIELD(FString*, EnteredMessage)                                                                \
    FIELD(FString*, FemEnteredMessage)                                                             \
    FIELD(FString*, GameName)                                                                      \
    FIELD(FString*, MaxedOutMessage)                                                               \
    FIELD(FString*, WrongPassword)                                                                 \
    FIELD(FString*, NeedPassword)                                                                  \
    FIELD(FString*, LastPreloginIP)                                                                \
    FIELD(FString*, LastLoginPlayerNames)                                                          \
    FIELD(FString*, LastPreloginIdentity)                                                          \
    FIELD(FString*, LastPreloginIdent)                                                             \
    FIELD(FString*, MaleGender)                                                                    \
    FIELD(FString*, FemaleGender)                                                                  \
    FIELD(AActor*, GameRules)                                                                      \
    FIELD(AActor*, AccessManager)                                                                  \
    FIELD(UClass*, AccessManagerClass)                                                             \
    FIELD(int32_t, BleedingDamageMin)                                                              \
    FIELD(int32_t, BleedingDamageMax)                                                              \
    FIELD(uint8_t, bNoMonsters)                                                                    \
    FIELD(uint8_t, bMuteSpectators)                                                                \
    FIELD(uint8_t, bHumansOnly)                                                                    \
    FIELD(uint8_t, bRestartLevel)                                                                  \
    FIELD(uint8_t, bPauseable)                                                                     \
    FIELD(uint8_t, bCoopWeaponMode)                                                                \
    FIELD(uint8_t, bClassicDeathmessages)                                                          \
    FIELD(uint8_t, bLowGore)                                                                       \
    FIELD(uint8_t, bCanChangeSkin)                                                                 \
    FIELD(uint8_t, bTeamGame)                                                                      \
    FIELD(uint8_t, bVeryLowGore)                                                                   \
    FIELD(uint8_t, bNoCheating)                                                                    \
    FIELD(uint8_t, bDeathMatch)                                                                    \
    FIELD(uint8_t, bGameEnded)                                                                     \
    FIELD(uint8_t, bOverTime)                                                                      \
    FIELD(uint8_t, bLocalLog)                                                                      \
    FIELD(uint8_t, bLocalLogQuery)                                                                 \
    FIELD(uint8_t, bWorldLog)                                                                      \
    FIELD(uint8_t, bLoggingGame)                                                                   \
    FIELD(uint8_t, bBleedingEnabled)                                                               \
    FIELD(uint8_t, bBleedingDamageEnabled)                                                         \
    FIELD(uint8_t, bAllHealthStopsBleeding)                                                        \
    FIELD(uint8_t, bBandagesStopBleeding)                                                          \
    FIELD(uint8_t, bMessageAdminsAliases)                                                          \
    FIELD(uint8_t, bLogNewPlayerAliases)                                                           \
    FIELD(uint8_t, bLogDownloadsToClient)                                                          \
    FIELD(uint8_t, bHandleDownloadMessaging)                                                       \
    FIELD(uint8_t, bShowRecoilAnimations)                                                          \
    FIELD(uint8_t, bCastShadow)                                                                    \
    FIELD(uint8_t, bDecoShadows)                                                                   \
    FIELD(uint8_t, bCastProjectorShadows)                                                          \
    FIELD(uint8_t, bUseRealtimeShadow)                                                             \
    FIELD(uint8_t, bNoWalkInAir)                                                                   \
    FIELD(uint8_t, bProjectorDecals)                                                               \
    FIELD(uint8_t, bIsSavedGame)                                                                   \
    FIELD(uint8_t, bAlwaysEnhancedSightCheck)                                                      \
    FIELD(uint8_t, bRestrictMoversRetriggering)                                                    \
    FIELD(uint8_t, bAllowFOV)                                                                      \
    FIELD(uint8_t, bAlternateMode)                                                                 \
    FIELD(uint8_t, bCanViewOthers)                                                                 \
    FIELD(uint32_t, bExternalBatcher)                                                              \
    FIELD(FString*, IPBanned)                                                                      \
    ARRAY(FString*, IPPolicies, 256)                                                               \
    FIELD(UClass*, DeathMessageClass)                                                              \
    FIELD(UClass*, DMMessageClass)                                                                 \
    FIELD(AMutator*, DamageMutator)                                                                \
    FIELD(AMutator*, MessageMutator)                                                               \
    FIELD(uint32_t, bBatchLocal)                                                                   \
    FIELD(UClass*, StatLogClass)                                                                   \
    FIELD(int32_t, DemoBuild)                                                                      \
    FIELD(int32_t, DemoHasTuts)                                                                    \
    FIELD(FString*, EnabledMutators)                                                               \
    FIELD(uint8_t, bSubtitles)                                                                     \
    FIELD(uint8_t, bAllowWeaponDrop)                                                               \
    FIELD(uint8_t, bAllowShieldDrop)                                                               \
    FIELD(uint8_t, bAutoPickup)                                                                    \
    FIELD(int32_t, bEllipticalMovement)                                                            \
    FIELD(UClass*, DefaultShield)                                                                  \
    FIELD(FString*, MutatorMenuType)                                                               \
    FIELD(FString*, MaplistMenuType)                                                               \
    FIELD(float, DebrisPercentage)                                                                 \
    FIELD(float, ParticlePercentage)                                                               \
    FIELD(int32_t, bAllowLimbSever)

// Two kinds of reference sit side by side. A UClass* such as GameReplicationInfoClass or
// MutatorClass identifies a class, whereas GameReplicationInfo and BaseMutator point to instances.
// BotMenuType is an FString*, text that is not a class until something looks it up, while
// GameMenuType is a UClass*. LocalLog and WorldLog use the base type AStatLog, so an AStatLogFile
// fits in either.
class AGameInfo : public AInfo
{
    DECLARE_NATIVE_CLASS(AGameInfo, AInfo)
public:
    // AGameReplicationInfo and AStatLog are defined further down, so their names must be declared
    // before this expansion. A declaration is enough for a pointer; a row that stored such an
    // object by value would need the full class first.
    NATIVE_FIELD_MEMBERS(GAMEINFO_FIELDS)
};

// Empty but required: the class and the .cpp both pass this name on, and without the definition it
// would stay an unknown identifier instead of expanding to nothing. The four parameters let it be
// called like the filled lists.
#define REPLICATIONINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)

// Parent of AGameReplicationInfo and APlayerReplicationInfo, so one pointer type can hold either,
// though reaching Score or PRIArray then takes a cast. A field meant for both belongs in this
// class's list; placed in both derived lists it would become two unrelated members.
class AReplicationInfo : public AInfo
{
    DECLARE_NATIVE_CLASS(AReplicationInfo, AInfo)
public:
    NATIVE_FIELD_MEMBERS(REPLICATIONINFO_FIELDS)
};

// GameName, NumPlayers and bTeamGame repeat names from AGameInfo but are separate fields, so a
// write to one leaves the other alone. Types and spelling differ too: bTeamGame is uint32_t here
// and uint8_t there, and bClassicDeathMessages has a capital M that the AGameInfo name lacks.
// PRIArray has 32 entries, indexed 0 to 31. NumPlayers is a plain int32_t with no such limit, so a
// loop over the array must also stop at 32: a count of 40 would otherwise reach index 39.
#define GAMEREPLICATIONINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                  \
    FIELD(FString*, GameName)                                                                      \
    FIELD(uint32_t, bTeamGame)                                                                     \
    FIELD(int32_t, RemainingTime)                                                                  \
    FIELD(int32_t, ElapsedTime)                                                                    \
    FIELD(FString*, ServerName)                                                                    \
    FIELD(FString*, ShortName)                                                                     \
    FIELD(FString*, AdminName)                                                                     \
    FIELD(FString*, AdminEmail)                                                                    \
    FIELD(int32_t, Region)                                                                         \
    FIELD(int32_t, ShowMOTD)                                                                       \
    FIELD(FString*, MOTDLine1)                                                                     \
    FIELD(FString*, MOTDLine2)                                                                     \
    FIELD(FString*, MOTDLine3)                                                                     \
    FIELD(FString*, MOTDLine4)                                                                     \
    FIELD(FString*, GameEndedComments)                                                             \
    FIELD(FString*, GameClass)                                                                     \
    FIELD(uint8_t, bClassicDeathMessages)                                                          \
    FIELD(uint8_t, bStopCountDown)                                                                 \
    FIELD(int32_t, RemainingMinute)                                                                \
    FIELD(float, SecondCount)                                                                      \
    FIELD(int32_t, NumPlayers)                                                                     \
    FIELD(int32_t, SumFrags)                                                                       \
    FIELD(float, UpdateTimer)                                                                      \
    ARRAY(APlayerReplicationInfo*, PRIArray, 32)                                                   \
    FIELD(int32_t, ServerRegion)

// AGameInfo points to this object through GameReplicationInfo, and PRIArray points on to the
// player infos. Getting from the game to a player's Score thus takes two pointers, and the type
// allows null at both steps.
class AGameReplicationInfo : public AReplicationInfo
{
    DECLARE_NATIVE_CLASS(AGameReplicationInfo, AReplicationInfo)
public:
    NATIVE_FIELD_MEMBERS(GAMEREPLICATIONINFO_FIELDS)
};

// The number types decide what survives a store. Team is unsigned, so -1 reads back as 4294967295
// and a test for Team below zero is never true, while TeamID is signed and keeps -1. PacketLoss is
// one byte: 256 wraps to 0, so larger values have to be clamped to 255 first. Score and Deaths are
// floats, exact for whole numbers up to 16777216, whereas Spree, Streak and HeadKills are
// integers.
#define PLAYERREPLICATIONINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                \
    FIELD(FString*, PlayerName)                                                                    \
    FIELD(int32_t, PlayerID)                                                                       \
    FIELD(FString*, TeamName)                                                                      \
    FIELD(uint32_t, Team)                                                                          \
    FIELD(int32_t, TeamID)                                                                         \
    FIELD(float, Score)                                                                            \
    FIELD(int32_t, Spree)                                                                          \
    FIELD(UClass*, VoiceType)                                                                      \
    FIELD(ADecoration*, HasFlag)                                                                   \
    FIELD(int32_t, Ping)                                                                           \
    FIELD(uint8_t, bIsFemale)                                                                      \
    FIELD(uint8_t, bIsABot)                                                                        \
    FIELD(uint8_t, bFeigningDeath)                                                                 \
    FIELD(uint8_t, bIsSpectator)                                                                   \
    FIELD(UTexture*, TalkTexture)                                                                  \
    FIELD(AZoneInfo*, PlayerZone)                                                                  \
    FIELD(FString*, OldName)                                                                       \
    FIELD(float, Deaths)                                                                           \
    FIELD(uint8_t, PacketLoss)                                                                     \
    FIELD(uint8_t, bWaitingPlayer)                                                                 \
    FIELD(uint8_t, bAdmin)                                                                         \
    FIELD(ALocationID*, PlayerLocation)                                                            \
    FIELD(int32_t, StartTime)                                                                      \
    FIELD(int32_t, TimeAcc)                                                                        \
    FIELD(int32_t, Streak)                                                                         \
    FIELD(uint8_t, bReadyToPlay)                                                                   \
    FIELD(uint8_t, bFirstBlood)                                                                    \
    FIELD(int32_t, MaxSpree)                                                                       \
    FIELD(int32_t, HeadKills)

// PRIArray holds pointers to these objects, not copies, so a change made through one pointer is
// seen by other holders of the same object. HasFlag, PlayerZone and PlayerLocation are raw
// pointers; the type itself neither keeps the target alive nor clears the field when the target
// goes.
class APlayerReplicationInfo : public AReplicationInfo
{
    DECLARE_NATIVE_CLASS(APlayerReplicationInfo, AReplicationInfo)
public:
    // StartTime is an int32_t in this class but a float in AGameInfo and ATimeDemo. Copying from
    // float to integer drops the fraction, so 12.75 becomes 12.
    NATIVE_FIELD_MEMBERS(PLAYERREPLICATIONINFO_FIELDS)
};

// NextMove points to the same class, which lets moves form a singly linked chain. There is no back
// link, so removing a move from the middle means remembering the one before it. In the chain A, B,
// C, dropping B sets A's NextMove to B's NextMove, leaving A, C; this has to happen before B's
// link is changed, or C is lost. DodgeMove and bForceAltFire are uint32_t, while the flags from
// bRun to bForceFire are one byte each.
#define SAVEDMOVE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                            \
    FIELD(ASavedMove*, NextMove)                                                                   \
    FIELD(float, TimeStamp)                                                                        \
    FIELD(float, Delta)                                                                            \
    FIELD(uint32_t, DodgeMove)                                                                     \
    FIELD(uint8_t, bRun)                                                                           \
    FIELD(uint8_t, bDuck)                                                                          \
    FIELD(uint8_t, bPressedJump)                                                                   \
    FIELD(uint8_t, bSent)                                                                          \
    FIELD(uint8_t, bIsReducedCrouch)                                                               \
    FIELD(uint8_t, bFire)                                                                          \
    FIELD(uint8_t, bAltFire)                                                                       \
    FIELD(uint8_t, bForceFire)                                                                     \
    FIELD(uint32_t, bForceAltFire)

// The flags belong to the single move, so neighbours in a chain can differ in bRun or bDuck. If an
// object is used again for a new move, its old flags and NextMove stay until overwritten, and a
// stale link would tie it to its former chain.
class ASavedMove : public AInfo
{
    DECLARE_NATIVE_CLASS(ASavedMove, AInfo)
public:
    // NextMove can use ASavedMove here because a class name is in scope inside its own body. That
    // works for a pointer; a member of the class's own type held by value would not compile.
    NATIVE_FIELD_MEMBERS(SAVEDMOVE_FIELDS)
};

// The six batcher and stats rows, from LocalBatcherURL to WorldStatsURL, have the same names as
// rows in GAMEINFO_FIELDS. AGameInfo and AStatLog do not derive from each other, so these are two
// sets of pointers, and replacing one pointer leaves the other on the old string. TimeStamp is a
// float, whose steps widen as it grows: near 4096 neighbouring values are about 0.0005 apart, so
// two close times can compare equal.
#define STATLOG_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(int32_t, Context)                                                                        \
    FIELD(uint32_t, bWorld)                                                                        \
    FIELD(float, TimeStamp)                                                                        \
    FIELD(FString*, LocalStandard)                                                                 \
    FIELD(FString*, WorldStandard)                                                                 \
    FIELD(FString*, LogVersion)                                                                    \
    FIELD(FString*, LogInfoURL)                                                                    \
    FIELD(FString*, GameName)                                                                      \
    FIELD(FString*, GameCreator)                                                                   \
    FIELD(FString*, GameCreatorURL)                                                                \
    FIELD(FString*, DecoderRingURL)                                                                \
    FIELD(FString*, LocalLogDir)                                                                   \
    FIELD(FString*, WorldLogDir)                                                                   \
    FIELD(FString*, LocalBatcherURL)                                                               \
    FIELD(FString*, LocalBatcherParams)                                                            \
    FIELD(FString*, LocalStatsURL)                                                                 \
    FIELD(FString*, WorldBatcherURL)                                                               \
    FIELD(FString*, WorldBatcherParams)                                                            \
    FIELD(FString*, WorldStatsURL)                                                                 \
    FIELD(uint8_t, bWorldBatcherError)

// AGameInfo's LocalLog and WorldLog both have this type and are independent: either can be null
// while the other is set, so each needs its own test. Fields that AStatLogFile adds cannot be
// reached through them without a cast.
class AStatLog : public AInfo
{
    DECLARE_NATIVE_CLASS(AStatLog, AInfo)
public:
    // Many of these rows have the type FString*, and == between two such pointers asks whether
    // they are the same string object, not whether the text matches. Comparing text means
    // following both pointers, after a null check.
    NATIVE_FIELD_MEMBERS(STATLOG_FIELDS)
};

// LogAr is an int32_t, unlike the void* FileAr in ATimeDemo, so it has room for a 32-bit number
// and not for an 8-byte pointer. The field StatLogFile does not clash with its class because the
// C++ class name carries the A prefix.
#define STATLOGFILE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                          \
    FIELD(uint8_t, bWatermark)                                                                     \
    FIELD(int32_t, LogAr)                                                                          \
    FIELD(FString*, StatLogFile)                                                                   \
    FIELD(FString*, StatLogFinal)

// The AStatLog fields arrive by inheritance, so this list holds just the additions. Repeating a
// name such as TimeStamp here would hide the inherited member, and code using an AStatLog* would
// then read a different value from code using an AStatLogFile*.
class AStatLogFile : public AStatLog
{
    DECLARE_NATIVE_CLASS(AStatLogFile, AStatLog)
public:
    NATIVE_FIELD_MEMBERS(STATLOGFILE_FIELDS)
};

// The times are floats and the frame and cycle counters are int32_t. Dividing two counters drops
// the remainder even when the result goes into a float: 150 frames over 4 cycles gives 37, not
// 37.5, unless one side is converted first. A rate taken over TimePassed needs it to be above
// zero. SquareSum is a float total, and once it reaches 16777216 adding 1 no longer changes it.
// MinFPS needs a high starting value if samples are to lower it: the smaller of 0 and 60 stays 0.
#define TIMEDEMO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                             \
    FIELD(void*, FileAr)                                                                           \
    FIELD(float, TimePassed)                                                                       \
    FIELD(float, TimeDilation)                                                                     \
    FIELD(float, StartTime)                                                                        \
    FIELD(float, LastSecTime)                                                                      \
    FIELD(float, LastCycleTime)                                                                    \
    FIELD(float, LastFrameTime)                                                                    \
    FIELD(float, SquareSum)                                                                        \
    FIELD(int32_t, FrameNum)                                                                       \
    FIELD(int32_t, FrameLastSecond)                                                                \
    FIELD(int32_t, FrameLastCycle)                                                                 \
    FIELD(int32_t, CycleCount)                                                                     \
    FIELD(int32_t, QuitAfterCycles)                                                                \
    FIELD(FString*, CycleMessage)                                                                  \
    FIELD(FString*, CycleResult)                                                                   \
    FIELD(uint8_t, bSaveToFile)                                                                    \
    FIELD(uint8_t, bFirstFrame)                                                                    \
    FIELD(float, LastSec)                                                                          \
    FIELD(float, MinFPS)                                                                           \
    FIELD(float, MaxFPS)                                                                           \
    FIELD(AInterpolationPoint*, OldPoint)                                                          \
    FIELD(AInterpolationPoint*, NewPoint)                                                          \
    FIELD(UConsole*, Console)

// OldPoint and NewPoint have the same type and may refer to one point or be null. To keep the
// earlier point, copy NewPoint to OldPoint before giving NewPoint its next value. FileAr is a
// void*, so its user must cast it back to the type that was stored, and deleting through the void*
// itself is undefined.
class ATimeDemo : public AInfo
{
    DECLARE_NATIVE_CLASS(ATimeDemo, AInfo)
public:
    NATIVE_FIELD_MEMBERS(TIMEDEMO_FIELDS)
};

// NextNotify links notifies into a chain as NextMove does for moves, and a null head means an
// empty chain. To put N at the front, set N's NextNotify to the old head first and then make N the
// head; in the reverse order the old head is overwritten and the rest of the chain is lost.
#define VISIBILITYNOTIFY_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                     \
    FIELD(AVisibilityNotify*, NextNotify)

// The link is the one field this class lists, so other data about a notify comes from AActor. With
// a single link, an object can be in one chain at a time; adding it to a second would overwrite
// its place in the first.
class AVisibilityNotify : public AInfo
{
    DECLARE_NATIVE_CLASS(AVisibilityNotify, AInfo)
public:
    // A loop that destroys notifies as it walks has to read NextNotify before destroying the
    // current one, since the link is stored inside the object.
    NATIVE_FIELD_MEMBERS(VISIBILITYNOTIFY_FIELDS)
};
