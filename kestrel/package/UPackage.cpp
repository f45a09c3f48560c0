// Package files: the header, the name, import and export tables, and the package object that
// answers questions about a package's names and object references.
#include "kestrel/package/UPackage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "basalt/Memory.h"
#include "kestrel/core/Platform.h"
#include "kestrel/core/USystem.h"

// Opens package files by name and turns their tables into lookups by index, by name and by object
// reference. StaticLoadPackage looks through the open packages first, then at the remembered
// missing names, and then has Load read and check the header and the tables. Once Load accepts a
// file, it builds the export index and appends the package's names to the global name table, so a
// local name index plus NameBase gives a global name. An object reference is one signed number:
// above zero an export, below zero an import, zero none. The Resolve, Hash and Reference methods
// decode that number and then go through the name table.
IMPLEMENT_NATIVE_CLASS(UPackage, "Package", "Core", 0x100, nullptr, 0)

basalt::Array<UPackage*>* UPackage::Packages = nullptr;
uint32_t UPackage::LoadOpts = 0;
uint32_t UPackage::ExportScansBeforeIndex = 8;

// ---------------------------------------------------------------------------------------------
// Reading the header and the table rows
// ---------------------------------------------------------------------------------------------

FPackageFileIn& operator>>(FPackageFileIn& In, UPackageHeader& Header)
{
    // Starts from a fresh header, so the heritage fields keep their initial values when the
    // version is above 67 and the file does not carry them.
    Header = UPackageHeader();
    In >> Header.Signature >> Header.PackageVersion;
    // The stream gets the version before any table row is read, because the length and layout of a
    // name row depend on it.
    In.Ver = Header.PackageVersion;

    In >> Header.LicenseeVersion >> Header.PackageFlags;
    In >> Header.NameCount >> Header.NameOffset;
    In >> Header.ExportCount >> Header.ExportOffset;
    In >> Header.ImportCount >> Header.ImportOffset;
    if (Header.PackageVersion <= 67)
        In >> Header.HeritageCount >> Header.HeritageOffset;
    In.Read(Header.Guid, sizeof(Header.Guid));
    return In;
}

// Most bytes an import or export row takes in a file.
constexpr uint32_t MaxImportRowBytes = 3 * FCompactIndex::MaxBytes + 4;
constexpr uint32_t MaxExportRowBytes = 5 * FCompactIndex::MaxBytes + 4 + 4;

// Decodes the fields of a row from bytes that hold its longest form, one after the other;
// tables hold tens of thousands of rows, and the stream's reads would each check the end.
class FRowDecoder
{
public:
    explicit FRowDecoder(const uint8_t* InBytes) : Bytes(InBytes) {}

    int32_t Compact()
    {
        int32_t Value = 0;
        Used += FPackageFileIn::DecodeCompactIndex(Bytes + Used, Value);
        return Value;
    }

    template <typename T>
    T Fixed()
    {
        T Value = 0;
        std::memcpy(&Value, Bytes + Used, sizeof(T));
        Used += sizeof(T);
        return Value;
    }

    uint32_t Used = 0;

private:
    const uint8_t* Bytes;
};

// The fields of an import row from bytes that hold its longest form; returns the bytes it takes.
static inline uint32_t DecodeImportRow(const uint8_t* Bytes, FImport& Import)
{
    FRowDecoder Row(Bytes);
    Import.ClassPackage = Row.Compact();
    Import.ClassName = Row.Compact();
    Import.Package = Row.Fixed<int32_t>();
    Import.ObjectName = Row.Compact();
    return Row.Used;
}

// The same for an export row; the fields kept in memory only are set as for a row just read.
static inline uint32_t DecodeExportRow(const uint8_t* Bytes, FExport& Export)
{
    FRowDecoder Row(Bytes);
    Export.Class = Row.Compact();
    Export.Super = Row.Compact();
    Export.Package = Row.Fixed<int32_t>();
    Export.ObjectName = Row.Compact();
    Export.ObjectFlags = Row.Fixed<uint32_t>();
    Export.SerialSize = Row.Compact();
    Export.SerialOffset = Export.SerialSize > 0 ? Row.Compact() : -1;
    Export.Obj = nullptr;
    Export.bNeedsLoad = true;
    return Row.Used;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FImport& Import)
{
    if (const uint8_t* Bytes = In.PeekBytesInMemory(MaxImportRowBytes))
    {
        In.SkipBytesInMemory(DecodeImportRow(Bytes, Import));
        return In;
    }

    FCompactIndex ClassPackage, ClassName, ObjectName;
    In >> ClassPackage >> ClassName >> Import.Package >> ObjectName;
    Import.ClassPackage = ClassPackage.Value;
    Import.ClassName = ClassName.Value;
    Import.ObjectName = ObjectName.Value;
    return In;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FExport& Export)
{
    if (const uint8_t* Bytes = In.PeekBytesInMemory(MaxExportRowBytes))
    {
        In.SkipBytesInMemory(DecodeExportRow(Bytes, Export));
        return In;
    }

    FCompactIndex Class, Super, ObjectName, SerialSize;
    In >> Class >> Super >> Export.Package >> ObjectName >> Export.ObjectFlags >> SerialSize;
    Export.Class = Class.Value;
    Export.Super = Super.Value;
    Export.ObjectName = ObjectName.Value;
    Export.SerialSize = SerialSize.Value;
    Export.SerialOffset = -1;
    if (Export.SerialSize > 0)
    {
        FCompactIndex SerialOffset;
        In >> SerialOffset;
        Export.SerialOffset = SerialOffset.Value;
    }
    Export.Obj = nullptr;
    Export.bNeedsLoad = true;
    return In;
}

// ---------------------------------------------------------------------------------------------
// Checks against the file
// ---------------------------------------------------------------------------------------------

// Logs the one line that explains why a package file is refused, and returns false.
static bool RefuseFile(const char* Path, const char* Format, ...) __attribute__((format(printf, 2, 3)));
static bool RefuseFile(const char* Path, const char* Format, ...)
{
    // A longer text is cut to fit the buffer and still ends in a zero.
    char Fault[256];
    va_list Args;
    va_start(Args, Format);
    vsnprintf(Fault, sizeof(Fault), Format, Args);
    va_end(Args);
    Logf(LOG_WARN, "File '%s' is not a usable package: %s", Path, Fault);
    return false;
}

enum class ERowKind
{
    Name,
    Import,
    Export,
};

// Fewest and most bytes one row can take in a file.
static uint32_t MinRowBytes(ERowKind Kind, int Version)
{
    // The smallest sizes take each compact index as one byte. An import is three of them and a
    // four-byte outer, 7 bytes. An export is four of them and two four-byte fields, 12 bytes,
    // since a row with no serial data has no offset.
    switch (Kind)
    {
    case ERowKind::Name: return Version >= 64 ? 2 + 4 : 1 + 4;
    case ERowKind::Import: return 1 + 1 + 4 + 1;
    case ERowKind::Export: return 1 + 1 + 4 + 1 + 4 + 1;
    }
    // CheckTableSpan divides by this result, so it must not be zero.
    return 1;
}

