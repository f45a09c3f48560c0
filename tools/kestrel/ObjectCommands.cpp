// show and export: commands that load objects through the object system.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <set>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "Commands.h"
#include "kestrel/Kestrel.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/object/UClass.h"
#include "kestrel/engine/UMusic.h"
#include "kestrel/engine/USound.h"
#include "kestrel/engine/UTexture.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/script/UScriptDecompiler.h"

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
        if (!Property->FitsObject(Object))
        {
            // A damaged layout places it past the object's end: its value is not read.
            Error("the property '%s' does not fit the object '%s' (%u bytes); its value is not shown", Name.c_str(),
                  Object->Name.Data(), Object->GetMemorySize());
            UObject::NoteUnwrittenValues();
            continue;
        }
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

// How many groups the row sits in: 0 at the top of the package.
int RowDepth(UPackage* Package, const FExport& Row)
{
    int Depth = 0;
    for (int32_t Outer = Row.Package; Outer > 0 && Depth < 64; ++Depth)
        Outer = Package->GetExport(static_cast<unsigned>(Outer - 1))->Package;
    return Depth;
}

bool TextMatches(const std::string& Wanted, const std::string& Text, bool bPattern)
{
    return bPattern ? fnmatch(Wanted.c_str(), Text.c_str(), FNM_CASEFOLD) == 0
                    : strcasecmp(Wanted.c_str(), Text.c_str()) == 0;
}

// The rows that OBJECT names, ignoring case. A name names the object of that name nearest the
// top of the package (a texture Border before the property Console.Border); "Group.Name" and
// "Outer.Name" name the object at that path, with or without the package's name in front. A
// shell-style pattern selects every object whose name, or path when it holds a dot, it
// matches, in table order.
std::vector<FExport*> FindObjectRows(UPackage* Package, const std::string& Object)
{
    basalt::Array<FExport>& Exports = *Package->GetExportTable();
    const bool bPath = Object.find('.') != std::string::npos;
    const std::string PackagePrefix = std::string(Package->GetFileName()) + ".";
    const auto Matches = [&](FExport& Row, bool bPattern) {
        if (!bPath)
            return TextMatches(Object, RowName(Package, Row), bPattern);
        const std::string RelativePath = RowPath(Package, Row);
        return TextMatches(Object, RelativePath, bPattern) || TextMatches(Object, PackagePrefix + RelativePath, bPattern);
    };

    std::vector<FExport*> Rows;
    for (FExport& Row : Exports)
    {
        if (!IsNoneName(RowName(Package, Row).c_str()) && Matches(Row, false))
            Rows.push_back(&Row);
    }
    if (!Rows.empty())
    {
        // A path can name two rows only in a damaged package; a name names the nearest first.
        FExport* Best = Rows.front();
        for (FExport* Row : Rows)
            if (RowDepth(Package, *Row) < RowDepth(Package, *Best))
                Best = Row;
        return {Best};
    }
    if (!IsPattern(Object))
        return Rows;
    for (FExport& Row : Exports)
    {
        if (!IsNoneName(RowName(Package, Row).c_str()) && Matches(Row, true))
            Rows.push_back(&Row);
    }
    return Rows;
}

UObject* LoadObjectRow(UPackage* Package, FExport* Row)
{
    if (IsNoneName(Package->ResolveNameFromIdx(Row->ObjectName)))
    {
        return nullptr;
    }
    return UObject::StaticLoadObject(Package, Row, nullptr, nullptr, true);
}

std::vector<FExport*> ExportableRows(const FInvocation& Invocation, UPackage* Package)
{
    std::vector<FExport*> Rows;
    // Rows of one class share the answer; nothing is loaded while the rows are chosen.
    std::unordered_map<int32_t, bool> Exporters;
    const bool bFiltered = Invocation.Has("--class");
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
        if (bFiltered && !ClassMatchesFilter(Invocation, ExportClassName(Package, Row), ExportClassPackage(Package, Row)))
        {
            continue;
        }
        Rows.push_back(&Row);
    }
    return Rows;
}

