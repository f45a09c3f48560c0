// Package files: the header, the name, import and export tables, and the package object that
// answers questions about a package's names and object references.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/Array.h"
#include "basalt/String.h"
#include "kestrel/core/FUtil.h"
#include "kestrel/object/UObject.h"

constexpr uint32_t PACKAGE_SIGNATURE = 0x9E2A83C1;
// The first four bytes of a compressed download package (.uz), in its two versions.
constexpr uint32_t COMPRESSED_PACKAGE_SIGNATURE_OLD = 1234;
constexpr uint32_t COMPRESSED_PACKAGE_SIGNATURE = 5678;

// The fixed header at the start of every package file.
struct UPackageHeader
{
    uint32_t Signature = 0;
    uint16_t PackageVersion = 0;
    uint16_t LicenseeVersion = 0;
    uint32_t PackageFlags = 0;
    uint32_t NameCount = 0;
    uint32_t NameOffset = 0;
    uint32_t ExportCount = 0;
    uint32_t ExportOffset = 0;
    uint32_t ImportCount = 0;
    uint32_t ImportOffset = 0;
    uint32_t HeritageCount = 0;     // stored only up to version 67
    uint32_t HeritageOffset = 0;    // stored only up to version 67
    uint8_t Guid[16] = {};

    // Bytes the header takes in a file of the given version.
    static uint32_t SizeInFile(int Version) { return Version <= 67 ? 60 : 52; }
};

// A row of the import table: an object this package uses from another package.
struct FImport
{
    int32_t ClassPackage = 0;   // name index
    int32_t ClassName = 0;      // name index
    int32_t Package = 0;        // object reference of the outer import, 0 for a top-level package
    int32_t ObjectName = 0;     // name index
};

// A row of the export table: an object this package defines.
struct FExport
{
    int32_t Class = 0;          // object reference; 0 when the object is itself a class
    int32_t Super = 0;          // object reference of the parent struct or class
    int32_t Package = 0;        // object reference of the outer export, 0 for none
    int32_t ObjectName = 0;     // name index
    uint32_t ObjectFlags = 0;
    int32_t SerialSize = 0;
    int32_t SerialOffset = -1;  // -1 when the row stores no data

    // Kept in memory only, packed beside the stored fields: a row takes 40 bytes, and start-up
    // makes thousands. A table holds fewer rows than 2^30 (each takes 12 bytes or more of a file
    // of at most 4 GB), so its positions fit in 31 bits.
    int32_t ExportIndex : 31;   // the row's own position in the export table
    bool bNeedsLoad : 1;        // cleared once the object's data starts to be read
    UObject* Obj = nullptr;     // the object made from this row

    FExport() : ExportIndex(0), bNeedsLoad(true) {}
};
static_assert(sizeof(void*) != 8 || sizeof(FExport) == 40, "an export row takes 40 bytes");

FPackageFileIn& operator>>(FPackageFileIn& In, UPackageHeader& Header);
FPackageFileIn& operator>>(FPackageFileIn& In, FImport& Import);
FPackageFileIn& operator>>(FPackageFileIn& In, FExport& Export);

// One open package file. Once Load has published the package's names in the global name
// table, that table points into Names: such a package must never be destroyed.
//
// Object references: 0 names nothing, n > 0 export row n - 1, n < 0 import row -n - 1.
// Resolution operations given an index or reference outside the tables return null, -1,
// "None" or the global name 0 instead of reading past a table.
class UPackage : public UObject
{
    DECLARE_NATIVE_CLASS(UPackage, UObject)
public:
    bool bIntrinsic = false;
    basalt::String Path;
    basalt::Array<FNameEntry> Names;
    basalt::Array<FExport> Exports;
    basalt::Array<FImport> Imports;
    FPackageFileIn* PkgFile = nullptr;
    UPackageHeader Header;
    uint32_t NameBase = 0;

    UPackage();
    ~UPackage() override;

    using UObject::Load;

    // Virtual operations, in slot order.
    virtual bool Load(const char* InPath);
    virtual bool Save(const char* InPath);
    virtual void Close();
    virtual FImport* GetImport(unsigned Index);
    virtual FExport* GetExport(unsigned Index);

