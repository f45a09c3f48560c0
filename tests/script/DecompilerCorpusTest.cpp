// Script from bytecode on the real packages: the decompiled declarations and bodies of classes
// that store their source are compared with that source, and every class of every package
// decompiles without a token of unknown meaning and within its bytecode.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptText.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "kestrel/script/UScriptDecompiler.h"
#include "support/CorpusGame.h"
#include "support/StoredPackage.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace ScriptText;

namespace
{

// Every class of a package, loaded.
std::vector<UClass*> PackageClasses(UPackage* Pkg)
{
    std::vector<UClass*> Classes;
    for (FExport& Row : Pkg->Exports)
    {
        // In a package's export table a class reference of 0 marks the row as a class itself; rows
        // for textures, functions and other objects carry a reference and are passed over without
        // being loaded.
        if (Row.Class != 0)
            continue;
        UObject* Object = UObject::StaticLoadObject(Pkg, &Row, UClass::ObjectClass, nullptr, true);
        // The IsA check has to come before the cast. A row that gives no object is left out
        // without a message, so the list can be shorter than the number of class rows.
        if (Object && Object->IsA(UClass::ObjectClass))
            Classes.push_back(static_cast<UClass*>(Object));
    }
    return Classes;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string Lower(std::string Text)
{
    for (char& C : Text)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// The words keep their order, so the same words in a different order give a different text and
// count as a mismatch. An empty list gives an empty text.
std::string Join(const std::vector<std::string>& Words)
{
    std::string Text;
    for (const std::string& Word : Words)
        Text += (Text.empty() ? "" : " ") + Word;
    return Text;
}

// Score of one group of comparisons. Callers raise Checked once for each item and then either
// raise Matched or call Miss once, so Checked equals Matched plus the sum of the counts in Kinds.
// Code that adds a comparison has to keep to this or the percentages go wrong.
struct FTally
{
    int Checked = 0;
    int Matched = 0;
    std::map<std::string, int> Kinds;          // kind of mismatch -> count
    std::map<std::string, std::string> Sample;  // kind -> one example

    void Miss(const std::string& Kind, const std::string& Example)
    {
        // The post-increment yields the old count, which is 0 for a new kind, so the first example
        // is kept and later ones only raise the count. Checked is left to the caller.
        if (Kinds[Kind]++ == 0)
            Sample[Kind] = Example;
    }
    void Print(const char* What) const
    {
        // The count comes first in the pair so that sorting orders by it; sorting through reverse
        // iterators puts the largest first. Only the top 15 kinds are printed. Sample.at relies on
        // Miss having stored an example for each kind in Kinds.
        std::vector<std::pair<int, std::string>> Sorted;
        for (const auto& Kind : Kinds)
            Sorted.push_back({Kind.second, Kind.first});
        std::sort(Sorted.rbegin(), Sorted.rend());
        for (size_t i = 0; i < Sorted.size() && i < 15; ++i)
            printf("  %s difference %4d x %s   e.g. %s\n", What, Sorted[i].first, Sorted[i].second.c_str(),
                   Sample.at(Sorted[i].second).c_str());
    }
};

// Compares two declarations of one item; a mismatch is tallied under its kind.
void CompareDecl(FTally& Tally, const std::string& Kind, const std::string& Where, const std::string& Source,
                 const std::string& Written)
{
    ++Tally.Checked;
    // The texts are compared character by character, so whatever should not count as a difference
    // has to be removed by the caller beforehand.
    if (Source == Written)
        ++Tally.Matched;
    else
        Tally.Miss(Kind, Where + ": [" + Source + "] vs [" + Written + "]");
}

// An int array of 4 with the modifier config gives "int[4] config". The size is written for plain
// variables too, so a lost array size shows up as a difference.
std::string VarText(const FVariable& Var)
{
    return Var.Type + "[" + std::to_string(Var.ArraySize) + "] " + Join(Var.Modifiers);
}

std::string FunctionText(const FFunction& F)
{
    // Both sides are built here, so the comma after the last parameter and the leading blank of an
    // empty specifier list do no harm: a final function F returning int with one parameter "int A"
    // gives "final int F(int A,)".
    std::string Text = Join(F.Specifiers) + " " + F.ReturnType + " " + F.Name + "(";
    for (const std::string& Parm : F.Parameters)
        Text += Parm + ",";
    return Text + ")";
}

// Constants and enumeration values of every class read, by lower-case name.
std::map<std::string, std::string> Symbols;

// Fills the table that NormaliseBody uses on both sides, since source may name a constant where
// bytecode holds only its value. The table is shared by the classes of all packages; where two
// define the same name, the one read last sets the value.
void AddSymbols(const FClass& Class)
{
    for (const auto& Const : Class.Consts)
        Symbols[Const.first] = NormaliseNumber(Const.second);
    for (const auto& Enum : Class.Enums)
        for (size_t i = 0; i < Enum.second.size(); ++i)
            Symbols[Enum.second[i]] = std::to_string(i);
    // ArrayCount(X) is a constant of the compiler's.
    for (const auto& Var : Class.Variables)
        if (Var.second.ArraySize > 1)
            Symbols["arraycount:" + Var.first] = std::to_string(Var.second.ArraySize);
}

// A bare config on the class line changes nothing where the parent is already config, and the
// compiler sets it by itself for classes with config variables; transient and safereplace are
// inherited, so repeating them under a parent that has them changes nothing either.
std::string ClassLine(const FClass& Class, UClass* Loaded)
{
    const uint32_t Inherited = Loaded->SuperClass ? Loaded->SuperClass->ClassFlags : 0;
    std::vector<std::string> Specifiers;
    for (const std::string& Specifier : Class.Specifiers)
        if (Specifier != "config" && !(Specifier == "transient" && (Inherited & 0x8)) &&
            !(Specifier == "safereplace" && (Inherited & 0x40)))
            Specifiers.push_back(Specifier);
    return Class.Name + " " + Class.Extends + " " + Join(Specifiers);
}

// Pairs functions by FunctionKey and scores signatures in Decls and bodies in Bodies. The walk
// follows Source, so a function found only in Written is not counted here. Symbols must be filled
// before the call.
void CompareFunctions(FTally& Decls, FTally& Bodies, const std::string& Where, const std::vector<FFunction>& Source,
                      const std::vector<FFunction>& Written, bool bState)
{
    // The map points into Written, which therefore must not change while the map is in use. If two
    // functions share a key, the later one is kept.
    std::map<std::string, const FFunction*> ByKey;
    for (const FFunction& F : Written)
        ByKey[FunctionKey(F)] = &F;
    for (const FFunction& F : Source)
    {
        // A state function without a body is what ignores compiles to; the compiler keeps
        // only some of those names (see the state lines).
        if (bState && !F.bHasBody && std::find(F.Specifiers.begin(), F.Specifiers.end(), "native") == F.Specifiers.end())
            continue;
        auto Found = ByKey.find(FunctionKey(F));
        if (Found == ByKey.end())
        {
            // A missing function fails as a declaration and, if the source has a body for it, also
            // as a body, so the loss lowers both percentages.
            ++Decls.Checked;
            Decls.Miss("function missing", Where + "." + FunctionKey(F));
            if (F.bHasBody)
            {
                ++Bodies.Checked;
                Bodies.Miss("function missing", Where + "." + F.Name);
            }
            continue;
        }
        CompareDecl(Decls, "function signature", Where + "." + F.Name, FunctionText(F), FunctionText(*Found->second));
        if (!F.bHasBody)
            continue;
        ++Bodies.Checked;
        const std::string A = NormaliseBody(F.Body, &Symbols);
        const std::string B = NormaliseBody(Found->second->Body, &Symbols);
        if (A == B)
        {
            ++Bodies.Matched;
            continue;
        }
        // Finds the first differing character. If one text is the beginning of the other, Diff
        // stops at the shorter one's length, which substr still accepts and answers with an empty
        // text.
        size_t Diff = 0;
        while (Diff < A.size() && Diff < B.size() && A[Diff] == B[Diff])
            ++Diff;
        // Starts the example up to 12 characters before the difference to give some context: Diff
        // 20 gives 8, Diff 5 gives 0. The check keeps the unsigned subtraction from wrapping
        // around.
        const size_t From = Diff > 12 ? Diff - 12 : 0;
        // The kind is made of the six characters from the difference onwards on each side, so the
        // same mistake in many functions falls under one kind. "a=b+1;" against "a=b-1;" differs
        // at 3 and gives "+1; | -1;".
        const std::string Key = A.substr(Diff, 6) + " | " + B.substr(Diff, 6);
        Bodies.Miss(Key, Where + "." + F.Name + ": ..." + A.substr(From, 40) + " || ..." + B.substr(From, 40));
    }
}

} // namespace

TEST(DecompilerCorpusTest, DeclarationsAndBodiesMatchTheStoredSource)
{
    START_CORPUS_GAME();

    // The stored source of every class that has one, read first for the symbols.
    const char* Packages[] = {"Core", "Engine", "UWindow", "UMenu", "UBrowser", "IpDrv"};
    // Keyed by package name; each entry pairs the loaded class with its parsed source. A package
    // that cannot be loaded gets no entry.
    std::map<std::string, std::vector<std::pair<UClass*, FClass>>> Sources;
    for (const char* PackageName : Packages)
    {
        UPackage* Pkg = UPackage::StaticLoadPackage(PackageName);
        if (!Pkg)
            continue;
        // The expected text is taken from the raw bytes of the package file, at the offset given
        // by the text buffer's export row, and not from the loaded text object.
        const std::vector<uint8_t> File = ReadFileBytes(Pkg->GetFilePath());
        for (UClass* Class : PackageClasses(Pkg))
        {
            // A text buffer that could not be read holds no source to compare with.
            if (!Class->ScriptText || !Class->ScriptText->Export || !Class->ScriptText->GetText())
                continue;
            FClass Source;
            const size_t TextAt = static_cast<size_t>(Class->ScriptText->Export->SerialOffset);
            ASSERT_TRUE(Parse(stored::SourceTextAt(File, TextAt), Source)) << Class->Name.Data();
            AddSymbols(Source);
            Sources[PackageName].push_back({Class, Source});
        }
    }

    FTally AllDecls, AllBodies;
    for (const char* PackageName : Packages)
    {
        if (!Sources.count(PackageName))
        {
            printf("%s: not in the corpus\n", PackageName);
            continue;
        }
        FTally Decls, Bodies;
        // A new report for each package, so that the number of bodies printed below belongs to
        // this package alone.
        FDecompileReport Report;
        for (const auto& Entry : Sources[PackageName])
        {
            UClass* Class = Entry.first;
            const FClass& Source = Entry.second;
            FClass Written;
            std::string Script;
            ASSERT_TRUE(DecompileClass(Class, Script, &Report));
            ASSERT_TRUE(Parse(Script, Written)) << Class->Name.Data();
            const std::string Where = Class->Name.Data();

            CompareDecl(Decls, "class line", Where, ClassLine(Source, Class), ClassLine(Written, Class));
            for (const auto& Const : Source.Consts)
                CompareDecl(Decls, "const", Where + "." + Const.first, Const.second,
                            Written.Consts.count(Const.first) ? Written.Consts.at(Const.first) : "(missing)");
            for (const auto& Enum : Source.Enums)
                CompareDecl(Decls, "enum", Where + "." + Enum.first, Join(Enum.second),
                            Written.Enums.count(Enum.first) ? Join(Written.Enums.at(Enum.first)) : "(missing)");
            for (const auto& Struct : Source.Structs)
            {
                auto Other = Written.Structs.find(Struct.first);
                for (const auto& Member : Struct.second)
                {
                    // The end check comes first so that Other is not dereferenced when the whole
                    // struct is absent. In that case every member of the struct counts as a
                    // mismatch.
                    const bool bThere = Other != Written.Structs.end() && Other->second.count(Member.first);
                    CompareDecl(Decls, "struct member", Where + "." + Struct.first + "." + Member.first,
                                VarText(Member.second), bThere ? VarText(Other->second.at(Member.first)) : "(missing)");
                }
            }
            for (const auto& Var : Source.Variables)
                CompareDecl(Decls, "variable", Where + "." + Var.first, VarText(Var.second),
                            Written.Variables.count(Var.first) ? VarText(Written.Variables.at(Var.first)) : "(missing)");
            CompareFunctions(Decls, Bodies, Where, Source.Functions, Written.Functions, false);
            // Replication: the condition of each member; reliability only for functions, the
            // compiler keeps none for variables.
            for (const auto& Item : Source.Replication)
            {
                auto Other = Written.Replication.find(Item.first);
                // A name that this class does not declare as a variable is taken to be a function.
                const bool bFunction = !Source.Variables.count(Item.first);
                const std::string Mine = (bFunction ? Item.second.first : "") + NormaliseBody(Item.second.second, &Symbols);
                const std::string Theirs =
                    Other == Written.Replication.end()
                        ? "(missing)"
                        : (bFunction ? Other->second.first : "") + NormaliseBody(Other->second.second, &Symbols);
                CompareDecl(Decls, "replication", Where + "." + Item.first, Mine, Theirs);
            }
            for (const auto& State : Source.States)
            {
                auto Other = Written.States.find(State.first);
                if (Other == Written.States.end())
                {
                    // A missing state counts as one failed declaration. Its functions and code are
                    // skipped, since there is nothing to set against them.
                    ++Decls.Checked;
                    Decls.Miss("state missing", Where + "." + State.first);
                    continue;
                }
                CompareDecl(Decls, "state line", Where + "." + State.first,
                            Join(State.second.Specifiers) + " " + State.second.Extends,
                            Join(Other->second.Specifiers) + " " + Other->second.Extends);
                CompareDecl(Decls, "state ignores", Where + "." + State.first, Join(State.second.Ignores),
                            Join(Other->second.Ignores));
                // Passing true leaves out functions that have neither a body nor the native
                // specifier; the ignores comparison above deals with such names.
                CompareFunctions(Decls, Bodies, Where + "." + State.first, State.second.Functions,
                                 Other->second.Functions, true);
                const std::string A = NormaliseBody(State.second.Code, &Symbols);
                if (A.empty())
                    continue;
                ++Bodies.Checked;
                const std::string B = NormaliseBody(Other->second.Code, &Symbols);
                if (A == B)
                    ++Bodies.Matched;
                else
                {
                    size_t Diff = 0;
                    while (Diff < A.size() && Diff < B.size() && A[Diff] == B[Diff])
                        ++Diff;
                    const size_t From = Diff > 12 ? Diff - 12 : 0;
                    // The prefix keeps differences in state code apart from those in function
                    // bodies, even where the differing characters are the same.
                    Bodies.Miss("state code: " + A.substr(Diff, 6) + " | " + B.substr(Diff, 6),
                                Where + "." + State.first + ": ..." + A.substr(From, 40) + " || ..." + B.substr(From, 40));
                }
            }
        }
        printf("%s: declarations %d of %d match (%.1f%%), bodies %d of %d match (%.1f%%), %u bodies written\n",
               PackageName, Decls.Matched, Decls.Checked, Decls.Checked ? 100.0 * Decls.Matched / Decls.Checked : 0.0,
               Bodies.Matched, Bodies.Checked, Bodies.Checked ? 100.0 * Bodies.Matched / Bodies.Checked : 0.0,
               Report.Bodies);
        for (const auto& Kind : Decls.Kinds)
        {
            // Miss adds one and stores the example if the kind is new to the totals; the next line
            // adds the rest. A kind counted 5 times adds 1 and then 4. Going through Miss also
            // gives Print its example for the kind.
            AllDecls.Miss(Kind.first, Decls.Sample.at(Kind.first));
            AllDecls.Kinds[Kind.first] += Kind.second - 1;
        }
        for (const auto& Kind : Bodies.Kinds)
        {
            AllBodies.Miss(Kind.first, Bodies.Sample.at(Kind.first));
            AllBodies.Kinds[Kind.first] += Kind.second - 1;
        }
        // Miss leaves Checked and Matched alone, so they are added separately.
        AllDecls.Checked += Decls.Checked;
        AllDecls.Matched += Decls.Matched;
        AllBodies.Checked += Bodies.Checked;
        AllBodies.Matched += Bodies.Matched;
    }
    const double DeclShare = AllDecls.Checked ? 100.0 * AllDecls.Matched / AllDecls.Checked : 0.0;
    const double BodyShare = AllBodies.Checked ? 100.0 * AllBodies.Matched / AllBodies.Checked : 0.0;
    printf("All: declarations %.1f%% of %d, bodies %.1f%% of %d\n", DeclShare, AllDecls.Checked, BodyShare,
           AllBodies.Checked);
    AllDecls.Print("declaration");
    AllBodies.Print("body");
    fflush(stdout);
    // Guards against good percentages drawn from only a few bodies.
    ASSERT_GT(AllBodies.Checked, 1000);
    // Allows one declaration in a thousand to differ, and one body in a hundred. Of 2000
    // declarations, two mismatches give 99.9 and pass, while three give 99.85 and fail.
    EXPECT_GE(DeclShare, 99.9);
    EXPECT_GE(BodyShare, 99.0);
}

TEST(DecompilerCorpusTest, EveryClassOfEveryPackageDecompilesWithinItsBytecode)
{
    START_CORPUS_GAME();

    int Packages = 0;
    int Classes = 0;
    FDecompileReport Report;
    for (const fs::directory_entry& Entry : fs::directory_iterator(CorpusDir + "/System"))
    {
        if (Entry.path().extension() != ".u")
            continue;
        UPackage* Pkg = UPackage::StaticLoadPackage(Entry.path().stem().string().c_str());
        // Unlike in the comparison test, a package that does not load is a failure here, because
        // its file was just found in the folder.
        ASSERT_NE(nullptr, Pkg) << Entry.path();
        ++Packages;
        // Report keeps adding up over the packages, so this copy is subtracted to print one
        // package's share: 400 bodies before and 430 after print as 30.
        const FDecompileReport Before = Report;
        for (UClass* Class : PackageClasses(Pkg))
        {
            std::string Script;
            ASSERT_TRUE(DecompileClass(Class, Script, &Report)) << Class->Name.Data();
            FClass Written;
            EXPECT_TRUE(Parse(Script, Written)) << Class->Name.Data();
            ++Classes;
        }
        printf("%s: %u bodies, %u unknown tokens, %u unreadable, %u unknown natives, %u unplaced jumps\n",
               Pkg->Name.Data(), Report.Bodies - Before.Bodies, Report.UnknownTokens - Before.UnknownTokens,
               Report.Unreadable - Before.Unreadable, Report.UnknownNatives - Before.UnknownNatives,
               Report.UnplacedJumps - Before.UnplacedJumps);
    }
    printf("%d packages, %d classes, %u bodies written from bytecode\n", Packages, Classes, Report.Bodies);
    fflush(stdout);
    // Keeps the zero checks below from passing merely because hardly any classes were read.
    EXPECT_GT(Classes, 100);
    EXPECT_EQ(0u, Report.UnknownTokens);
    EXPECT_EQ(0u, Report.Unreadable);
    EXPECT_EQ(0u, Report.UnknownNatives);
    EXPECT_EQ(0u, Report.UnplacedJumps);
}

// Exports a class to a .uc file, reads the file back and compares its name, parent and member
// counts with the loaded class.
TEST(DecompilerCorpusTest, ClassWithoutSourceExportsAsAFullClass)
{
    START_CORPUS_GAME();

    // Classes that store no source text are found, not listed.
    int Checked = 0;
    std::string Names;
    for (const fs::directory_entry& Entry : fs::directory_iterator(CorpusDir + "/System"))
    {
        if (Entry.path().extension() != ".u")
            continue;
        UPackage* Pkg = UPackage::StaticLoadPackage(Entry.path().stem().string().c_str());
        ASSERT_NE(nullptr, Pkg);
        // SiegeUtil_A's class, shipped without source text by its other releases, is written
        // from its bytecode here even where this copy stores the text.
        const bool bAlwaysFromBytecode = Lower(Entry.path().stem().string()) == "siegeutil_a";
        for (UClass* Class : PackageClasses(Pkg))
        {
            // No text buffer, no text in it and an empty text all count as having no source.
            // Classes with source are skipped unless their package is the one forced above.
            if (!bAlwaysFromBytecode && Class->ScriptText && Class->ScriptText->GetText() &&
                !Class->ScriptText->GetText()->IsEmpty())
                continue;
            TempDir Out;
            // The flag stays false for classes without source, so for them the export has to turn
            // to the bytecode by itself.
            UClass::bExportDecompiled = bAlwaysFromBytecode;
            const bool bExported = Class->ExportToFile(Out.Path().c_str(), "uc");
            // The flag is static and shared by all classes. It is reset before the assertion,
            // because a failing ASSERT leaves the test at once and would otherwise leave the flag
            // set for later tests.
            UClass::bExportDecompiled = false;
            ASSERT_TRUE(bExported) << Class->Name.Data();
            const std::vector<uint8_t> Bytes = ReadFileBytes(Out.File(std::string(Class->Name.Data()) + ".uc"));
            const std::string Text(Bytes.begin(), Bytes.end());
            FClass Written;
            ASSERT_TRUE(Parse(Text, Written)) << Text;
            EXPECT_EQ(Lower(Class->Name.Data()), Written.Name) << Text.substr(0, 200);
            // A parent in a missing package is named as the export row names it.
            const std::string Parent = Class->SuperClass ? Class->SuperClass->Name.Data()
                                       : Class->Export->Super ? Pkg->ResolveNameFromObjRef(Class->Export->Super)
                                                              : "";
            EXPECT_EQ(Lower(Parent), Written.Extends);
            // Every own function and property appears.
            size_t Functions = 0;
            size_t Variables = 0;
            // Ends at the first field whose Outer is not this class, so that only the class's own
            // members are counted.
            for (UField* Field = Class->Children; Field && Field->Outer == Class; Field = Field->Next)
            {
                Functions += Field->Class == UFunction::ObjectClass ? 1 : 0;
                // Properties are counted with IsA because each kind, such as an int or an object
                // property, has its own class derived from UProperty; functions are matched by
                // their exact class.
                Variables += Field->IsA(UProperty::ObjectClass) ? 1 : 0;
            }
            EXPECT_EQ(Functions, Written.Functions.size()) << Class->Name.Data();
            EXPECT_EQ(Variables, Written.Variables.size()) << Class->Name.Data();
            // The block must be there even for a class without defaults of its own. The file was
            // read as bytes, so the search also checks the \r\n line ends.
            EXPECT_NE(std::string::npos, Text.find("defaultproperties\r\n{\r\n"));
            ++Checked;
            // Checked is already raised for this class, so the comma is left out only before the
            // first name.
            Names += std::string(Checked > 1 ? ", " : "") + Pkg->Name.Data() + "." + Class->Name.Data();
        }
    }
    printf("%d classes without source text exported as full classes: %s\n", Checked, Names.c_str());
    fflush(stdout);
    // Without this the test would pass when no class took part in the checks above.
    EXPECT_GT(Checked, 0);
}
