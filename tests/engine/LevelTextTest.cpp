// Level text of a fixture level: actor blocks with their non-default values, the filters on
// actors and properties, brush blocks with their polygon lists, references written with the
// package name "MyLevel", and the cases that leave something out.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/ABrush.h"
#include "kestrel/engine/ULevel.h"
#include "kestrel/engine/UModel.h"
#include "kestrel/engine/UTexture.h"
#include "kestrel/classes/AActor.h"
#include "kestrel/object/UPlaceholder.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/GeometryWriters.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

namespace fs = std::filesystem;

// These bits feed the filters that Thing's properties test in pairs. Const alone keeps Fixed out,
// while Const with Edit lets Shown through; NoLevelText alone keeps Hidden out, while NoLevelText
// with ExportObject lets Exported through. A change to one value here changes which lines the
// expected text below must hold.
constexpr uint32_t Edit = 0x1;
constexpr uint32_t Const = 0x2;
constexpr uint32_t ExportObject = 0x8;
constexpr uint32_t Native = 0x1000;
constexpr uint32_t NoLevelText = 0x20000;

// The level package: the class Thing (an actor class with a property of each kind that the
// filters tell apart), the class Ghost (left out of level text), the camera class Watcher,
// and the level MyLevel with actors of them, a navigation point, a camera, two brushes, an
// actor of the absent package Nowhere, an actor whose class lives there (with a brush and a
// value that only its class declares) and an actor that the list names twice. A polygon's
// texture lives in Nowhere too. With bMyLevelName clear the name table lacks "MyLevel" and the
// level is called Level0.
PackageBuilder LevelPackage(bool bMyLevelName = true)
{
    PackageBuilder B(68);
    B.Name("None");
    const char* LevelName = bMyLevelName ? "MyLevel" : "Level0";
    // The level's name comes from this one entry, and it is also the export's name further down.
    // With the flag clear the string "MyLevel" is in no table of the package, which is the
    // condition that PackageWithoutMyLevelKeepsItsNameInReferences needs.
    B.Name(LevelName);
    CoreImports Core(B);
    const int32_t ArrayProperty = B.Import("Core", "Class", "ArrayProperty", Core.Package);
    const int32_t Engine = B.Import("Core", "Package", "Engine");
    const int32_t LevelClass = B.Import("Core", "Class", "Level", Engine);
    const int32_t ModelClass = B.Import("Core", "Class", "Model", Engine);
    const int32_t PolysClass = B.Import("Core", "Class", "Polys", Engine);
    const int32_t TextureClass = B.Import("Core", "Class", "Texture", Engine);
    const int32_t Actor = B.Import("Core", "Class", "Actor", Engine);
    const int32_t Brush = B.Import("Core", "Class", "Brush", Engine);
    const int32_t Camera = B.Import("Core", "Class", "Camera", Engine);
    const int32_t NavigationPoint = B.Import("Core", "Class", "NavigationPoint", Engine);
    const int32_t Nowhere = B.Import("Core", "Package", "Nowhere");
    // Lost0 is an import that the level's actor list names directly, so the list holds an object
    // whose package is absent. The expected text still gives it a block, with the class name Gone
    // and the name Lost0 taken from this row.
    const int32_t Lost = B.Import("Nowhere", "Gone", "Lost0", Nowhere);
    const int32_t FlagClass = B.Import("Core", "Class", "Flag", Nowhere);
    // Moss is nested two deep, in Walls inside Nowhere, so its written path has three parts:
    // Nowhere.Walls.Moss.
    const int32_t Moss = B.Import("Engine", "Texture", "Moss", B.Import("Core", "Package", "Walls", Nowhere));

    // All export rows are made before any data is written, because the data refers forward: the
    // data of Counts names Partner as the next field, Model0 names Polys0, and the level names
    // actors of several kinds. Writing a row's data straight after its Export call would need
    // indices that do not exist yet.
    const int32_t Level = B.Export(LevelName, LevelClass);
    const int32_t Thing = B.Export("Thing", 0, Actor);
    const int32_t Counts = B.Export("Counts", Core.IntProperty, 0, Thing);
    const int32_t Partner = B.Export("Partner", Core.ObjectProperty, 0, Thing);
    const int32_t Route = B.Export("Route", Core.ObjectProperty, 0, Thing);
    const int32_t Fixed = B.Export("Fixed", Core.IntProperty, 0, Thing);
    const int32_t Shown = B.Export("Shown", Core.IntProperty, 0, Thing);
    const int32_t Hidden = B.Export("Hidden", Core.IntProperty, 0, Thing);
    const int32_t Exported = B.Export("Exported", Core.IntProperty, 0, Thing);
    const int32_t Placeless = B.Export("Placeless", Core.IntProperty, 0, Thing);
    const int32_t Quiet = B.Export("Quiet", Core.IntProperty, 0, Thing);
    const int32_t Tags = B.Export("Tags", ArrayProperty, 0, Thing);
    // The element property belongs to Tags and not to Thing, and no field of Thing links to it as
    // its next. It describes the elements of the array and is not walked as a property of the
    // actor.
    const int32_t TagsInner = B.Export("TagsInner", Core.IntProperty, 0, Tags);
    const int32_t Ghost = B.Export("Ghost", 0, Actor);
    const int32_t Watcher = B.Export("Watcher", 0, Camera);
    const int32_t Thing0 = B.Export("Thing0", Thing);
    const int32_t Thing1 = B.Export("Thing1", Thing);
    const int32_t Nav0 = B.Export("Nav0", NavigationPoint);
    const int32_t Cam0 = B.Export("Cam0", Camera);
    const int32_t Ghost0 = B.Export("Ghost0", Ghost);
    const int32_t Watcher0 = B.Export("Watcher0", Watcher);
    const int32_t Brush0 = B.Export("Brush0", Brush);
    const int32_t Brush1 = B.Export("Brush1", Brush);
    const int32_t Model0 = B.Export("Model0", ModelClass);
    const int32_t Model1 = B.Export("Model1", ModelClass);
    const int32_t Bsp = B.Export("Bsp", ModelClass);
    const int32_t Polys0 = B.Export("Polys0", PolysClass);
    const int32_t Kept0 = B.Export("Kept0", FlagClass);
    // Walls is a package inside the level package. It gives Rock the path MyLevel.Walls.Rock when
    // the package is written under the name MyLevel, the counterpart of Nowhere.Walls.Moss.
    // Neither Walls nor Rock is given any data, so the test that needs Rock constructs it instead
    // of loading it.
    const int32_t Walls = B.Export("Walls", B.Import("Core", "Class", "Package", Core.Package));
    B.Export("Rock", TextureClass, 0, Walls);

    // The class body names Counts as the first field, and the default values follow in the same
    // export's data. The default list sets element 0 of Counts to 1, so an actor that keeps 1
    // there equals its class and gets no line for it.
    WriteClass(B, B.Data(Thing), Extends(Actor, Counts));
    PropertyListWriter(B, B.Data(Thing)).Int("Counts", 1).End();
    // From here each property names the next one, which makes the chain Counts, Partner, Route,
    // Fixed, Shown, Hidden, Exported, Placeless, Quiet, Tags. The lines of an actor block come out
    // in this order, so moving a link also moves a line in the expected text.
    WriteIntProperty(B, B.Data(Counts), Property(Partner, 4, Edit));
    WriteObjectProperty(B, B.Data(Partner), Property(Route, 1, Edit), Actor);
    WriteObjectProperty(B, B.Data(Route), Property(Fixed, 2, Edit), NavigationPoint);
    WriteIntProperty(B, B.Data(Fixed), Property(Shown, 1, Const));
    WriteIntProperty(B, B.Data(Shown), Property(Hidden, 1, Const | Edit));
    WriteIntProperty(B, B.Data(Hidden), Property(Exported, 1, NoLevelText));
    WriteIntProperty(B, B.Data(Exported), Property(Placeless, 1, NoLevelText | ExportObject));
    // Placeless passes the Edit filter but has no place in the actor's memory: its offset is -1,
    // which the warnings print as ffffffff. It covers the case where the export has to report a
    // property and go on with the next one.
    WriteIntProperty(B, B.Data(Placeless), Property(Quiet, 1, Native | Edit));
    WriteIntProperty(B, B.Data(Quiet), Property(Tags, 1, Edit));
    WriteArrayProperty(B, B.Data(Tags), Property(0, 1, Edit), TagsInner);
    WriteIntProperty(B, B.Data(TagsInner), Property(0));

    // Ghost0 is in the actor list but has no block in the expected text. Ghost therefore gets a
    // hand-made body with its own class flags, where Watcher takes the plain one from Extends.
    ClassBody GhostBody;
    GhostBody.Struct.SuperField = Actor;
    GhostBody.ClassFlags = 0x200;
    WriteClassWithDefaults(B, B.Data(Ghost), GhostBody);
    WriteClassWithDefaults(B, B.Data(Watcher), Extends(Camera));

    // Even an actor without values needs a terminated list. These five keep their class's
    // defaults, so those that are written at all come out as a Begin Actor line directly followed
    // by End Actor.
    for (int32_t Plain : {Thing0, Nav0, Cam0, Ghost0, Watcher0})
        PropertyListWriter(B, B.Data(Plain)).End();
    PropertyListWriter Values(B, B.Data(Thing1));
    // Element 2 of the four in Counts differs from the default, so just "Counts(2)=7" is expected,
    // with the index in parentheses because the property is an array. Both elements of Route name
    // a navigation point, and neither leads to a line.
    Values.Int("Counts", 7, 2).Object("Partner", Thing0).Object("Route", Nav0, 0).Object("Route", Nav0, 1);
    Values.Int("Fixed", 3).Int("Shown", 5).Int("Hidden", 4).Int("Exported", 6);
    // The tag's size has to match the bytes that follow: one byte for the element count 2, then
    // two 32-bit integers, so 1 + 4 + 4 = 9. With a wrong size the reader would look for the next
    // tag at the wrong place.
    Values.Tag("Tags", TagType::Array, 9);
    Values.Bytes().U8(2).I32(1).I32(2);
    Values.End();
    PropertyListWriter(B, B.Data(Brush0)).Object("Brush", Model0).End();
    PropertyListWriter(B, B.Data(Brush1)).Object("Brush", Model1).End();
    // No loaded class declares Team, Goals or Odd, so their tags are the sole source of their
    // types. Team and Goals are integers that a tag describes in full; Odd is eight bytes of a
    // struct named Mystery, whose layout the tag does not give. Brush, by contrast, is a property
    // that Actor declares.
    PropertyListWriter(B, B.Data(Kept0))
        .Int("Team", 1)
        .Int("Goals", 2, 1)
        .Struct("Odd", "Mystery", std::vector<uint8_t>(8, 1))
        .Object("Brush", Model1)
        .End();

    // Model0 has a polygon list and Model1 has none. Brush0 therefore gets a full PolyList in its
    // block, while Brush1 and Kept0, which both name Model1, get an empty brush block and a
    // warning apiece.
    ModelBody WithPolygons;
    WithPolygons.Polys = Polys0;
    WriteModel(B, B.Data(Model0), WithPolygons);
    WriteModel(B, B.Data(Model1), ModelBody());
    WriteModel(B, B.Data(Bsp), ModelBody());

    // Plain leaves the item, flags and link at the record's defaults, so its header line shows the
    // texture alone. Marked sets all three and has no texture of its own; the tests give it one or
    // clear it as they need.
    PolyRecord Plain;
    Plain.Origin = {-128, -128, 128};
    Plain.Normal = {0, 0, 1};
    Plain.TextureU = {1, 0, 0};
    Plain.TextureV = {0, 1, 0};
    Plain.Vertices = {{-128, -128, 128}, {128, -128, 128}, {128, 128, 128}};
    Plain.Texture = Moss;
    PolyRecord Marked;
    // These numbers try the width of a coordinate: a sign and zeros up to 13 characters, with six
    // decimals. 0.5 becomes +00000.500000, and -0.25 becomes -00000.250000. 100000 needs 14
    // characters and is written as +100000.000000, so the width is a minimum and cuts nothing off.
    Marked.Origin = {0.5f, -0.25f, 100000};
    Marked.Normal = {0, -1, 0};
    Marked.TextureU = {-1, 0, 0};
    Marked.TextureV = {0, 0, -1};
    Marked.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    Marked.ItemName = B.Name("Sheet");
    Marked.PolyFlags = 64;
    Marked.Link = 3;
    Marked.PanU = -2;
    Marked.PanV = 5;
    WritePolys(B, B.Data(Polys0), {Plain, Marked});

    LevelBody Body;
    // The order and the odd entries matter. The empty entry is dropped on loading while the second
    // Thing0 stays, so twelve entries become eleven actors: Lost0 ends up at index 8 and Kept0 at
    // index 10, the indices that the tests use. The repeated Thing0 is then written once.
    Body.Actors = {Thing0, 0, Thing1, Nav0, Cam0, Ghost0, Watcher0, Brush0, Brush1, Lost, Thing0, Kept0};
    Body.Model = Bsp;
    WriteLevel(B, B.Data(Level), Body);
    return B;
}

