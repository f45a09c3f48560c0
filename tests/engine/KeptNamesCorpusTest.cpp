// Class defaults of real mods that name objects of packages the game lacks (Botpack, UnrealI,
// UnrealShare): the exported defaultproperties write each such value with the class name and
// path that the package's import table stores.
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

struct FKeptValue
{
    const char* Package;
    const char* Class;
    const char* Property;
    const char* Import;     // the object the value names, as the import table names it
};

// Values whose objects live in packages that the corpus lacks.
const FKeptValue KeptValues[] = {
    {"de", "IdentitySymbol", "Texture", "I_TeamR"},
    {"C4", "TimerGlow", "Texture", "Tranglow"},
    {"C4", "C4Proj", "DisarmSound", "TDisrupt"},
    {"C4", "C4Proj", "SoundLanded", "Click"},
    {"C4", "C4Weapon", "SoundPlaced", "VoiceSnd"},
};

} // namespace

TEST(KeptNamesCorpus, DefaultsNamingObjectsOfAbsentPackagesWriteTheirStoredNames)
{
    START_CORPUS_GAME();
    TempDir Out;
    int Checked = 0;
    for (const FKeptValue& Value : KeptValues)
    {
        SCOPED_TRACE(std::string(Value.Package) + "." + Value.Class + "." + Value.Property);
        const std::string Path = CorpusDir + "/System/" + Value.Package + ".u";
        if (!fs::exists(Path))
            continue;
        stored::Package Stored;
        ASSERT_TRUE(Stored.Read(Path));
        int32_t Ref = 0;
        for (size_t i = 0; i < Stored.Imports.size() && Ref == 0; ++i)
            if (Stored.Imports[i].Name == Value.Import)
                Ref = -static_cast<int32_t>(i) - 1;
        ASSERT_NE(Ref, 0);
        // The object's own package is absent from the game.
        const std::string Path0 = Stored.RefPath(Ref, Value.Package);
        const std::string Top = Path0.substr(0, Path0.find('.'));
        bool bPresent = false;
        for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(CorpusDir))
            bPresent |= Entry.path().stem().string() == Top;
        EXPECT_FALSE(bPresent) << Top;

        UPackage* Pkg = UPackage::StaticLoadPackage(Value.Package);
        ASSERT_NE(Pkg, nullptr);
        UClass* Class = nullptr;
        {
            LogCapture Log;
            Class = static_cast<UClass*>(UObject::StaticLoadObject(Pkg, Value.Class, UClass::ObjectClass, nullptr, true));
            ASSERT_NE(Class, nullptr);
            ASSERT_TRUE(Class->ExportToFile(Out.Path().c_str(), "uc"));
        }
        const std::string Line =
            std::string("\t") + Value.Property + "=" + Stored.RefClass(Ref) + "'" + Path0 + "'\r\n";
        EXPECT_NE(ReadFileText(Out.File(std::string(Value.Class) + ".uc")).find(Line), std::string::npos) << Line;
        ++Checked;
    }
    std::printf("%d values kept by name checked\n", Checked);
}