static uint32_t MaxRowBytes(ERowKind Kind, int Version)
{
    const uint32_t Compact = FCompactIndex::MaxBytes;
    switch (Kind)
    {
    case ERowKind::Name: return Version >= 64 ? Compact + 63 + 4 : 64 + 4;
    case ERowKind::Import: return MaxImportRowBytes;
    case ERowKind::Export: return MaxExportRowBytes;
    }
    return 0;
}

static const char* RowKindText(ERowKind Kind)
{
    switch (Kind)
    {
    case ERowKind::Name: return "name";
    case ERowKind::Import: return "import";
    case ERowKind::Export: return "export";
    }
    return "table";
}

// Walks the encoded bytes of one row in a buffer, to learn whether the row ends inside it.
class FRowMeasure
{
public:
    FRowMeasure(const uint8_t* InBytes, uint32_t InSize) : Bytes(InBytes), Size(InSize) {}

    // Position never passes Size, so the subtraction cannot wrap. Comparing Position + Count with
    // Size could wrap for a large Count.
    bool Skip(uint32_t Count)
    {
        if (Size - Position < Count)
            return false;
        Position += Count;
        return true;
    }

    // The magnitude and sign of a compact index, as far as is needed to tell its length.
    bool SkipCompact(int32_t* OutValue = nullptr)
    {
        uint32_t Magnitude = 0;
        if (Position >= Size)
            return false;
        // The first byte holds the sign in 0x80, a continuation mark in 0x40 and six bits of
        // value. Each later byte adds seven bits, with its own continuation mark in 0x80. The
        // bytes 0x41 0x02 give 1 + (2 << 6) = 129, and 0xC1 0x02 give -129.
        uint8_t Byte = Bytes[Position++];
        bool bNegative = (Byte & 0x80) != 0;
        bool bMore = (Byte & 0x40) != 0;
        Magnitude = Byte & 0x3F;
        // Shift takes the values 6, 13 and 20, so this loop reads at most three bytes. A fifth
        // byte, read below, has no continuation mark and goes in at bit 27, which makes five bytes
        // the longest encoding.
        for (int Shift = 6; bMore && Shift <= 20; Shift += 7)
        {
            if (Position >= Size)
                return false;
            Byte = Bytes[Position++];
            Magnitude |= static_cast<uint32_t>(Byte & 0x7F) << Shift;
            bMore = (Byte & 0x80) != 0;
        }
        if (bMore)
        {
            if (Position >= Size)
                return false;
            Magnitude |= static_cast<uint32_t>(Bytes[Position++]) << 27;
        }
        // The sign is applied in unsigned arithmetic, where negating any magnitude is defined.
        if (OutValue)
            *OutValue = static_cast<int32_t>(bNegative ? 0u - Magnitude : Magnitude);
        return true;
    }

    // Each case steps over the fields in the order the row's reader takes them. False means that
    // the buffer ended before the row did.
    bool SkipRow(ERowKind Kind, int Version)
    {
        switch (Kind)
        {
        case ERowKind::Name:
            if (Version >= 64)
            {
                int32_t Count = 0;
                if (!SkipCompact(&Count))
                    return false;
                // A count outside 1 to 63 has no text skipped for it, and the four bytes after the
                // name are then expected at once.
                if (Count >= 1 && Count <= 63 && !Skip(static_cast<uint32_t>(Count)))
                    return false;
            }
            else
            {
                // Text up to and including its zero, at most 64 bytes.
                uint32_t Read = 0;
                while (Read < 64)
                {
                    if (Position >= Size)
                        return false;
                    ++Read;
                    if (Bytes[Position++] == 0)
                        break;
                }
            }
            return Skip(4);
        case ERowKind::Import:
            return SkipCompact() && SkipCompact() && Skip(4) && SkipCompact();
        case ERowKind::Export:
        {
            int32_t SerialSize = 0;
            if (!(SkipCompact() && SkipCompact() && Skip(4) && SkipCompact() && Skip(4) && SkipCompact(&SerialSize)))
                return false;
            // The offset is part of the row when the serial size is above zero, the same condition
            // that the export reader uses.
            return SerialSize <= 0 || SkipCompact();
        }
        }
        return false;
    }

private:
    const uint8_t* Bytes;
    uint32_t Size;
    uint32_t Position = 0;
};

// Whether a row near the end of the file, with Left bytes after it, ends inside the file:
// it is measured from its bytes, and the stream left where it was.
static bool RowFitsNearEnd(FPackageFileIn& In, ERowKind Kind, uint32_t Left)
{
    uint8_t Tail[80] = {};
    uint32_t Position = In.Tell();
    uint32_t Got = In.Read(Tail, Left);
    In.Seek(static_cast<int>(Position), basalt::SeekBegin);

    FRowMeasure Measure(Tail, Got);
    return Measure.SkipRow(Kind, In.Ver);
}

// Whether the row at the stream's position ends inside the file. Rows far from the end
// always do.
static inline bool RowFitsInFile(FPackageFileIn& In, ERowKind Kind)
{
    const uint32_t Left = In.BytesLeft();
    return Left >= MaxRowBytes(Kind, In.Ver) || RowFitsNearEnd(In, Kind, Left);
}

// Decodes rows from the stream's position while the longest form of the next row lies in the
// file in memory, the rows of every table but one that ends near the end of the file, and
// passes over their bytes; returns how many it decoded. The rest are read with the checks.
template <typename TRow, typename FDecode>
static uint32_t DecodeRowsInMemory(FPackageFileIn& In, TRow* Rows, uint32_t Count, uint32_t MaxBytes, FDecode Decode)
{
    const uint32_t Left = In.BytesLeft();
    const uint8_t* Bytes = In.PeekBytesInMemory(Left);
    if (!Bytes || Left < MaxBytes)
        return 0;
    uint32_t Used = 0;
    uint32_t Done = 0;
    for (; Done < Count && Left - Used >= MaxBytes; ++Done)
        Used += Decode(Bytes + Used, Rows[Done]);
    In.SkipBytesInMemory(Used);
    return Done;
}