// The package Name, written first by Make into the game's System folder when it is not there.
UPackage* OpenFixture(const std::string& Name, const std::function<PackageBuilder()>& Make)
{
    // A file that is already there is loaded as it stands and Make is not called. A name must
    // therefore belong to one builder: two builders that shared a name would both get the package
    // written first. The tests also change loaded objects in memory, and a name per test keeps
    // those changes apart.
    const std::string Path = FixtureGame::SystemDir() + "/" + Name + ".u";
    // A failed write returns null here, so the caller's ASSERT_NE on the package reports it before
    // anything is loaded.
    if (!fs::exists(Path) && !Make().WriteFile(Path))
        return nullptr;
    return UPackage::StaticLoadPackage(Name.c_str());
}

UPackage* OpenLevelPackage(const std::string& Name, bool bMyLevelName = true)
{
    // The lambda copies the flag and builds the package only when OpenFixture finds no file of
    // that name.
    return OpenFixture(Name, [bMyLevelName] { return LevelPackage(bMyLevelName); });
}

ULevel* LoadLevel(UPackage* Pkg, const char* Name)
{
    // The capture ends when the function returns. Tests that compare the whole log of an export
    // start their own capture later, so the lines from loading the level do not get into that
    // comparison.
    LogCapture Log;    // the actor whose class is missing is reported here
    return static_cast<ULevel*>(UObject::StaticLoadObject(Pkg, Name, ULevel::ObjectClass, nullptr, true));
}

