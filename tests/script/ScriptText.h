// A small reader of UnrealScript declarations for the tests: reads the stored source of a class
// and the decompiled text alike, so that the two can be compared declaration by declaration,
// and a normalisation of function bodies that leaves out what the compiler does not keep.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ScriptText
{

struct FVariable
{
    std::string Type;                    // lower case, no blanks
    int ArraySize = 1;
    std::vector<std::string> Modifiers;  // sorted, lower case; "edit(category)" for var(...)
};

struct FFunction
{
    std::string Name;                    // the symbol for operators
    std::vector<std::string> Specifiers; // sorted, lower case
    std::string ReturnType;
    std::vector<std::string> Parameters; // "modifiers type name[n]" each, lower case
    bool bHasBody = false;
    std::string Body;                    // text between the braces
};

struct FState
{
    std::vector<std::string> Specifiers;
    std::string Extends;
    std::vector<FFunction> Functions;
    std::string Code;                    // state code outside its functions
    std::vector<std::string> Ignores;    // sorted, lower case; with functions declared without a body
};

struct FClass
{
    std::string Name;
    std::string Extends;
    std::vector<std::string> Specifiers;
    std::map<std::string, std::string> Consts;              // lower-case name -> value
    std::map<std::string, std::vector<std::string>> Enums;  // lower-case name -> values
    std::map<std::string, std::map<std::string, FVariable>> Structs;
    std::map<std::string, FVariable> Variables;
    std::vector<FFunction> Functions;
    std::map<std::string, FState> States;
    // Replicated variable or function (lower case) -> "reliable " or "unreliable " and the
    // condition's text.
    std::map<std::string, std::pair<std::string, std::string>> Replication;
};

// Reads the declarations of one class's script; false when the text does not hold a class.
bool Parse(const std::string& Text, FClass& Out);

// A function's identity within its class or state: name and parameter types.
std::string FunctionKey(const FFunction& Function);

// The statements of a body as one comparable text: comments, blank space, letter case, local
// declarations, parentheses and braces, casts, the final empty return, package paths of
// object constants and trailing zeros of numbers are left out, and for loops are rewritten
// as the while loops they compile to. Symbols (lower-case names of constants and enumeration
// values) are replaced by their values, which is all the bytecode keeps of them.
std::string NormaliseBody(const std::string& Body, const std::map<std::string, std::string>* Symbols = nullptr);

// A number in one form: hexadecimal in decimal, no trailing zeros after the point.
std::string NormaliseNumber(const std::string& Number);

} // namespace ScriptText
