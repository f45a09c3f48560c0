// Numbers as text, written straight into a caller's buffer: the digits printf writes, at a
// fraction of its cost (level text is mostly numbers).
#pragma once

#include <cstddef>
#include <cstdint>

// Room for any text below: a float with six decimals, a sign and padding.
constexpr size_t NumberTextRoom = 64;

// V as printf's "%.6f" writes it; with bPlus a sign is written for every value ("%+.6f"), and
// with Width the text is padded with zeros after the sign to that many characters ("%+013.6f"
// is bPlus with Width 13). Out must hold NumberTextRoom bytes; returns the end of the text
// (no terminating zero).
char* WriteFixed6(char* Out, float V, bool bPlus = false, int Width = 0);

// V as printf's "%+013.6f" writes it, the form of level coordinates: WriteFixed6(Out, V, true,
// 13), with the fixed places of values below 100000 written at once. Out must hold
// NumberTextRoom bytes; returns the end of the text.
char* WriteCoordinate(char* Out, float V);

// V in decimal, as printf's "%d" and "%u" write it; Out must hold 12 and 11 bytes.
char* WriteDecimal(char* Out, int32_t V);
char* WriteDecimal(char* Out, uint32_t V);

// The same, with a single digit (most numbers of level text: pans, links) written in place.
inline char* WriteDecimalInPlace(char* Out, int32_t V)
{
    if (static_cast<uint32_t>(V) < 10u)
    {
        *Out = static_cast<char>('0' + V);
        return Out + 1;
    }
    return WriteDecimal(Out, V);
}