UObject* Find(UPackage* Pkg, const char* Name)
{
    // No class is asked for, so an object of any class is found by its bare name. A caller that
    // casts the result must know the class from the fixture, and has to check for null first.
    return UObject::StaticLoadObject(Pkg, Name, nullptr, nullptr, true);
}

// The complete text of the first polygon as LevelPackage builds it, with its header line. The
// polygon test cuts that header off and changes the Pan line, so the Pan line's spacing here must
// stay equal to the PanLine string there.
const char* PlainPolygon = "\t\t\tBegin Polygon Texture=Nowhere.Walls.Moss\r\n"
                           "\t\t\t\tOrigin   -00128.000000,-00128.000000,+00128.000000\r\n"
                           "\t\t\t\tNormal   +00000.000000,+00000.000000,+00001.000000\r\n"
                           "\t\t\t\tTextureU +00001.000000,+00000.000000,+00000.000000\r\n"
                           "\t\t\t\tTextureV +00000.000000,+00001.000000,+00000.000000\r\n"
                           "\t\t\t\tPan      U=0 V=0\r\n"
                           "\t\t\t\tVertex   -00128.000000,-00128.000000,+00128.000000\r\n"
                           "\t\t\t\tVertex   +00128.000000,-00128.000000,+00128.000000\r\n"
                           "\t\t\t\tVertex   +00128.000000,+00128.000000,+00128.000000\r\n"
                           "\t\t\tEnd Polygon\r\n";

// The header line is left out because it differs between the tests: one gives this polygon the
// texture Rock, another clears its texture. Each puts its own Begin Polygon line in front of this
// body.
const char* MarkedPolygonBody = "\t\t\t\tOrigin   +00000.500000,-00000.250000,+100000.000000\r\n"
                                "\t\t\t\tNormal   +00000.000000,-00001.000000,+00000.000000\r\n"
                                "\t\t\t\tTextureU -00001.000000,+00000.000000,+00000.000000\r\n"
                                "\t\t\t\tTextureV +00000.000000,+00000.000000,-00001.000000\r\n"
                                "\t\t\t\tPan      U=-2 V=5\r\n"
                                "\t\t\t\tVertex   +00000.000000,+00000.000000,+00000.000000\r\n"
                                "\t\t\t\tVertex   +00001.000000,+00000.000000,+00000.000000\r\n"
                                "\t\t\t\tVertex   +00001.000000,+00000.000000,+00001.000000\r\n"
                                "\t\t\t\tVertex   +00000.000000,+00000.000000,+00001.000000\r\n"
                                "\t\t\tEnd Polygon\r\n";

