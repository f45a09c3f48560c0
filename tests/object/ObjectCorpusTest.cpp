// The object system against the real game packages: start-up for UnrealTournament, then every
// export of the script packages loaded, with a summary of what was made and what was logged.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/FixtureGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// The message of a log line with every number and every quoted text replaced, so that lines
// of one message count together. A quote opens after a space or a bracket (not in "Can't").
std::string MessageShape(const std::string& Line)
{
    // Worked example: "Can't load 'Fire.Flame2' at 1234" becomes "Can't load '*' at #". The
    // apostrophe in "Can't" follows an n, so it is copied as it stands.
    std::string Shape;
    for (size_t i = 0; i < Line.size(); ++i)
    {
        const char C = Line[i];
        const bool bOpens = C == '\'' && (i == 0 || Line[i - 1] == ' ' || Line[i - 1] == '(');
        if (bOpens)
        {
            // A quote followed directly by a letter or digit is taken as an apostrophe inside the
            // quoted text, and the search moves on. In 'Bob's hat' the quote before the s is
            // passed over and the one after "hat" closes. If no closing quote turns up, the
            // opening one is copied as an ordinary character.
            size_t Close = Line.find('\'', i + 1);
            while (Close != std::string::npos && Close + 1 < Line.size() &&
                   std::isalnum(static_cast<unsigned char>(Line[Close + 1])))
                Close = Line.find('\'', Close + 1);
            if (Close != std::string::npos)
            {
                Shape += "'*'";
                // Leaves i on the closing quote, which the loop's own ++i then steps past.
                i = Close;
                continue;
            }
        }
        if (std::isdigit(static_cast<unsigned char>(C)))
        {
            // A run of digits gives a single '#', so 7 and 1234 have the same shape, while 1.25
            // becomes "#.#".
            if (Shape.empty() || Shape.back() != '#')
                Shape += '#';
            continue;
        }
        Shape += C;
    }
    return Shape;
}

// Splits at line feeds. Empty lines in the middle are kept, but a final line feed adds no empty
// line: "a\n\nb\n" gives "a", "" and "b". Text without a final line feed still yields its last
// line.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    size_t Start = 0;
    while (Start < Text.size())
    {
        size_t End = Text.find('\n', Start);
        if (End == std::string::npos)
            End = Text.size();
        Result.push_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    return Result;
}

bool IsStructLike(UObject* Obj)
{
    // The class pointer is tested first, so IsA is not asked about a null class. Obj itself is not
    // tested; the caller must pass a non-null object.
    return UStruct::ObjectClass && Obj->IsA(UStruct::ObjectClass);
}

TEST(ObjectCorpusTest, StartsTheGameAndReadsObjectFromCore)
{
    START_CORPUS_GAME();
    const std::string& Log = CorpusGame::StartLog();
    EXPECT_EQ(Log.find("[!]"), std::string::npos) << Log;

    EXPECT_STREQ(FName(0).Data(), "None");
    // These two are assertions because the lines below dereference both pointers.
    ASSERT_NE(UObject::ObjectClass, nullptr);
    ASSERT_NE(UObject::ObjectClass->Export, nullptr);
    EXPECT_STREQ(UObject::ObjectClass->Pkg->Name.Data(), "Core");
    EXPECT_FALSE(UObject::ObjectClass->bPendingLoad);
    EXPECT_FALSE(UObject::ObjectClass->Export->bNeedsLoad);
    EXPECT_NE(UObject::ObjectClass->Children, nullptr);
    EXPECT_NE(UObject::ObjectClass->DefaultObject, nullptr);
    EXPECT_EQ(UObject::ObjectClass->SuperClass, nullptr);
    EXPECT_EQ(UObject::ObjectClass->StructSize, sizeof(UObject));
}

