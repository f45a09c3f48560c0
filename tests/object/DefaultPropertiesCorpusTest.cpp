// Default properties of the real script packages: every class read, every default value
// written back as text, and a few known values.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/FixtureGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Gives null when the package cannot be opened, so callers must check the result. Passing
// UClass::ObjectClass asks for a class object, which the cast relies on.
UClass* LoadClass(const char* PackageName, const char* ClassName)
{
    UPackage* Pkg = UPackage::StaticLoadPackage(PackageName);
    if (!Pkg)
        return nullptr;
    return static_cast<UClass*>(UObject::StaticLoadObject(Pkg, ClassName, UClass::ObjectClass, nullptr, true));
}

// What a class's default value is compared with when it is written as text: nothing for the
// class's own properties, the parent's defaults for inherited ones.
UObject* ComparisonBase(UClass* Class, UProperty* Property)
{
    // Outer is the class that declares the property. A class without a parent has nothing to
    // compare with either, and checking for that here keeps the next line from following a null
    // SuperClass.
    if (Property->Outer == Class || !Class->SuperClass)
        return nullptr;
    return Class->SuperClass->DefaultObject;
}

// The text of one property of a class's defaults, as the class export writes it.
std::string DefaultText(UClass* Class, const char* PropertyName)
{
    // Class and its DefaultObject must not be null. An unknown name gives a fixed text instead, so
    // a misspelt property shows up as a readable mismatch.
    UProperty* Property = Class->DefaultObject->FindProperty(PropertyName);
    if (!Property)
        return "(no property)";
    UObject* Parent = ComparisonBase(Class, Property);
    FString Text;
    for (int i = 0; i < Property->ArrayCount; ++i)
        Property->GetText(Text, Class->DefaultObject, Parent, i);
    return Text.Data();
}

// Counts the log lines of the default-property reader by their message.
std::map<std::string, int> ReaderMessages(const std::string& Log, std::map<std::string, std::string>& Examples)
{
    // Fragments that are searched for anywhere in a line, so one line can count under several of
    // them.
    const char* const Messages[] = {
        "does not exist",   "has no native component", "Cannot continue parsing", "is out of range",
        "runs past the end", "outside the name table",  "is too small",            "expected",
        "nests deeper",     "lies outside the struct",
    };
    std::map<std::string, int> Counts;
    size_t Start = 0;
    while (Start < Log.size())
    {
        size_t End = Log.find('\n', Start);
        // A last line without a newline is still counted; Start then moves past the end and the
        // loop stops.
        if (End == std::string::npos)
            End = Log.size();
        const std::string Line = Log.substr(Start, End - Start);
        // The count goes up only after a match, so a message that never occurs gets no entry in
        // Counts at all. The test depends on this when it asks whether a key exists. A count of 1
        // marks the first match, whose line is kept as the example.
        for (const char* Message : Messages)
            if (Line.find(Message) != std::string::npos && ++Counts[Message] == 1)
                Examples[Message] = Line;
        Start = End + 1;
    }
    return Counts;
}

} // namespace

