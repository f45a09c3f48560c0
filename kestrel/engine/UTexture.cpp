// Images: bitmaps, textures, palettes, fonts, scripted textures and shadow bitmaps.
#include "kestrel/engine/UTexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "basalt/FileStream.h"
#include "basalt/String.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"

// Reads textures, palettes and fonts from their package data and writes 8-bit textures as bitmap
// files. Loading a texture reads the first mip map's record alone and, where the file lies in
// memory, notes just the place of its pixels. MipData copies those pixels on demand, MipPixels
// hands them out in place, and LoadAllMips returns to the noted offset for the remaining records.
// The export joins the first mip map's pixels with the colours of the texture's palette, so both
// have to be loaded before it.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UBitmap, "Bitmap", "Engine", 0x40, BITMAP_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UTexture, "Texture", "Engine", 0x40, TEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UPalette, "Palette", "Engine", 0x40, PALETTE_FIELDS)
IMPLEMENT_NATIVE_CLASS(UFont, "Font", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UScriptedTexture, "ScriptedTexture", "Engine", 0x40, SCRIPTEDTEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UShadowBitMap, "ShadowBitMap", "Engine", 0, SHADOWBITMAP_FIELDS)

namespace
{

constexpr uint32_t BitmapFileHeaderSize = 14;
constexpr uint32_t BitmapInfoHeaderSize = 40;
constexpr uint32_t PaletteEntries = 256;
constexpr uint32_t CharInfoBytes = 16;     // four 32-bit values in the package

void PutU16(uint8_t* Out, uint16_t Value)
{
    Out[0] = static_cast<uint8_t>(Value);
    Out[1] = static_cast<uint8_t>(Value >> 8);
}

// Lowest byte first whatever the machine's own order, and at any alignment: 1078 (0x436) becomes
// 36 04 00 00.
void PutU32(uint8_t* Out, uint32_t Value)
{
    Out[0] = static_cast<uint8_t>(Value);
    Out[1] = static_cast<uint8_t>(Value >> 8);
    Out[2] = static_cast<uint8_t>(Value >> 16);
    Out[3] = static_cast<uint8_t>(Value >> 24);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// UBitmap
// ---------------------------------------------------------------------------------------------

void UBitmap::Load()
{
}

// ---------------------------------------------------------------------------------------------
// UTexture
// ---------------------------------------------------------------------------------------------

// One mip map record at the stream's position: [position after the pixels, from version 63
// on], the pixel count and bytes, the size, and the two bit widths. False, with a message,
// when the pixels would run past End. With bDefer, pixels that lie in the file in memory are
// left there (FMipmap::PendingPos).
static bool ReadMipmap(FPackageFileIn& In, uint64_t End, FMipmap& Mip, const char* TextureName, const char* Which,
                       bool bDefer = false)
{
    if (In.Ver > 62)
    {
        // Passed over: the records are read one after another, so the position is not needed to
        // find the next.
        uint32_t NextMipPosition = 0;
        In >> NextMipPosition;
    }
    FCompactIndex DataSize;
    In >> DataSize;
    const uint32_t Position = In.Tell();
    // A stream already at or behind End gives 0 here; the plain subtraction would wrap to a huge
    // count.
    const uint32_t Left = Position < End ? static_cast<uint32_t>(End - Position) : 0;
    if (DataSize.Value < 0 || static_cast<uint32_t>(DataSize.Value) > Left)
    {
        Logf(LOG_WARN, "Texture '%s' declares %d bytes for %s, more than its export holds (%u bytes left)",
             TextureName, DataSize.Value, Which, Left);
        return false;
    }
    const uint32_t Size = static_cast<uint32_t>(DataSize.Value);
    // PendingSize 0 means that nothing is pending, so an empty mip map cannot be deferred and
    // takes the other branch.
    if (bDefer && Size > 0 && In.PeekBytesInMemory(Size))
    {
        Mip.DataArray.Clear();
        Mip.PendingPos = Position;
        Mip.PendingSize = Size;
        // The size fields stand behind the pixels, so the stream has to pass them even when they
        // are not copied.
        In.SkipBytesInMemory(Size);
    }
    else
    {
        Mip.PendingSize = 0;
        Mip.DataArray.Resize(Size);
        if (Size > 0)
            In.Read(Mip.DataArray.Data(), Size);
    }

    In >> Mip.USize >> Mip.VSize;
    uint8_t UBitsOfMip = 0;
    uint8_t VBitsOfMip = 0;
    // Read to bring the stream to the end of the record, where the next one begins; the values are
    // not kept.
    In >> UBitsOfMip >> VBitsOfMip;
    return true;
}

void UTexture::Load()
{
    ReadDefaultProperties();
    if (!PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    uint8_t MipCount = 0;
    In >> MipCount;
    // The count is a single byte, so at most 255 entries are made and no check against the data is
    // needed.
    Mips.Resize(MipCount);
    if (MipCount == 0)
    {
        Logf(LOG_WARN, "Texture '%s' stores no mip maps", Name.Data());
        return;
    }
    // Noted before the first record is read, as LoadAllMips starts over from here; it takes an
    // offset of 0 as none noted.
    MipRecordsOffset = In.Tell();
    // The end is an absolute position: at 1000 with 500 bytes left it is 1500. The sum is made in
    // 64 bits so that it cannot wrap.
    ReadMipmap(In, static_cast<uint64_t>(In.Tell()) + UStruct::BytesLeftInData(this), Mips[0], Name.Data(),
               "its first mip map", true);
}

// Returns the pixels of one mip map, copying them on the first call if ReadMipmap deferred them.
// Index has to be below Mips.Size().
const basalt::Array<uint8_t>& UTexture::MipData(uint32_t Index)
{
    FMipmap& Mip = Mips[Index];
    if (Mip.PendingSize == 0)
        return Mip.DataArray;
    const uint32_t Size = Mip.PendingSize;
    // Cleared before the copy, so later calls return the array at once; without a stream that
    // array stays empty.
    Mip.PendingSize = 0;
    FPackageFileIn* In = Pkg ? Pkg->GetStream() : nullptr;
    if (!In)
        return Mip.DataArray;
    // The file stays in memory while its package is open; should it not, the pixels are read
    // through the stream, which is left where it was.
    Mip.DataArray.Resize(Size);
    if (const uint8_t* Bytes = In->BytesInMemoryAt(Mip.PendingPos, Size))
    {
        std::memcpy(Mip.DataArray.Data(), Bytes, Size);
        return Mip.DataArray;
    }
    const uint32_t Resume = In->Tell();
    In->Seek(static_cast<int>(Mip.PendingPos), basalt::SeekBegin);
    In->Read(Mip.DataArray.Data(), Size);
    In->Seek(static_cast<int>(Resume), basalt::SeekBegin);
    return Mip.DataArray;
}

// Unlike MipData this leaves a deferred mip map deferred and copies nothing while the file is in
// memory. The pointer then lies in the package's memory, so it must not be freed or kept beyond
// the package; otherwise it points into the mip map's own array.
const uint8_t* UTexture::MipPixels(uint32_t Index, uint32_t& Size)
{
    const FMipmap& Mip = Mips[Index];
    FPackageFileIn* In = Pkg ? Pkg->GetStream() : nullptr;
    if (Mip.PendingSize != 0 && In)
    {
        if (const uint8_t* Bytes = In->BytesInMemoryAt(Mip.PendingPos, Mip.PendingSize))
        {
            Size = Mip.PendingSize;
            return Bytes;
        }
    }
    const basalt::Array<uint8_t>& Pixels = MipData(Index);
    Size = Pixels.Size();
    return Pixels.Data();
}

bool UTexture::LoadAllMips()
{
    // The first mip map is completed through its pending note, not from the records read below.
    if (!Mips.IsEmpty())
        MipData(0);
    // One mip map is already complete here and gives true; none at all gives false.
    if (Mips.Size() <= 1)
        return !Mips.IsEmpty();
    if (!Pkg || !Export || Export->SerialOffset < 0 || MipRecordsOffset == 0)
        return false;
    FPackageFileIn& In = *Pkg->GetStream();
    // The object's end is cut to the file's: an export at 1000 with 500 bytes in a file of 1200
    // ends at 1200.
    const uint64_t End = std::min<uint64_t>(static_cast<uint64_t>(Export->SerialOffset) +
                                                static_cast<uint32_t>(Export->SerialSize),
                                            In.GetFileSize());
    const uint32_t Saved = In.Tell();
    In.Seek(static_cast<int>(MipRecordsOffset), basalt::SeekBegin);
    bool bRead = true;
    for (uint32_t i = 0; i < Mips.Size() && bRead; ++i)
    {
        char Which[32];
        std::snprintf(Which, sizeof(Which), "mip map %u", i);
        // Read into a fresh record, so a refused one leaves Mips[i] as it was, while those read
        // before it stay filled.
        FMipmap Mip;
        // Record 0 is read again just to reach record 1, since its length is known only by reading
        // it. A refused record ends the loop, as the next one's start is then unknown.
        bRead = ReadMipmap(In, End, Mip, Name.Data(), Which);
        if (bRead && i > 0)
            Mips[i] = std::move(Mip);
    }
    In.Seek(static_cast<int>(Saved), basalt::SeekBegin);
    return bRead;
}

bool UTexture::ExportToFile(const char* Dir, const char* Type)
{
    // Only the first three characters are compared, without regard to case: "BMP" passes, and the
    // path below gets Type as spelled.
    if (Type == nullptr || basalt::strnicmp(Type, "bmp", 3) != 0)
    {
        Logf(LOG_WARN, "Can't export texture to file type '%s'", Type ? Type : "");
        return false;
    }

    // Only 8-bit data is written; a texture that cannot give a whole image is refused before
    // any file is made.
    UPalette* Colors = Palette;
    uint64_t PixelCount = 0;
    if (Format != 0)
    {
        Logf(LOG_WARN, "Texture '%s' has format %u; only 8-bit textures (format 0) are exported", Name.Data(),
             static_cast<unsigned>(Format));
        return false;
    }
    if (Mips.IsEmpty())
    {
        Logf(LOG_WARN, "Texture '%s' has no mip maps; not exported", Name.Data());
        return false;
    }
    if (USize <= 0 || VSize <= 0)
    {
        Logf(LOG_WARN, "Texture '%s' has a size of %d x %d; not exported", Name.Data(), USize, VSize);
        return false;
    }
    // Multiplied in 64 bits: 65536 x 65536 would come to 0 in 32 bits and pass the size check
    // below.
    PixelCount = static_cast<uint64_t>(USize) * static_cast<uint64_t>(VSize);
    // Written from where they lie: an export reads them once.
    uint32_t Stored = 0;
    const uint8_t* Pixels = MipPixels(0, Stored);
    // Tested ahead of the shortage below, which 0 bytes would also meet, so that such textures get
    // their own message.
    if (Stored == 0)
    {
        Logf(LOG_WARN, "Texture '%s' stores no pixels for its %d x %d image (procedural or scripted); not exported",
             Name.Data(), USize, VSize);
        return false;
    }
    // More bytes than needed are accepted; the rows written take the first PixelCount of them.
    if (Stored < PixelCount)
    {
        Logf(LOG_WARN, "Texture '%s' stores %u bytes of pixels, fewer than its %d x %d image needs; not exported",
             Name.Data(), Stored, USize, VSize);
        return false;
    }
    if (Colors == nullptr || !Colors->IsA(UPalette::ObjectClass))
    {
        Logf(LOG_WARN, "Texture '%s' has no palette; not exported", Name.Data());
        return false;
    }

    const FString Path = MakeExportPath(Dir, Name.Data(), Type);
    basalt::FileStreamOut Out;
    if (Out.Open(Path) != 0)
    {
        Logf(LOG_WARN, "Failed to export texture to bitmap file '%s'", Path.Data());
        return false;
    }

    // The file's length and pixel offset follow from the image's size: the header is written
    // whole, and the file is never seeked back into (the length is cut to 32 bits, as a
    // position is).
    const uint32_t RowBytes = static_cast<uint32_t>(USize);
    // A width of 5 needs 3 bytes and a width of 8 none; the outer remainder turns the 4 into 0.
    const uint32_t PaddingBytes = (4 - RowBytes % 4) % 4;
    const uint32_t PixelStart = BitmapFileHeaderSize + BitmapInfoHeaderSize + PaletteEntries * 4;
    // An image of 5 x 2 gives 1078 + 2 * (5 + 3) = 1094 bytes, 1078 being 14 + 40 + 256 * 4.
    const uint32_t FileLength = static_cast<uint32_t>(
        PixelStart + static_cast<uint64_t>(VSize) * (static_cast<uint64_t>(RowBytes) + PaddingBytes));
    uint8_t FileHeader[BitmapFileHeaderSize] = {'B', 'M'};
    PutU32(FileHeader + 2, FileLength);
    PutU32(FileHeader + 10, PixelStart);
    Out.Write(FileHeader, sizeof(FileHeader));

    // Fields not set below stay 0, which in this format means uncompressed pixels and, at 8 bits,
    // a full table of 256 colours.
    uint8_t InfoHeader[BitmapInfoHeaderSize] = {};
    PutU32(InfoHeader + 0, BitmapInfoHeaderSize);
    PutU32(InfoHeader + 4, static_cast<uint32_t>(USize));
    // A positive height declares the rows as stored from the bottom up, so it has to agree with
    // the row loop below.
    PutU32(InfoHeader + 8, static_cast<uint32_t>(VSize));
    PutU16(InfoHeader + 12, 1);
    PutU16(InfoHeader + 14, 8);
    Out.Write(InfoHeader, sizeof(InfoHeader));

    uint8_t PaletteBytes[PaletteEntries * 4];
    for (uint32_t i = 0; i < PaletteEntries; ++i)
    {
        // The format's colour table wants blue, green, red and a zero byte, so the entries cannot
        // be copied whole.
        PaletteBytes[i * 4 + 0] = Colors->Colors[i].B;
        PaletteBytes[i * 4 + 1] = Colors->Colors[i].G;
        PaletteBytes[i * 4 + 2] = Colors->Colors[i].R;
        PaletteBytes[i * 4 + 3] = 0;
    }
    Out.Write(PaletteBytes, sizeof(PaletteBytes));

    // Rows from the bottom up, each padded with zeros to a multiple of four bytes.
    const uint8_t Padding[4] = {};
    // Row is signed so that the loop can end: it stops at -1, which an unsigned counter never
    // reaches.
    for (int32_t Row = VSize - 1; Row >= 0; --Row)
    {
        Out.Write(Pixels + static_cast<uint64_t>(Row) * RowBytes, RowBytes);
        if (PaddingBytes > 0)
            Out.Write(Padding, PaddingBytes);
    }

    // A failed write sets the file's error state, which the flush reports with its own.
    const bool bWritten = Out.Flush();
    Out.Close();
    if (!bWritten)
    {
            Logf(LOG_WARN, "Writing texture to bitmap file '%s' failed", Path.Data());
        UObject::NoteFailedWrite();
    }
    return bWritten;
}

// ---------------------------------------------------------------------------------------------
// UPalette
// ---------------------------------------------------------------------------------------------

void UPalette::Load()
{
    ReadDefaultProperties();
    if (!PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    FCompactIndex Count;
    In >> Count;
    // Another count is only warned about: a palette of 16 fills the first 16 colours and leaves
    // the others untouched.
    if (Count.Value != static_cast<int32_t>(PaletteEntries))
        Logf(LOG_WARN, "Palette does not have 256 entries!");
    if (Count.Value <= 0)
        return;

    const uint32_t Left = UStruct::BytesLeftInData(this);
    // Widened before multiplying, as 1073741824 * 4 would wrap to 0 in 32 bits and pass.
    if (static_cast<uint64_t>(Count.Value) * 4 > Left)
    {
        Logf(LOG_WARN, "Palette '%s' declares %d colours, more than its export holds (%u bytes left)", Name.Data(),
             Count.Value, Left);
        return;
    }

    // Colours beyond the 256th have no place and are passed over.
    const uint32_t Kept = static_cast<uint32_t>(Count.Value) < PaletteEntries ? static_cast<uint32_t>(Count.Value)
                                                                             : PaletteEntries;
    // Stored as they lie in memory, four bytes each: one read takes them all.
    static_assert(sizeof(FColor) == 4, "a colour is its four stored bytes");
    In.Read(Colors, Kept * 4);
    // With 300 stored colours, 44 * 4 = 176 bytes are skipped, so the stream ends behind the whole
    // list.
    if (static_cast<uint32_t>(Count.Value) > Kept)
        In.Seek(static_cast<int>((static_cast<uint32_t>(Count.Value) - Kept) * 4), basalt::SeekCurrent);
}

// ---------------------------------------------------------------------------------------------
// UFont
// ---------------------------------------------------------------------------------------------

UFont::UFont()
{
    Textures.Reserve(1);
}

UFont::~UFont()
{
    // Each page gives back its reference to the texture and frees the character array that Load
    // made with new.
    for (FFontTexture& Page : Textures)
    {
        if (Page.Texture)
            Page.Texture->DelRef();
        delete Page.Characters;
    }
}

void UFont::Load()
{
    ReadDefaultProperties();
    if (!PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    uint8_t PageCount = 0;
    In >> PageCount;
    Textures.Reserve(PageCount);
    for (uint32_t PageIndex = 0; PageIndex < PageCount; ++PageIndex)
    {
        FCompactIndex TextureRef;
        FCompactIndex CharCount;
        In >> TextureRef >> CharCount;

        FFontTexture Page;
        Page.Texture = static_cast<UTexture*>(LoadObject(TextureRef.Value, UTexture::ObjectClass, this, false));

        const uint32_t Left = UStruct::BytesLeftInData(this);
        // At 16 bytes each, 224 characters need 3584 bytes. A refused count ends the load, and the
        // pages added before it stay.
        if (CharCount.Value < 0 || static_cast<uint64_t>(CharCount.Value) * CharInfoBytes > Left)
        {
            Logf(LOG_WARN, "Font '%s' declares %d characters on page %u, more than its export holds (%u bytes left)",
                 Name.Data(), CharCount.Value, PageIndex, Left);
            return;
        }

        // Stored as they lie in memory, four 32-bit values each: one read takes them all.
        static_assert(sizeof(FFontCharInfo) == CharInfoBytes, "a character cell is its stored values");
        // Made only once the count has passed, so a false count allocates nothing. A page without
        // characters still gets an empty array and keeps its place in the page order.
        Page.Characters = new basalt::Array<FFontCharInfo>;
        Page.Characters->Resize(static_cast<uint32_t>(CharCount.Value));
        if (CharCount.Value > 0)
            In.Read(Page.Characters->Data(), static_cast<uint32_t>(CharCount.Value) * CharInfoBytes);
        // The copy carries the pointers, not the characters themselves; from here on the
        // destructor frees them through Textures.
        Textures.PushBack(Page);
    }
}
