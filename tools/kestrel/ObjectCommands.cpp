// show and export: commands that load objects through the object system.
#include <chrono>
#include <cstdio>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "Commands.h"
#include "kestrel/Kestrel.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"

namespace kestrel_cli
{

namespace
{

// Classes whose objects write themselves out; their subclasses do too.
const char* const ExportingClasses[] = {"Texture", "Sound", "Music", "Level"};

bool IsNoneName(const char* Text)
{
    return Text == nullptr || strcasecmp(Text, "None") == 0;
}

std::string RowName(UPackage* Package, const FExport& Row)
{
    return Package->ResolveNameFromIdx(Row.ObjectName);
}

// The row's full name without the package part: "Group.Name".
std::string RowPath(UPackage* Package, FExport& Row)
{
    const std::string Full = Package->GetFullObjName(&Row)->Data();
    const size_t Dot = Full.find('.');
    return Dot == std::string::npos ? Full : Full.substr(Dot + 1);
}

bool IsExportingClassName(const char* Name)
{
    for (const char* Exporting : ExportingClasses)
    {
        if (strcasecmp(Name, Exporting) == 0)
        {
            return true;
        }
    }
    return false;
}

// Whether rows of the class that ClassRef names write themselves out: a class row, or an
// object whose class is (or derives from) one of the exporting classes.
bool HasExporter(UPackage* Package, int32_t ClassRef)
{
    if (ClassRef == 0)
    {
        return true;
    }
    UClass* Class = UObject::FindClass(Package->ResolveGlobalNameObjRef(ClassRef));
    if (Class == nullptr)
    {
        // A class that is not loaded yet: its name is all there is to go on.
        return IsExportingClassName(Package->ResolveNameFromObjRef(ClassRef));
    }
    for (int Depth = 0; Class != nullptr && Depth < 64; ++Depth, Class = Class->SuperClass)
    {
        if (IsExportingClassName(Class->Name.Data()))
        {
            return true;
        }
    }
    return false;
}

std::string ClassNameOf(UPackage* Package, const FExport& Row)
{
    return Row.Class == 0 ? "Class" : Package->ResolveNameFromObjRef(Row.Class);
}

// The value texts of the object's properties, "Name=Value" (with "(i)" for elements of fixed
// arrays), for every element that differs from the zero value of its type.
std::vector<std::string> PropertyLines(UObject* Object)
{
    std::vector<std::string> Lines;
    int Fields = 0;
    for (UField* Field = Object->Fields; Field != nullptr && Fields < 100000; Field = Field->Next, ++Fields)
    {
        if (!Field->IsA(UProperty::ObjectClass))
        {
            continue;
        }
        UProperty* Property = static_cast<UProperty*>(Field);
        if (Property->Offset < 0)
        {
            continue;
        }
        const std::string Name = Property->Name.Data();
        const bool bDynamicArray = Property->IsA(UArrayProperty::ObjectClass);
        const int Count = Property->ArrayCount > 1 ? Property->ArrayCount : 1;
        for (int i = 0; i < Count; ++i)
        {
            FString Text;
            Property->GetText(Text, Object, nullptr, i);
            const std::string Value = Text.Data() != nullptr ? Text.Data() : "";
            if (Value.empty())
            {
                continue;
            }
            if (!bDynamicArray)
            {
                Lines.push_back(Count > 1 ? Name + "(" + std::to_string(i) + ")=" + Value : Name + "=" + Value);
                continue;
            }
            // Dynamic arrays give whole lines: a tab, the name and index, "=", the value, CR LF.
            size_t Start = 0;
            while (Start < Value.size())
            {
                size_t End = Value.find('\n', Start);
                std::string Line = Value.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
                Start = End == std::string::npos ? Value.size() : End + 1;
                while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n'))
                    Line.pop_back();
                while (!Line.empty() && Line.front() == '\t')
                    Line.erase(0, 1);
                if (!Line.empty())
                    Lines.push_back(Line);
            }
        }
    }
    return Lines;
}

// The counts for the batch, and 1 or 0 for whether the package opened.
bool WriteResultFile(const std::string& Path, const FExportCounts& Counts, bool bOpened)
{
    FILE* File = std::fopen(Path.c_str(), "w");
    if (File == nullptr)
    {
        return false;
    }
    std::fprintf(File, "%d %d %d %d\n", Counts.Exported, Counts.Refused, Counts.Failed, bOpened ? 1 : 0);
    return std::fclose(File) == 0;
}

// The export row that OBJECT names: a name, or "Group.Name", or the full name.
FExport* FindObjectRow(UPackage* Package, const std::string& Object)
{
    basalt::Array<FExport>& Exports = *Package->GetExportTable();
    if (Object.find('.') == std::string::npos)
    {
        for (FExport& Row : Exports)
        {
            if (strcasecmp(RowName(Package, Row).c_str(), Object.c_str()) == 0)
            {
                return &Row;
            }
        }
        return nullptr;
    }
    // "Group.Name" inside the package, or the full name with the package in front.
    const std::string PackagePrefix = std::string(Package->GetFileName()) + ".";
    std::vector<std::string> Wanted = {Object};
    if (Object.size() > PackagePrefix.size() && strncasecmp(Object.c_str(), PackagePrefix.c_str(), PackagePrefix.size()) == 0)
    {
        Wanted.push_back(Object.substr(PackagePrefix.size()));
    }
    for (const std::string& Path : Wanted)
    {
        for (FExport& Row : Exports)
        {
            if (strcasecmp(RowPath(Package, Row).c_str(), Path.c_str()) == 0)
            {
                return &Row;
            }
        }
    }
    return nullptr;
}

UObject* LoadObjectRow(UPackage* Package, FExport* Row)
{
    if (IsNoneName(Package->ResolveNameFromIdx(Row->ObjectName)))
    {
        return nullptr;
    }
    return UObject::StaticLoadObject(Package, Row, nullptr, nullptr, true);
}

std::vector<FExport*> ExportableRows(UPackage* Package, const std::string& ClassFilter)
{
    std::vector<FExport*> Rows;
    // Rows of one class share the answer; nothing is loaded while the rows are chosen.
    std::unordered_map<int32_t, bool> Exporters;
    for (FExport& Row : *Package->GetExportTable())
    {
        if (IsNoneName(Package->ResolveNameFromIdx(Row.ObjectName)))
        {
            continue;
        }
        auto Known = Exporters.find(Row.Class);
        if (Known == Exporters.end())
        {
            Known = Exporters.emplace(Row.Class, HasExporter(Package, Row.Class)).first;
        }
        if (!Known->second)
        {
            continue;
        }
        if (!ClassFilter.empty() && strcasecmp(ClassNameOf(Package, Row).c_str(), ClassFilter.c_str()) != 0)
        {
            continue;
        }
        Rows.push_back(&Row);
    }
    return Rows;
}

} // namespace

int RunShow(const FInvocation& Invocation)
{
    if (!CheckArgCount(Invocation, 2, 2, "PACKAGE OBJECT"))
    {
        return ExitUsage;
    }
    BeginDataOutput();
    std::string Path;
    UPackage* Package = OpenPackageArgument(Invocation, Invocation.Args[0], Path, true);
    if (Package == nullptr)
    {
        return ExitFailure;
    }
    const std::string& ObjectName = Invocation.Args[1];
    FExport* Row = FindObjectRow(Package, ObjectName);
    if (Row == nullptr)
    {
        Error("no object '%s' in the package '%s'", ObjectName.c_str(), Package->GetFileName());
        return ExitFailure;
    }
    UObject* Object = LoadObjectRow(Package, Row);
    if (Object == nullptr)
    {
        Error("cannot load '%s' (see the messages above)", Package->GetFullObjName(Row)->Data());
        return ExitFailure;
    }

    // A class shows its defaults: the values of its default object.
    UObject* Values = Object;
    if (Object->IsA(UClass::ObjectClass))
    {
        Values = static_cast<UClass*>(Object)->DefaultObject;
    }
    FILE* Out = DataOut();
    std::fprintf(Out, "Object: %s\n", Package->GetFullObjName(Row)->Data());
    std::fprintf(Out, "Class: %s\n", Object->Class != nullptr ? Object->Class->Name.Data() : "None");
    if (Values != nullptr)
    {
        for (const std::string& Line : PropertyLines(Values))
        {
            std::fprintf(Out, "%s\n", Line.c_str());
        }
    }
    return ExitOk;
}

namespace
{

// The folder an object is exported into: OutDir, then one sub-folder per group the object sits
// in, so that objects of one name in different groups do not overwrite each other's files.
std::string ObjectFolder(UPackage* Package, const FExport& Row, const std::string& OutDir)
{
    std::vector<std::string> Groups;
    int32_t Outer = Row.Package;
    for (int Depth = 0; Outer > 0 && Depth < 64; ++Depth)
    {
        FExport* Group = Package->GetExport(static_cast<unsigned>(Outer - 1));
        if (Group == nullptr)
        {
            break;
        }
        Groups.push_back(SafeFileNamePart(Package->ResolveNameFromIdx(Group->ObjectName)).Data());
        Outer = Group->Package;
    }
    std::string Folder = OutDir;
    for (auto Group = Groups.rbegin(); Group != Groups.rend(); ++Group)
    {
        Folder += "/" + *Group;
    }
    return Folder;
}

// Loads and exports the objects of the command line, or every object that has an exporter.
int ExportObjects(const FInvocation& Invocation, UPackage* Package, const std::string& OutDir, FExportCounts& Counts)
{
    const std::string Type = Invocation.Value("--type", "bmp");
    std::vector<FExport*> Rows;
    const std::vector<std::string> Named(Invocation.Args.begin() + 1, Invocation.Args.end());
    for (const std::string& Name : Named)
    {
        FExport* Row = FindObjectRow(Package, Name);
        if (Row == nullptr)
        {
            Error("no object '%s' in the package '%s'", Name.c_str(), Package->GetFileName());
            ++Counts.Failed;
            continue;
        }
        Rows.push_back(Row);
    }
    if (Named.empty())
    {
        Rows = ExportableRows(Package, Invocation.Value("--class"));
    }

    for (FExport* Row : Rows)
    {
        const std::string FullName = Package->GetFullObjName(Row)->Data();
        if (!Named.empty() && !ClassMatchesFilter(Invocation, ClassNameOf(Package, *Row)))
        {
            continue;
        }
        UObject* Object = LoadObjectRow(Package, Row);
        if (Object == nullptr)
        {
            Error("cannot load '%s' (see the messages above)", FullName.c_str());
            ++Counts.Failed;
            continue;
        }
        const std::string Folder = ObjectFolder(Package, *Row, OutDir);
        if (Folder != OutDir && !MakeFolders(Folder))
        {
            Error("cannot create the output folder '%s'", Folder.c_str());
            ++Counts.Failed;
            continue;
        }
        if (Object->ExportToFile(Folder.c_str(), Type.c_str()))
        {
            ++Counts.Exported;
            continue;
        }
        ++Counts.Refused;
        if (!Named.empty())
        {
            Error("'%s' was not exported: it has no exporter, or its exporter refused it", FullName.c_str());
        }
    }
    // Objects the user named and did not get count as a failure of the command.
    return Counts.Failed > 0 || (!Named.empty() && Counts.Refused > 0) ? ExitFailure : ExitOk;
}

} // namespace

int RunExport(const FInvocation& Invocation)
{
    if (!CheckArgCount(Invocation, 1, static_cast<size_t>(-1), "PACKAGE"))
    {
        return ExitUsage;
    }
    if (!Invocation.Has("--out"))
    {
        return UsageError(Invocation, "missing --out DIR");
    }
    const auto Started = std::chrono::steady_clock::now();
    const std::string OutDir = AbsolutePath(Invocation.Value("--out"));
    const std::string ResultFile = Invocation.Value("--result-file");
    FExportCounts Counts;
    int Status = ExitFailure;
    bool bOpened = false;
    std::string Path;
    if (!MakeFolders(OutDir))
    {
        Error("cannot create the output folder '%s'", OutDir.c_str());
        ++Counts.Failed;
    }
    else if (UPackage* Package = OpenPackageArgument(Invocation, Invocation.Args[0], Path, true))
    {
        bOpened = true;
        Status = ExportObjects(Invocation, Package, OutDir, Counts);
    }
    else
    {
        ++Counts.Failed;
    }

    if (!ResultFile.empty())
    {
        // A batch worker: the batch sums the counts and prints the summary.
        if (!WriteResultFile(ResultFile, Counts, bOpened))
        {
            Error("cannot write '%s'", ResultFile.c_str());
            return ExitFailure;
        }
        return Status;
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    std::fflush(stdout);
    std::fprintf(DataOut(), "Summary: %d exported, %d refused, %d failed, %.1f seconds\n", Counts.Exported,
                 Counts.Refused, Counts.Failed, Seconds);
    return Status;
}

} // namespace kestrel_cli