TEST(ObjectCorpusTest, LoadsEveryExportOfTheScriptPackages)
{
    START_CORPUS_GAME();

    const char* const PackageNames[] = {"Core", "Engine", "Fire", "IpDrv", "UWindow", "UMenu"};
    std::map<std::string, int> LoadedByClass;
    int Rows = 0;
    int Loaded = 0;
    int NoneRows = 0;
    std::string SweepLog;
    std::string FailedRows;
    {
        LogCapture Capture;
        for (const char* PackageName : PackageNames)
        {
            UPackage* Pkg = CorpusGame::LoadPackage(PackageName);
            if (!Pkg)
                continue;
            for (uint32_t i = 0; i < Pkg->Exports.Size(); ++i)
            {
                // Each row ends up in exactly one of three groups: loaded, named None, or failed.
                // The load result is tested first, so a row named None that does yield an object
                // counts as loaded. The summary relies on this when it gets the failures by
                // subtraction.
                ++Rows;
                FExport* Row = &Pkg->Exports[i];
                UObject* Obj = UObject::StaticLoadObject(Pkg, Row, nullptr, nullptr, true);
                if (Obj)
                {
                    ++Loaded;
                    ++LoadedByClass[Obj->Class ? Obj->Class->Name.Data() : "(no class)"];
                }
                else if (basalt::stricmp(Pkg->ResolveNameFromIdx(Row->ObjectName), "None") == 0)
                {
                    ++NoneRows;
                }
                else
                {
                    FailedRows += std::string("  ") + Pkg->GetFullObjName(Row)->Data() + "\n";
                }
            }
        }
        // The text is taken while the capture is still in scope; everything below works on this
        // copy.
        SweepLog = Capture.Text();
    }

    // Every struct, function, state and class read exactly its stored bytes.
    int Checked = 0;
    int Mismatches = 0;
    std::string MismatchList;
    for (const char* PackageName : PackageNames)
    {
        UPackage* Pkg = UPackage::StaticLoadPackage(PackageName);
        if (!Pkg)
            continue;
        for (FExport& Row : Pkg->Exports)
        {
            // Skips rows without an object, objects of other kinds, and objects that belong to a
            // different package, whose end position could not be compared with this row's offsets.
            if (!Row.Obj || !IsStructLike(Row.Obj) || Row.Obj->Pkg != Pkg)
                continue;
            UStruct* Struct = static_cast<UStruct*>(Row.Obj);
            ++Checked;
            // With an offset of 1000 and a size of 250, loading must have stopped at 1250;
            // stopping earlier or later is a mismatch.
            const uint32_t End = static_cast<uint32_t>(Row.SerialOffset + Row.SerialSize);
            if (Struct->LoadEndPos != End)
            {
                // The count goes up for every mismatch, but only the first 40 are described, which
                // keeps the failure message readable.
                if (++Mismatches <= 40)
                    MismatchList += std::string("  ") + Pkg->GetFullObjName(&Row)->Data() + " (" +
                                    Struct->Class->Name.Data() + "): ended at " + std::to_string(Struct->LoadEndPos) +
                                    ", data ends at " + std::to_string(End) + "\n";
            }
        }
    }

    // The summary.
    std::map<std::string, int> ByMessage;
    std::map<std::string, std::string> Example;
    for (const std::string& Line : Lines(SweepLog))
    {
        const std::string Shape = MessageShape(Line);
        // A new map entry starts at zero, so the count is 1 only for the first line of a shape,
        // and that line is kept as its example.
        if (++ByMessage[Shape] == 1)
            Example[Shape] = Line;
    }
    printf("Object sweep: %d export rows, %d objects loaded, %d rows named None, %d failed\n", Rows, Loaded,
           NoneRows, Rows - Loaded - NoneRows);
    // Failed rows are only reported; no expectation below depends on them.
    printf("%s", FailedRows.c_str());
    printf("Objects loaded, by class:\n");
    for (const auto& Entry : LoadedByClass)
        printf("  %6d %s\n", Entry.second, Entry.first.c_str());
    printf("Log lines, by message:\n");
    for (const auto& Entry : ByMessage)
        printf("  %6d %s\n         e.g. %s\n", Entry.second, Entry.first.c_str(), Example[Entry.first].c_str());
    printf("Structs, functions, states and classes checked: %d, read past or short of their data: %d\n", Checked,
           Mismatches);
    printf("Deepest nesting of loads: %d (limit %d)\n", UObject::DeepestLoadDepth, UObject::MaxLoadDepth);
    fflush(stdout);

    EXPECT_EQ(SweepLog.find("Cannot continue parsing defaultproperty list"), std::string::npos);
    EXPECT_EQ(SweepLog.find("unknown UnrealScript opcode"), std::string::npos);
    EXPECT_EQ(Mismatches, 0) << MismatchList;
    EXPECT_TRUE(UClass::DefPropQueue.empty());
    // A package that does not load is skipped above without failing, so this lower bound keeps the
    // mismatch check from passing on little or no data.
    EXPECT_GT(Checked, 1000);
    // Nesting must stay below a quarter of the limit, so the test fails well before loads come
    // near it.
    EXPECT_LT(UObject::DeepestLoadDepth, UObject::MaxLoadDepth / 4);
}

TEST(ObjectCorpusTest, LoadingAClassTwiceReadsItOnce)
{
    START_CORPUS_GAME();
    UPackage* Engine = UPackage::StaticLoadPackage("Engine");
    ASSERT_NE(Engine, nullptr);

    UObject* First = UObject::StaticLoadObject(Engine, "Pawn", UClass::ObjectClass, nullptr, true);
    ASSERT_NE(First, nullptr);
    UClass* Pawn = static_cast<UClass*>(First);
    // Confirms that the first load is complete, so that the second one really is a repeat.
    EXPECT_FALSE(Pawn->Export->bNeedsLoad);
    EXPECT_NE(Pawn->DefaultObject, nullptr);

    // Sizes noted before the second load. Getting the same pointer back would not prove that
    // nothing was read again, since a second read could fill the same object; growth in the object
    // pool, the imported names or the native functions would give it away.
    const uint32_t Objects = UObject::ObjectPool->Size();
    const uint32_t ImportedNames = Pawn->ImportedNames.Size();
    const uint32_t Functions = UObject::NativeFunctions->Size();
    std::string Log;
    UObject* Second = nullptr;
    {
        LogCapture Capture;
        Second = UObject::StaticLoadObject(Engine, "Pawn", UClass::ObjectClass, nullptr, true);
        Log = Capture.Text();
    }
    EXPECT_EQ(Second, First);
    EXPECT_EQ(Log, "");
    EXPECT_EQ(UObject::ObjectPool->Size(), Objects);
    EXPECT_EQ(Pawn->ImportedNames.Size(), ImportedNames);
    EXPECT_EQ(UObject::NativeFunctions->Size(), Functions);
}

} // namespace
