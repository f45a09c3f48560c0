// Levels and level summaries.
#include "kestrel/engine/ULevel.h"

#include <unordered_set>

#include "kestrel/classes/ANavigationPoint.h"
#include "kestrel/classes/APlayerPawn.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/engine/ABrush.h"
#include "kestrel/engine/UModel.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

IMPLEMENT_NATIVE_CLASS(ULevelBase, "LevelBase", "Engine", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(ULevel, "Level", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ULevelSummary, "LevelSummary", "Engine", 0, LEVELSUMMARY_FIELDS)

namespace
{

// Fewest bytes of one reach spec: four 32-bit values, two one-byte references and
// the pruned byte.
constexpr uint32_t MinReachSpecBytes = 19;
// Longer field chains than this only come from a chain that loops.
constexpr uint32_t MaxFieldChain = 65536;

typedef std::unordered_set<UProperty*> FPropertySet;

AActor* LoadActor(FPackageFileIn& In, int32_t Ref)
{
    if (Ref == 0 || !In.Pkg || !AActor::ObjectClass)
        return nullptr;
    return static_cast<AActor*>(UObject::StaticLoadObject(In.Pkg, Ref, AActor::ObjectClass, nullptr, false));
}

// Gives a level's package the name "MyLevel" of its own name table while it lives, so that
// references into the package are written with that name, and gives the old name back.
class FLevelPackageName
{
public:
    explicit FLevelPackageName(UPackage* InPkg) : Pkg(InPkg), Saved(InPkg->Name)
    {
        const int Index = Pkg->FindName("MyLevel");
        if (Index >= 0)
            Pkg->Name = Pkg->GetGlobalName(static_cast<unsigned>(Index));
        else
            Logf(LOG_WARN, "Package '%s' has no name 'MyLevel'; references into it keep the package's name",
                 Saved.Data());
    }
    ~FLevelPackageName() { Pkg->Name = Saved; }
    FLevelPackageName(const FLevelPackageName&) = delete;
    FLevelPackageName& operator=(const FLevelPackageName&) = delete;

private:
    UPackage* Pkg;
    FName Saved;
};

bool IsLeftOutOfLevelText(UObject* Actor)
{
    if (!Actor->Class)
        return true;
    return Actor->Class == ACamera::ObjectClass || (Actor->Class->ClassFlags & CLASS_NoLevelText) != 0;
}

// Whether a property's values go into level text at all.
bool IsWrittenToLevelText(UProperty* Property, UObject* Actor)
{
    if (Property->Offset < 0)
    {
        Logf(LOG_WARN, "Bad offset for property '%s' in Actor '%s' (Offset = %x)", Property->Name.Data(),
             Actor->Name.Data(), static_cast<unsigned>(Property->Offset));
        return false;
    }
    if (!(Property->ObjectFlags & RF_PropertySet))
        return false;
    const uint32_t Flags = Property->PropertyFlags;
    if ((Flags & (CPF_Const | CPF_NoLevelText)) && !(Flags & (CPF_Edit | CPF_ExportObject)))
        return false;
    return true;
}

bool IsNavigationReference(UProperty* Property)
{
    if (Property->Class != UObjectProperty::ObjectClass || !ANavigationPoint::ObjectClass)
        return false;
    UClass* PropertyClass = static_cast<UObjectProperty*>(Property)->PropertyClass;
    return PropertyClass && PropertyClass->ClassIsA(ANavigationPoint::ObjectClass);
}

// Writes the non-default values of one property of an actor; false when a write failed.
bool ExportProperty(UProperty* Property, UObject* Actor, UObject* Default, basalt::FileStreamOut& Out)
{
    bool bWritten = true;
    FString Text;
    for (int i = 0; i < Property->ArrayCount; ++i)
    {
        Text.Erase();
        Property->GetText(Text, Actor, Default, i);
        if (Text.IsEmpty())
            continue;

        if (Property->Class == UArrayProperty::ObjectClass)
        {
            // A dynamic array writes its own lines.
            bWritten &= Out.Write(Text.Data(), Text.Size()) == Text.Size();
            continue;
        }
        if (ABrush::ObjectClass && Property->Name == ABrush::ObjectClass->Name)
        {
            // The brush block stands before the line of the actor's Brush property.
            if (Actor->IsA(ABrush::ObjectClass))
                bWritten &= static_cast<ABrush*>(Actor)->ExportToLevelText(&Out);
            else if (AActor::ObjectClass && Actor->IsA(AActor::ObjectClass))
                bWritten &= ABrush::ExportBrushOf(static_cast<AActor*>(Actor), &Out);
        }
        else if (IsNavigationReference(Property))
        {
            // Paths between navigation points are rebuilt, never written.
            break;
        }

        if (Property->ArrayCount > 1)
            bWritten &= Out.Printf("\t%s(%i)=%s\r\n", Property->Name.Data(), i, Text.Data()) >= 0;
        else
            bWritten &= Out.Printf("\t%s=%s\r\n", Property->Name.Data(), Text.Data()) >= 0;
    }
    return bWritten;
}

// Whether the property's values lie inside the actor and its class defaults. One that does
// not (a damaged layout) is not read; it is named once per level and each actor's value counts
// as unwritten.
bool FitsActor(UProperty* Property, UObject* Actor, UObject* Default, FPropertySet& Named)
{
    if (Property->FitsObject(Actor) && Property->FitsObject(Default))
        return true;
    if (Named.insert(Property).second)
        Logf(LOG_WARN, "Property '%s' (offset %d, %u bytes) does not fit actor '%s' of class '%s' (%u bytes); its "
             "values are not written", Property->Name.Data(), Property->Offset,
             static_cast<unsigned>(Property->ArrayCount) * Property->ElementSize, Actor->Name.Data(),
             Actor->Class->Name.Data(), Actor->GetMemorySize());
    UObject::NoteUnwrittenValues();
    return false;
}

// Writes one actor block; false when a write failed.
bool ExportActor(UObject* Actor, basalt::FileStreamOut& Out, FPropertySet& Misplaced)
{
    UClass* Class = Actor->Class;
    bool bWritten = Out.Printf("Begin Actor Class=%s Name=%s\r\n", Class->Name.Data(), Actor->Name.Data()) >= 0;

    UObject* Default = Class->DefaultObject;
    uint32_t Steps = 0;
    for (UField* Field = Class->Children; Field; Field = Field->Next)
    {
        if (++Steps > MaxFieldChain)
        {
            Logf(LOG_WARN, "Field chain of class '%s' does not end; the rest of actor '%s' is not written",
                 Class->Name.Data(), Actor->Name.Data());
            break;
        }
        if (!Field->IsA(UProperty::ObjectClass))
            continue;
        UProperty* Property = static_cast<UProperty*>(Field);
        if (IsWrittenToLevelText(Property, Actor) && FitsActor(Property, Actor, Default, Misplaced))
            bWritten &= ExportProperty(Property, Actor, Default, Out);
    }

    bWritten &= Out.Printf("End Actor\r\n") >= 0;
    return bWritten;
}

} // namespace

FPackageFileIn& operator>>(FPackageFileIn& In, FURL& URL)
{
    uint8_t Unused = 0;
    int32_t Flag = 0;
    In >> URL.Text0 >> URL.Text1 >> URL.Text2 >> URL.Text3 >> Unused >> URL.Number >> Flag;
    URL.bFlag = Flag == 1;
    return In;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FReachSpec& Spec)
{
    FCompactIndex Start;
    FCompactIndex End;
    In >> Spec.Distance >> Start;
    Spec.StartActor = LoadActor(In, Start.Value);
    In >> End;
    Spec.EndActor = LoadActor(In, End.Value);
    return In >> Spec.Radius >> Spec.Height >> Spec.ReachFlags >> Spec.bPruned;
}

// ---------------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------------

void ULevelBase::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    int32_t Count = 0;
    int32_t Unused = 0;
    In >> Count >> Unused;
    if (!CheckRecordCount(this, Count, 1, "actors"))
    {
        bLoadFailed = true;
        return;
    }
    Actors.Reserve(static_cast<uint32_t>(Count));
    for (int32_t i = 0; i < Count; ++i)
    {
        FCompactIndex Ref;
        In >> Ref;
        if (Ref.Value != 0)
            Actors.PushBack(LoadObject(Ref.Value, nullptr, nullptr, true));
    }
    In >> URL;
}