// The broadest check of the export: it prepares the loaded level in memory, exports it, and
// compares the counters, the whole log and the whole text. A change in any filter or line format
// shows up here first.
TEST(LevelText, WritesTheLevelWithMyLevelReferencesAndRestoresThePackageName)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenLevelPackage("LevelText");
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);
    ASSERT_EQ(Level->Actors.Size(), 11u);
    // What cannot be loaded is kept by name: the actor of the absent package, the actor of the
    // absent class, the polygon's texture.
    EXPECT_TRUE(Level->Actors[8]->IsPlaceholder());
    EXPECT_TRUE(Level->Actors[10]->IsPlaceholder());
    // Kept0 is not an AActor in the game's class tree, though the level lists it. The export still
    // has to write a block for it, so a plain IsA test on the list's entries would lose it.
    EXPECT_FALSE(Level->Actors[10]->IsA(AActor::ObjectClass));

    // A texture of the level's own package on the second polygon.
    UModel* Model0 = static_cast<UModel*>(Find(Pkg, "Model0"));
    ASSERT_NE(Model0, nullptr);
    ASSERT_NE(Model0->Polys, nullptr);
    ASSERT_EQ(Model0->Polys->Polygons.Size(), 2u);
    FExport* RockRow = Pkg->GetExportByName(static_cast<unsigned>(Pkg->FindName("Rock")));
    ASSERT_NE(RockRow, nullptr);
    // Rock has no stored data to load, so the object is constructed from its export row. The row
    // ties it to its outer Walls, and the expected header line needs that for the path
    // MyLevel.Walls.Rock.
    UObject* Rock = UObject::StaticConstructObject(Pkg->GetGlobalName(static_cast<unsigned>(RockRow->ObjectName)),
                                                   UTexture::ObjectClass, nullptr, Pkg, RockRow);
    ASSERT_NE(Rock, nullptr);
    Model0->Polys->Polygons[1].Texture = static_cast<UTexture*>(Rock);

    // A value that no property list gave: its property is not marked and stays out.
    UObject* Thing1 = Find(Pkg, "Thing1");
    ASSERT_NE(Thing1, nullptr);
    UProperty* Quiet = Thing1->FindProperty("Quiet");
    ASSERT_NE(Quiet, nullptr);
    // The offset is used as a position inside the object just below. A property without a place
    // has -1 there, and the copy would then write in front of the object.
    ASSERT_GE(Quiet->Offset, 0);
    const int32_t QuietValue = 99;
    std::memcpy(reinterpret_cast<uint8_t*>(Thing1) + Quiet->Offset, &QuietValue, sizeof(QuietValue));

    // The polygon keeps an unloaded texture in KeptTexture and leaves Texture null, so the writer
    // has to look at both fields to produce "Texture=Nowhere.Walls.Moss".
    ASSERT_TRUE(Model0->Polys->Polygons[0].KeptTexture && Model0->Polys->Polygons[0].KeptTexture->IsPlaceholder());
    EXPECT_EQ(Model0->Polys->Polygons[0].Texture, nullptr);

    TempDir Out;
    LogCapture Log;
    // The counters are static and run on through the whole process, so the test compares
    // differences from here and not absolute values.
    const uint64_t UnwrittenBefore = UObject::UnwrittenValues;
    const uint64_t KeptBefore = UObject::PlaceholderReferencesWritten;
    // The folder is passed with a trailing backslash, and the result must still be LevelText.t3d
    // directly inside it. Other tests pass the folder without any separator.
    ASSERT_TRUE(Level->ExportToFile((Out.Path() + "\\").c_str(), "t3d"));
    // Team and Goals, which only the absent class declares, are written from their tags; Odd, a
    // struct that no loaded package declares, is counted and named once.
    EXPECT_EQ(UObject::UnwrittenValues - UnwrittenBefore, 1u);
    // Three is the number of things in this level that are kept by name: the actor Lost0, the
    // actor Kept0 and the texture Moss. Rock is a real object and adds nothing.
    EXPECT_EQ(UObject::PlaceholderReferencesWritten - KeptBefore, 3u);
    // The whole log is compared, so the order counts as well. Warnings follow the actor list, and
    // the summary for the absent class comes last. Placeless is reported once for Thing0 although
    // the list names that actor twice. It does not add to the count of unwritten values, which
    // rose by one for Odd.
    EXPECT_EQ(Log.Text(), "[W] Bad offset for property 'Placeless' in Actor 'Thing0' (Offset = ffffffff)\n"
                          "[W] Bad offset for property 'Placeless' in Actor 'Thing1' (Offset = ffffffff)\n"
                          "[W] Brush model 'Model1' of actor 'Brush1' has no polygon list\n"
                          "[W] Brush model 'Model1' of actor 'Kept0' has no polygon list\n"
                          "[W] Actors of the class 'Nowhere.Flag' keep stored values that cannot be written from "
                          "their tags alone (1 in actor 'Kept0')\n");
    // References in the text say MyLevel while the file is called LevelText. The package must have
    // its own name back once the export returns, or later lookups by that name would go wrong.
    EXPECT_STREQ(Pkg->Name.Data(), "LevelText");
    EXPECT_EQ(std::vector<std::string>(1, "LevelText.t3d"),
              std::vector<std::string>(1, fs::directory_iterator(Out.Path())->path().filename().string()));

    // Cam0 and Ghost0 have no block, while Watcher0, whose class merely extends Camera, has one.
    // The camera filter thus looks at the exact class. A brush block stands directly before the
    // Brush= line that refers to it and starts with an empty line, and all lines end in CR LF.
    const std::string Expected = std::string("Begin Map\r\n"
                                             "Begin Actor Class=Thing Name=Thing0\r\n"
                                             "End Actor\r\n"
                                             "Begin Actor Class=Thing Name=Thing1\r\n"
                                             "\tCounts(2)=7\r\n"
                                             "\tPartner=Thing'MyLevel.Thing0'\r\n"
                                             "\tShown=5\r\n"
                                             "\tExported=6\r\n"
                                             "\tTags(0)=1\r\n"
                                             "\tTags(1)=2\r\n"
                                             "End Actor\r\n"
                                             "Begin Actor Class=NavigationPoint Name=Nav0\r\n"
                                             "End Actor\r\n"
                                             "Begin Actor Class=Watcher Name=Watcher0\r\n"
                                             "End Actor\r\n"
                                             "Begin Actor Class=Brush Name=Brush0\r\n"
                                             "\r\n"
                                             "\tBegin Brush Name=Model0\r\n"
                                             "\t\tBegin PolyList\r\n") +
                                 PlainPolygon +
                                 "\t\t\tBegin Polygon Item=Sheet Texture=MyLevel.Walls.Rock Flags=64 Link=3\r\n" +
                                 MarkedPolygonBody +
                                 "\t\tEnd PolyList\r\n"
                                 "\tEnd Brush\r\n"
                                 "\tBrush=Model'MyLevel.Model0'\r\n"
                                 "End Actor\r\n"
                                 "Begin Actor Class=Brush Name=Brush1\r\n"
                                 "\r\n"
                                 "\tBegin Brush Name=Model1\r\n"
                                 "\tEnd Brush\r\n"
                                 "\tBrush=Model'MyLevel.Model1'\r\n"
                                 "End Actor\r\n"
                                 "Begin Actor Class=Gone Name=Lost0\r\n"
                                 "End Actor\r\n"
                                 "Begin Actor Class=Flag Name=Kept0\r\n"
                                 "\tTeam=1\r\n"
                                 "\tGoals(1)=2\r\n"
                                 "\r\n"
                                 "\tBegin Brush Name=Model1\r\n"
                                 "\tEnd Brush\r\n"
                                 "\tBrush=Model'MyLevel.Model1'\r\n"
                                 "End Actor\r\n"
                                 "End Map\r\n";
    EXPECT_EQ(ReadFileText(Out.File("LevelText.t3d")), Expected);
}

TEST(LevelText, PackageWithoutMyLevelKeepsItsNameInReferences)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenLevelPackage("PlainNames", false);
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "Level0");
    ASSERT_NE(Level, nullptr);

    TempDir Out;
    LogCapture Log;
    // A null extension must give the same file name as "t3d", which the read of PlainNames.t3d
    // below depends on.
    ASSERT_TRUE(Level->ExportToFile(Out.Path().c_str(), nullptr));
    // Position 0 means that this warning opens the log, before those about single actors. More
    // lines may follow it, so the log is not compared as a whole.
    EXPECT_EQ(Log.Text().find("[W] Package 'PlainNames' has no name 'MyLevel'; references into it keep the "
                              "package's name\n"),
              0u);
    const std::string Text = ReadFileText(Out.File("PlainNames.t3d"));
    EXPECT_NE(Text.find("\tPartner=Thing'PlainNames.Thing0'\r\n"), std::string::npos);
    EXPECT_NE(Text.find("\tBrush=Model'PlainNames.Model0'\r\n"), std::string::npos);
    EXPECT_STREQ(Pkg->Name.Data(), "PlainNames");
}

TEST(LevelText, FileThatCannotBeOpenedWritesNothingAndKeepsTheName)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenLevelPackage("Unwritten");
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);

    TempDir Out;
    // The folder is not created beforehand, so opening the output fails. The export must not
    // create it either, as the last check of the test shows.
    const std::string Missing = Out.Path() + "/missing";
    LogCapture Log;
    EXPECT_FALSE(Level->ExportToFile(Missing.c_str(), "t3d"));
    // The log holds this one line and none of the warnings about Placeless or Model1, so the
    // export gives up before it visits an actor. The message also shows that a slash was put
    // between folder and file name.
    EXPECT_EQ(Log.Text(), "[W] Failed to export level to file '" + Missing + "/Unwritten.t3d'\n");
    EXPECT_STREQ(Pkg->Name.Data(), "Unwritten");
    EXPECT_FALSE(fs::exists(Missing));
}

