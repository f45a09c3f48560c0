// info and list: the header and tables of one package file.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "kestrel/Kestrel.h"

namespace kestrel_cli
{

namespace
{

// The part of the path after its last slash and before its last dot.
std::string PackageStem(const std::string& Path)
{
    size_t Slash = Path.find_last_of("/\\");
    std::string Base = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    size_t Dot = Base.find_last_of('.');
    return Dot == std::string::npos ? Base : Base.substr(0, Dot);
}

// Opens a package file and names it after its file, as the registry names packages.
UPackage* OpenPackageFile(const std::string& Path)
{
    UObject::StaticInitNames();
    UPackage* Package = new UPackage;
    if (!Package->Load(Path.c_str()))
    {
        std::fprintf(stderr, "kestrel: cannot open package '%s'\n", Path.c_str());
        delete Package;
        return nullptr;
    }
    std::string Stem = PackageStem(Path);
    int Local = Package->FindName(Stem.c_str());
    Package->Name = Local >= 0 ? Package->GetGlobalName(static_cast<unsigned>(Local))
                               : FName(FName::CreateName(Stem.c_str(), 0x00070000));
    return Package;
}

// The import's dotted name: its outer imports from the outermost in, then its own name.
std::string ImportFullName(UPackage* Package, int32_t Ref)
{
    std::string Result;
    for (int Depth = 0; Ref < 0 && Depth < 64; ++Depth)
    {
        FImport* Import = Package->GetImport(static_cast<unsigned>(-Ref - 1));
        if (Import == nullptr)
            break;
        std::string Part = Package->ResolveNameFromIdx(Import->ObjectName);
        Result = Result.empty() ? Part : Part + "." + Result;
        Ref = Import->Package;
    }
    return Result;
}

struct FPackageArgs
{
    std::string Path;
    bool bImports = false;
};

// Parses "PACKAGE [--imports]"; returns false after a usage message.
bool ParsePackageArgs(const char* Command, const std::vector<std::string>& Args, bool bAllowImports,
                      FPackageArgs& Out)
{
    for (const std::string& Arg : Args)
    {
        if (bAllowImports && Arg == "--imports")
            Out.bImports = true;
        else if (!Arg.empty() && Arg[0] == '-')
        {
            std::fprintf(stderr, "kestrel %s: unknown option '%s'\n", Command, Arg.c_str());
            return false;
        }
        else if (Out.Path.empty())
            Out.Path = Arg;
        else
        {
            std::fprintf(stderr, "kestrel %s: unexpected argument '%s'\n", Command, Arg.c_str());
            return false;
        }
    }
    if (Out.Path.empty())
    {
        std::fprintf(stderr, "kestrel %s: missing PACKAGE (see 'kestrel %s --help')\n", Command, Command);
        return false;
    }
    return true;
}

bool WantsHelp(const std::vector<std::string>& Args)
{
    for (const std::string& Arg : Args)
        if (Arg == "-h" || Arg == "--help")
            return true;
    return false;
}

} // namespace

int RunInfo(const std::vector<std::string>& Args)
{
    if (WantsHelp(Args))
    {
        std::printf("Usage: kestrel info PACKAGE\n\n"
                    "Prints the header of a package file as 'Key: value' lines.\n");
        return ExitOk;
    }
    FPackageArgs Parsed;
    if (!ParsePackageArgs("info", Args, false, Parsed))
        return ExitUsage;
    UPackage* Package = OpenPackageFile(Parsed.Path);
    if (Package == nullptr)
        return ExitFailure;

    const UPackageHeader& Header = *Package->GetHeader();
    std::printf("File: %s\n", Parsed.Path.c_str());
    std::printf("Package: %s\n", Package->GetFileName());
    std::printf("Version: %u\n", Header.PackageVersion);
    std::printf("Licensee: %u\n", Header.LicenseeVersion);
    std::printf("Flags: 0x%08X\n", Header.PackageFlags);
    std::printf("Names: %u\n", Header.NameCount);
    std::printf("NameOffset: %u\n", Header.NameOffset);
    std::printf("Imports: %u\n", Header.ImportCount);
    std::printf("ImportOffset: %u\n", Header.ImportOffset);
    std::printf("Exports: %u\n", Header.ExportCount);
    std::printf("ExportOffset: %u\n", Header.ExportOffset);
    if (Header.PackageVersion <= 67)
    {
        std::printf("Heritage: %u\n", Header.HeritageCount);
        std::printf("HeritageOffset: %u\n", Header.HeritageOffset);
    }
    std::printf("Guid: ");
    for (int i = 0; i < 16; ++i)
        std::printf("%02X", Header.Guid[i]);
    std::printf("\n");
    return ExitOk;
}

int RunList(const std::vector<std::string>& Args)
{
    if (WantsHelp(Args))
    {
        std::printf("Usage: kestrel list PACKAGE [--imports]\n\n"
                    "Lists the export rows of a package file, one per line:\n"
                    "  index, class, full name, serial size.\n"
                    "  --imports   list the import rows instead: index, class package.class,\n"
                    "              full name.\n");
        return ExitOk;
    }
    FPackageArgs Parsed;
    if (!ParsePackageArgs("list", Args, true, Parsed))
        return ExitUsage;
    UPackage* Package = OpenPackageFile(Parsed.Path);
    if (Package == nullptr)
        return ExitFailure;

    if (Parsed.bImports)
    {
        basalt::Array<FImport>& Imports = *Package->GetImportTable();
        for (uint32_t i = 0; i < Imports.Size(); ++i)
        {
            const FImport& Row = Imports[i];
            std::printf("%u %s.%s %s\n", i, Package->ResolveNameFromIdx(Row.ClassPackage),
                        Package->ResolveNameFromIdx(Row.ClassName),
                        ImportFullName(Package, -static_cast<int32_t>(i) - 1).c_str());
        }
        return ExitOk;
    }

    basalt::Array<FExport>& Exports = *Package->GetExportTable();
    for (uint32_t i = 0; i < Exports.Size(); ++i)
    {
        FExport& Row = Exports[i];
        const char* ClassName = Row.Class == 0 ? "Class" : Package->ResolveNameFromObjRef(Row.Class);
        std::string FullName = Package->GetFullObjName(&Row)->Data();
        std::printf("%u %s %s %d\n", i, ClassName, FullName.c_str(), Row.SerialSize);
    }
    return ExitOk;
}

const std::vector<FCommand>& Commands()
{
    static const std::vector<FCommand> Table = {
        {"info", &RunInfo},
        {"list", &RunList},
    };
    return Table;
}

} // namespace kestrel_cli
