// Text gathered in a buffer and written to a file stream in large pieces, with numbers
// written in place (see NumberText.h) instead of through printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "basalt/FileStream.h"
#include "kestrel/core/NumberText.h"

class FTextOut
{
public:
    explicit FTextOut(basalt::FileStreamOut& InOut)
        : Out(InOut), Buffer(new char[BufferSize]), End(Buffer.get()), Limit(Buffer.get() + BufferSize)
    {
        // Every slot starts with the text of +0: only the slot of +0 is ever asked for it.
        char Zero[NumberTextRoom] = {};
        const size_t ZeroSize = static_cast<size_t>(WriteFixed6(Zero, 0.0f, true, 13) - Zero);
        for (FKeptText& Kept : KeptCoordinates)
        {
            Kept.Bits = 0;
            Kept.Size = static_cast<uint8_t>(ZeroSize);
            std::memcpy(Kept.Text, Zero, sizeof(Kept.Text));
        }
    }
    ~FTextOut() { Flush(); }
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
    // "%+013.6f", the form of level coordinates. They repeat (polygons share their vertices,
    // most lie on a grid): the texts of recent ones are kept by their bits, each slot holding
    // the last one that fell there.
    FTextOut& Coordinate(float Value)
    {
        End = WriteCoordinate(Claim(NumberTextRoom), Value);
        return *this;
    }
    // The same into claimed room (NumberTextRoom bytes at Out); returns the end of the text.
    char* WriteCoordinate(char* Out, float Value)
    {
        uint32_t Bits;
        std::memcpy(&Bits, &Value, sizeof(Bits));
        FKeptText& Kept = KeptCoordinates[(Bits * 0x9E3779B1u) >> (32 - KeptCoordinateBits)];
        if (Kept.Bits == Bits)
        {
            // The whole slot is copied; what lies past the text is written over next.
            std::memcpy(Out, Kept.Text, sizeof(Kept.Text));
            return Out + Kept.Size;
        }
        char* TextEnd = WriteFixed6(Out, Value, true, 13);
        const size_t Size = static_cast<size_t>(TextEnd - Out);
        // A text too long for a slot leaves the slot as it was.
        if (Size <= sizeof(Kept.Text))
        {
            Kept.Bits = Bits;
            Kept.Size = static_cast<uint8_t>(Size);
            std::memcpy(Kept.Text, Out, sizeof(Kept.Text));
        }
        return TextEnd;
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

    struct FKeptText
    {
        uint32_t Bits;
        uint8_t Size;
        char Text[16];
    };
    static constexpr unsigned KeptCoordinateBits = 10;

    basalt::FileStreamOut& Out;
    bool bWritten = true;
    // Pieces this large go to the system in one write each (a map's text is a megabyte), and
    // a failed write shows in the count the stream returns.
    static constexpr size_t BufferSize = 64 * 1024;
    std::unique_ptr<char[]> Buffer;
    char* End;
    char* Limit; // the end of the buffer
    FKeptText KeptCoordinates[1u << KeptCoordinateBits];
};