// Whether a table of Count rows starting at Offset can lie inside the file at all.
static bool CheckTableSpan(const char* Path, ERowKind Kind, uint32_t Offset, uint32_t Count, uint32_t FileSize, int Version)
{
    // An empty table may carry any offset, since nothing is read from it.
    if (Count == 0)
        return true;
    if (Offset >= FileSize)
        return RefuseFile(Path, "the %s table offset %u lies past the end of the file (%u bytes)",
                          RowKindText(Kind), Offset, FileSize);
    // Dividing the space left avoids the overflow that Count times the row size could have. With
    // 20 bytes left and 7 bytes for the smallest import, 20 / 7 allows at most 2 rows. Passing
    // means that the count is possible, not that every row fits; RowFitsInFile settles that row by
    // row.
    if (Count > (FileSize - Offset) / MinRowBytes(Kind, Version))
        return RefuseFile(Path, "the %s table of %u rows at offset %u runs past the end of the file (%u bytes)",
                          RowKindText(Kind), Count, Offset, FileSize);
    return true;
}

// ---------------------------------------------------------------------------------------------
// UPackage
// ---------------------------------------------------------------------------------------------

UPackage::UPackage()
{
}

UPackage::~UPackage()
{
    delete PkgFile;
}

// Users meet empty files, the compressed packages of download servers and cut-off files more
// often than damaged signatures.
const char* UPackage::DescribeNonPackage(uint32_t FirstWord, uint32_t FileSize)
{
    // The order of the tests decides which message the user gets. The compressed signatures come
    // before the length test, so a very short compressed file is still named as one, and the test
    // for four bytes makes sure that the first word was really in the file. Null means that the
    // file may be a package.
    if (FileSize == 0)
        return "is empty, not a package";
    if (FileSize >= 4 && (FirstWord == COMPRESSED_PACKAGE_SIGNATURE_OLD || FirstWord == COMPRESSED_PACKAGE_SIGNATURE))
        return "is a compressed download package (.uz), not a package; decompress it first";
    if (FileSize < UPackageHeader::SizeInFile(68))
        return "is shorter than a package header, and not a package";
    if (FirstWord != PACKAGE_SIGNATURE)
        return "has a bad package signature";
    return nullptr;
}

bool UPackage::Load(const char* InPath)
{
    if (!InPath)
        return false;

    Path = InPath;
    Path.ReplaceChars('\\', '/');

    delete PkgFile;
    PkgFile = new FPackageFileIn;
    if (!PkgFile)
        return false;
    if (PkgFile->Open(Path.Data()) != 0)
        return false;

    PkgFile->Pkg = this;
    *PkgFile >> Header;
    if (const char* NotAPackage = DescribeNonPackage(Header.Signature, PkgFile->GetFileSize()))
    {
        Logf(LOG_WARN, "File '%s' %s", InPath, NotAPackage);
        PkgFile->Close();
        return false;
    }

    // Every table is read and checked before any name is published.
    if (!ReadTables(InPath) || !CheckReferences(InPath))
    {
        PkgFile->Close();
        return false;
    }

    ExportSlots.clear();
    bExportIndexPending = true;

    if (!NameTable)
        StaticInitNames();
    NameBase = NameTable->Size();
    for (uint32_t i = 0; i < Names.Size(); ++i)
        NameTable->PushBack(&Names[i]);

    PkgFile->Seek(0, basalt::SeekBegin);
    return true;
}

bool UPackage::ReadTables(const char* InPath)
{
    FPackageFileIn& In = *PkgFile;
    int Version = Header.PackageVersion;
    uint32_t FileSize = In.GetFileSize();

    if (FileSize < UPackageHeader::SizeInFile(Version))
        return RefuseFile(InPath, "the file (%u bytes) is shorter than its version %d header", FileSize, Version);

    if (!CheckTableSpan(InPath, ERowKind::Name, Header.NameOffset, Header.NameCount, FileSize, Version) ||
        !CheckTableSpan(InPath, ERowKind::Import, Header.ImportOffset, Header.ImportCount, FileSize, Version) ||
        !CheckTableSpan(InPath, ERowKind::Export, Header.ExportOffset, Header.ExportCount, FileSize, Version))
        return false;

    // The tables of a large package take a hundred pages or more, all written at once.
    Names.Reserve(Header.NameCount);
    Platform::PrepareToWrite(Names.Data(), static_cast<size_t>(Header.NameCount) * sizeof(FNameEntry));
    Names.Resize(Header.NameCount);
    In.Seek(static_cast<int>(Header.NameOffset), basalt::SeekBegin);
    for (uint32_t i = 0; i < Header.NameCount; ++i)
    {
        if (!RowFitsInFile(In, ERowKind::Name))
            return RefuseFile(InPath, "name %u of %u runs past the end of the file", i, Header.NameCount);
        In >> Names[i];
    }

    Imports.Resize(Header.ImportCount);
    In.Seek(static_cast<int>(Header.ImportOffset), basalt::SeekBegin);
    uint32_t i = DecodeRowsInMemory(In, Imports.Data(), Header.ImportCount, MaxImportRowBytes, DecodeImportRow);
    for (; i < Header.ImportCount; ++i)
    {
        if (!RowFitsInFile(In, ERowKind::Import))
            return RefuseFile(InPath, "import %u of %u runs past the end of the file", i, Header.ImportCount);
        In >> Imports[i];
    }

    Exports.Reserve(Header.ExportCount);
    Platform::PrepareToWrite(Exports.Data(), static_cast<size_t>(Header.ExportCount) * sizeof(FExport));
    Exports.Resize(Header.ExportCount);
    In.Seek(static_cast<int>(Header.ExportOffset), basalt::SeekBegin);
    ExportNameTags.resize(Header.ExportCount);
    // Each row's position and tag are set while the row is still in the cache.
    uint8_t* const Tags = ExportNameTags.data();
    uint32_t Row = 0;   // rows are decoded in order
    const auto DecodeAndTag = [Tags, &Row](const uint8_t* Bytes, FExport& Export) {
        const uint32_t Used = DecodeExportRow(Bytes, Export);
        Export.ExportIndex = static_cast<int32_t>(Row);
        Tags[Row++] = static_cast<uint8_t>(Export.ObjectName);
        return Used;
    };
    i = DecodeRowsInMemory(In, Exports.Data(), Header.ExportCount, MaxExportRowBytes, DecodeAndTag);
    for (; i < Header.ExportCount; ++i)
    {
        if (!RowFitsInFile(In, ERowKind::Export))
            return RefuseFile(InPath, "export %u of %u runs past the end of the file", i, Header.ExportCount);
        In >> Exports[i];
        Exports[i].ExportIndex = static_cast<int32_t>(i);
        ExportNameTags[i] = static_cast<uint8_t>(Exports[i].ObjectName);
    }
    return true;
}

// References count from one on both sides: 1 is the first export and -1 the first import. With 3
// exports and 2 imports, the range from -2 to 3 is accepted. Zero means no object and is valid.
bool UPackage::IsObjRef(int32_t Ref) const
{
    if (Ref > 0)
        return static_cast<uint32_t>(Ref) <= Exports.Size();
    // Widened to 64 bits before the sign changes, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    if (Ref < 0)
        return static_cast<uint32_t>(-static_cast<int64_t>(Ref)) <= Imports.Size();
    return true;
}