void PrintObject(FILE* Out, UPackage* Package, FExport* Row, UObject* Object)
{
    // A class shows its defaults: the values of its default object.
    UObject* Values = Object;
    std::fprintf(Out, "Object: %s\n", Package->GetFullObjName(Row)->Data());
    std::fprintf(Out, "Class: %s\n", Object->Class != nullptr ? Object->Class->Name.Data() : "None");
    std::fprintf(Out, "Flags: %s\n", FlagText(Row->ObjectFlags, ObjectFlagNames(Row->ObjectFlags), ", ").c_str());
    if (Object->IsA(UClass::ObjectClass))
    {
        UClass* Class = static_cast<UClass*>(Object);
        std::fprintf(Out, "ClassFlags: %s\n", FlagText(Class->ClassFlags, ClassFlagNames(Class->ClassFlags), ", ").c_str());
        Values = Class->DefaultObject;
    }
    if (Values != nullptr)
    {
        for (const std::string& Line : PropertyLines(Values))
        {
            std::fprintf(Out, "%s\n", Line.c_str());
        }
        // Values stored under names the class does not know, from their tags.
        FString Stored;
        Values->WriteStoredValueLines(Stored, "");
        for (uint32_t Start = 0; Start < Stored.Size();)
        {
            uint32_t End = Start;
            while (End < Stored.Size() && Stored.Data()[End] != '\r' && Stored.Data()[End] != '\n')
            {
                ++End;
            }
            std::fprintf(Out, "%.*s\n", static_cast<int>(End - Start), Stored.Data() + Start);
            Start = End;
            while (Start < Stored.Size() && (Stored.Data()[Start] == '\r' || Stored.Data()[Start] == '\n'))
            {
                ++Start;
            }
        }
    }
}

// Prints the script of a class (or of the class that shares its name with a text buffer),
// written from its bytecode. Returns the exit status.
int PrintScript(UPackage* Package, FExport* Row, UObject* Object)
{
    // A class shares its name with its source text buffer: take the class.
    const char* ObjectName = Package->ResolveNameFromIdx(Row->ObjectName);
    FExport* ClassRow = Object->IsA(UClass::ObjectClass) ? nullptr : Package->GetClassExport(ObjectName);
    if (ClassRow != nullptr)
    {
        UObject* ClassObject = LoadObjectRow(Package, ClassRow);
        Object = ClassObject != nullptr ? ClassObject : Object;
    }
    if (!Object->IsA(UClass::ObjectClass))
    {
        Error("'%s' is not a class: it has no script", Package->GetFullObjName(Row)->Data());
        return ExitFailure;
    }
    std::string Script;
    FDecompileReport Report;
    DecompileClass(static_cast<UClass*>(Object), Script, &Report);
    std::fwrite(Script.data(), 1, Script.size(), DataOut());
    return Report.UnknownTokens || Report.Unreadable || Report.UnknownNatives ? ExitFailure : ExitOk;
}

} // namespace

int RunShow(const FInvocation& Invocation)
{
    if (!CheckArgCount(Invocation, 2, 2, "PACKAGE OBJECT"))
    {
        return ExitUsage;
    }
    std::string Path;
    UPackage* Package = OpenPackageArgument(Invocation, Invocation.Args[0], Path, true);
    if (Package == nullptr)
    {
        return ExitFailure;
    }
    const std::string& ObjectName = Invocation.Args[1];
    const std::vector<FExport*> Rows = FindObjectRows(Package, ObjectName);
    if (Rows.empty())
    {
        Error("no object '%s' in the package '%s'", ObjectName.c_str(), Package->GetFileName());
        return ExitFailure;
    }
    const uint64_t LostBefore = UObject::UnwrittenValues + UObject::DataFaults;
    // Several objects (a pattern) are shown one after the other, a blank line between them.
    int Status = ExitOk;
    bool bFirst = true;
    for (FExport* Row : Rows)
    {
        UObject* Object = LoadObjectRow(Package, Row);
        if (Object == nullptr)
        {
            Error("cannot load '%s' (see the messages above)", Package->GetFullObjName(Row)->Data());
            Status = ExitFailure;
            continue;
        }
        if (!bFirst)
        {
            std::fprintf(DataOut(), "\n");
        }
        bFirst = false;
        if (Invocation.Has("--script"))
        {
            const int Shown = PrintScript(Package, Row, Object);
            Status = Shown != ExitOk ? Shown : Status;
            continue;
        }
        PrintObject(DataOut(), Package, Row, Object);
    }
    if (Status == ExitOk && UObject::UnwrittenValues + UObject::DataFaults != LostBefore)
    {
        Error("'%s' was shown without some of its data (see the messages above)", ObjectName.c_str());
        return ExitFailure;
    }
    return Status;
}

