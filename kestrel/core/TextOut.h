// Text gathered in a buffer and written to a file stream in large pieces, with numbers
// written in place (see NumberText.h) instead of through printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "basalt/FileStream.h"
#include "kestrel/core/NumberText.h"

class FTextOut
{
public:
    explicit FTextOut(basalt::FileStreamOut& InOut) : Out(InOut) {}
    ~FTextOut() { Flush(); }
    FTextOut(const FTextOut&) = delete;
    FTextOut& operator=(const FTextOut&) = delete;

    FTextOut& Text(const char* Data, size_t Length)
    {
        if (Length > Room())
            Flush();
        if (Length > sizeof(Buffer))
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
    // Writes what is gathered; false once any write has failed.
    bool Flush()
    {
        const uint32_t Length = static_cast<uint32_t>(End - Buffer);
        if (Length > 0)
            bWritten &= Out.Write(Buffer, Length) == Length;
        End = Buffer;
        return bWritten;
    }

private:
    size_t Room() const { return static_cast<size_t>(Buffer + sizeof(Buffer) - End); }

    basalt::FileStreamOut& Out;
    bool bWritten = true;
    char Buffer[8192];
    char* End = Buffer;
};
