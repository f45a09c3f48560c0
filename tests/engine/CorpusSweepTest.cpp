// Every export of every package of the real game loaded, and every loaded object exported:
// nothing may crash, stop fatally or (in the sanitizer build) read or write out of bounds.
// Prints how many objects were loaded, exported and refused.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

TEST(CorpusSweepTest, LoadsAndExportsEveryObjectOfEveryPackage)
{
    START_CORPUS_GAME();

    std::set<std::string> Names;
    for (const char* Folder : {"System", "Maps", "Textures", "Sounds", "Music"})
        for (const fs::directory_entry& Entry : fs::directory_iterator(CorpusDir + "/" + Folder))
            if (Entry.is_regular_file() && Entry.path().extension() != ".ini" && Entry.path().extension() != ".int")
                Names.insert(Entry.path().stem().string());

    TempDir Out;
    unsigned Packages = 0, Rows = 0, NoneRows = 0, Loaded = 0, Refused = 0, Exported = 0;
    LogCapture Log;
    for (const std::string& Name : Names)
    {
        UPackage* Package = UPackage::StaticLoadPackage(Name.c_str());
        if (!Package)
        {
            ADD_FAILURE() << "package " << Name << " does not open";
            continue;
        }
        ++Packages;
        const std::string Dir = Out.File(Name);
        fs::create_directories(Dir);
        for (uint32_t i = 0; i < Package->Exports.Size(); ++i)
        {
            ++Rows;
            FExport* Row = &Package->Exports[i];
            UObject* Object = UObject::StaticLoadObject(Package, Row, nullptr, nullptr, true);
            if (Object)
                ++Loaded;
            else if (basalt::stricmp(Package->ResolveNameFromIdx(Row->ObjectName), "None") == 0)
                ++NoneRows;
            else
                ++Refused;
        }
        // Exported after the whole package is read, as a host that shows a package does.
        for (uint32_t i = 0; i < Package->Exports.Size(); ++i)
        {
            UObject* Object = Package->Exports[i].Obj;
            if (Object && Object->ExportToFile(Dir.c_str(), "bmp"))
                ++Exported;
        }
    }
    const std::string& Text = Log.Text();

    std::printf("Corpus sweep: %u packages, %u export rows: %u objects loaded, %u refused, %u rows named None; "
                "%u objects exported; %d log lines\n",
                Packages, Rows, Loaded, Refused, NoneRows, Exported, CountLines(Text));
    EXPECT_EQ(Packages, Names.size());
    EXPECT_GT(Loaded, Rows / 2);
    EXPECT_GT(Exported, 0u);
}
