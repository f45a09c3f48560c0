// Class export of values stored under names the class does not know (its parent lives in a
// missing package), written from their tags alone, and of texts stored as 16-bit text.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

const std::string OrphanText = "class Orphan extends Base;\r\n\r\nvar int Count;\r\n";

// The bytes of a UTF-16LE file with its byte-order mark.
std::string Utf16File(const std::u16string& Text)
{
    std::string Bytes = "\xFF\xFE";
    for (char16_t Unit : Text)
    {
        Bytes += static_cast<char>(Unit & 0xFF);
        Bytes += static_cast<char>(Unit >> 8);
    }
    return Bytes;
}

std::u16string Widen(const std::string& Ascii)
{
    return std::u16string(Ascii.begin(), Ascii.end());
}

// Shapes declares the struct Point (X, Y floats). Orphan extends Missing.Base, a class in a
// package the game does not have, declares Count and stores values of every kind for
// properties it does not know. Latin and Cyrillic store their source as 16-bit text; Mixed
// stores 8-bit source and a string of 16-bit text.
class StoredValueExport : public OpenedPackageTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FixtureGame::Start());

        PackageBuilder B;
        CoreImports Core(B);
        const int32_t FloatProperty = B.Import("Core", "Class", "FloatProperty", Core.Package);
        const int32_t StrProperty = B.Import("Core", "Class", "StrProperty", Core.Package);
        const int32_t PackageClass = B.Import("Core", "Class", "Package", Core.Package);
        const int32_t Engine = B.Import("Core", "Package", "Engine");
        const int32_t TextureClass = B.Import("Core", "Class", "Texture", Engine);
        const int32_t Missing = B.Import("Core", "Package", "Missing");
        const int32_t MissingBase = B.Import("Core", "Class", "Base", Missing);
        const int32_t MissingSkins = B.Import("Core", "Package", "Skins", Missing);
        const int32_t MissingRed = B.Import("Engine", "Texture", "Red", MissingSkins);

        const int32_t Shapes = B.Export("Shapes", 0, Core.Object);
        const int32_t Point = B.Export("Point", Core.Struct, 0, Shapes);
        const int32_t X = B.Export("X", FloatProperty, 0, Point);
        const int32_t Y = B.Export("Y", FloatProperty, 0, Point);
        const int32_t Orphan = B.Export("Orphan", 0, MissingBase);
        const int32_t OrphanSource = B.Export("ScriptText", Core.TextBuffer, 0, Orphan);
        const int32_t Count = B.Export("Count", Core.IntProperty, 0, Orphan);
        const int32_t Icons = B.Export("Icons", PackageClass);
        const int32_t Icon = B.Export("Icon", TextureClass, 0, Icons);
        const int32_t Latin = B.Export("Latin", 0, Core.Object);
        const int32_t LatinSource = B.Export("ScriptText", Core.TextBuffer, 0, Latin);
        const int32_t Cyrillic = B.Export("Cyrillic", 0, Core.Object);
        const int32_t CyrillicSource = B.Export("ScriptText", Core.TextBuffer, 0, Cyrillic);
        const int32_t Mixed = B.Export("Mixed", 0, Core.Object);
        const int32_t MixedSource = B.Export("ScriptText", Core.TextBuffer, 0, Mixed);
        const int32_t Greeting = B.Export("Greeting", StrProperty, 0, Mixed);

        WriteClassWithDefaults(B, B.Data(Shapes), Extends(Core.Object, Point, 0));
        StructBody PointBody;
        PointBody.Children = X;
        WriteStruct(B, B.Data(Point), PointBody);
        WritePropertyBody(B, B.Data(X), Property(Y));
        WritePropertyBody(B, B.Data(Y), Property(0));

        WriteClass(B, B.Data(Orphan), Extends(MissingBase, Count, OrphanSource));
        ByteWriter Spot;
        Spot.Float(1.0f).Float(2.0f);
        PropertyListWriter Defaults(B, B.Data(Orphan));
        Defaults.Int("Count", 3).Int("Health", 7).Float("Speed", 1.5f).Bool("bOn", true).Bool("bOff", false);
        Defaults.Byte("Team", 2).NameValue("Tag", "Hello").Str("Message", "Hi").String("Title", "Boss");
        Defaults.Object("Skin", MissingRed).Object("Ammo", Orphan).Object("Icon", Icon).Object("Nothing", 0);
        Defaults.Int("Items", 5).Int("Items", 6, 2);
        Defaults.Struct("Spot", "Point", Spot.Bytes()).Struct("Origin", "Point", std::vector<uint8_t>(8, 0));
        Defaults.Struct("Odd", "Mystery", std::vector<uint8_t>(8, 1));
        Defaults.Tag("List", TagType::Array, 3).Bytes().U8(2).U8(1).U8(2);
        Defaults.Int("Last", 9).End();
        WriteTextBuffer(B, B.Data(OrphanSource), OrphanText);
        WriteIntProperty(B, B.Data(Count), Property(0));
        B.Data(Icons).Compact(B.Name("None"));
        B.Data(Icon).Compact(B.Name("None"));

        WriteClassWithDefaults(B, B.Data(Latin), Extends(Core.Object, 0, LatinSource));
        WriteWideTextBuffer(B, B.Data(LatinSource), u"class Latin extends Object;\r\n// caf\u00e9\r\n");
        WriteClassWithDefaults(B, B.Data(Cyrillic), Extends(Core.Object, 0, CyrillicSource));
        WriteWideTextBuffer(B, B.Data(CyrillicSource), u"class Cyrillic extends Object;\r\n// \u043f\u0440\u0438\r\n");

        WriteClass(B, B.Data(Mixed), Extends(Core.Object, Greeting, MixedSource));
        PropertyListWriter(B, B.Data(Mixed))
            .WideStr("Greeting", u"\u043f\u0440\u0438\u0432\u0435\u0442")
            .WideStr("Motto", u"it\u2019s caf\u00e9")
            .End();
        WriteTextBuffer(B, B.Data(MixedSource), "class Mixed extends Object;\r\n// caf\xe9\r\n");
        WritePropertyBody(B, B.Data(Greeting), Property(0));

        Pkg = Open(B, "Stored");
        ASSERT_NE(nullptr, Pkg);
        ASSERT_NE(nullptr, LoadClass("Shapes"));
        fs::create_directories(Out());
    }
};

} // namespace

