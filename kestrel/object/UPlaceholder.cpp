// Objects kept by their stored name.
#include "kestrel/object/UPlaceholder.h"

#include <cctype>
#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"

namespace
{

struct FPlaceholders
{
    std::vector<UPlaceholder*> All;
    std::unordered_map<std::string, UPlaceholder*> ByPath;      // imports, by ImportKey
    std::unordered_map<const FExport*, UPlaceholder*> ByExport; // exports of loaded packages
    // Imports already answered: a map refers to one missing texture from many places, and
    // its path need not be written out again. Forgotten on every release.
    std::unordered_map<const FImport*, UPlaceholder*> ByImport;
};

FPlaceholders& Placeholders()
{
    static FPlaceholders* Registry = new FPlaceholders;   // never destroyed: look-ups may run at exit
    return *Registry;
}

// Imports are kept by class and path: a package may hold a class and a mesh under one path.
std::string ImportKey(const char* ClassName, const char* Path)
{
    ClassName = ClassName ? ClassName : "";
    Path = Path ? Path : "";
    const size_t ClassLength = std::strlen(ClassName);
    const size_t PathLength = std::strlen(Path);
    std::string Key(ClassLength + 1 + PathLength, '\'');
    std::memcpy(&Key[0], ClassName, ClassLength);
    std::memcpy(&Key[ClassLength + 1], Path, PathLength);
    for (char& C : Key)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Key;
}

// The package part of a full path: the text before its first full stop.
basalt::String FirstPart(const basalt::String& Path)
{
    const char* Text = Path.Data();
    const char* Dot = std::strchr(Text, '.');
    return Dot ? basalt::String(std::string(Text, Dot).c_str()) : Path;
}

} // namespace

bool UObject::IsPlaceholder() const
{
    // Asked of every object a level's records name: its type tells, with no look-up. Every
    // placeholder is one that ForReference made and registered. UPlaceholder's type record is
    // made once, beside its virtual table in this file, so the addresses can be compared.
    return &typeid(*this) == &typeid(UPlaceholder);
}

bool UPlaceholder::ExportToFile(const char* Dir, const char* Type)
{
    (void)Dir;
    (void)Type;
    Logf(LOG_WARN, "Can't export '%s': it is kept by name only, %s", FullPath().Data(), Missing.Data());
    return false;
}

basalt::String UPlaceholder::FullPath()
{
    if (Pkg && Export)
        return *Pkg->GetFullObjName(Export);
    return StoredPath;
}

UPlaceholder* UPlaceholder::ForReference(UPackage* Pkg, int Ref, const char* InMissing, bool& bMade)
{
    bMade = false;
    if (!Pkg || Ref == 0)
        return nullptr;
    FPlaceholders& Registry = Placeholders();
    FExport* Row = Ref > 0 ? Pkg->GetExport(static_cast<unsigned>(Ref - 1)) : nullptr;
    FImport* Import = Ref < 0 ? Pkg->GetImport(static_cast<unsigned>(-static_cast<int64_t>(Ref) - 1)) : nullptr;
    if (!Row && !Import)
        return nullptr;

    if (Row)
    {
        auto Found = Registry.ByExport.find(Row);
        if (Found != Registry.ByExport.end())
            return Found->second;
    }
    else
    {
        auto Found = Registry.ByImport.find(Import);
        if (Found != Registry.ByImport.end())
            return Found->second;
    }
    const basalt::String Path = Pkg->GetReferencePath(Ref);
    std::string Key;
    if (Import)
    {
        Key = ImportKey(Pkg->GetReferenceClassName(Ref), Path.Data());
        auto Found = Registry.ByPath.find(Key);
        if (Found != Registry.ByPath.end())
        {
            Registry.ByImport[Import] = Found->second;
            return Found->second;
        }
    }

    UPlaceholder* Made = new UPlaceholder;
    Made->Class = UObject::ObjectClass;
    Made->StoredClass = Pkg->GetReferenceClassName(Ref);
    Made->StoredPath = Path;
    Made->Missing = InMissing ? InMissing : "it cannot be loaded";
    if (Row)
    {
        Made->Name = Pkg->GetGlobalName(static_cast<unsigned>(Row->ObjectName));
        Made->Pkg = Pkg;
        Made->Export = Row;
        Made->ObjectFlags = Row->ObjectFlags;
        Made->StoredPackage = Pkg->Name.Data();
        if (Row->Class != 0)
            Made->StoredClassPackage = FirstPart(Pkg->GetReferencePath(Row->Class));
        Registry.ByExport[Row] = Made;
    }
    else
    {
        Made->Name = Pkg->GetGlobalName(static_cast<unsigned>(Import->ObjectName));
        Made->StoredClassPackage = Pkg->ResolveNameFromIdx(Import->ClassPackage);
        Made->StoredPackage = FirstPart(Path);
        Registry.ByPath[Key] = Made;
        Registry.ByImport[Import] = Made;
    }
    Made->PoolIndex = -1;
    Registry.All.push_back(Made);
    bMade = true;
    return Made;
}

UPlaceholder* UPlaceholder::FindForExport(const FExport* Row)
{
    FPlaceholders& Registry = Placeholders();
    auto Found = Registry.ByExport.find(Row);
    return Found != Registry.ByExport.end() ? Found->second : nullptr;
}

uint32_t UPlaceholder::Count()
{
    return static_cast<uint32_t>(Placeholders().All.size());
}

void UPlaceholder::ReleaseSince(uint32_t Count)
{
    FPlaceholders& Registry = Placeholders();
    Registry.ByImport.clear();
    while (Registry.All.size() > Count)
    {
        UPlaceholder* Gone = Registry.All.back();
        Registry.All.pop_back();
        if (Gone->Export)
            Registry.ByExport.erase(Gone->Export);
        else
            Registry.ByPath.erase(ImportKey(Gone->StoredClass.Data(), Gone->StoredPath.Data()));
        Gone->Pkg = nullptr;
        Gone->Export = nullptr;
        delete Gone;
    }
}