bool UPackage::CheckReferences(const char* InPath)
{
    uint32_t NameCount = Names.Size();
    // Packages are nearly always sound: one pass without branches tells that, and only a
    // package that fails it is walked again to find and name the first fault.
    const int64_t ImportCount = Imports.Size();
    const uint64_t RefSpan = static_cast<uint64_t>(ImportCount) + Exports.Size();
    // Each test gives 1 for a fault; the bits are gathered as numbers so that no test branches.
    auto Fault = [](bool bFault) { return static_cast<uint32_t>(bFault); };
    auto OutsideTables = [ImportCount, RefSpan](int32_t Ref) {
        return static_cast<uint32_t>(static_cast<uint64_t>(Ref + ImportCount) > RefSpan);
    };
    uint32_t Faults = 0;
    for (const FImport& Import : Imports)
        Faults |= Fault(static_cast<uint32_t>(Import.ClassPackage) >= NameCount) |
                  Fault(static_cast<uint32_t>(Import.ClassName) >= NameCount) |
                  Fault(static_cast<uint32_t>(Import.ObjectName) >= NameCount) | Fault(Import.Package > 0) |
                  OutsideTables(Import.Package);
    for (const FExport& Export : Exports)
        Faults |= Fault(static_cast<uint32_t>(Export.ObjectName) >= NameCount) | OutsideTables(Export.Class) |
                  OutsideTables(Export.Super) | Fault(static_cast<uint32_t>(Export.Package) > Exports.Size());
    const bool bSound = Faults == 0;
    if (bSound)
        return true;

    auto IsNameIndex = [NameCount](int32_t Index) { return Index >= 0 && static_cast<uint32_t>(Index) < NameCount; };

    for (uint32_t i = 0; i < Imports.Size(); ++i)
    {
        const FImport& Import = Imports[i];
        for (int32_t NameIndex : {Import.ClassPackage, Import.ClassName, Import.ObjectName})
            if (!IsNameIndex(NameIndex))
                return RefuseFile(InPath, "import %u names the index %d outside the name table (%u names)", i,
                                  NameIndex, NameCount);
        if (Import.Package > 0 || !IsObjRef(Import.Package))
            return RefuseFile(InPath, "import %u has the outer %d, which is not an import", i, Import.Package);
    }

    for (uint32_t i = 0; i < Exports.Size(); ++i)
    {
        const FExport& Export = Exports[i];
        if (!IsNameIndex(Export.ObjectName))
            return RefuseFile(InPath, "export %u names the index %d outside the name table (%u names)", i,
                              Export.ObjectName, NameCount);
        if (!IsObjRef(Export.Class))
            return RefuseFile(InPath, "export %u has the class reference %d outside the tables", i, Export.Class);
        if (!IsObjRef(Export.Super))
            return RefuseFile(InPath, "export %u has the super reference %d outside the tables", i, Export.Super);
        if (Export.Package < 0 || !IsObjRef(Export.Package))
            return RefuseFile(InPath, "export %u has the outer %d, which is not an export", i, Export.Package);
    }
    return true;
}

bool UPackage::Save(const char* InPath)
{
    (void)InPath;
    return false;
}

void UPackage::Close()
{
}

FImport* UPackage::GetImport(unsigned Index)
{
    return Index < Imports.Size() ? &Imports[Index] : nullptr;
}

FExport* UPackage::GetExport(unsigned Index)
{
    return Index < Exports.Size() ? &Exports[Index] : nullptr;
}

// A linear scan by local name index. Where several exports share a name, the first row answers,
// whatever its class or outer.
FExport* UPackage::GetExportByName(unsigned NameIndex)
{
    for (FExport& Export : Exports)
        if (static_cast<unsigned>(Export.ObjectName) == NameIndex)
            return &Export;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The export index
// ---------------------------------------------------------------------------------------------

namespace
{

uint32_t MixHash(uint32_t Mix, const FHash& Hash)
{
    // Both hashes of a name fill one 64-bit value, which is multiplied and then folded, so that
    // the low bits used to pick a slot depend on all of it.
    uint64_t Value = (static_cast<uint64_t>(Hash.FNV1A) << 32 | Hash.FNV1) ^ Mix;
    Value *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(Value >> 32) ^ static_cast<uint32_t>(Value);
}

// Outer hashes are mixed in with a different seed from the mark of rows directly in the
// package, so the two kinds rarely share a probe chain.
constexpr uint32_t OuterSeed = 0x6A09E667;
constexpr uint32_t TopLevelMix = 0xBB67AE85;

// The order matters: object, then class, then outer. BuildExportIndex and ProbeExport both go
// through this function, so what is stored and what is looked for agree.
uint32_t RowMix(const FHash& ObjectHash, const FHash& ClassHash, const FHash* OuterHash)
{
    uint32_t Mix = MixHash(MixHash(0, ObjectHash), ClassHash);
    return OuterHash ? MixHash(Mix ^ OuterSeed, *OuterHash) : Mix ^ TopLevelMix;
}

} // namespace

// A class reference of zero marks a row that is itself a class, so its class name is "Class". This
// is handled first because GetNameEntryByObjRef answers "None" for zero.
const FHash& UPackage::RowClassHash(const FExport& Row)
{
    static const FHash ClassWordHash = FHash::Compute("Class");
    static const FHash NoneHash = FHash::Compute("None");
    if (Row.Class == 0)
        return ClassWordHash;
    FNameEntry* Entry = GetNameEntryByObjRef(Row.Class);
    return Entry ? Entry->Hash : NoneHash;
}

void UPackage::BuildExportIndex()
{
    ExportSlots.clear();
    if (Exports.IsEmpty())
        return;
    // At most two thirds full: a probe chain stays a few slots long, and the slots of a large
    // package (Engine's 5 000 rows) take 16 pages fewer than at half full.
    size_t Capacity = 16;
    while (Capacity < static_cast<size_t>(Exports.Size()) * 3 / 2)
        Capacity *= 2;
    ExportSlots.assign(Capacity, FExportSlot());
    const size_t Mask = Capacity - 1;
    // Most rows name their class through one of a few imports: each import's class name is
    // looked up once.
    std::vector<const FHash*> ImportClassHashes(Imports.Size(), nullptr);

    for (uint32_t i = 0; i < Exports.Size(); ++i)
    {
        const FExport& Row = Exports[i];
        const FHash& ObjectHash = Names[static_cast<uint32_t>(Row.ObjectName)].Hash;
        const uint32_t ImportRow = Row.Class < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(Row.Class) - 1) : UINT32_MAX;
        const FHash* KnownClassHash = ImportRow < ImportClassHashes.size() ? ImportClassHashes[ImportRow] : nullptr;
        const FHash& ClassHash = KnownClassHash ? *KnownClassHash : RowClassHash(Row);
        if (!KnownClassHash && ImportRow < ImportClassHashes.size())
            ImportClassHashes[ImportRow] = &ClassHash;
        const FHash* OuterHash =
            Row.Package > 0 ? &Names[static_cast<uint32_t>(Exports[static_cast<uint32_t>(Row.Package - 1)].ObjectName)].Hash
                            : nullptr;
        // Only the first row of a key is kept: later ones are never the first match.
        const uint32_t Mix = RowMix(ObjectHash, ClassHash, OuterHash);
        size_t Slot = Mix & Mask;
        bool bKnown = false;
        while (ExportSlots[Slot].Row != 0)
        {
            if (ExportSlots[Slot].Mix == Mix &&
                RowHasNames(Exports[ExportSlots[Slot].Row - 1], ObjectHash, ClassHash, OuterHash))
            {
                bKnown = true;
                break;
            }
            Slot = (Slot + 1) & Mask;
        }
        if (bKnown)
            continue;
        ExportSlots[Slot].Mix = Mix;
        ExportSlots[Slot].Row = i + 1;
    }
}