    // Inline, with the two below: the loader asks them for nearly every row it reads.
    FNameEntry* GetNameEntry(unsigned Index) { return Index < Names.Size() ? &Names[Index] : nullptr; }
    FExport* GetExportByName(unsigned NameIndex);
    // The first export row, in table order, whose object name, class name ("Class" for a
    // class) and outer name have these hashes; a row directly in the package has the
    // package's own name as outer. The first few look-ups of a package walk its rows; later
    // ones go through an index built at the first of them, so their cost does not grow with
    // the package.
    FExport* FindExport(const FHash& ObjectHash, const FHash& ClassHash, const FHash& OuterHash);
    // Look-ups of a package that walk its rows before its index is built.
    static uint32_t ExportScansBeforeIndex;
    FExport* GetClassExport(const char* ClassName);
    FName GetGlobalName(unsigned Index)
    {
        return Index < Names.Size() ? FName(static_cast<int32_t>(NameBase + Index)) : FName(0);
    }
    int FindName(const char* InName);
    FNameEntry* GetNameEntryByObjRef(int Ref);
    const char* ResolveNameFromIdx(int Index)
    {
        FNameEntry* Entry = Index >= 0 ? GetNameEntry(static_cast<unsigned>(Index)) : nullptr;
        return Entry ? Entry->Data : "None";
    }
    const char* ResolveNameFromObjRef(int Ref);
    // The hashes of those names, as FHash::Compute gives them, without hashing again.
    FHash HashOfNameIdx(int Index);
    FHash HashOfObjRef(int Ref);
    FName ResolveGlobalNameObjRef(int Ref);

    FPackageFileIn* GetStream() { return PkgFile; }
    UPackageHeader* GetHeader() { return &Header; }
    basalt::Array<FNameEntry>* GetNameTable() { return &Names; }
    basalt::Array<FImport>* GetImportTable() { return &Imports; }
    basalt::Array<FExport>* GetExportTable() { return &Exports; }
    const char* GetFilePath() { return Path.Data(); }
    const char* GetFileName() { return Name.Data(); }
    basalt::String GetPackageName();

    // "Package.Group.Object" for an export. The text lives in one buffer shared by all
    // packages and is overwritten by the next call.
    basalt::String* GetFullObjName(FExport* InExport);
    // The names that text is made of, the package's first and the export's last, into Parts
    // (room for MaxObjNameParts); their count.
    static constexpr uint32_t MaxObjNameParts = 66;
    uint32_t GetFullObjNameParts(FExport* InExport, const char** Parts);

    // A reference of this package as the text a property writes for it, from the tables alone:
    // "Texture'Botpack.Icons.I_TeamR'" for an object, "Class'Botpack.ImpactHammer'" for a
    // class, "None" for 0 or a reference outside the tables.
    basalt::String GetReferenceText(int Ref);
    // The full path of the object a reference names, from the tables: package, groups and
    // name joined by full stops ("Botpack.Icons.I_TeamR"); "None" for 0.
    basalt::String GetReferencePath(int Ref);
    // The text of the class name of the row a reference names ("Class" for a class).
    const char* GetReferenceClassName(int Ref);

    // The registry of open packages: each package is opened once, kept open and never freed.
    static basalt::Array<UPackage*>* Packages;
    static uint32_t LoadOpts;

    static bool StaticInit();
    static void StaticExit(bool bFlush);
    // The open package of that name (no directory, no extension), opening it first if needed:
    // the first file along the game's search paths (EXEC.ini, [Core.System] Paths). Null after
    // a log line when there is none or it cannot be read. The package belongs to the registry
    // and stays open until the process ends; its objects are loaded on request with
    // UObject::StaticLoadObject.
    static UPackage* StaticLoadPackage(const char* InName);
    // Whether a name that a package or a host gives can name a package: not empty, and without
    // a path separator, a drive colon or "..", so that it never leads out of the search folders.
    static bool IsPackageName(const char* Name);
    // For its lifetime, searches made outside any load take the search folders to stay as
    // they are, as searches within one load do: start-up opens its packages one after another.
    class FSearchSpan
    {
    public:
        FSearchSpan();
        ~FSearchSpan();
        FSearchSpan(const FSearchSpan&) = delete;
        FSearchSpan& operator=(const FSearchSpan&) = delete;