TEST(DefaultPropertiesCorpusTest, EveryClassDefaultWritesItsText)
{
    START_CORPUS_GAME();

    const char* const PackageNames[] = {"Core",     "Engine",   "Fire", "IpDrv",         "UWindow",
                                        "UMenu",    "UBrowser", "UWeb", "IpServer",      "UTServerAdmin",
                                        "UTBrowser", "de",      "C4",   "SiegeUtil_A"};
    int Classes = 0;
    int Lines = 0;
    std::string Log;
    {
        // Covers both loading and writing text, so messages from either step are counted. Log is
        // declared outside because the capture ends with this block.
        LogCapture Capture;
        for (const char* PackageName : PackageNames)
        {
            // A package that cannot be opened is passed over here and again below; the minimum
            // counts at the end keep a run with too few of them from passing.
            UPackage* Pkg = CorpusGame::LoadPackage(PackageName);
            if (!Pkg)
                continue;
            for (FExport& Row : Pkg->Exports)
                if (Row.Class == 0)
                    UObject::StaticLoadObject(Pkg, &Row, UClass::ObjectClass, nullptr, true);
        }

        // Every default value as text, against the parent's defaults.
        for (const char* PackageName : PackageNames)
        {
            // A second pass over the packages, so that all of their classes have been loaded
            // before any text is written; a parent may belong to a different package than its
            // child.
            UPackage* Pkg = UPackage::StaticLoadPackage(PackageName);
            if (!Pkg)
                continue;
            for (FExport& Row : Pkg->Exports)
            {
                // Obj stays null for a row that did not load, and the IsA test has to come before
                // the cast below.
                if (Row.Class != 0 || !Row.Obj || !Row.Obj->IsA(UClass::ObjectClass))
                    continue;
                UClass* Class = static_cast<UClass*>(Row.Obj);
                if (!Class->DefaultObject)
                    continue;
                ++Classes;
                for (UField* Field = Class->Children; Field; Field = Field->Next)
                {
                    // Only properties that some list assigned, as the class export writes them.
                    if (!Field->IsA(UProperty::ObjectClass) || !(Field->ObjectFlags & RF_PropertySet))
                        continue;
                    UProperty* Property = static_cast<UProperty*>(Field);
                    // A negative offset gives no place in the default object to read from, so
                    // GetText must not be called for it.
                    if (Property->Offset < 0)
                        continue;
                    // Each element of a fixed array is asked for by itself, so an array of four
                    // can add up to four to Lines.
                    for (int i = 0; i < Property->ArrayCount; ++i)
                    {
                        FString Text;
                        Property->GetText(Text, Class->DefaultObject, ComparisonBase(Class, Property), i);
                        if (!Text.IsEmpty())
                            ++Lines;
                    }
                }
            }
        }
        Log = Capture.Text();
    }

    std::map<std::string, std::string> Examples;
    const std::map<std::string, int> Counts = ReaderMessages(Log, Examples);
    printf("Default properties: %d classes, %d values that differ from the parent's\n", Classes, Lines);
    // Every message found is printed, but only some fail the test: "does not exist", "has no
    // native component", "is too small" and "expected" are just reported.
    for (const auto& Entry : Counts)
        printf("  %6d %s\n         e.g. %s\n", Entry.second, Entry.first.c_str(), Examples[Entry.first].c_str());
    fflush(stdout);

    // Lower bounds instead of exact totals. Without them a run that loaded nothing would have an
    // empty log and pass the message checks.
    EXPECT_GT(Classes, 350);
    EXPECT_GT(Lines, 2000);
    // Each text must be spelled exactly as in ReaderMessages; one that is not in that list would
    // never be counted and its check would always pass.
    for (const char* Unexpected : {"Cannot continue parsing", "is out of range", "runs past the end",
                                   "outside the name table", "nests deeper", "lies outside the struct"})
        EXPECT_EQ(0, Counts.count(Unexpected)) << Examples[Unexpected];
}

TEST(DefaultPropertiesCorpusTest, KnownDefaults)
{
    START_CORPUS_GAME();
    UClass* Pawn = LoadClass("Engine", "Pawn");
    // These stop the test, since DefaultText follows the class and its defaults without checking
    // them.
    ASSERT_NE(nullptr, Pawn);
    ASSERT_NE(nullptr, Pawn->DefaultObject);
    UClass* Actor = LoadClass("Engine", "Actor");
    ASSERT_NE(nullptr, Actor);

    // Enumeration names, object references, floats "%f" and ints as the class export writes them.
    EXPECT_EQ("DT_Sprite", DefaultText(Actor, "DrawType"));
    // An object reference is written as its class, then the package and object name in quotes.
    EXPECT_EQ("Texture'Engine.S_Actor'", DefaultText(Actor, "Texture"));
    EXPECT_EQ("1.000000", DefaultText(Actor, "DrawScale"));
    EXPECT_EQ("22.000000", DefaultText(Actor, "CollisionRadius"));
    EXPECT_EQ("100", DefaultText(Pawn, "Health"));
    EXPECT_EQ("320.000000", DefaultText(Pawn, "GroundSpeed"));
}