// The indexed row of these names: with OuterHash null, a row directly in the package.
FExport* UPackage::ProbeExport(const FHash& ObjectHash, const FHash& ClassHash, const FHash* OuterHash)
{
    if (bExportIndexPending)
    {
        bExportIndexPending = false;
        std::vector<uint8_t>().swap(ExportNameTags);
        BuildExportIndex();
    }
    if (ExportSlots.empty())
        return nullptr;
    const size_t Mask = ExportSlots.size() - 1;
    const uint32_t Mix = RowMix(ObjectHash, ClassHash, OuterHash);
    for (size_t Slot = Mix & Mask; ExportSlots[Slot].Row != 0; Slot = (Slot + 1) & Mask)
    {
        if (ExportSlots[Slot].Mix != Mix)
            continue;
        FExport& Row = Exports[ExportSlots[Slot].Row - 1];
        if (RowHasNames(Row, ObjectHash, ClassHash, OuterHash))
            return &Row;
    }
    return nullptr;
}

bool UPackage::RowHasNames(const FExport& Row, const FHash& ObjectHash, const FHash& ClassHash, const FHash* OuterHash)
{
    if (Names[static_cast<uint32_t>(Row.ObjectName)].Hash != ObjectHash || RowClassHash(Row) != ClassHash)
        return false;
    // A null outer matches rows directly in the package and nothing else. Otherwise only the name
    // of the direct outer is compared, not the rest of the chain.
    return !OuterHash ? Row.Package == 0
                      : Row.Package > 0 &&
                            Names[static_cast<uint32_t>(Exports[static_cast<uint32_t>(Row.Package - 1)].ObjectName)].Hash ==
                                *OuterHash;
}

FExport* UPackage::FindExport(const FHash& ObjectHash, const FHash& ClassHash, const FHash& OuterHash)
{
    // Building the index costs as much as some twenty walks of the rows.
    // A table grown by hand since it was read has no tags for its new rows: the index serves it.
    if (bExportIndexPending && ExportScans < ExportScansBeforeIndex && ExportNameTags.size() == Exports.Size())
    {
        ++ExportScans;
        const bool bTopLevelToo = Name.Hash() == OuterHash;
        // When no other name has that hash, only rows of that one name can match: the walk then
        // compares name rows and reads no name entries.
        const int NameRow = FindNameByHash(ObjectHash);
        if (NameRow < 0)
            return nullptr;
        const bool bShared = std::any_of(SharedHashNames.begin(), SharedHashNames.end(),
                                         [&](uint32_t Other) { return Names[Other].Hash == ObjectHash; });
        if (!bShared)
        {
            const uint8_t Tag = static_cast<uint8_t>(NameRow);
            const uint8_t* const Tags = ExportNameTags.data();
            const uint8_t* const End = Tags + ExportNameTags.size();
            for (const uint8_t* At = Tags; At < End; ++At)
            {
                At = static_cast<const uint8_t*>(std::memchr(At, Tag, static_cast<size_t>(End - At)));
                if (!At)
                    break;
                FExport& Row = Exports[static_cast<uint32_t>(At - Tags)];
                if (Row.ObjectName != NameRow)
                    continue;
                if (RowHasNames(Row, ObjectHash, ClassHash, &OuterHash) ||
                    (bTopLevelToo && RowHasNames(Row, ObjectHash, ClassHash, nullptr)))
                    return &Row;
            }
            return nullptr;
        }
        for (uint32_t i = 0; i < Exports.Size(); ++i)
        {
            FExport& Row = Exports[i];
            if (Names[static_cast<uint32_t>(Row.ObjectName)].Hash != ObjectHash)
                continue;
            if (RowHasNames(Row, ObjectHash, ClassHash, &OuterHash) ||
                (bTopLevelToo && RowHasNames(Row, ObjectHash, ClassHash, nullptr)))
                return &Row;
        }
        return nullptr;
    }

    FExport* InGroup = ProbeExport(ObjectHash, ClassHash, &OuterHash);
    // A row directly in the package matches an outer of the package's own name.
    FExport* TopLevel = Name.Hash() == OuterHash ? ProbeExport(ObjectHash, ClassHash, nullptr) : nullptr;
    if (!InGroup)
        return TopLevel;
    if (!TopLevel)
        return InGroup;
    return TopLevel->ExportIndex < InGroup->ExportIndex ? TopLevel : InGroup;
}

// Maps each local name index to the first export of that name whose class reference is zero, with
// -1 where there is none. The two sizes kept at the end tell GetClassExport when the map has to be
// built again.
void UPackage::BuildClassRowIndex()
{
    ClassRowByName.assign(Names.Size(), -1);
    for (uint32_t Row = 0; Row < Exports.Size(); ++Row)
    {
        const FExport& Export = Exports[Row];
        if (Export.Class == 0 && Export.ObjectName >= 0 && static_cast<uint32_t>(Export.ObjectName) < Names.Size() &&
            ClassRowByName[static_cast<uint32_t>(Export.ObjectName)] < 0)
            ClassRowByName[static_cast<uint32_t>(Export.ObjectName)] = static_cast<int32_t>(Row);
    }
    ClassRowsForNames = Names.Size();
    ClassRowsForExports = Exports.Size();
}

FExport* UPackage::GetClassExport(const char* ClassName)
{
    // A name that is missing from the package's own table cannot be the name of one of its
    // exports, so the search ends here.
    int NameIndex = FindName(ClassName);
    if (NameIndex < 0)
        return nullptr;
    if (ClassRowsForNames != Names.Size() || ClassRowsForExports != Exports.Size())
        BuildClassRowIndex();
    const int32_t Row = ClassRowByName[static_cast<uint32_t>(NameIndex)];
    return Row >= 0 ? &Exports[static_cast<uint32_t>(Row)] : nullptr;
}

