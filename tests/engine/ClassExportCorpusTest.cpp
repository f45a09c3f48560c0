// Class script export on the real start-up packages: every class writes one .uc file that holds
// its stored source text, byte for byte, followed by its defaultproperties block.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/StoredPackage.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Every line between the braces reads tab, name, optional index, equals sign, value.
bool IsPropertyBlock(const std::string& Block, std::string& BadLine)
{
    // The size test runs before the tail comparison, so `Block.size() - Tail.size()` cannot wrap
    // around on a short block. A block made of Head and Tail alone passes, since the loop below
    // then has nothing to read.
    const std::string Head = "defaultproperties\r\n{\r\n";
    const std::string Tail = "}\r\n";
    if (Block.compare(0, Head.size(), Head) != 0 || Block.size() < Head.size() + Tail.size() ||
        Block.compare(Block.size() - Tail.size(), Tail.size(), Tail) != 0)
    {
        BadLine = Block.substr(0, 40);
        return false;
    }
    size_t Start = Head.size();
    const size_t End = Block.size() - Tail.size();
    while (Start < End)
    {
        const size_t LineEnd = Block.find("\r\n", Start);
        const std::string Line = Block.substr(Start, LineEnd == std::string::npos ? End - Start : LineEnd - Start);
        // Three characters is the shortest line accepted: a tab, one name character and the equals
        // sign. The value may be empty, so a tab followed by `A=` passes.
        if (LineEnd == std::string::npos || Line.size() < 3 || Line[0] != '\t' || Line.find('=') == std::string::npos)
        {
            BadLine = Line;
            return false;
        }
        Start = LineEnd + 2;
    }
    return true;
}

} // namespace

TEST(ClassExportCorpusTest, EveryStartUpClassExportsItsScript)
{
    START_CORPUS_GAME();

    int Classes = 0;
    int WithoutText = 0;
    int Lines = 0;
    int BadOffsets = 0;
    for (const char* PackageName : {"Core", "Engine", "Fire", "IpDrv"})
    {
        UPackage* Pkg = UPackage::StaticLoadPackage(PackageName);
        ASSERT_NE(nullptr, Pkg) << PackageName;
        const std::vector<uint8_t> File = ReadFileBytes(CorpusDir + "/System/" + PackageName + ".u");
        ASSERT_FALSE(File.empty()) << PackageName;

        // A new directory for each package keeps the file count at the end of the loop body
        // comparable with PackageClasses.
        TempDir Out;
        int PackageClasses = 0;
        for (FExport& Row : Pkg->Exports)
        {
            // A class index of 0 marks an export that is itself a class, which is what makes the
            // static_cast to UClass below valid.
            if (Row.Class != 0 || basalt::stricmp(Pkg->ResolveNameFromIdx(Row.ObjectName), "None") == 0)
                continue;
            const std::string Name = Pkg->ResolveNameFromIdx(Row.ObjectName);
            UObject* Object = UObject::StaticLoadObject(Pkg, &Row, UClass::ObjectClass, nullptr, true);
            ASSERT_NE(nullptr, Object) << PackageName << "." << Name;
            UClass* Class = static_cast<UClass*>(Object);

            // Declared inside the loop so that the text searched and printed below belongs to this
            // class's export.
            LogCapture Log;
            const bool bExported = Class->ExportToFile(Out.Path().c_str(), "uc");
            const std::string Text = Log.Text();
            for (size_t At = Text.find("Bad offset"); At != std::string::npos; At = Text.find("Bad offset", At + 1))
                ++BadOffsets;
            ASSERT_TRUE(bExported) << PackageName << "." << Name << "\n" << Text;
            ++Classes;
            ++PackageClasses;

            // Stays empty for a class without script text; the comparison below then matches
            // trivially and the whole file has to be a property block.
            std::string Source;
            if (Class->ScriptText && Class->ScriptText->Export)
                Source = stored::SourceTextAt(File, static_cast<size_t>(Class->ScriptText->Export->SerialOffset));
            else
                ++WithoutText;

            const std::string Written = ReadFileText(Out.File(Name + ".uc"));
            // Stopping here on a mismatch also protects the `substr` below: a file shorter than
            // Source compares unequal, so the start position never lies past its end.
            ASSERT_EQ(0, Written.compare(0, Source.size(), Source)) << PackageName << "." << Name;
            std::string BadLine;
            EXPECT_TRUE(IsPropertyBlock(Written.substr(Source.size()), BadLine))
                << PackageName << "." << Name << ": " << BadLine;
            // Starting at Source.size() leaves tabbed source lines out of the count. A block with
            // `A=1` and `B=2` adds 2, because the line break that ends one entry also begins the
            // next match.
            for (size_t At = Written.find("\r\n\t", Source.size()); At != std::string::npos;
                 At = Written.find("\r\n\t", At + 1))
                ++Lines;
        }
        int Files = 0;
        for (const fs::directory_entry& Entry : fs::directory_iterator(Out.Path()))
            Files += Entry.path().extension() == ".uc" ? 1 : 0;
        // Two classes written to the same file name would leave fewer files than classes.
        EXPECT_EQ(PackageClasses, Files) << PackageName;
        printf("%s: %d classes exported\n", PackageName, PackageClasses);
    }
    printf("Class scripts: %d classes exported (%d without source text), %d default lines, %d bad offsets\n",
           Classes, WithoutText, Lines, BadOffsets);
    fflush(stdout);
    // Keeps the test from passing when the loops found few or no classes to check.
    EXPECT_GE(Classes, 100);
    EXPECT_EQ(0, WithoutText);
}