namespace
{

bool ClassChainHas(UObject* Object, const char* ClassName)
{
    UClass* Class = Object->Class;
    for (int Depth = 0; Class != nullptr && Depth < 64; ++Depth, Class = Class->SuperClass)
    {
        if (strcasecmp(Class->Name.Data(), ClassName) == 0)
        {
            return true;
        }
    }
    return false;
}

// The folder below the package's folder that holds an object's file, as in the games' own
// source trees; empty for a level, whose text lies in the package's folder itself.
std::string CategoryFolder(const FExport& Row, UObject* Object)
{
    if (Row.Class == 0 || Object->IsA(UClass::ObjectClass))
    {
        return "Classes";
    }
    const struct
    {
        const char* Class;
        const char* Folder;
    } Categories[] = {
        {"Level", ""},         {"Bitmap", "Textures"}, {"Palette", "Textures"},  {"Font", "Textures"},
        {"Sound", "Sounds"},   {"Music", "Music"},     {"Primitive", "Models"},
    };
    for (const auto& Category : Categories)
    {
        if (ClassChainHas(Object, Category.Class))
        {
            return Category.Folder;
        }
    }
    return "Other";
}

// The folder of a package's objects below OutDir, before their category: the same for every
// object of the package, so it is made once.
std::string PackageFolder(const FInvocation& Invocation, UPackage* Package, const std::string& OutDir)
{
    if (Invocation.Has("--flat"))
        return OutDir;
    return OutDir + "/" +
           std::string(SafeFileNamePart(Invocation.Value("--package-folder", Package->GetFileName()).c_str()).Data());
}

// The folder an object is exported into. The package's folder (PackageFolder),
// then the object's category, then one sub-folder per group the object sits in, so that
// objects of one name in different groups do not overwrite each other's files. Every part
// that comes from the package is made safe to be a file name.
std::string ObjectFolder(const FInvocation& Invocation, UPackage* Package, const FExport& Row, UObject* Object,
                         const std::string& InPackageFolder)
{
    const bool bFlat = Invocation.Has("--flat");
    std::string Folder = InPackageFolder;
    std::string Category;
    if (!bFlat)
    {
        Category = CategoryFolder(Row, Object);
        if (Category.empty())
        {
            return Folder;
        }
        Folder += "/" + Category;
    }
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
    for (auto Group = Groups.rbegin(); Group != Groups.rend(); ++Group)
    {
        Folder += "/" + *Group;
    }
    return Folder;
}

// Removes each folder and its parents up to (not including) Stop while they are empty: the
// folders made for objects whose exporters refused them. They are removed once the package is
// done, not after each refusal, so that a folder that later objects write into is made once;
// the deepest go first, so that a parent is empty when its turn comes.
void RemoveEmptyFolders(const std::set<std::string>& Folders, const std::string& Stop)
{
    for (auto Each = Folders.rbegin(); Each != Folders.rend(); ++Each)
    {
        std::string Folder = *Each;
        while (Folder.size() > Stop.size() && Folder.compare(0, Stop.size(), Stop) == 0 && RemoveEmptyFolder(Folder))
        {
            Folder = Folder.substr(0, Folder.find_last_of('/'));
        }
    }
}

// A sound or music file takes its extension from the stored file type, which packages spell
// in either case ("WAV" and "wav"); the tool writes it in lower case. False for other objects.
bool WriteStoredFileLowerCase(UObject* Object, const std::string& Folder, bool& bWritten)
{
    if (USound::ObjectClass != nullptr && Object->IsA(USound::ObjectClass))
    {
        USound* Sound = static_cast<USound*>(Object);
        bWritten = ExportStoredFile(Sound, "Sound", Sound->FileType, Sound->FileData, Sound->DataSize, Folder.c_str(),
                                    "sound to wav file", true);
        return true;
    }
    if (UMusic::ObjectClass != nullptr && Object->IsA(UMusic::ObjectClass))
    {
        UMusic* Music = static_cast<UMusic*>(Object);
        bWritten = ExportStoredFile(Music, "Music", Music->FileType, Music->FileData, Music->DataSize, Folder.c_str(),
                                    "music to file", true);
        return true;
    }
    return false;
}

// Writes one object's file(s) into Folder; false when its exporter refused it.
bool ExportObject(const FInvocation& Invocation, UObject* Object, const std::string& Folder, const std::string& Type)
{
    const bool bTexture = UTexture::ObjectClass != nullptr && Object->IsA(UTexture::ObjectClass);
    if (bTexture && Type == "png")
    {
        return ExportTexturePng(static_cast<UTexture*>(Object), Folder, Invocation.Has("--mips"));
    }
    bool bWritten = false;
    if (WriteStoredFileLowerCase(Object, Folder, bWritten))
    {
        return bWritten;
    }
    return Object->ExportToFile(Folder.c_str(), Type.c_str());
}

// Loads and exports the objects of the command line, or every object that has an exporter.
int ExportObjects(const FInvocation& Invocation, UPackage* Package, const std::string& OutDir, FExportCounts& Counts)
{
    const std::string Type = TextureType(Invocation);
    std::vector<FExport*> Rows;
    // Objects named one by one must be exported; a pattern selects those that have an exporter.
    std::set<FExport*> MustExport;
    bool bNamedRefused = false;
    const std::vector<std::string> Named(Invocation.Args.begin() + 1, Invocation.Args.end());
    for (const std::string& Name : Named)
    {
        std::vector<FExport*> Found = FindObjectRows(Package, Name);
        const bool bSelection = Found.size() != 1 || IsPattern(Name);
        if (bSelection)
        {
            Found.erase(std::remove_if(Found.begin(), Found.end(),
                                       [&](FExport* Row) { return !HasExporter(Package, Row->Class); }),
                        Found.end());
        }
        if (Found.empty())
        {
            Error("no object '%s' in the package '%s'%s", Name.c_str(), Package->GetFileName(),
                  IsPattern(Name) ? " that has an exporter" : "");
            ++Counts.Failed;
            continue;
        }
        for (FExport* Row : Found)
        {
            if (std::find(Rows.begin(), Rows.end(), Row) == Rows.end())
            {
                Rows.push_back(Row);
            }
            if (!bSelection)
            {
                MustExport.insert(Row);
            }
        }
    }
    if (Named.empty())
    {
        Rows = ExportableRows(Invocation, Package);
    }

    std::vector<std::string> Refused;
    std::set<std::string> RefusedFolders;
    const std::string OfPackage = PackageFolder(Invocation, Package, OutDir);
    for (FExport* Row : Rows)
    {
        // Made only for a message: most rows need none.
        const auto FullName = [&] { return std::string(Package->GetFullObjName(Row)->Data()); };
        if (!Named.empty() && !ClassMatchesFilter(Invocation, ExportClassName(Package, *Row), ExportClassPackage(Package, *Row)))
        {
            continue;
        }
        // What the object's load and export could not take in: values not written, and data
        // that broke an invariant of the object system (the parts it failed are left out).
        const uint64_t UnwrittenBefore = UObject::UnwrittenValues;
        const uint64_t FaultsBefore = UObject::DataFaults;
        UObject* Object = LoadObjectRow(Package, Row);
        if (Object == nullptr)
        {
            Error("cannot load '%s' (see the messages above)", FullName().c_str());
            ++Counts.Failed;
            continue;
        }
        const std::string Folder = ObjectFolder(Invocation, Package, *Row, Object, OfPackage);
        if (Folder != OutDir && !MakeFolders(Folder))
        {
            Error("cannot create the output folder '%s'", Folder.c_str());
            ++Counts.Failed;
            continue;
        }
        const uint64_t PlaceholdersBefore = UObject::PlaceholderReferencesWritten;
        const uint64_t FailedWritesBefore = UObject::FailedWrites;
        const bool bExported = ExportObject(Invocation, Object, Folder, Type);
        Counts.Unwritten += UObject::UnwrittenValues - UnwrittenBefore;
        if (UObject::FailedWrites != FailedWritesBefore)
        {
            // Not a refusal: the file is there but does not hold everything.
            Error("'%s' could not be written whole (see the messages above)", FullName().c_str());
            ++Counts.Failed;
            continue;
        }
        if (bExported && UObject::DataFaults != FaultsBefore)
        {
            // Written, but not whole: the command fails, and the file stays for what it holds.
            Error("'%s' was written without some of its data (see the messages above)", FullName().c_str());
            ++Counts.Failed;
            continue;
        }
        if (bExported)
        {
            ++Counts.Exported;
            if (UObject::PlaceholderReferencesWritten != PlaceholdersBefore)
            {
                ++Counts.WithPlaceholders;
            }
            continue;
        }
        RefusedFolders.insert(Folder);
        ++Counts.Refused;
        if (MustExport.count(Row) != 0)
        {
            bNamedRefused = true;
            Error("'%s' was not exported: it has no exporter, or its exporter refused it", FullName().c_str());
        }
        else
        {
            Refused.push_back(FullName());
        }
    }
    RemoveEmptyFolders(RefusedFolders, OutDir);
    if (!Refused.empty())
    {
        // One line for the package; the log says why each was refused.
        std::string List;
        for (size_t i = 0; i < Refused.size() && i < 5; ++i)
            List += (i == 0 ? "" : ", ") + Refused[i];
        if (Refused.size() > 5)
            List += ", and " + std::to_string(Refused.size() - 5) + " more";
        Note("%zu object%s not exported (their exporters refused them): %s", Refused.size(),
             Refused.size() == 1 ? "" : "s", List.c_str());
    }
    // Objects the user named and did not get, and stored values left out, fail the command.
    return Counts.Failed > 0 || Counts.Unwritten > 0 || bNamedRefused ? ExitFailure : ExitOk;
}

} // namespace