static size_t NameHome(const FHash& Hash, size_t Mask)
{
    return static_cast<size_t>(Hash.FNV1A ^ (Hash.FNV1 * 0x9E3779B1u)) & Mask;
}

// Fills Slots (Room of them, a power of two) with the first row of each name hash.
template <typename TSlot>
static void FillNameSlots(std::vector<TSlot>& Slots, size_t Room, const basalt::Array<FNameEntry>& Names,
                          std::vector<uint32_t>& SharedHashNames)
{
    Slots.assign(Room, 0);
    const size_t Mask = Room - 1;
    for (uint32_t i = 0; i < Names.Size(); ++i)
    {
        const FHash& Hash = Names[i].Hash;
        size_t Slot = NameHome(Hash, Mask);
        // A later row of the same hash is never found: the first one answers.
        while (Slots[Slot] != 0 && Names[Slots[Slot] - 1u].Hash != Hash)
            Slot = (Slot + 1) & Mask;
        if (Slots[Slot] == 0)
            Slots[Slot] = static_cast<TSlot>(i + 1);
        else
            SharedHashNames.push_back(i);
    }
}

template <typename TSlot>
static int FindInNameSlots(const std::vector<TSlot>& Slots, const basalt::Array<FNameEntry>& Names, const FHash& Hash)
{
    const size_t Mask = Slots.size() - 1;
    for (size_t Slot = NameHome(Hash, Mask);; Slot = (Slot + 1) & Mask)
    {
        const uint32_t Row = Slots[Slot];
        if (Row == 0)
            return -1;
        if (Names[Row - 1].Hash == Hash)
            return static_cast<int>(Row - 1);
    }
}

// The look-up in four-byte slots, kept out of FindNameByHash so that its common path, in
// two-byte slots, stays short.
[[gnu::noinline]] static int FindInWideNameSlots(const std::vector<uint32_t>& Slots,
                                                 const basalt::Array<FNameEntry>& Names, const FHash& Hash)
{
    return FindInNameSlots(Slots, Names, Hash);
}

void UPackage::BuildNameIndex()
{
    size_t Room = 16;
    while (Room < static_cast<size_t>(Names.Size()) * 2)
        Room *= 2;
    SharedHashNames.clear();
    // Nearly every table has fewer than 65 535 names: two-byte slots halve the index's pages.
    if (Names.Size() <= UINT16_MAX)
    {
        WideNameSlots.clear();
        FillNameSlots(NameSlots, Room, Names, SharedHashNames);
    }
    else
    {
        NameSlots.clear();
        FillNameSlots(WideNameSlots, Room, Names, SharedHashNames);
    }
    NameSlotsFor = Names.Size();
}

int UPackage::FindName(const char* InName)
{
    if (!InName)
        return -1;
    return FindNameByHash(FHash::Compute(InName));
}

int UPackage::FindNameByHash(const FHash& Hash)
{
    if (NameSlotsFor != Names.Size())
        BuildNameIndex();
    if (NameSlots.empty())
        return FindInWideNameSlots(WideNameSlots, Names, Hash);
    return FindInNameSlots(NameSlots, Names, Hash);
}

// The row that an object reference names, as an import or an export; both null for 0 or a
// reference outside the tables.
static void FindRow(UPackage& Package, int Ref, FImport*& OutImport, FExport*& OutExport)
{
    OutImport = nullptr;
    OutExport = nullptr;
    // Both sides count from one, so -1 gives import 0 and 1 gives export 0. The 64-bit step keeps
    // the negation defined for the lowest reference.
    if (Ref < 0)
        OutImport = Package.GetImport(static_cast<unsigned>(-static_cast<int64_t>(Ref) - 1));
    else if (Ref > 0)
        OutExport = Package.GetExport(static_cast<unsigned>(Ref - 1));
}

// The result points into Names, or to the global entry when the reference is 0 and the package has
// no "None". A reference outside the tables gives null, so callers must test for it.
FNameEntry* UPackage::GetNameEntryByObjRef(int Ref)
{
    if (Ref == 0)
    {
        // A package whose table lacks "None" gets the global "None".
        int NoneIndex = FindName("None");
        return NoneIndex >= 0 ? &Names[static_cast<uint32_t>(NoneIndex)] : FName(0).Entry();
    }

    FImport* Import;
    FExport* Export;
    FindRow(*this, Ref, Import, Export);
    if (Import)
        return GetNameEntry(static_cast<unsigned>(Import->ObjectName));
    if (Export)
        return GetNameEntry(static_cast<unsigned>(Export->ObjectName));
    return nullptr;
}

const char* UPackage::ResolveNameFromObjRef(int Ref)
{
    if (Ref == 0)
        return "None";

    FImport* Import;
    FExport* Export;
    FindRow(*this, Ref, Import, Export);
    if (Import)
        return ResolveNameFromIdx(Import->ObjectName);
    if (Export)
        return ResolveNameFromIdx(Export->ObjectName);
    return "None";
}

FHash UPackage::HashOfNameIdx(int Index)
{
    static const FHash NoneHash = FHash::Compute("None");
    FNameEntry* Entry = Index >= 0 ? GetNameEntry(static_cast<unsigned>(Index)) : nullptr;
    return Entry ? Entry->Hash : NoneHash;
}

// A reference of 0 or one outside the tables falls through to the last line, where index -1 gives
// the hash of "None".
FHash UPackage::HashOfObjRef(int Ref)
{
    FImport* Import = nullptr;
    FExport* Export = nullptr;
    if (Ref != 0)
        FindRow(*this, Ref, Import, Export);
    if (Import)
        return HashOfNameIdx(Import->ObjectName);
    if (Export)
        return HashOfNameIdx(Export->ObjectName);
    return HashOfNameIdx(-1);
}

FName UPackage::ResolveGlobalNameObjRef(int Ref)
{
    if (Ref == 0)
        return FName(0);

    FImport* Import;
    FExport* Export;
    FindRow(*this, Ref, Import, Export);
    if (Import)
        return GetGlobalName(static_cast<unsigned>(Import->ObjectName));
    if (Export)
        return GetGlobalName(static_cast<unsigned>(Export->ObjectName));
    return FName(0);
}

basalt::String UPackage::GetPackageName()
{
    uint32_t Slash = Path.RFind('/');
    if (Slash == basalt::String::NPos)
        return Path;
    return Path.Substr(Slash);
}

