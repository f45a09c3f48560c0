// Script from bytecode: turns a loaded class's fields and the bytecode of its structs,
// functions and states back into UnrealScript text that the game's compiler accepts.
#pragma once

#include <cstdint>
#include <string>

class UClass;
class UStruct;

struct FDecompileReport
{
    unsigned Bodies = 0;            // functions and state code blocks written from bytecode
    unsigned UnknownTokens = 0;     // bodies cut short at a token of unknown meaning
    unsigned Unreadable = 0;        // bodies whose bytecode could not be read within its size
    unsigned UnknownNatives = 0;    // calls of native function numbers no loaded function has
    unsigned UnplacedJumps = 0;     // jumps that no statement form explains (written as comments)
};

// The class as script: header comment, class line, constants, enumerations, structs,
// variables, replication block, functions and states, each body from its bytecode. The
// defaultproperties block is not included (class export adds it). Lines end with "\r\n".
// Losses are counted in Report and named once in the log; false when the class has no
// package to read its bytecode from.
bool DecompileClass(UClass* Class, std::string& Out, FDecompileReport* Report = nullptr);