int ExportPackage(const FInvocation& Invocation, const std::string& OutDir, FExportCounts& Counts, bool& bOpened)
{
    bOpened = false;
    UClass::bExportDecompiled = Invocation.Has("--decompile");
    std::string Path;
    if (!MakeFolders(OutDir))
    {
        Error("cannot create the output folder '%s'", OutDir.c_str());
        ++Counts.Failed;
        return ExitFailure;
    }
    UPackage* Package = OpenPackageArgument(Invocation, Invocation.Args[0], Path, true);
    if (Package == nullptr)
    {
        ++Counts.Failed;
        return ExitFailure;
    }
    bOpened = true;
    const int Status = ExportObjects(Invocation, Package, OutDir, Counts);
    for (const UPackage::FMissingPackage& Missing : UPackage::MissingPackages())
    {
        std::string Needers;
        for (const std::string& Needer : Missing.NeededBy)
            Needers += (Needers.empty() ? "" : ", ") + Needer;
        Note("package '%s' is missing: %llu references to %llu objects kept by name (needed by %s)",
             Missing.Name.c_str(), static_cast<unsigned long long>(Missing.KeptByName),
             static_cast<unsigned long long>(Missing.Objects), Needers.empty() ? "the tool" : Needers.c_str());
    }
    return Status;
}