TEST(LevelText, TextThatDoesNotReachTheDiskFailsTheExport)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenLevelPackage("FullDisk");
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);

    TempDir Out;
    // The output path is made a link to a device that can be opened but takes no data. The export
    // therefore gets past opening and fails while writing, a different path through the code from
    // the test above.
    if (!LinkToFullDisk(Out.File("FullDisk.t3d")))
        GTEST_SKIP() << "this machine has no /dev/full to stand for a full disk";
    const uint64_t Before = UObject::FailedWrites;
    LogCapture Log;
    EXPECT_FALSE(Level->ExportToFile(Out.Path().c_str(), "t3d"));
    const std::string Line = "[W] Writing level text to file '" + Out.File("FullDisk.t3d") + "' failed\n";
    // The size is checked with ASSERT because the subtraction in the next line would wrap around
    // for a shorter log, and substr would throw. Only the log's end is compared, since warnings
    // about actors may come before it.
    ASSERT_GE(Log.Text().size(), Line.size()) << Log.Text();
    EXPECT_EQ(Log.Text().substr(Log.Text().size() - Line.size()), Line);
    // One failed export counts as one failed write, however many lines of text were lost in it.
    EXPECT_EQ(Before + 1, UObject::FailedWrites);
    EXPECT_STREQ(Pkg->Name.Data(), "FullDisk");
}

// An actor made before its class grew (or laid out by damaged data) is smaller than the places
// of some of its class's properties: those are not read, each is named once, every value left
// out is counted, and the rest of the level is written.
TEST(LevelText, PropertiesPastTheEndOfAnActorAreNamedAndLeftOut)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenLevelPackage("ShortActor");
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);
    UObject* Thing1 = Find(Pkg, "Thing1");
    ASSERT_NE(Thing1, nullptr);
    UProperty* Counts = Thing1->FindProperty("Counts");
    UProperty* Shown = Thing1->FindProperty("Shown");
    // The cut below reaches Shown only if it lies behind Counts in memory, so the layout is
    // checked before the test relies on it.
    ASSERT_TRUE(Counts && Shown && Counts->Offset > 0 && Shown->Offset > Counts->Offset);
    const uint32_t FullSize = Thing1->GetMemorySize();
    ASSERT_GE(FullSize, static_cast<uint32_t>(Shown->Offset) + 4);
    // Cut just before the fourth element of Counts: the whole property is left out.
    Thing1->MemorySize = static_cast<uint32_t>(Counts->Offset) + 3 * 4;

    TempDir Out;
    const uint64_t Unwritten = UObject::UnwrittenValues;
    {
        LogCapture Log;
        EXPECT_TRUE(Level->ExportToFile(Out.Path().c_str(), "t3d"));
        for (const char* Name : {"Counts", "Partner", "Shown", "Tags"})
        {
            const std::string Line = std::string("Property '") + Name + "' (offset ";
            const size_t First = Log.Text().find(Line);
            // The second search starts one character after the first hit and must find nothing,
            // which proves that the property is named once. If the first search fails, First + 1
            // wraps to 0 and the second simply searches the whole log again.
            EXPECT_NE(First, std::string::npos) << Name << "\n" << Log.Text();
            EXPECT_EQ(Log.Text().find(Line, First + 1), std::string::npos) << Name;
        }
        EXPECT_NE(Log.Text().find("does not fit actor 'Thing1' of class 'Thing'"), std::string::npos) << Log.Text();
    }
    EXPECT_GT(UObject::UnwrittenValues, Unwritten);
    // The real size is put back as soon as the export is done, so that whatever uses the actor
    // afterwards sees its true extent. The checks above are EXPECTs, which do not leave the test
    // early and skip this line.
    Thing1->MemorySize = FullSize;

    const std::string Text = ReadFileText(Out.File("ShortActor.t3d"));
    const size_t Block = Text.find("Begin Actor Class=Thing Name=Thing1\r\n");
    ASSERT_NE(Block, std::string::npos) << Text;
    // The block is cut at the first End Actor after its own header, so the two checks for absent
    // lines look at Thing1 alone.
    const std::string Thing1Block = Text.substr(Block, Text.find("End Actor\r\n", Block) - Block);
    EXPECT_EQ(Thing1Block.find("\tCounts("), std::string::npos) << Thing1Block;
    EXPECT_EQ(Thing1Block.find("\tShown="), std::string::npos) << Thing1Block;
    EXPECT_NE(Text.find("Begin Actor Class=Thing Name=Thing0\r\n"), std::string::npos);
    EXPECT_NE(Text.find("Begin Actor Class=Brush Name=Brush0\r\n"), std::string::npos);
    EXPECT_NE(Text.find("End Map\r\n"), std::string::npos);
}

// A level whose actor of an absent class, written through the stand-in Actor, gives Actor's
// property Brush its first value in the game; Thing0 comes before it, Thing1 after it.
PackageBuilder MarkedOnTheWayPackage()
{
    PackageBuilder B(68);
    B.Name("None");
    B.Name("MyLevel");
    CoreImports Core(B);
    const int32_t Engine = B.Import("Core", "Package", "Engine");
    const int32_t LevelClass = B.Import("Core", "Class", "Level", Engine);
    const int32_t ModelClass = B.Import("Core", "Class", "Model", Engine);
    const int32_t Actor = B.Import("Core", "Class", "Actor", Engine);
    const int32_t Nowhere = B.Import("Core", "Package", "Nowhere");
    const int32_t FlagClass = B.Import("Core", "Class", "Flag", Nowhere);

    const int32_t Level = B.Export("MyLevel", LevelClass);
    const int32_t Thing = B.Export("Thing", 0, Actor);
    const int32_t Thing0 = B.Export("Thing0", Thing);
    const int32_t Kept0 = B.Export("Kept0", FlagClass);
    const int32_t Thing1 = B.Export("Thing1", Thing);
    const int32_t Bsp = B.Export("Bsp", ModelClass);

    // Thing declares no property of its own here. Brush comes from Actor, so the mark that Kept0
    // sets on it concerns Thing's actors through their superclass.
    WriteClassWithDefaults(B, B.Data(Thing), Extends(Actor));
    PropertyListWriter(B, B.Data(Thing0)).End();
    PropertyListWriter(B, B.Data(Kept0)).Object("Brush", Bsp).End();
    PropertyListWriter(B, B.Data(Thing1)).End();
    WriteModel(B, B.Data(Bsp), ModelBody());

    LevelBody Body;
    // The order is the point of this fixture: Kept0 must stand between the two Things, so that one
    // is written before Brush is marked and the other after.
    Body.Actors = {Thing0, Kept0, Thing1};
    Body.Model = Bsp;
    WriteLevel(B, B.Data(Level), Body);
    return B;
}

