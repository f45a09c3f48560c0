// Every map of the real game against its stored bytes, read by a reader of the tests' own: one
// actor block per distinct actor of the level's actor list (cameras aside), under the class and
// name the package stores, and a Texture= on every written polygon that stores a texture, with
// the texture's stored name, whether or not its package is present.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/ULevel.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/StoredPackage.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

struct FStoredPolygon
{
    std::string Vertices;   // the vertex lines' numbers, joined
    std::string Texture;    // the stored texture's name as level text writes it, or empty
};

std::string VertexText(float X, float Y, float Z)
{
    char Text[128];
    std::snprintf(Text, sizeof(Text), "%+013.6f,%+013.6f,%+013.6f;", static_cast<double>(X), static_cast<double>(Y),
                  static_cast<double>(Z));
    return Text;
}

// The polygon lists of every Polys export, by their vertices.
std::multimap<std::string, std::vector<FStoredPolygon>> StoredPolygonLists(const stored::Package& Map)
{
    std::multimap<std::string, std::vector<FStoredPolygon>> Lists;
    for (const stored::Export& Row : Map.Exports)
    {
        if (Row.Class == 0 || Map.RefName(Row.Class) != "Polys" || Row.Size <= 0)
            continue;
        stored::Cursor In = Map.At(static_cast<size_t>(Row.Offset));
        Map.SkipObjectHeader(In, Row.Flags);
        const int32_t Count = In.I32();
        In.I32();
        std::vector<FStoredPolygon> Polygons;
        std::string Key;
        for (int32_t i = 0; i < Count && !In.bOver; ++i)
        {
            FStoredPolygon Polygon;
            const int32_t Vertices = In.Compact();
            In.Skip(48);   // origin, normal, texture axes
            for (int32_t v = 0; v < Vertices && !In.bOver; ++v)
            {
                const float X = In.F32(), Y = In.F32(), Z = In.F32();
                Polygon.Vertices += VertexText(X, Y, Z);
            }
            In.U32();       // flags
            In.Compact();   // actor
            const int32_t Texture = In.Compact();
            if (Texture != 0)
                Polygon.Texture = Map.RefPath(Texture, "MyLevel");
            In.Compact();   // item name
            In.Compact();   // link
            In.Compact();   // brush polygon
            In.Skip(4);     // pan
            Key += Polygon.Vertices + "|";
            Polygons.push_back(Polygon);
        }
        EXPECT_FALSE(In.bOver) << Row.Name;
        Lists.emplace(Key, Polygons);
    }
    return Lists;
}

struct FMapFigures
{
    size_t Listed = 0;
    size_t Distinct = 0;
    size_t Cameras = 0;
    size_t Blocks = 0;
    size_t Polygons = 0;
    size_t StoredTextures = 0;
    size_t WrittenTextures = 0;
};

} // namespace

