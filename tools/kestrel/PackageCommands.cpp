// info and list: the header and tables of one package.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "Commands.h"
#include "basalt/Memory.h"
#include "kestrel/Kestrel.h"

namespace kestrel_cli
{

namespace
{

// Opens one package and prints either its header fields or a row for each import or export. A
// command first turns its argument into a package, loading a file directly or, when the argument
// is a bare name or the caller needs the game, after the game has started. Rows are then read from
// the loaded tables, filtered by class, and written as text or as a JSON array. Object references
// run through it all: negative ones point into the import table, positive ones into the export
// table, both offset by one, and zero means none. Failures are reported where they occur, so
// callers only test for null.
const char* const PackageExtensions[] = {".u", ".unr", ".utx", ".uax", ".umx"};

// The part of the path after its last slash and before its last dot.
std::string PackageStem(const std::string& Path)
{
    size_t Slash = Path.find_last_of("/\\");
    // The dot is searched for after the folders are cut off, so one in a folder name does not
    // count: "a.b/Entry" gives "Entry", and "Maps/Entry.unr" gives "Entry" too.
    std::string Base = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    size_t Dot = Base.find_last_of('.');
    return Dot == std::string::npos ? Base : Base.substr(0, Dot);
}

// Compares from the last dot to the end, dot included and ignoring case, so "Entry.UNR" matches
// while "Entry.unr.bak" does not.
bool HasPackageExtension(const std::string& Text)
{
    const size_t Dot = Text.find_last_of('.');
    if (Dot == std::string::npos)
    {
        return false;
    }
    for (const char* Extension : PackageExtensions)
    {
        if (strcasecmp(Text.c_str() + Dot, Extension) == 0)
        {
            return true;
        }
    }
    return false;
}

// The import's dotted name: its outer imports from the outermost in, then its own name.
std::string ImportFullName(UPackage* Package, int32_t Ref)
{
    std::string Result;
    // The walk ends at the first reference that is not an import. The limit of 64 steps stops it
    // in a damaged table whose imports name each other as outers.
    for (int Depth = 0; Ref < 0 && Depth < 64; ++Depth)
    {
        // Reference -1 is import 0 and -3 is import 2.
        FImport* Import = Package->GetImport(static_cast<unsigned>(-Ref - 1));
        if (Import == nullptr)
            break;
        std::string Part = Package->ResolveNameFromIdx(Import->ObjectName);
        // Each outer goes in front of what is collected so far: "Tex", then "Group.Tex", then
        // "Pkg.Group.Tex".
        Result = Result.empty() ? Part : Part + "." + Result;
        Ref = Import->Package;
    }
    return Result;
}

// The full name of the row's outer: the package itself for a top-level object.
std::string ExportOuterName(UPackage* Package, const FExport& Row)
{
    // Reference 3 is export 2. If that export cannot be had, control falls through to the last
    // return and the row is treated as top-level.
    if (Row.Package > 0)
    {
        FExport* Outer = Package->GetExport(static_cast<unsigned>(Row.Package - 1));
        if (Outer != nullptr)
        {
            return Package->GetFullObjName(Outer)->Data();
        }
    }
    if (Row.Package < 0)
    {
        return ImportFullName(Package, Row.Package);
    }
    return Package->GetFileName();
}

// Text rows give the full dotted name, while JSON rows give the object's own name and its outer
// separately. The index is the position in the whole table, so a filtered listing has gaps in its
// numbers.
void ListImports(const FInvocation& Invocation, UPackage* Package)
{
    const bool bJson = Invocation.Has("--json");
    FILE* Out = DataOut();
    bool bFirst = true;
    if (bJson)
        std::fprintf(Out, "[");
    basalt::Array<FImport>& Imports = *Package->GetImportTable();
    for (uint32_t i = 0; i < Imports.Size(); ++i)
    {
        const FImport& Row = Imports[i];
        const std::string ClassName = Package->ResolveNameFromIdx(Row.ClassName);
        const std::string ClassPackage = Package->ResolveNameFromIdx(Row.ClassPackage);
        if (!ClassMatchesFilter(Invocation, ClassName, ClassPackage))
            continue;
        if (!bJson)
        {
            // Turns the row number back into a reference to the row itself, 0 into -1 and 4 into
            // -5, so the name includes the row as well as its outers.
            std::fprintf(Out, "%u %s.%s %s\n", i, ClassPackage.c_str(), ClassName.c_str(),
                         ImportFullName(Package, -static_cast<int32_t>(i) - 1).c_str());
            continue;
        }
        // Starts at the outer, not at the row; a top-level import has reference 0, which yields an
        // empty string and is written as null.
        const std::string Outer = ImportFullName(Package, Row.Package);
        std::fprintf(Out, "%s\n  {\"index\": %u, \"name\": %s, \"class\": %s, \"classPackage\": %s, \"outer\": %s}",
                     bFirst ? "" : ",", i, JsonString(Package->ResolveNameFromIdx(Row.ObjectName)).c_str(),
                     JsonString(ClassName).c_str(), JsonString(ClassPackage).c_str(),
                     Outer.empty() ? "null" : JsonString(Outer).c_str());
        // Cleared only once a row is written, so rows skipped by the filter leave no stray comma.
        bFirst = false;
    }
    // With no rows written the output is "[]"; otherwise the closing bracket goes on a line of its
    // own.
    if (bJson)
        std::fprintf(Out, "%s]\n", bFirst ? "" : "\n");
}

void ListExports(const FInvocation& Invocation, UPackage* Package)
{
    const bool bJson = Invocation.Has("--json");
    FILE* Out = DataOut();
    bool bFirst = true;
    if (bJson)
        std::fprintf(Out, "[");
    basalt::Array<FExport>& Exports = *Package->GetExportTable();
    for (uint32_t i = 0; i < Exports.Size(); ++i)
    {
        FExport& Row = Exports[i];
        const std::string ClassName = ExportClassName(Package, Row);
        if (!ClassMatchesFilter(Invocation, ClassName, ExportClassPackage(Package, Row)))
            continue;
        const std::vector<std::string> FlagNames = ObjectFlagNames(Row.ObjectFlags);
        if (!bJson)
        {
            const std::string FullName = Package->GetFullObjName(&Row)->Data();
            std::fprintf(Out, "%u %s %s %d %s\n", i, ClassName.c_str(), FullName.c_str(), Row.SerialSize,
                         FlagText(Row.ObjectFlags, FlagNames, ",").c_str());
            continue;
        }
        // The flag names are quoted and joined here, and the format string below supplies the
        // brackets, so a row without names gets an empty array.
        std::string NamesJson;
        for (const std::string& Name : FlagNames)
            NamesJson += (NamesJson.empty() ? "" : ", ") + JsonString(Name);
        std::fprintf(Out,
                     "%s\n  {\"index\": %u, \"name\": %s, \"class\": %s, \"outer\": %s, \"flags\": %u, "
                     "\"flagNames\": [%s], \"size\": %d, \"offset\": %d}",
                     bFirst ? "" : ",", i, JsonString(Package->ResolveNameFromIdx(Row.ObjectName)).c_str(),
                     JsonString(ClassName).c_str(), JsonString(ExportOuterName(Package, Row)).c_str(),
                     Row.ObjectFlags, NamesJson.c_str(), Row.SerialSize, Row.SerialOffset);
        bFirst = false;
    }
    if (bJson)
        std::fprintf(Out, "%s]\n", bFirst ? "" : "\n");
}

// Reports a package file that could not be opened; a file that is no package at all is named
// for what it is, as the library names it.
void ReportUnopenedPackage(const std::string& Path)
{
    // Bytes that cannot be read stay zero, and a size of -1 means that nothing is known about the
    // content.
    uint8_t First[4] = {};
    long Size = -1;
    if (FILE* File = std::fopen(Path.c_str(), "rb"))
    {
        const size_t Got = std::fread(First, 1, sizeof(First), File);
        if (std::fseek(File, 0, SEEK_END) == 0)
            Size = std::ftell(File);
        std::fclose(File);
        // A short read is fine if the file is that short: 2 bytes read of 2 keep the size. Fewer
        // than 4 read from something longer means that reading failed, so the bytes must not be
        // used to describe it.
        if (Got < sizeof(First) && Size > static_cast<long>(Got))
            Size = -1;
    }
    // Assembles the bytes in little-endian order: 01 02 03 04 become 0x04030201. The last byte is
    // widened to unsigned first, since shifting it as an int could reach the sign bit.
    const uint32_t Word = First[0] | (First[1] << 8) | (First[2] << 16) | (static_cast<uint32_t>(First[3]) << 24);
    const char* What = Size >= 0 && Size <= 0xFFFFFFFFL ? UPackage::DescribeNonPackage(Word, static_cast<uint32_t>(Size))
                                                        : nullptr;
    if (What != nullptr)
    {
        // The library has said so already unless its warnings are hidden.
        if (USystem::LogLevel > LOG_WARN)
            Error("'%s' %s", Path.c_str(), What);
    }
    else
        Error("cannot open the package '%s'", Path.c_str());
}

} // namespace

bool IsPackagePath(const std::string& Argument)
{
    // A slash settles it without a look at the disk, so a path to a missing file is still handled
    // as a file and not searched for as a package name.
    if (Argument.find('/') != std::string::npos)
    {
        return true;
    }
    struct stat Info;
    return stat(AbsolutePath(Argument).c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

// "Entry.unr" becomes "Entry" even if no such file is here, while a dotted name with some other
// ending, and no file behind it, stays whole.
std::string PackageNameOf(const std::string& Argument)
{
    return IsPackagePath(Argument) || HasPackageExtension(Argument) ? PackageStem(Argument) : Argument;
}

// The returned package is not entered in the registry; RegisterPackageFile does that. On failure
// the error has been reported, the object deleted and null returned.
UPackage* OpenPackageFile(const std::string& Path, const std::string& Name)
{
    UObject::StaticInitNames();
    UPackage* Package = new UPackage;
    if (!Package->Load(Path.c_str()))
    {
        ReportUnopenedPackage(Path);
        delete Package;
        return nullptr;
    }
    // Needs the loaded name table: the package's own entry for the name is used if it has one, and
    // a name is created only when the index comes back negative.
    int Local = Package->FindName(Name.c_str());
    Package->Name = Local >= 0 ? Package->GetGlobalName(static_cast<unsigned>(Local))
                               : FName(FName::CreateName(Name.c_str(), 0x00070000));
    return Package;
}

bool IsPattern(const std::string& Text)
{
    return Text.find_first_of("*?[") != std::string::npos;
}

// Without --class every row passes. The wanted text is tried against the bare and the qualified
// name, ignoring case: for class Texture of package Engine, "texture", "Engine.Texture" and
// "Engine.*" all match.
bool ClassMatchesFilter(const FInvocation& Invocation, const std::string& ClassName, const std::string& ClassPackage)
{
    if (!Invocation.Has("--class"))
        return true;
    const std::string Wanted = Invocation.Value("--class");
    const std::string Qualified = ClassPackage.empty() ? ClassName : ClassPackage + "." + ClassName;
    if (IsPattern(Wanted))
        return fnmatch(Wanted.c_str(), ClassName.c_str(), FNM_CASEFOLD) == 0 ||
               fnmatch(Wanted.c_str(), Qualified.c_str(), FNM_CASEFOLD) == 0;
    return strcasecmp(Wanted.c_str(), ClassName.c_str()) == 0 || strcasecmp(Wanted.c_str(), Qualified.c_str()) == 0;
}

// An export whose class reference is 0 is itself a class, hence the fixed name.
std::string ExportClassName(UPackage* Package, const FExport& Row)
{
    return Row.Class == 0 ? "Class" : Package->ResolveNameFromObjRef(Row.Class);
}

std::string ExportClassPackage(UPackage* Package, const FExport& Row)
{
    if (Row.Class == 0)
        return "Core";
    if (Row.Class > 0)
        return Package->GetFileName();
    // The class is an import, and that import's outer names its package. The result is empty if
    // the import is missing or has no outer, and the filter then compares the bare class name
    // alone.
    FImport* ClassImport = Package->GetImport(static_cast<unsigned>(-Row.Class - 1));
    return ClassImport != nullptr && ClassImport->Package != 0 ? Package->ResolveNameFromObjRef(ClassImport->Package)
                                                               : std::string();
}

// Enters a package file in the registry, so that the object loader finds it by name; a
// package of that name that is open already must be that file.
UPackage* RegisterPackageFile(const std::string& Path, const std::string& Name)
{
    for (UPackage* Open : *UPackage::Packages)
    {
        if (Open == nullptr || strcasecmp(Open->GetFileName(), Name.c_str()) != 0)
            continue;
        // With an error code the comparison returns false instead of throwing, so a file that
        // cannot be examined counts as a different one. It compares the files themselves, so two
        // spellings of one path are equal.
        std::error_code Code;
        if (std::filesystem::equivalent(Open->GetFilePath(), Path, Code))
            return Open;
        Error("a different package named '%s' is open already, from '%s'", Name.c_str(),
              std::filesystem::absolute(Open->GetFilePath()).lexically_normal().c_str());
        return nullptr;
    }
    UPackage* Package = OpenPackageFile(Path, Name);
    // Only a package that loaded is entered; a null result is passed on to the caller.
    if (Package != nullptr)
        UPackage::Packages->PushBack(Package);
    return Package;
}

// Path receives the location of the file once it is known, and is left alone if the game does not
// start or the name is not found. Null means that the reason has been reported or that StartGame
// failed.
UPackage* OpenPackageArgument(const FInvocation& Invocation, const std::string& Argument, std::string& Path,
                              bool bNeedsGame)
{
    const std::string Name = PackageNameOf(Argument);
    const bool bFile = IsPackagePath(Argument);
    if (bFile && !bNeedsGame)
    {
        Path = AbsolutePath(Argument);
        return OpenPackageFile(Path, Name);
    }
    if (!StartGame(Invocation))
    {
        return nullptr;
    }
    if (bFile)
    {
        Path = AbsolutePath(Argument);
        return RegisterPackageFile(Path, Name);
    }
    char* Found = GSystem->ResolvePath(Name.c_str());
    if (Found == nullptr)
    {
        Error("no package '%s' along the search paths of the game '%s'", Name.c_str(), StartedGameName().c_str());
        return nullptr;
    }
    // Search paths are relative to the game's System folder, the current directory now.
    Path = std::filesystem::absolute(Found).lexically_normal().string();
    // Released only now because Path had to be built from its text first.
    basalt::Free(Found);
    UPackage* Package = UPackage::StaticLoadPackage(Name.c_str());
    if (Package == nullptr)
    {
        // The name was found on the search paths but the file did not load, so the report is about
        // the file in Path.
        ReportUnopenedPackage(Path);
    }
    return Package;
}

int RunInfo(const FInvocation& Invocation)
{
    if (!CheckArgCount(Invocation, 1, 1, "PACKAGE"))
        return ExitUsage;
    std::string Path;
    UPackage* Package = OpenPackageArgument(Invocation, Invocation.Args[0], Path);
    if (Package == nullptr)
        return ExitFailure;

    FILE* Out = DataOut();
    const UPackageHeader& Header = *Package->GetHeader();
    std::fprintf(Out, "File: %s\n", Path.c_str());
    std::fprintf(Out, "Package: %s\n", Package->GetFileName());
    std::fprintf(Out, "Version: %u\n", Header.PackageVersion);
    std::fprintf(Out, "Licensee: %u\n", Header.LicenseeVersion);
    std::fprintf(Out, "Flags: 0x%08X\n", Header.PackageFlags);
    std::fprintf(Out, "Names: %u\n", Header.NameCount);
    std::fprintf(Out, "NameOffset: %u\n", Header.NameOffset);
    std::fprintf(Out, "Imports: %u\n", Header.ImportCount);
    std::fprintf(Out, "ImportOffset: %u\n", Header.ImportOffset);
    std::fprintf(Out, "Exports: %u\n", Header.ExportCount);
    std::fprintf(Out, "ExportOffset: %u\n", Header.ExportOffset);
    // Version 67 still prints these two lines and version 68 does not; the GUID follows for
    // either.
    if (Header.PackageVersion <= 67)
    {
        std::fprintf(Out, "Heritage: %u\n", Header.HeritageCount);
        std::fprintf(Out, "HeritageOffset: %u\n", Header.HeritageOffset);
    }
    std::fprintf(Out, "Guid: ");
    // Sixteen bytes give 32 uppercase hex digits in stored order, without separators.
    for (int i = 0; i < 16; ++i)
        std::fprintf(Out, "%02X", Header.Guid[i]);
    std::fprintf(Out, "\n");
    return ExitOk;
}

// The listing functions read --class and --json themselves. A filter that matches nothing is still
// a success.
int RunList(const FInvocation& Invocation)
{
    if (!CheckArgCount(Invocation, 1, 1, "PACKAGE"))
        return ExitUsage;
    std::string Path;
    UPackage* Package = OpenPackageArgument(Invocation, Invocation.Args[0], Path);
    if (Package == nullptr)
        return ExitFailure;
    if (Invocation.Has("--imports"))
        ListImports(Invocation, Package);
    else
        ListExports(Invocation, Package);
    return ExitOk;
}

} // namespace kestrel_cli