TEST_F(StoredValueExport, ValuesOfUnknownPropertiesAreWrittenFromTheirTags)
{
    UClass* Orphan = LoadClass("Orphan");
    ASSERT_NE(nullptr, Orphan);
    const uint64_t UnwrittenBefore = UObject::UnwrittenValues;
    LogCapture Log;
    ASSERT_TRUE(Orphan->ExportToFile(Out().c_str(), "uc"));

    // The known property first, then the stored values in the order stored. A struct of all
    // zeros names its members: it may stand for a parent's other default.
    EXPECT_EQ(OrphanText +
                  "defaultproperties\r\n{\r\n"
                  "\tCount=3\r\n"
                  "\tHealth=7\r\n"
                  "\tSpeed=1.500000\r\n"
                  "\tbOn=True\r\n"
                  "\tbOff=False\r\n"
                  "\tTeam=2\r\n"
                  "\tTag=\"Hello\"\r\n"
                  "\tMessage=\"Hi\"\r\n"
                  "\tTitle=\"Boss\"\r\n"
                  "\tSkin=Texture'Missing.Skins.Red'\r\n"
                  "\tAmmo=Class'Stored.Orphan'\r\n"
                  "\tIcon=Texture'Stored.Icons.Icon'\r\n"
                  "\tNothing=None\r\n"
                  "\tItems(0)=5\r\n"
                  "\tItems(2)=6\r\n"
                  "\tSpot=(X=1.000000,Y=2.000000)\r\n"
                  "\tOrigin=(X=0.000000,Y=0.000000)\r\n"
                  "\tLast=9\r\n"
                  "}\r\n",
              ReadFileText(Out() + "/Orphan.uc"));

    // A struct no loaded package declares and a dynamic array name no layout: counted and
    // named once.
    EXPECT_EQ(2u, UObject::UnwrittenValues - UnwrittenBefore);
    EXPECT_EQ("[W] 2 stored value(s) of 'Orphan' cannot be written from their tags alone (first: 'Odd')\n",
              Log.Text());
}

TEST_F(StoredValueExport, SixteenBitTextIsWrittenAsLatin1WhenItFitsElseAsUtf16)
{
    LogCapture Log;
    for (const char* Name : {"Latin", "Cyrillic", "Mixed"})
    {
        UClass* Class = LoadClass(Name);
        ASSERT_NE(nullptr, Class) << Name;
        ASSERT_TRUE(Class->ExportToFile(Out().c_str(), "uc")) << Name;
    }
    EXPECT_EQ("[!] Property 'Motto' in 'Stored.Mixed' does not exist\n", Log.Text());

    const std::string Block = "defaultproperties\r\n{\r\n}\r\n";
    EXPECT_EQ("class Latin extends Object;\r\n// caf\xe9\r\n" + Block, ReadFileText(Out() + "/Latin.uc"));
    EXPECT_EQ(Utf16File(u"class Cyrillic extends Object;\r\n// \u043f\u0440\u0438\r\n" + Widen(Block)),
              ReadFileText(Out() + "/Cyrillic.uc"));
    // 8-bit source, a known and a stored string of 16-bit text: one file of UTF-16.
    EXPECT_EQ(Utf16File(u"class Mixed extends Object;\r\n// caf\u00e9\r\n"
                        u"defaultproperties\r\n{\r\n"
                        u"\tGreeting=\"\u043f\u0440\u0438\u0432\u0435\u0442\"\r\n"
                        u"\tMotto=\"it\u2019s caf\u00e9\"\r\n"
                        u"}\r\n"),
              ReadFileText(Out() + "/Mixed.uc"));
}