// Which properties a class's actors may write is asked again after a stand-in gave a property
// its first value: the actors after it write theirs.
TEST(LevelText, PropertySetByAStandInIsWrittenForTheActorsAfterIt)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenFixture("MarkedOnTheWay", MarkedOnTheWayPackage);
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);
    UObject* Thing0 = Find(Pkg, "Thing0");
    UObject* Thing1 = Find(Pkg, "Thing1");
    UObject* Bsp = Find(Pkg, "Bsp");
    ASSERT_TRUE(Thing0 && Thing1 && Bsp);
    UProperty* Brush = Thing1->FindProperty("Brush");
    ASSERT_NE(Brush, nullptr);
    ASSERT_GE(Brush->Offset, 0);
    // The mark sits on the property object of Actor, which tests in the same process share. Once
    // it is set, Thing0 would write its Brush too and the expected text could not come out, so the
    // test steps aside.
    if (Brush->ObjectFlags & RF_PropertySet)
        GTEST_SKIP() << "an earlier test in this process set Brush";
    // Values no property list gave; only the one after the stand-in is written.
    for (UObject* Thing : {Thing0, Thing1})
        std::memcpy(reinterpret_cast<uint8_t*>(Thing) + Brush->Offset, &Bsp, sizeof(Bsp));

    TempDir Out;
    {
        LogCapture Log;
        ASSERT_TRUE(Level->ExportToFile(Out.Path().c_str(), "t3d"));
    }
    EXPECT_TRUE(Brush->ObjectFlags & RF_PropertySet);
    const std::string Block = "\r\n"
                              "\tBegin Brush Name=Bsp\r\n"
                              "\tEnd Brush\r\n"
                              "\tBrush=Model'MyLevel.Bsp'\r\n";
    // Thing0 holds Bsp just as Thing1 does but has an empty block, since Brush was unmarked when
    // its turn came. Kept0 and Thing1 share the same text. Thing is no brush class, so the brush
    // block here goes with the property and not with the actor's class.
    EXPECT_EQ(ReadFileText(Out.File("MarkedOnTheWay.t3d")), "Begin Map\r\n"
                                                            "Begin Actor Class=Thing Name=Thing0\r\n"
                                                            "End Actor\r\n"
                                                            "Begin Actor Class=Flag Name=Kept0\r\n" +
                                                                Block +
                                                                "End Actor\r\n"
                                                                "Begin Actor Class=Thing Name=Thing1\r\n" +
                                                                Block +
                                                                "End Actor\r\n"
                                                                "End Map\r\n");
}

// Two kept actors whose stored values name an object of a package that is missing.
PackageBuilder KeptNamingMissingPackage()
{
    PackageBuilder B(68);
    B.Name("None");
    B.Name("MyLevel");
    CoreImports Core(B);
    const int32_t Engine = B.Import("Core", "Package", "Engine");
    const int32_t LevelClass = B.Import("Core", "Class", "Level", Engine);
    const int32_t Nowhere = B.Import("Core", "Package", "Nowhere");
    const int32_t FlagClass = B.Import("Core", "Class", "Flag", Nowhere);
    const int32_t Gone = B.Import("Core", "Package", "GoneAway");
    // Lost is a model in the package GoneAway, which does not exist. Both actors name this same
    // import, so the second one can profit from what the first one's failed load has found out.
    const int32_t Lost = B.Import("Engine", "Model", "Lost", Gone);

    const int32_t Level = B.Export("MyLevel", LevelClass);
    const int32_t Kept0 = B.Export("Kept0", FlagClass);
    const int32_t Kept1 = B.Export("Kept1", FlagClass);
    PropertyListWriter(B, B.Data(Kept0)).Object("Brush", Lost).End();
    PropertyListWriter(B, B.Data(Kept1)).Object("Brush", Lost).End();

    LevelBody Body;
    Body.Actors = {Kept0, Kept1};
    WriteLevel(B, B.Data(Level), Body);
    return B;
}

TEST(LevelText, WritingALevelIsOneLoad)
{
    // The values its kept actors read load what they name within one load, so that the
    // caches of a load (a package found missing, kept references) serve the whole level; the
    // nesting ends with the export.
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenFixture("KeptNamingMissing", KeptNamingMissingPackage);
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);
    // The outermost counter rises only when a load starts at depth 0. If a load were still open
    // here, the export would nest inside it and the difference checked below would be 0.
    ASSERT_EQ(UObject::LoadDepth, 0);
    const uint64_t LoadsBefore = UObject::OutermostLoads;
    TempDir Out;
    {
        LogCapture Log;
        ASSERT_TRUE(Level->ExportToFile(Out.Path().c_str(), "t3d"));
    }
    EXPECT_EQ(UObject::LoadDepth, 0);
    // Two actors each resolve a reference during the export, yet the counter rises by one. Without
    // a load around the whole export, each reference would start an outermost load of its own.
    EXPECT_EQ(UObject::OutermostLoads, LoadsBefore + 1);
    const std::string Text = ReadFileText(Out.File("KeptNamingMissing.t3d"));
    // The model belongs to another package, so the reference keeps the name GoneAway and is not
    // rewritten to MyLevel. The line must appear twice, once per actor.
    const std::string Line = "\tBrush=Model'GoneAway.Lost'\r\n";
    const size_t First = Text.find(Line);
    ASSERT_NE(First, std::string::npos) << Text;
    EXPECT_NE(Text.find(Line, First + 1), std::string::npos) << Text;
}

