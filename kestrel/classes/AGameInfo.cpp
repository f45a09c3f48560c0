// Info actors: the game rules, replication infos, saved moves, stat logs, time demos and
// visibility notifies.
#include "kestrel/classes/AGameInfo.h"

// Supplies the out-of-class part of the info actors, one macro line per class: the C++ type, its
// name without the leading A, the string "Engine" and the field list that the header also expands
// inside the class. A field added to a list therefore needs no edit here, while a new class needs
// its own line.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AInfo, "Info", "Engine", 0, INFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AGameInfo, "GameInfo", "Engine", 0, GAMEINFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AReplicationInfo, "ReplicationInfo", "Engine", 0, REPLICATIONINFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AGameReplicationInfo, "GameReplicationInfo", "Engine", 0, GAMEREPLICATIONINFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(APlayerReplicationInfo, "PlayerReplicationInfo", "Engine", 0, PLAYERREPLICATIONINFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ASavedMove, "SavedMove", "Engine", 0, SAVEDMOVE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AStatLog, "StatLog", "Engine", 0, STATLOG_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AStatLogFile, "StatLogFile", "Engine", 0, STATLOGFILE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ATimeDemo, "TimeDemo", "Engine", 0, TIMEDEMO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AVisibilityNotify, "VisibilityNotify", "Engine", 0, VISIBILITYNOTIFY_FIELDS)