void ULevel::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile || bLoadFailed)
        return;
    FPackageFileIn& In = *PkgFile;

    FCompactIndex ModelRef;
    In >> ModelRef;
    if (ModelRef.Value != 0 && UModel::ObjectClass)
        Model = static_cast<UModel*>(LoadObject(ModelRef.Value, UModel::ObjectClass, this, false));

    FCompactIndex SpecCount;
    In >> SpecCount;
    if (!CheckRecordCount(this, SpecCount.Value, MinReachSpecBytes, "reach specs"))
    {
        bLoadFailed = true;
        return;
    }
    ReachSpecs.Resize(static_cast<uint32_t>(SpecCount.Value));
    for (uint32_t i = 0; i < ReachSpecs.Size(); ++i)
        In >> ReachSpecs[i];

    In.Read(LevelStamp, sizeof(LevelStamp));
    uint8_t Unused[3] = {};
    FCompactIndex UnusedIndex;
    In.Read(Unused, sizeof(Unused));
    In >> UnusedIndex;
}

// ---------------------------------------------------------------------------------------------
// Level text
// ---------------------------------------------------------------------------------------------

bool ULevel::ExportToFile(const char* Dir, const char* Type)
{
    (void)Type;
    if (!Pkg)
    {
        Logf(LOG_WARN, "Level '%s' belongs to no package and cannot be exported", Name.Data());
        return false;
    }

    const FString Path = MakeExportPath(Dir, Pkg->Name.Data(), "t3d");
    basalt::FileStreamOut Out;
    if (Out.Open(Path.Data()) != 0)
    {
        Logf(LOG_WARN, "Failed to export level to file '%s'", Path.Data());
        return false;
    }

    const FName PackageName = Pkg->Name;
    bool bWritten = true;
    {
        FLevelPackageName Rename(Pkg);
        FPropertySet Misplaced;
        bWritten &= Out.Printf("Begin Map\r\n") >= 0;
        for (uint32_t i = 0; i < Actors.Size(); ++i)
        {
            UObject* Actor = Actors[i];
            if (!Actor)
            {
                Logf(LOG_WARN, "Actor %u of level '%s.%s' was not loaded; it is left out", i, PackageName.Data(),
                     Name.Data());
                continue;
            }
            if (!IsLeftOutOfLevelText(Actor))
                bWritten &= ExportActor(Actor, Out, Misplaced);
        }
        bWritten &= Out.Printf("End Map\r\n") >= 0;
        Out.Close();
    }

    if (!bWritten)
        Logf(LOG_WARN, "Writing level text to file '%s' failed", Path.Data());
    return bWritten;
}