std::string TextureType(const FInvocation& Invocation)
{
    std::string Type = Invocation.Value("--type", "bmp");
    for (char& C : Type)
    {
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    }
    return Type;
}

bool CheckExportOptions(const FInvocation& Invocation)
{
    const std::string Type = TextureType(Invocation);
    if (Type != "bmp" && Type != "png")
    {
        UsageError(Invocation, "--type must be bmp or png, not '%s'", Invocation.Value("--type").c_str());
        return false;
    }
    if (Invocation.Has("--mips") && Type != "png")
    {
        UsageError(Invocation, "--mips writes PNG files and needs --type png");
        return false;
    }
    if (!Invocation.Has("--out"))
    {
        UsageError(Invocation, "missing --out DIR");
        return false;
    }
    return true;
}

int RunExport(const FInvocation& Invocation)
{
    if (!CheckArgCount(Invocation, 1, static_cast<size_t>(-1), "PACKAGE") || !CheckExportOptions(Invocation))
    {
        return ExitUsage;
    }
    const auto Started = std::chrono::steady_clock::now();
    FExportCounts Counts;
    bool bOpened = false;
    const int Status = ExportPackage(Invocation, AbsolutePath(Invocation.Value("--out")), Counts, bOpened);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    std::fflush(stdout);
    std::string Unwritten;
    if (Counts.Unwritten > 0)
    {
        Unwritten = std::to_string(Counts.Unwritten) + " stored values not written, ";
    }
    std::fprintf(DataOut(), "Summary: %d exported (%d with missing references), %d refused, %d failed, %s%.1f seconds\n",
                 Counts.Exported, Counts.WithPlaceholders, Counts.Refused, Counts.Failed, Unwritten.c_str(), Seconds);
    return Status;
}

} // namespace kestrel_cli
