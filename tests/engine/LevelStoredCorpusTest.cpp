// Every map of the real game against its stored bytes, read by a reader of the tests' own: one
// actor block per distinct actor of the level's actor list (cameras aside), under the class and
// name the package stores, and a Texture= on every written polygon that stores a texture, with
// the texture's stored name, whether or not its package is present; an actor whose class lives
// in an absent package writes every value of its stored property list.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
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

std::string Lower(std::string Text)
{
    for (char& C : Text)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// One stored value of an actor's property list: the line key it is written under and its
// text where the tag alone tells it (empty for structs and arrays, whose presence is checked).
struct FStoredTagValue
{
    std::string Name;
    int32_t Index = 0;
    uint8_t Type = 0;
    std::string Text;
};

// The tagged property list of an export, after its state frame.
std::vector<FStoredTagValue> StoredValues(const stored::Package& Map, const stored::Export& Row)
{
    std::vector<FStoredTagValue> Values;
    stored::Cursor In = Map.At(static_cast<size_t>(Row.Offset));
    Map.SkipStateFrame(In, Row.Flags);
    stored::TagHead Tag;
    for (int Tags = 0; Tags < 100000 && !In.bOver && Map.ReadTagHead(In, Tag); ++Tags)
    {
        FStoredTagValue Value;
        Value.Name = Tag.Name;
        Value.Type = Tag.Type;
        Value.Index = Tag.Index;
        const uint8_t Info = Tag.Info;
        const uint32_t Size = Tag.Size;
        stored::Cursor Payload = In;
        char Number[64];
        switch (Value.Type)
        {
        case 1:
            std::snprintf(Number, sizeof(Number), "%u", static_cast<unsigned>(Payload.U8()));
            Value.Text = Number;
            break;
        case 2:
            std::snprintf(Number, sizeof(Number), "%d", Payload.I32());
            Value.Text = Number;
            break;
        case 3:
            Value.Text = (Info & 0x80) ? "True" : "False";
            break;
        case 4:
            std::snprintf(Number, sizeof(Number), "%f", static_cast<double>(Payload.F32()));
            Value.Text = Number;
            break;
        case 5:
        {
            const int32_t Ref = Payload.Compact();
            Value.Text = Ref == 0 ? "None" : Map.RefClass(Ref) + "'" + Map.RefPath(Ref, "MyLevel") + "'";
            break;
        }
        case 6:
            Value.Text = "\"" + Map.NameOf(Payload.Compact()) + "\"";
            break;
        case 13:
        {
            const int32_t Count = Payload.Compact();
            std::string Text;
            for (int32_t i = 0; i < Count && !Payload.bOver; ++i)
                if (const char C = static_cast<char>(Payload.U8()))
                    Text += C;
            Value.Text = "\"" + Text + "\"";
            break;
        }
        default:
            break;
        }
        if (Value.Type != 3)
            In.Skip(Size);
        Values.push_back(Value);
    }
    return Values;
}

// Whether a written value text is the stored one: names and paths without case, a byte also
// by its enumeration's name, a name of None also bare.
bool SameValue(const FStoredTagValue& Value, const std::string& Written)
{
    if (Value.Text.empty() || Value.Text == Written)
        return true;
    if (Value.Type == 1)
        return !Written.empty() && std::isalpha(static_cast<unsigned char>(Written[0]));
    if (Value.Type == 6 && Lower(Value.Text) == "\"none\"")
        return Written == "None";
    return (Value.Type == 5 || Value.Type == 6) && Lower(Value.Text) == Lower(Written);
}

// The properties that Engine's classes declare and level text leaves out for every actor
// (constant or kept out of level text, and not editable), by lower-case name, as Engine.u stores
// their flags. The classes of a kept actor are unknown, so one such declaration of a name serves
// (GameReplicationInfo declares an editable Region of its own).
std::set<std::string> LeftOutOfLevelText(const std::string& EnginePath)
{
    stored::Package Engine;
    std::set<std::string> LeftOut;
    if (!Engine.Read(EnginePath))
        return LeftOut;
    for (const stored::Export& Row : Engine.Exports)
    {
        const std::string Kind = Engine.RefName(Row.Class);
        if (Row.Class == 0 || Kind.size() < 8 || Kind.compare(Kind.size() - 8, 8, "Property") != 0 ||
            Row.Package <= 0 || Engine.Exports[static_cast<size_t>(Row.Package - 1)].Class != 0 || Row.Size <= 0)
            continue;
        stored::Cursor In = Engine.At(static_cast<size_t>(Row.Offset));
        Engine.SkipObjectHeader(In, Row.Flags);
        In.Compact();   // super field
        In.Compact();   // next
        In.U16();       // array count
        In.U16();       // element size
        const uint32_t Flags = In.U32();
        if ((Flags & (0x2 | 0x20000)) && !(Flags & (0x1 | 0x8)))
            LeftOut.insert(Lower(Row.Name));
    }
    // The path network is rebuilt from the level, never written: the paths of navigation
    // points and the references to navigation points (an item's marker, a mover's paths).
    for (const char* Name : {"paths", "upstreampaths", "prunedpaths", "mymarker", "visnoreachpaths"})
        LeftOut.insert(Name);
    return LeftOut;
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
    size_t KeptActors = 0;      // actors whose class lives in an absent package
    size_t KeptValues = 0;      // stored values of those actors
    size_t KeptWritten = 0;     // of them written with their stored text
    size_t KeptLeftOut = 0;     // of them left out of level text for every actor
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

    std::set<std::string> Present;   // packages of every folder of the game, lower case
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(CorpusDir))
        Present.insert(Lower(Entry.path().stem().string()));

    const std::set<std::string> LeftOut = LeftOutOfLevelText(CorpusDir + "/System/Engine.u");
    ASSERT_TRUE(LeftOut.count("region")) << "Engine.u's Actor.Region is not read as left out of level text";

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
        std::map<std::string, std::vector<FStoredTagValue>> KeptValues;   // by actor header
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
                const std::string Header = "Begin Actor Class=" + Map.RefClass(Ref) + " Name=" + Map.RefName(Ref);
                Expected.insert(Header);
                const int32_t ClassRef = Ref > 0 ? Map.Exports[static_cast<size_t>(Ref - 1)].Class : 0;
                const std::string ClassPath = ClassRef < 0 ? Map.RefPath(ClassRef, Name) : std::string();
                if (Ref > 0 && !ClassPath.empty() && !Present.count(Lower(ClassPath.substr(0, ClassPath.find('.')))))
                    KeptValues[Header] = StoredValues(Map, Map.Exports[static_cast<size_t>(Ref - 1)]);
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
        std::map<std::string, std::map<std::string, std::string>> ActorLines;   // by header, then key
        std::map<std::string, std::string>* Lines = nullptr;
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
            {
                Written.insert(Line);
                Lines = &ActorLines[Line];
            }
            else if (Line == "End Actor")
                Lines = nullptr;
            else if (Lines && Line.size() > 1 && Line[0] == '\t' && Line[1] != '\t' && Line.find('=') != std::string::npos)
                (*Lines)[Lower(Line.substr(1, Line.find('=') - 1))] = Line.substr(Line.find('=') + 1);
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
        // Every stored value of an actor kept by its stored class, under its name.
        for (const auto& Actor : KeptValues)
        {
            ++Counts.KeptActors;
            const std::map<std::string, std::string>& Block = ActorLines[Actor.first];
            for (const FStoredTagValue& Value : Actor.second)
            {
                ++Counts.KeptValues;
                const std::string Key = Lower(Value.Name);
                auto Found = Block.find(Key + "(" + std::to_string(Value.Index) + ")");
                if (Found == Block.end() && Value.Index == 0)
                    Found = Block.find(Key);
                if (Found != Block.end() && SameValue(Value, Found->second))
                    ++Counts.KeptWritten;
                else if (Found == Block.end() && LeftOut.count(Key))
                    ++Counts.KeptLeftOut;
                else
                    ADD_FAILURE() << Actor.first << ": stored " << Value.Name << "(" << Value.Index << ")=" << Value.Text
                                  << " (type " << int(Value.Type) << "), written "
                                  << (Found == Block.end() ? std::string("nothing") : Found->second);
            }
        }
        Counts.Blocks = Written.size();
        EXPECT_EQ(Written, Expected);
        EXPECT_EQ(Counts.WrittenTextures, Counts.StoredTextures);
    }

    for (const auto& Entry : Figures)
        std::printf("%-16s actors listed %4zu, distinct %4zu, cameras %2zu, blocks %4zu; polygons written %5zu, "
                    "storing a texture %5zu, with Texture= %5zu; actors of absent classes %3zu, their stored "
                    "values %4zu, written %4zu, left out %3zu\n",
                    Entry.first.c_str(), Entry.second.Listed, Entry.second.Distinct, Entry.second.Cameras,
                    Entry.second.Blocks, Entry.second.Polygons, Entry.second.StoredTextures,
                    Entry.second.WrittenTextures, Entry.second.KeptActors, Entry.second.KeptValues,
                    Entry.second.KeptWritten, Entry.second.KeptLeftOut);
}