uint32_t UPackage::GetFullObjNameParts(FExport* InExport, const char** Parts)
{
    // Deeper outer chains than this only come from a chain that loops.
    static constexpr int MaxOuterDepth = static_cast<int>(MaxObjNameParts) - 2;
    // Gathered from the export outwards at the end of Parts, then moved to its start.
    uint32_t First = MaxObjNameParts;
    Parts[--First] = ResolveNameFromIdx(InExport->ObjectName);
    int Ref = InExport->Package;
    for (int Depth = 0; Ref > 0 && Depth < MaxOuterDepth; ++Depth)
    {
        FExport* Outer = GetExport(static_cast<unsigned>(Ref - 1));
        if (!Outer)
            break;
        Parts[--First] = ResolveNameFromIdx(Outer->ObjectName);
        Ref = Outer->Package;
    }
    Parts[--First] = Name.Data();
    const uint32_t Count = MaxObjNameParts - First;
    if (First > 0)
        std::memmove(Parts, Parts + First, Count * sizeof(*Parts));
    return Count;
}

basalt::String* UPackage::GetFullObjName(FExport* InExport)
{
    static basalt::String Result;

    Result.Erase();
    if (!InExport)
    {
        Result = "None";
        return &Result;
    }

    const char* Parts[MaxObjNameParts];
    const uint32_t Count = GetFullObjNameParts(InExport, Parts);
    for (uint32_t i = 0; i < Count; ++i)
    {
        if (i > 0)
            Result += '.';
        Result += Parts[i];
    }
    return &Result;
}

basalt::String UPackage::GetReferencePath(int Ref)
{
    if (Ref > 0)
    {
        FExport* Row = GetExport(static_cast<unsigned>(Ref - 1));
        return Row ? *GetFullObjName(Row) : basalt::String("None");
    }
    FImport* Row = Ref < 0 ? GetImport(static_cast<unsigned>(-static_cast<int64_t>(Ref) - 1)) : nullptr;
    if (!Row)
        return basalt::String("None");

    // The import's name, then its outers up to the top-level package; the text is made at its
    // full length at once.
    static constexpr int MaxOuterDepth = 64;
    const char* Parts[MaxOuterDepth + 1];
    uint32_t Count = 0;
    size_t Length = 0;
    Parts[Count++] = ResolveNameFromIdx(Row->ObjectName);
    Length += std::strlen(Parts[0]);
    for (int Depth = 0; Row->Package < 0 && Depth < MaxOuterDepth; ++Depth)
    {
        Row = GetImport(static_cast<unsigned>(-static_cast<int64_t>(Row->Package) - 1));
        if (!Row)
            break;
        Parts[Count] = ResolveNameFromIdx(Row->ObjectName);
        Length += std::strlen(Parts[Count]) + 1;
        ++Count;
    }
    basalt::String Path;
    Path.Reserve(static_cast<uint32_t>(Length));
    for (uint32_t i = Count; i-- > 0;)
    {
        Path += Parts[i];
        if (i > 0)
            Path += '.';
    }
    return Path;
}

// An export stores its class as an object reference, while an import stores it as a name index, so
// the two are resolved in different ways.
const char* UPackage::GetReferenceClassName(int Ref)
{
    if (Ref > 0)
    {
        FExport* Row = GetExport(static_cast<unsigned>(Ref - 1));
        if (!Row)
            return "None";
        return Row->Class == 0 ? "Class" : ResolveNameFromObjRef(Row->Class);
    }
    FImport* Row = Ref < 0 ? GetImport(static_cast<unsigned>(-static_cast<int64_t>(Ref) - 1)) : nullptr;
    return Row ? ResolveNameFromIdx(Row->ClassName) : "None";
}

// Writes the class name and then the quoted path, as in Texture'Pkg.Group.Tex'. Whatever resolves
// to the name "None" gives the bare word, without a class or quotes.
basalt::String UPackage::GetReferenceText(int Ref)
{
    if (Ref == 0 || basalt::stricmp(ResolveNameFromObjRef(Ref), "None") == 0)
        return basalt::String("None");
    basalt::String Text(GetReferenceClassName(Ref));
    Text += '\'';
    Text += GetReferencePath(Ref);
    Text += '\'';
    return Text;
}

// ---------------------------------------------------------------------------------------------
// Missing packages
// ---------------------------------------------------------------------------------------------

static std::vector<UPackage::FMissingPackage>& MissingList()
{
    // Allocated once and never freed, so the list can still be used while other static objects are
    // being destroyed at exit.
    static std::vector<UPackage::FMissingPackage>* List = new std::vector<UPackage::FMissingPackage>;
    return *List;
}

const std::vector<UPackage::FMissingPackage>& UPackage::MissingPackages()
{
    return MissingList();
}

// The hash is compared first because it is cheap, and the text then settles it without regard to
// case. The pointer is into a vector, so adding or removing an entry can make it invalid.
static UPackage::FMissingPackage* FindMissingByHash(const char* InName, const FHash& Hash)
{
    for (UPackage::FMissingPackage& Entry : MissingList())
        if (Entry.Hash == Hash && basalt::stricmp(Entry.Name.c_str(), InName) == 0)
            return &Entry;
    return nullptr;
}

UPackage::FMissingPackage* UPackage::FindMissingPackage(const char* InName)
{
    if (!InName)
        return nullptr;
    return FindMissingByHash(InName, FHash::Compute(InName));
}

UPackage::FMissingPackage* UPackage::NoteMissingNeed(const char* InName, const char* NeededBy)
{
    // A null needer becomes an empty view, because a string_view must not be built from a null
    // pointer.
    return NoteMissingNeed(InName, NeededBy ? std::string_view(NeededBy) : std::string_view());
}

// Folds the letters a to z only and takes the length from the view, which need not end in a zero.
static bool SameTextIgnoringCase(const std::string& A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
    {
        char X = A[i], Y = B[i];
        X = X >= 'a' && X <= 'z' ? static_cast<char>(X - 32) : X;
        Y = Y >= 'a' && Y <= 'z' ? static_cast<char>(Y - 32) : Y;
        if (X != Y)
            return false;
    }
    return true;
}

// Adds a needer to a package already known to be missing. It never creates an entry: a name that
// is not in the list gives null. An empty needer returns the entry unchanged.
UPackage::FMissingPackage* UPackage::NoteMissingNeed(const char* InName, std::string_view NeededBy)
{
    FMissingPackage* Entry = FindMissingPackage(InName);
    if (!Entry)
        return nullptr;
    if (NeededBy.empty())
        return Entry;
    // A package asks for the same missing package once per reference: the last needer first.
    for (auto Other = Entry->NeededBy.rbegin(); Other != Entry->NeededBy.rend(); ++Other)
        if (SameTextIgnoringCase(*Other, NeededBy))
            return Entry;
    Entry->NeededBy.emplace_back(NeededBy);
    return Entry;
}

