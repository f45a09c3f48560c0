// Text gathered in a buffer and written to a file stream in large pieces, with numbers
// written in place (see NumberText.h) instead of through printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "basalt/FileStream.h"
#include "kestrel/core/NumberText.h"
#include "kestrel/core/Platform.h"

class FTextOut
{
public:
    explicit FTextOut(basalt::FileStreamOut& InOut)
        : Out(InOut), Buffer(new char[BufferSize]), End(Buffer.get()), Limit(Buffer.get() + BufferSize)
    {
        // Every slot starts with the text of +0: only the slot of +0 is ever asked for it.
        for (uint32_t Slot = 0; Slot < KeptCoordinateCount; ++Slot)
        {
            KeptBits[Slot] = 0;
            std::memcpy(KeptTexts[Slot], "+00000.000000,", KeptTextSize);
        }
    }
    ~FTextOut() { Flush(); }
    // For text that fills the buffer many times over (a level's): its pages are asked for at
    // once rather than fault by fault.
    void PrepareBuffer() { Platform::PrepareToWrite(Buffer.get(), BufferSize); }
    FTextOut(const FTextOut&) = delete;
    FTextOut& operator=(const FTextOut&) = delete;

    FTextOut& Text(const char* Data, size_t Length)
    {
        if (Length > Room())
            Flush();
        if (Length > BufferSize)
        {
            bWritten &= Out.Write(Data, static_cast<uint32_t>(Length)) == Length;
            return *this;
        }
        std::memcpy(End, Data, Length);
        End += Length;
        return *this;
    }
    FTextOut& Text(const char* Data) { return Text(Data, std::strlen(Data)); }
    FTextOut& Char(char C)
    {
        if (Room() < 1)
            Flush();
        *End++ = C;
        return *this;
    }
    // "%d"
    FTextOut& Int(int32_t Value)
    {
        if (Room() < 12)
            Flush();
        End = WriteDecimal(End, Value);
        return *this;
    }
    // "%.6f", or "%+0<Width>.6f" with bPlus
    FTextOut& Fixed6(float Value, bool bPlus = false, int Width = 0)
    {
        if (Room() < NumberTextRoom)
            Flush();
        End = WriteFixed6(End, Value, bPlus, Width);
        return *this;
    }

    // False once any write has failed (gathered text is not written yet).
    bool IsWritten() const { return bWritten; }
    // "%+013.6f,%+013.6f,%+013.6f", the coordinates of a level vector, into claimed room
    // (CoordinatesRoom bytes at Out); returns the end of the text. Coordinates repeat (polygons
    // share their vertices, most lie on a grid): the texts of recent ones are kept by their bits,
    // each slot holding the last one that fell there.
    static constexpr size_t CoordinatesRoom = 3 * (NumberTextRoom + 1);
    char* WriteCoordinates(char* Out, float X, float Y, float Z)
    {
        Out = WriteListedCoordinate(Out, X);
        Out = WriteListedCoordinate(Out, Y);
        Out = WriteListedCoordinate(Out, Z);
        // The last comma is not part of the text.
        return Out - 1;
    }

    // Room for Count bytes (up to the buffer's size) after the text: write there, then Commit
    // the end of what was written.
    char* Claim(size_t Count)
    {
        if (Room() < Count)
            Flush();
        return End;
    }
    void Commit(char* NewEnd) { End = NewEnd; }

    // Writes what is gathered; false once any write has failed.
    bool Flush()
    {
        const uint32_t Length = static_cast<uint32_t>(End - Buffer.get());
        if (Length > 0)
            bWritten &= Out.Write(Buffer.get(), Length) == Length;
        End = Buffer.get();
        return bWritten;
    }

private:
    size_t Room() const { return static_cast<size_t>(Limit - End); }

    // A coordinate's text and its comma.
    static constexpr size_t KeptTextSize = 14;
    static constexpr unsigned KeptCoordinateBits = 10;
    static constexpr uint32_t KeptCoordinateCount = 1u << KeptCoordinateBits;

    // "%+013.6f," into NumberTextRoom + 1 bytes at Out; returns the end of the comma.
    char* WriteListedCoordinate(char* Out, float Value)
    {
        uint32_t Bits;
        std::memcpy(&Bits, &Value, sizeof(Bits));
        const uint32_t Slot = (Bits * 0x9E3779B1u) >> (32 - KeptCoordinateBits);
        if (__builtin_expect(KeptBits[Slot] == Bits, 1))
        {
            // The whole slot is copied; what lies past the text is written over next.
            std::memcpy(Out, KeptTexts[Slot], sizeof(KeptTexts[Slot]));
            return Out + KeptTextSize;
        }
        return WriteNewCoordinate(Out, Value, Slot);
    }
    // The same for a value not kept, which then takes the slot.
    __attribute__((noinline)) char* WriteNewCoordinate(char* Out, float Value, uint32_t Slot)
    {
        char* TextEnd = WriteCoordinate(Out, Value);
        *TextEnd++ = ',';
        // Only texts of the usual 13 characters are kept; a longer one leaves the slot as it was.
        if (TextEnd - Out == static_cast<ptrdiff_t>(KeptTextSize))
        {
            std::memcpy(&KeptBits[Slot], &Value, sizeof(Value));
            std::memcpy(KeptTexts[Slot], Out, sizeof(KeptTexts[Slot]));
        }
        return TextEnd;
    }

    basalt::FileStreamOut& Out;
    bool bWritten = true;
    // Pieces this large go to the system in one write each (a map's text is a megabyte), and
    // a failed write shows in the count the stream returns.
    static constexpr size_t BufferSize = 64 * 1024;
    std::unique_ptr<char[]> Buffer;
    char* End;
    char* Limit; // the end of the buffer
    // The kept coordinates: the bits of each slot's value and its text.
    uint32_t KeptBits[KeptCoordinateCount];
    char KeptTexts[KeptCoordinateCount][16];
};
