// Every map of the real game loaded and written out as level text: the text's frame, one actor
// block per exported actor, and polygons of 3 to 32 vertices.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/classes/APlayerPawn.h"
#include "kestrel/engine/ABrush.h"
#include "kestrel/engine/ULevel.h"
#include "kestrel/engine/UModel.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Two separate sources fill this record: the first three counts come from the loaded level's actor
// list, the last two from the exported text. LoadedActors leaves out null entries, so
// ExportedActors <= LoadedActors <= ListedActors.
struct FMapCounts
{
    uint32_t ListedActors = 0;      // entries of the level's actor list
    uint32_t LoadedActors = 0;
    uint32_t ExportedActors = 0;    // loaded and neither a camera nor of a class left out
    uint32_t Brushes = 0;
    uint32_t Polygons = 0;
};

// compare() takes no more characters than Text has, so a line shorter than Start gives false.
bool StartsWith(const std::string& Text, const std::string& Start)
{
    return Text.compare(0, Start.size(), Start) == 0;
}

// The lines of a text that ends its lines with "\r\n", without the line ends.
std::vector<std::string> TextLines(const std::string& Text)
{
    std::vector<std::string> Lines;
    size_t Start = 0;
    while (Start < Text.size())
    {
        size_t End = Text.find("\r\n", Start);
        // A last line without a line end is still returned: End becomes the text's size, and Start
        // then passes it, which ends the loop.
        if (End == std::string::npos)
            End = Text.size();
        Lines.push_back(Text.substr(Start, End - Start));
        // Steps over both characters of the line end, so a text of two ended lines gives two
        // entries and no empty third one.
        Start = End + 2;
    }
    return Lines;
}

} // namespace

TEST(LevelCorpus, EveryMapExportsItsActorsBrushesAndPolygons)
{
    START_CORPUS_GAME();
    TempDir Out;

    std::vector<std::string> Maps;
    for (const fs::directory_entry& Entry : fs::directory_iterator(fs::path(CorpusDir) / "Maps"))
        if (Entry.path().extension() == ".unr")
            Maps.push_back(Entry.path().stem().string());
    std::sort(Maps.begin(), Maps.end());
    ASSERT_EQ(Maps.size(), 4u);

    std::map<std::string, FMapCounts> Summary;
    for (const std::string& Map : Maps)
    {
        SCOPED_TRACE(Map);
        FMapCounts& Counts = Summary[Map];
        UPackage* Pkg = UPackage::StaticLoadPackage(Map.c_str());
        ASSERT_NE(Pkg, nullptr);

        ULevel* Level = nullptr;
        {
            LogCapture Log;
            Level = static_cast<ULevel*>(UObject::StaticLoadObject(Pkg, "MyLevel", ULevel::ObjectClass, nullptr, true));
        }
        ASSERT_NE(Level, nullptr);
        EXPECT_FALSE(Level->bLoadFailed);
        ASSERT_NE(Level->Model, nullptr);
        EXPECT_FALSE(Level->Model->bLoadFailed);
        EXPECT_FALSE(Level->Model->Nodes.IsEmpty());
        EXPECT_FALSE(Level->Model->Surfs.IsEmpty());

        Counts.ListedActors = Level->Actors.Size();
        for (UObject* Actor : Level->Actors)
        {
            if (!Actor)
                continue;
            Counts.LoadedActors++;
            // The camera test compares the class itself, so an actor of a class derived from
            // ACamera is still expected in the text. The class flag drops the actors of any class
            // that carries it.
            if (Actor->Class != ACamera::ObjectClass && !(Actor->Class->ClassFlags & CLASS_NoLevelText))
                Counts.ExportedActors++;
        }

        {
            LogCapture Log;
            ASSERT_TRUE(Level->ExportToFile(Out.Path().c_str(), "t3d"));
        }
        // References are written under the name MyLevel during the export, so the package must
        // have its own name back afterwards.
        EXPECT_STREQ(Pkg->Name.Data(), Map.c_str());

        const std::vector<uint8_t> Bytes = ReadFileBytes(Out.File(Map + ".t3d"));
        const std::string Text(Bytes.begin(), Bytes.end());
        EXPECT_TRUE(StartsWith(Text, "Begin Map\r\n"));
        // The closing line is 9 characters with its line end; on a shorter text the unsigned
        // subtraction below would wrap and substr would throw.
        ASSERT_GE(Text.size(), 9u);
        EXPECT_EQ(Text.substr(Text.size() - 9), "End Map\r\n");

        uint32_t ActorBlocks = 0;
        uint32_t ActorEnds = 0;
        int Vertices = -1;      // -1 outside a polygon
        for (const std::string& Line : TextLines(Text))
        {
            // The leading tabs are part of each match, so a change of indentation in the exporter
            // makes these counts come out wrong.
            if (StartsWith(Line, "Begin Actor Class="))
                ActorBlocks++;
            else if (Line == "End Actor")
                ActorEnds++;
            else if (StartsWith(Line, "\tBegin Brush Name="))
                Counts.Brushes++;
            else if (StartsWith(Line, "\t\t\tBegin Polygon"))
                Vertices = 0;
            else if (StartsWith(Line, "\t\t\t\tVertex   "))
                Vertices++;
            else if (Line == "\t\t\tEnd Polygon")
            {
                // An End Polygon without its Begin Polygon finds -1 here and fails the lower bound
                // as well.
                EXPECT_GE(Vertices, 3);
                EXPECT_LE(Vertices, MAX_VERTICES);
                Counts.Polygons++;
                Vertices = -1;
            }
        }
        // Begin and end lines are counted apart, so a block that is opened but not closed shows up
        // as a difference.
        EXPECT_EQ(ActorBlocks, Counts.ExportedActors);
        EXPECT_EQ(ActorEnds, Counts.ExportedActors);
        EXPECT_GT(Counts.Brushes, 0u);
        EXPECT_GT(Counts.Polygons, 0u);
    }

    for (const auto& Entry : Summary)
        std::printf("%-16s actors listed %4u, loaded %4u, exported %4u; brushes %4u, polygons %5u\n",
                    Entry.first.c_str(), Entry.second.ListedActors, Entry.second.LoadedActors,
                    Entry.second.ExportedActors, Entry.second.Brushes, Entry.second.Polygons);
}