void UPackage::StaticLogMissingPackages()
{
    for (const FMissingPackage& Entry : MissingList())
    {
        std::string Needers;
        for (const std::string& Needer : Entry.NeededBy)
            Needers += (Needers.empty() ? "" : ", ") + Needer;
        Logf(LOG_WARN, "Package '%s' is missing: %llu references to %llu objects kept by name (needed by %s)",
             Entry.Name.c_str(), static_cast<unsigned long long>(Entry.KeptByName),
             static_cast<unsigned long long>(Entry.Objects), Needers.empty() ? "the host" : Needers.c_str());
    }
}

// New entries go at the end of the list, so cutting it back to an earlier size drops the latest
// ones. A count at or above the present size changes nothing.
void UPackage::StaticForgetMissingSince(uint32_t Count)
{
    std::vector<FMissingPackage>& List = MissingList();
    if (List.size() > Count)
        List.resize(Count);
}

// ---------------------------------------------------------------------------------------------
// The registry of open packages
// ---------------------------------------------------------------------------------------------

bool UPackage::StaticInit()
{
    // A second call keeps the existing list, so packages already open stay registered.
    if (Packages)
        return true;
    LoadOpts = 0;
    Packages = new basalt::Array<UPackage*>;
    if (!Packages)
        return false;
    Packages->Reserve(8);
    return true;
}

void UPackage::StaticExit(bool bFlush)
{
    // Packages stay open until the process ends: the global name table points into them.
    (void)bFlush;
}

// Accepts a bare name only: no folder separators, no colon and no "..". StaticLoadPackage relies
// on this before it asks for a file path.
bool UPackage::IsPackageName(const char* Name)
{
    if (!Name || !Name[0] || std::strstr(Name, "..") != nullptr)
        return false;
    return std::strpbrk(Name, "/\\:") == nullptr;
}

namespace
{

// The span an FSearchSpan opened, 0 outside one; its values never equal a count of loads.
uint64_t GSearchSpan = 0;
uint64_t GSearchSpans = 0;

// The span in which package searches take the search folders to stay as they are: the
// outermost load, else an open FSearchSpan; 0 outside both.
uint64_t SearchFolderSpan()
{
    return UObject::LoadDepth > 0 ? UObject::OutermostLoads : GSearchSpan;
}

} // namespace

UPackage::FSearchSpan::FSearchSpan() : Outer(GSearchSpan)
{
    if (GSearchSpan == 0)
        GSearchSpan = (uint64_t(1) << 63) | ++GSearchSpans;
}

UPackage::FSearchSpan::~FSearchSpan()
{
    GSearchSpan = Outer;
}

UPackage* UPackage::StaticLoadPackage(const char* InName)
{
    if (!InName || !Packages)
        return nullptr;
    if (!IsPackageName(InName))
    {
        Logf(LOG_WARN, "'%s' is not a package name; no file is looked for", InName);
        return nullptr;
    }

    // Names equal without regard to case have equal hashes: the hash rules out the others
    // before their text is compared.
    const FHash Hash = FHash::Compute(InName);
    for (UPackage* Package : *Packages)
    {
        if (!Package)
            break;
        if (Package->Name.Hash() != Hash)
            continue;
        const char* Text = Package->Name.Data();
        if (basalt::strnicmp(Text, InName, static_cast<uint32_t>(std::strlen(Text))) == 0)
            return Package;
    }

    // A package found missing is not looked for again while the search folders stay as they
    // were: a map that misses a texture package asks for it once per reference.
    FMissingPackage* Missing = FindMissingByHash(InName, Hash);
    const bool bPlainName = std::strpbrk(InName, "/\\") == nullptr;
    // Within one load the folders are taken to stay as they are: a level asks for
    // the same missing packages thousands of times.
    static std::string SpanFolderState;
    static uint64_t SpanFolderStateOf = 0;
    const uint64_t Span = SearchFolderSpan();
    std::string FreshFolderState;
    const std::string* FolderStateOf = &FreshFolderState;
    if (GSystem && bPlainName)
    {
        if (Span != 0 && SpanFolderStateOf == Span && !SpanFolderState.empty())
        {
            FolderStateOf = &SpanFolderState;
        }
        else
        {
            FreshFolderState = GSystem->SearchFolderState();
            SpanFolderState = Span != 0 ? FreshFolderState : std::string();
            SpanFolderStateOf = Span;
        }
    }
    const std::string& FolderState = *FolderStateOf;
    if (Missing && bPlainName && Missing->FolderState == FolderState)
        return nullptr;

    UPackage* Package = new UPackage;
    if (!Package)
        return nullptr;
    // Within one load the folders are looked at once, as their state above is.
    char* FilePath = GSystem ? GSystem->ResolvePath(InName, bPlainName ? Span : 0) : nullptr;
    bool bLoaded = Package->Load(FilePath);
    const bool bNotFound = FilePath == nullptr;
    basalt::Free(FilePath);
    if (!bLoaded)
    {
        // Nothing was published: Load only adds names to the global table when it succeeds.
        delete Package;
        // Only a name that no search pattern finds is remembered; a damaged file is read again.
        if (bNotFound && bPlainName)
        {
            if (!Missing)
            {
                MissingList().emplace_back();
                Missing = &MissingList().back();
                Missing->Name = InName;
                Missing->Hash = Hash;
            }
            Missing->FolderState = FolderState;
        }
        return nullptr;
    }
    if (Missing)
    {
        // Found after a search folder changed: no longer missing.
        std::vector<FMissingPackage>& List = MissingList();
        List.erase(List.begin() + (Missing - List.data()));
    }

    int NameIndex = Package->FindName(InName);
    if (NameIndex >= 0)
        Package->Name = FName(static_cast<int32_t>(Package->NameBase + static_cast<uint32_t>(NameIndex)));
    else
        Package->Name = FName(FName::CreateName(InName, 0x70000));

    Packages->PushBack(Package);
    return Package;
}

// ---------------------------------------------------------------------------------------------
// Array indices of the default-property stream
// ---------------------------------------------------------------------------------------------

int ReadArrayIndex(FPackageFileIn& In)
{
    uint8_t B0 = 0;
    In >> B0;
    // The top bits of the first byte give the length. Below 0x80 the byte is the value itself, 0
    // to 127.
    if (B0 < 0x80)
        return B0;

    // Two bytes with 14 bits of value, high byte first: 0x81 0x2C gives (1 << 8) + 44 = 300. The
    // largest value is 16383.
    if (B0 < 0xC0)
    {
        uint8_t B1 = 0;
        In >> B1;
        return ((B0 & 0x3F) << 8) | B1;
    }

    // Four bytes with 30 bits of value, high byte first: 0xC0 0x00 0x40 0x00 gives 16384, the
    // first value too large for two bytes. With 30 bits the result stays positive in an int.
    uint8_t B1 = 0, B2 = 0, B3 = 0;
    In >> B1 >> B2 >> B3;
    return ((B0 & 0x3F) << 24) | (B1 << 16) | (B2 << 8) | B3;
}