TEST(LevelStoredCorpus, EveryListedActorAndEveryStoredPolygonTextureIsWritten)
{
    START_CORPUS_GAME();
    TempDir Out;

    std::vector<fs::path> Maps;
    for (const fs::directory_entry& Entry : fs::directory_iterator(fs::path(CorpusDir) / "Maps"))
        if (Entry.path().extension() == ".unr")
            Maps.push_back(Entry.path());
    std::sort(Maps.begin(), Maps.end());
    ASSERT_FALSE(Maps.empty());

    std::map<std::string, FMapFigures> Figures;
    for (const fs::path& MapPath : Maps)
    {
        const std::string Name = MapPath.stem().string();
        SCOPED_TRACE(Name);
        FMapFigures& Counts = Figures[Name];

        // The stored actor list: the Level export's data after its property list.
        stored::Package Map;
        ASSERT_TRUE(Map.Read(MapPath.string()));
        std::multiset<std::string> Expected;
        std::set<int32_t> Seen;
        for (const stored::Export& Row : Map.Exports)
        {
            if (Row.Class == 0 || Map.RefName(Row.Class) != "Level" || Row.Size <= 0)
                continue;
            stored::Cursor In = Map.At(static_cast<size_t>(Row.Offset));
            Map.SkipObjectHeader(In, Row.Flags);
            const int32_t Count = In.I32();
            In.I32();
            for (int32_t i = 0; i < Count && !In.bOver; ++i)
            {
                const int32_t Ref = In.Compact();
                if (Ref == 0)
                    continue;
                ++Counts.Listed;
                if (!Seen.insert(Ref).second)
                    continue;
                ++Counts.Distinct;
                if (Map.RefClass(Ref) == "Camera")
                {
                    ++Counts.Cameras;
                    continue;
                }
                Expected.insert("Begin Actor Class=" + Map.RefClass(Ref) + " Name=" + Map.RefName(Ref));
            }
            ASSERT_FALSE(In.bOver);
        }
        ASSERT_GT(Counts.Distinct, 0u);
        const auto StoredLists = StoredPolygonLists(Map);

        UPackage* Pkg = UPackage::StaticLoadPackage(Name.c_str());
        ASSERT_NE(Pkg, nullptr);
        ULevel* Level = nullptr;
        {
            LogCapture Log;
            Level = static_cast<ULevel*>(UObject::StaticLoadObject(Pkg, "MyLevel", ULevel::ObjectClass, nullptr, true));
            ASSERT_NE(Level, nullptr);
            ASSERT_TRUE(Level->ExportToFile(Out.Path().c_str(), "t3d"));
        }
        const std::vector<uint8_t> Bytes = ReadFileBytes(Out.File(Name + ".t3d"));
        const std::string Text(Bytes.begin(), Bytes.end());

        // Actor headers, and each brush's polygons with their textures.
        std::multiset<std::string> Written;
        std::vector<FStoredPolygon> Brush;
        FStoredPolygon Polygon;
        bool bInList = false;
        size_t Start = 0;
        while (Start < Text.size())
        {
            size_t End = Text.find("\r\n", Start);
            if (End == std::string::npos)
                End = Text.size();
            const std::string Line = Text.substr(Start, End - Start);
            Start = End + 2;
            if (Line.rfind("Begin Actor ", 0) == 0)
                Written.insert(Line);
            else if (Line == "\t\tBegin PolyList")
            {
                bInList = true;
                Brush.clear();
            }
            else if (bInList && Line.rfind("\t\t\tBegin Polygon", 0) == 0)
            {
                Polygon = FStoredPolygon();
                const size_t At = Line.find(" Texture=");
                if (At != std::string::npos)
                    Polygon.Texture = Line.substr(At + 9, Line.find(' ', At + 9) - At - 9);
            }
            else if (bInList && Line.rfind("\t\t\t\tVertex   ", 0) == 0)
                Polygon.Vertices += Line.substr(13) + ";";
            else if (bInList && Line == "\t\t\tEnd Polygon")
                Brush.push_back(Polygon);
            else if (Line == "\t\tEnd PolyList")
            {
                bInList = false;
                std::string Key;
                for (const FStoredPolygon& Each : Brush)
                    Key += Each.Vertices + "|";
                // The brush is one of the stored lists with these vertices; its textures are
                // that list's.
                const auto Range = StoredLists.equal_range(Key);
                const std::vector<FStoredPolygon>* Matched = nullptr;
                for (auto List = Range.first; List != Range.second && !Matched; ++List)
                {
                    bool bSame = List->second.size() == Brush.size();
                    for (size_t i = 0; bSame && i < Brush.size(); ++i)
                        bSame = List->second[i].Texture == Brush[i].Texture;
                    if (bSame)
                        Matched = &List->second;
                }
                EXPECT_TRUE(Matched != nullptr) << "a brush of " << Brush.size() << " polygons matches no stored list with "
                                      << "the same textures (" << std::distance(Range.first, Range.second)
                                      << " with its vertices)";
                for (const FStoredPolygon& Each : Brush)
                {
                    ++Counts.Polygons;
                    Counts.WrittenTextures += Each.Texture.empty() ? 0 : 1;
                }
                if (Matched)
                    for (const FStoredPolygon& Each : *Matched)
                        Counts.StoredTextures += Each.Texture.empty() ? 0 : 1;
            }
        }
        Counts.Blocks = Written.size();
        EXPECT_EQ(Written, Expected);
        EXPECT_EQ(Counts.WrittenTextures, Counts.StoredTextures);
    }

    for (const auto& Entry : Figures)
        std::printf("%-16s actors listed %4zu, distinct %4zu, cameras %2zu, blocks %4zu; polygons written %5zu, "
                    "storing a texture %5zu, with Texture= %5zu\n",
                    Entry.first.c_str(), Entry.second.Listed, Entry.second.Distinct, Entry.second.Cameras,
                    Entry.second.Blocks, Entry.second.Polygons, Entry.second.StoredTextures,
                    Entry.second.WrittenTextures);
}
