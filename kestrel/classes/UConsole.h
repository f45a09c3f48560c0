// The console: typed commands, message history and time demos.
#pragma once

#include "kestrel/classes/NativeFields.h"

// Declares the storage behind the console: the typed line and its history, the message log, the
// layout values and the time demo statistics. It holds no logic; one list yields the members in
// the class body and, through UConsole.cpp, the rows that let script reach them. Registration
// creates the class, then links and binds that property list. The list is a single macro joined by
// backslashes, so a line comment placed between entries would swallow the entries after it, and
// each row but the last needs its backslash.
#define CONSOLE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(int32_t, vtblOut)                                                                        \
    FIELD(UViewport*, Viewport)                                                                    \
    FIELD(int32_t, HistoryTop)                                                                     \
    FIELD(int32_t, HistoryBot)                                                                     \
    FIELD(int32_t, HistoryCur)                                                                     \
    FIELD(FString*, TypedStr)                                                                      \
    ARRAY(FString*, History, 16)                                                                   \
    FIELD(int32_t, Scrollback)                                                                     \
    FIELD(int32_t, NumLines)                                                                       \
    FIELD(int32_t, TopLine)                                                                        \
    FIELD(int32_t, TextLines)                                                                      \
    FIELD(float, MsgTime)                                                                          \
    ARRAY(FString*, MsgText, 64)                                                                   \
    ARRAY(FString*, MsgPRINames, 64)                                                               \
    ARRAY(FName, MsgType, 64)                                                                      \
    ARRAY(APlayerReplicationInfo*, MsgPlayer, 64)                                                  \
    ARRAY(float, MsgTick, 64)                                                                      \
    FIELD(int32_t, BorderSize)                                                                     \
    FIELD(int32_t, ConsoleLines)                                                                   \
    FIELD(int32_t, BorderLines)                                                                    \
    FIELD(int32_t, BorderPixels)                                                                   \
    FIELD(float, ConsolePos)                                                                       \
    FIELD(float, ConsoleDest)                                                                      \
    FIELD(float, FrameX)                                                                           \
    FIELD(float, FrameY)                                                                           \
    FIELD(UTexture*, ConBackground)                                                                \
    FIELD(UTexture*, Border)                                                                       \
    FIELD(uint8_t, bNoStuff)                                                                       \
    FIELD(uint8_t, bTyping)                                                                        \
    FIELD(uint8_t, bTimeDemo)                                                                      \
    FIELD(ATimeDemo*, TimeDemo)                                                                    \
    FIELD(uint32_t, bNoDrawWorld)                                                                  \
    FIELD(int32_t, TypingOffset)                                                                   \
    FIELD(uint8_t, GlobalConsoleKey)                                                               \
    FIELD(uint8_t, GlobalWindowKey)                                                                \
    FIELD(FString*, LoadingMessage)                                                                \
    FIELD(FString*, SavingMessage)                                                                 \
    FIELD(FString*, ConnectingMessage)                                                             \
    FIELD(FString*, PausedMessage)                                                                 \
    FIELD(FString*, PrecachingMessage)                                                             \
    FIELD(int32_t, bValidKeyEvent)                                                                 \
    FIELD(float, MsgTickTime)                                                                      \
    FIELD(uint8_t, bStartTimeDemo)                                                                 \
    FIELD(uint8_t, bRestartTimeDemo)                                                               \
    FIELD(uint8_t, bSaveTimeDemoToFile)                                                            \
    FIELD(float, StartTime)                                                                        \
    FIELD(float, ExtraTime)                                                                        \
    FIELD(float, LastFrameTime)                                                                    \
    FIELD(float, LastSecondStartTime)                                                              \
    FIELD(int32_t, FrameCount)                                                                     \
    FIELD(int32_t, LastSecondFrameCount)                                                           \
    FIELD(float, MinFPS)                                                                           \
    FIELD(float, MaxFPS)                                                                           \
    FIELD(float, LastSecFPS)                                                                       \
    FIELD(UFont*, TimeDemoFont)                                                                    \
    FIELD(FString*, FrameRateText)                                                                 \
    FIELD(FString*, AvgText)                                                                       \
    FIELD(FString*, LastSecText)                                                                   \
    FIELD(FString*, MinText)                                                                       \
    FIELD(FString*, MaxText)                                                                       \
    FIELD(FString*, FpsText)                                                                       \
    FIELD(FString*, SecondsText)                                                                   \
    FIELD(FString*, FramesText)

// The five message arrays MsgText, MsgPRINames, MsgType, MsgPlayer and MsgTick have the same
// count, 64, so an index from 0 to 63 is valid in all of them; resize them together. History is
// separate and holds 16 entries, with indices 0 to 15. Nothing in the class checks an index
// against these bounds, so code that moves HistoryTop, HistoryBot, HistoryCur or TopLine has to
// keep its own array accesses in range.
class UConsole : public UObject
{
    // The second argument repeats the base class named in the declaration above, so a change of
    // base has to be made in both places. The super class must also come earlier in the
    // registration order.
    DECLARE_NATIVE_CLASS(UConsole, UObject)
public:
    // Every member starts at zero or null. Strings are held as FString pointers, so an unset
    // TypedStr or History entry is a null pointer rather than an empty string, and readers must
    // allow for that. MinFPS also starts at 0: a running minimum over positive frame rates would
    // stay at 0 unless it is seeded first, for example with the first measured rate. Flag widths
    // differ: bTyping and bTimeDemo are one byte, while bNoDrawWorld and bValidKeyEvent are four,
    // so native code must write each through its own member type. vtblOut has an int32_t member of
    // its own.
    NATIVE_FIELD_MEMBERS(CONSOLE_FIELDS)
};