// Calls the polygon list's own text export, without a level around it, and varies the first
// polygon in memory. The second polygon stays the same, so its lines show whether an extreme
// header disturbs what follows it.
TEST(LevelText, PolygonLinesHoldLongTexturePathsAndNumbersOfEveryWidth)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenLevelPackage("LongPaths");
    ASSERT_NE(Pkg, nullptr);
    UPolys* Polys = static_cast<UPolys*>(Find(Pkg, "Polys0"));
    ASSERT_NE(Polys, nullptr);
    ASSERT_EQ(Polys->Polygons.Size(), 2u);
    FPoly& Plain = Polys->Polygons[0];
    ASSERT_TRUE(Plain.KeptTexture && !Plain.Texture);
    UPlaceholder* Kept = static_cast<UPlaceholder*>(Plain.KeptTexture);
    // The path is replaced in every round of the loop, so the original is kept here and put back
    // at the end of the test.
    const basalt::String SavedPath = Kept->StoredPath;
    // Drops the header line and its two line-end characters, because header and texture path are
    // built anew for each case.
    const std::string PlainRest = std::string(PlainPolygon).substr(std::string(PlainPolygon).find("\r\n") + 2);
    const std::string PanLine = "\t\t\t\tPan      U=0 V=0\r\n";
    // The second polygon without a texture: an item, flags and a link alone.
    Polys->Polygons[1].Texture = nullptr;
    Polys->Polygons[1].KeptTexture = nullptr;

    // Paths around the length that still shares the header's room, and far past it; flags,
    // links and pans at the ends of their ranges.
    struct FCase
    {
        size_t PathLength;
        uint32_t Flags;
        int32_t Link;
        int16_t PanU, PanV;
        const char* Numbers; // what follows the texture
        const char* Pan;
    };
    // Flags are unsigned in the polygon but written as signed numbers: 0xFFFFFFFF gives -1 and
    // 0x80000000 gives -2147483648. The last case expects an empty string, since flags of 0 and a
    // link of -1 are both left out of the header.
    const FCase Cases[] = {
        {255, 0xFFFFFFFFu, INT32_MIN, -32768, 32767, " Flags=-1 Link=-2147483648", "U=-32768 V=32767"},
        {256, 0x80000000u, INT32_MAX, 0, -1, " Flags=-2147483648 Link=2147483647", "U=0 V=-1"},
        {257, 0x7FFFFFFFu, -2, 9, 10, " Flags=2147483647 Link=-2", "U=9 V=10"},
        {5000, 0, -1, -10, 100, "", "U=-10 V=100"},
    };
    for (const FCase& Case : Cases)
    {
        std::string Path = "Nowhere.";
        // Each character follows from its position, so a lost or repeated piece of the path shows
        // in the comparison. The first one added, at position 8, is 'a' + 8 = 'i', and a dot
        // stands at positions 59, 119 and so on, which makes the text look like a nested path.
        while (Path.size() < Case.PathLength)
            Path += Path.size() % 60 == 59 ? '.' : static_cast<char>('a' + Path.size() % 26);
        Path.resize(Case.PathLength);
        Kept->StoredPath = Path.c_str();
        Plain.PolyFlags = Case.Flags;
        Plain.Link = Case.Link;
        Plain.PanU = Case.PanU;
        Plain.PanV = Case.PanV;

        TempDir Out;
        {
            // The inner block ends the stream's life before the file is read back, so that the
            // comparison sees the complete text. The same pattern is used again for the vertices
            // below.
            basalt::FileStreamOut Stream;
            ASSERT_EQ(Stream.Open(Out.File("polys.txt").c_str()), 0);
            EXPECT_TRUE(Polys->ExportToLevelText(&Stream));
        }
        std::string Rest = PlainRest;
        Rest.replace(Rest.find(PanLine), PanLine.size(), std::string("\t\t\t\tPan      ") + Case.Pan + "\r\n");
        EXPECT_EQ(ReadFileText(Out.File("polys.txt")),
                  "\t\tBegin PolyList\r\n\t\t\tBegin Polygon Texture=" + Path + Case.Numbers + "\r\n" + Rest +
                      "\t\t\tBegin Polygon Item=Sheet Flags=64 Link=3\r\n" + MarkedPolygonBody + "\t\tEnd PolyList\r\n")
            << "path of " << Case.PathLength;
    }

    // As many vertices as a polygon holds (a larger count is cut there), each with the longest
    // coordinate texts, which the vertex lines' room must take.
    Plain.NumVertices = MAX_VERTICES + 8;
    std::string Vertices;
    for (int32_t v = 0; v < MAX_VERTICES; ++v)
    {
        // The first number takes 47 characters: a sign, 39 digits, the point and six decimals. The
        // second grows by 1e24 per vertex, which is above a float's step of about 7.6e22 at that
        // size, so neighbouring vertices differ and a skipped one is noticed. The third rounds to
        // zero but keeps its minus sign: -00000.000000.
        Plain.Vertices[v] = {-3.4e38f, 1e30f + static_cast<float>(v) * 1e24f, -1e-30f};
        char Line[512];
        std::snprintf(Line, sizeof(Line), "\t\t\t\tVertex   %+013.6f,%+013.6f,%+013.6f\r\n",
                      static_cast<double>(Plain.Vertices[v].X), static_cast<double>(Plain.Vertices[v].Y),
                      static_cast<double>(Plain.Vertices[v].Z));
        Vertices += Line;
    }
    TempDir Out;
    {
        basalt::FileStreamOut Stream;
        ASSERT_EQ(Stream.Open(Out.File("polys.txt").c_str()), 0);
        EXPECT_TRUE(Polys->ExportToLevelText(&Stream));
    }
    const std::string Text = ReadFileText(Out.File("polys.txt"));
    const size_t First = Text.find("\t\t\t\tVertex   ");
    ASSERT_NE(First, std::string::npos) << Text;
    // The compared piece runs from the first Vertex line to the first End Polygon, so a vertex
    // line beyond the maximum would make it longer than Vertices and fail.
    EXPECT_EQ(Text.substr(First, Text.find("\t\t\tEnd Polygon\r\n") - First), Vertices);
    Kept->StoredPath = SavedPath;
}

// A level of two actors of Thing, a class of one int property that extends Actor; Thing1
// gives it a value.
PackageBuilder TwoThingsPackage()
{
    PackageBuilder B(68);
    B.Name("None");
    B.Name("MyLevel");
    CoreImports Core(B);
    const int32_t Engine = B.Import("Core", "Package", "Engine");
    const int32_t LevelClass = B.Import("Core", "Class", "Level", Engine);
    const int32_t ModelClass = B.Import("Core", "Class", "Model", Engine);
    const int32_t Actor = B.Import("Core", "Class", "Actor", Engine);

    const int32_t Level = B.Export("MyLevel", LevelClass);
    const int32_t Thing = B.Export("Thing", 0, Actor);
    const int32_t Counts = B.Export("Counts", Core.IntProperty, 0, Thing);
    const int32_t Thing0 = B.Export("Thing0", Thing);
    const int32_t Thing1 = B.Export("Thing1", Thing);
    const int32_t Bsp = B.Export("Bsp", ModelClass);

    WriteClass(B, B.Data(Thing), Extends(Actor, Counts));
    PropertyListWriter(B, B.Data(Thing)).Int("Counts", 1).End();
    // The class has a single property with one element, so Thing1's value appears as "Counts=7"
    // without an index. It ends Thing's own part of the chain, and the walk goes on into Actor's
    // fields.
    WriteIntProperty(B, B.Data(Counts), Property(0, 1, Edit));
    PropertyListWriter(B, B.Data(Thing0)).End();
    PropertyListWriter(B, B.Data(Thing1)).Int("Counts", 7).End();
    WriteModel(B, B.Data(Bsp), ModelBody());

    LevelBody Body;
    Body.Actors = {Thing0, Thing1};
    Body.Model = Bsp;
    WriteLevel(B, B.Data(Level), Body);
    return B;
}