    private:
        uint64_t Outer;
    };

    // Packages that were asked for and not found. Each is looked for once: later requests are
    // answered from this list while no search folder has changed. References into them are
    // kept by name (placeholders); KeptByName counts those references, Objects the distinct
    // objects they name, NeededBy the packages whose references asked for it, in first order.
    struct FMissingPackage
    {
        std::string Name;
        std::vector<std::string> NeededBy;
        uint64_t KeptByName = 0;
        uint64_t Objects = 0;
        std::string FolderState;    // the search folders when it was last looked for
        FHash Hash;                 // of Name: most look-ups are ruled out by it
    };
    static const std::vector<FMissingPackage>& MissingPackages();
    // The entry of a missing package (by name, ignoring case), or null.
    static FMissingPackage* FindMissingPackage(const char* InName);
    // Notes that NeededBy asked for the missing package InName. Returns the entry, or null when
    // InName is not missing.
    static FMissingPackage* NoteMissingNeed(const char* InName, const char* NeededBy);
    static FMissingPackage* NoteMissingNeed(const char* InName, std::string_view NeededBy);
    // Logs one line per missing package with its counts and the packages that needed it.
    static void StaticLogMissingPackages();
    // Forgets missing packages noted after the first Count (for StaticReleaseSince).
    static void StaticForgetMissingSince(uint32_t Count);

    // What a file that cannot be a package is, from its size and its first four bytes, as the
    // rest of a sentence that starts with the file's name: "is empty, not a package", "is a
    // compressed download package (.uz), ...", "is shorter than a package header, ...", "has a
    // bad package signature". Null for a file that begins with the signature and can hold the
    // smallest header.
    static const char* DescribeNonPackage(uint32_t FirstWord, uint32_t FileSize);

private:
    // One slot of the export index: a mix of the row's three name hashes and the row + 1
    // (0 for an empty slot). Rows directly in the package are indexed under their own mark,
    // because the package's name can change after the tables are read.
    struct FExportSlot
    {
        uint32_t Mix = 0;
        uint32_t Row = 0;
    };
    std::vector<FExportSlot> ExportSlots;
    // Set when the tables are read; the index is built when the walks of the first look-ups
    // are done, since most packages are asked for their rows by names seldom or never.
    bool bExportIndexPending = false;
    uint32_t ExportScans = 0;
    // Until then, the low byte of each row's name row, laid down as the table is read: a walk
    // looks through these few pages for a name instead of through every 40-byte row.
    std::vector<uint8_t> ExportNameTags;

    // Look-ups by name text: slots over the name hashes (name row + 1, 0 for an empty slot)
    // holding the first row of each hash, two bytes each for a table of up to 65 535 names
    // (WideNameSlots empty) and four for a larger one (NameSlots empty); and per name row the
    // first class export row of that name (-1 for none). Built on first use, and again when
    // the tables have grown.
    std::vector<uint16_t> NameSlots;
    std::vector<uint32_t> WideNameSlots;
    uint32_t NameSlotsFor = UINT32_MAX;
    std::vector<uint32_t> SharedHashNames;  // name rows whose hash an earlier row has
    std::vector<int32_t> ClassRowByName;
    uint32_t ClassRowsForNames = UINT32_MAX;
    uint32_t ClassRowsForExports = UINT32_MAX;

    void BuildNameIndex();
    int FindNameByHash(const FHash& Hash);
    void BuildClassRowIndex();
    void BuildExportIndex();
    const FHash& RowClassHash(const FExport& Row);
    FExport* ProbeExport(const FHash& ObjectHash, const FHash& ClassHash, const FHash* OuterHash);
    bool RowHasNames(const FExport& Row, const FHash& ObjectHash, const FHash& ClassHash, const FHash* OuterHash);

    bool ReadTables(const char* InPath);
    bool CheckReferences(const char* InPath);
    bool IsObjRef(int32_t Ref) const;
};

// Reads the array-index encoding of the default-property stream: one, two or four bytes,
// the bytes after the first from most to least significant.
int ReadArrayIndex(FPackageFileIn& In);