// A class's chain runs on into its superclass's chain, whose list of properties the export
// gathers once for all subclasses; a superclass chain that loops is not taken, and the
// subclass's own walk meets the loop and says so for each actor.
TEST(LevelText, SuperclassChainThatLoopsIsWalkedByEachSubclass)
{
    ASSERT_TRUE(StartLevelGame());
    const std::string Path = FixtureGame::SystemDir() + "/LoopedChain.u";
    ASSERT_TRUE(fs::exists(Path) || TwoThingsPackage().WriteFile(Path));
    UPackage* Pkg = UPackage::StaticLoadPackage("LoopedChain");
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);
    UObject* Thing1 = Find(Pkg, "Thing1");
    ASSERT_NE(Thing1, nullptr);
    UClass* Actor = Thing1->Class->SuperClass;
    ASSERT_NE(Actor, nullptr);
    ASSERT_NE(Actor->Children, nullptr);
    // The text stops after the value and leaves out End Actor, because in the looped run the test
    // cares just about what was written before the loop was met.
    const std::string Thing1Block = "Begin Actor Class=Thing Name=Thing1\r\n\tCounts=7\r\n";

    // First as it is: the subclass takes its superclass's list.
    TempDir Out;
    {
        LogCapture Log;
        EXPECT_TRUE(Level->ExportToFile(Out.Path().c_str(), "t3d"));
        EXPECT_EQ(Log.Text().find("does not end"), std::string::npos) << Log.Text();
    }
    const std::string Plain = ReadFileText(Out.File("LoopedChain.t3d"));
    EXPECT_NE(Plain.find(Thing1Block), std::string::npos) << Plain;

    // Then with the last field of the superclass's chain leading back to its first.
    UField* Last = Actor->Children;
    // The step limit keeps the test itself from running forever if the chain already had a loop.
    // In that case the ASSERT after the loop fails, as Last would still have a next field.
    for (int Steps = 0; Last->Next && Steps < 100000; ++Steps)
        Last = Last->Next;
    ASSERT_EQ(Last->Next, nullptr);
    // Thing's own chain stays intact and ends properly; the loop lies wholly in Actor's part.
    // Actor is reached through Thing1's class, so the field changed here belongs to the very class
    // object that the export walks.
    Last->Next = Actor->Children;
    std::string Log;
    {
        LogCapture Capture;
        // A loop costs the rest of an actor, not the export, which still has to return true. It
        // writes to the same file as the first run, whose text was read before this point.
        EXPECT_TRUE(Level->ExportToFile(Out.Path().c_str(), "t3d"));
        Log = Capture.Text();
    }
    // The chain is repaired before any result is looked at. Actor's fields are used beyond this
    // test, and whoever walks them next without a guard of their own would not come to an end.
    Last->Next = nullptr;
    for (const char* Name : {"Thing0", "Thing1"})
    {
        const std::string Line =
            std::string("[W] Field chain of class 'Thing' does not end; the rest of actor '") + Name + "' is not written\n";
        const size_t First = Log.find(Line);
        EXPECT_NE(First, std::string::npos) << Log;
        // The warning must come once for each actor and not once for the class, so both names are
        // searched and a second hit for either is an error.
        EXPECT_EQ(Log.find(Line, First + 1), std::string::npos) << Log;
    }
    // The subclass's own value comes before the loop.
    const std::string Looped = ReadFileText(Out.File("LoopedChain.t3d"));
    EXPECT_NE(Looped.find(Thing1Block), std::string::npos) << Looped.substr(0, 2000);
}

TEST(LevelText, ReferenceBetweenNavigationPointsWritesNothingAndCountsAKeptObject)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenLevelPackage("RouteText");
    ASSERT_NE(Pkg, nullptr);
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);
    ASSERT_EQ(Level->Actors.Size(), 11u);
    UObject* Kept = Level->Actors[8];
    ASSERT_TRUE(Kept->IsPlaceholder());
    UObject* Thing1 = Find(Pkg, "Thing1");
    ASSERT_NE(Thing1, nullptr);
    UProperty* Route = Thing1->FindProperty("Route");
    ASSERT_NE(Route, nullptr);
    ASSERT_GE(Route->Offset, 0);

    // The route's first changed value stops the property: a value kept by name counts as a
    // kept reference written, as its text would, though no line is written.
    TempDir First;
    // Both exports produce a file called RouteText.t3d, so each gets a folder of its own;
    // otherwise the second would replace the text that it is compared with.
    TempDir Second;
    const uint64_t Before = UObject::PlaceholderReferencesWritten;
    ASSERT_TRUE(Level->ExportToFile((First.Path() + "\\").c_str(), "t3d"));
    const uint64_t Written = UObject::PlaceholderReferencesWritten - Before;
    // Puts the kept actor Lost0 into element 0 of Route, in place of Nav0. Nothing else changes
    // between the two exports, so the extra count below can come from this value alone.
    std::memcpy(reinterpret_cast<uint8_t*>(Thing1) + Route->Offset, &Kept, sizeof(Kept));
    ASSERT_TRUE(Level->ExportToFile((Second.Path() + "\\").c_str(), "t3d"));
    // The difference covers both exports: Written from the first, and Written plus one from the
    // second. With three references in the first run the total would be 3 + 4 = 7.
    EXPECT_EQ(UObject::PlaceholderReferencesWritten - Before, 2 * Written + 1);
    const std::string Text = ReadFileText(Second.File("RouteText.t3d"));
    EXPECT_EQ(Text, ReadFileText(First.File("RouteText.t3d")));
    EXPECT_EQ(Text.find("Route"), std::string::npos);
}

TEST(LevelText, BrushWithoutAModelWritesNoBlock)
{
    ASSERT_TRUE(StartLevelGame());
    UPackage* Pkg = OpenLevelPackage("NoModel");
    ASSERT_NE(Pkg, nullptr);
    ABrush* Brush = static_cast<ABrush*>(UObject::StaticLoadObject(Pkg, "Brush0", ABrush::ObjectClass, nullptr, true));
    ASSERT_NE(Brush, nullptr);
    // Clearing the reference in memory gives a brush actor without a model, which the fixture's
    // two brushes do not offer as stored.
    Brush->Brush = nullptr;

    TempDir Out;
    {
        basalt::FileStreamOut Stream;
        ASSERT_EQ(Stream.Open(Out.File("brush.txt").c_str()), 0);
        LogCapture Log;
        // Having no model is not an error for the level text: the call succeeds, writes nothing
        // and leaves a warning, so a level with such a brush can still be written.
        EXPECT_TRUE(Brush->ExportToLevelText(&Stream));
        EXPECT_EQ(Log.Text(), "[W] Actor 'Brush0' has no brush model; its brush is not written\n");
    }
    EXPECT_EQ(ReadFileText(Out.File("brush.txt")), "");
    // Exporting the brush to a file of its own is different. Without a model there is nothing to
    // put in that file, and the call reports failure.
    EXPECT_FALSE(Brush->ExportToFile(Out.Path().c_str(), "t3d"));
}

} // namespace
