// Class script export: the stored source text followed by the defaultproperties block, with
// own, inherited, fixed-array and dynamic-array properties, file names and refusals.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/UTexture.h"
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

// The texts differ in their line ends on purpose: Child's has bare line feeds, while the block
// after it is expected with carriage returns. A writer that converted line ends would fail on it.
const std::string ParentText = "class Parent extends Object;\r\n\r\nvar int Count;\r\nvar bool bEnabled;\r\n"
                               "var int Items[3];\r\nvar array<int> List;\r\n";
const std::string ChildText = "class Child extends Parent;\n\nvar int Extra;\n";
const std::string GrandchildText = "class Grandchild extends Child;\r\n";
const std::string EmptyText = "class Empty extends Object;\r\n// 100% plain: %s %d\r\n";

// Parent declares Count, bEnabled, Items[3] and List (a dynamic array of ints); Child extends it
// with Extra; Grandchild extends Child and sets values its parents' lists set too; Empty and Textless set no defaults, and Textless has no source text.
class ClassExportTest : public OpenedPackageTest
{
protected:
    // Builds one package with all the classes and loads each of them, so that a test starts with
    // loaded classes, a log it captures itself and an empty output folder.
    void SetUp() override
    {
        ASSERT_TRUE(FixtureGame::Start());

        PackageBuilder B;
        CoreImports Core(B);
        const int32_t ArrayProperty = B.Import("Core", "Class", "ArrayProperty", Core.Package);
        // All exports are declared before any body is written, because the bodies refer to one
        // another by these numbers: Parent names its first field, and each field names the next.
        const int32_t Parent = B.Export("Parent", 0, Core.Object);
        const int32_t ParentSource = B.Export("ScriptText", Core.TextBuffer, 0, Parent);
        const int32_t Count = B.Export("Count", Core.IntProperty, 0, Parent);
        const int32_t Enabled = B.Export("bEnabled", Core.BoolProperty, 0, Parent);
        const int32_t Items = B.Export("Items", Core.IntProperty, 0, Parent);
        const int32_t List = B.Export("List", ArrayProperty, 0, Parent);
        // The element type of the dynamic array is a property inside List and has the same name.
        // It is not linked into Parent's field chain; only the array property refers to it.
        const int32_t ListInner = B.Export("List", Core.IntProperty, 0, List);
        const int32_t Child = B.Export("Child", 0, Parent);
        const int32_t ChildSource = B.Export("ScriptText", Core.TextBuffer, 0, Child);
        const int32_t Extra = B.Export("Extra", Core.IntProperty, 0, Child);
        const int32_t Grandchild = B.Export("Grandchild", 0, Child);
        const int32_t GrandchildSource = B.Export("ScriptText", Core.TextBuffer, 0, Grandchild);
        const int32_t Empty = B.Export("Empty", 0, Core.Object);
        const int32_t EmptySource = B.Export("ScriptText", Core.TextBuffer, 0, Empty);
        const int32_t Textless = B.Export("Textless", 0, Core.Object);
        const int32_t Unsafe = B.Export("Odd\\Name", 0, Core.Object);

        // Extends takes the parent class, the first field of the chain and the source text. The
        // defaults list has to follow in the same data, which the PropertyListWriter does.
        WriteClass(B, B.Data(Parent), Extends(Core.Object, Count, ParentSource));
        PropertyListWriter ParentDefaults(B, B.Data(Parent));
        ParentDefaults.Int("Count", 100).Bool("bEnabled", false).Int("Items", 7, 1);
        // The tag's size covers the value alone: one byte for the element count and two 4-byte
        // numbers, 1 + 2 * 4 = 9.
        ParentDefaults.Tag("List", TagType::Array, 9).Bytes().U8(2).I32(1).I32(2);
        ParentDefaults.End();
        WriteTextBuffer(B, B.Data(ParentSource), ParentText);
        // Each property names the next one, which makes the chain Count, bEnabled, Items, List;
        // zero ends it. The exported lines follow this chain, so its order matters to the expected
        // texts.
        WriteIntProperty(B, B.Data(Count), Property(Enabled));
        WritePropertyBody(B, B.Data(Enabled), Property(Items));
        // The second argument is the array dimension: Items has three elements in place, unlike
        // List, whose length is stored with its value.
        WriteIntProperty(B, B.Data(Items), Property(List, 3));
        WriteArrayProperty(B, B.Data(List), Property(0), ListInner);
        WriteIntProperty(B, B.Data(ListInner), Property(0));

        WriteClass(B, B.Data(Child), Extends(Parent, Extra, ChildSource));
        PropertyListWriter ChildDefaults(B, B.Data(Child));
        // The list is not in the order of the field chain, and it repeats two values of the
        // parent: Count as 100 and Items(1) as 7. Both facts show in the expected file of Child.
        ChildDefaults.Int("Extra", 5).Bool("bEnabled", true).Int("Count", 100).Int("Items", 7, 1).Int("Items", 9, 2);
        // Again 1 + 2 * 4 = 9 bytes. Element 0 equals the parent's 1 and element 1 is 3 where the
        // parent has 2, so only List(1) differs.
        ChildDefaults.Tag("List", TagType::Array, 9).Bytes().U8(2).I32(1).I32(3);
        ChildDefaults.End();
        WriteTextBuffer(B, B.Data(ChildSource), ChildText);
        WriteIntProperty(B, B.Data(Extra), Property(0));

        // Count set twice: the later tag holds.
        WriteClass(B, B.Data(Grandchild), Extends(Child, 0, GrandchildSource));
        PropertyListWriter(B, B.Data(Grandchild)).Int("Extra", 5).Int("Count", 7).Int("Count", 100).End();
        WriteTextBuffer(B, B.Data(GrandchildSource), GrandchildText);

        WriteClassWithDefaults(B, B.Data(Empty), Extends(Core.Object, 0, EmptySource));
        WriteTextBuffer(B, B.Data(EmptySource), EmptyText);
        WriteClassWithDefaults(B, B.Data(Textless), Extends(Core.Object, 0, 0));
        WriteClassWithDefaults(B, B.Data(Unsafe), Extends(Core.Object, 0, 0));

        Pkg = Open(B, "Scripts");
        ASSERT_NE(nullptr, Pkg);
        // Loading has to be silent here; otherwise the exact log texts that the tests compare
        // would rest on a fixture that already went wrong.
        LogCapture Log;
        for (const char* Name : {"Parent", "Child", "Grandchild", "Empty", "Textless", "Odd\\Name"})
            ASSERT_NE(nullptr, LoadClass(Name)) << Name;
        ASSERT_EQ("", Log.Text());
        // The export does not create a missing folder, so it has to exist before the first
        // ExportToFile.
        fs::create_directories(Dir.File("out"));
    }
};

} // namespace

// For a class that extends Object, a line is written for each element that its own list sets.
// Items(0) and Items(2) are zero and unset, so they get no line.
TEST_F(ClassExportTest, OwnPropertiesAgainstZeroAndArraysElementByElement)
{
    LogCapture Log;
    ASSERT_TRUE(LoadClass("Parent")->ExportToFile(Out().c_str(), "uc"));
    EXPECT_EQ("", Log.Text());
    // bEnabled is set to its zero value by the class's own list: written.
    EXPECT_EQ(ParentText +
                  "defaultproperties\r\n{\r\n"
                  "\tCount=100\r\n"
                  "\tbEnabled=False\r\n"
                  "\tItems(1)=7\r\n"
                  "\tList(0)=1\r\n"
                  "\tList(1)=2\r\n"
                  "}\r\n",
              ReadFileText(Dir.File("out/Parent.uc")));
}

TEST_F(ClassExportTest, InheritedPropertiesWhereTheClassListSetsThemOrTheyDiffer)
{
    // Count and Items(1) equal the parent's but the child's list stores them again. Dynamic
    // arrays are written element by element where they differ.
    ASSERT_TRUE(LoadClass("Child")->ExportToFile(Out().c_str(), nullptr));
    // The lines follow the field chain, the class's own fields first and then the parent's, not
    // the stored list: Count comes before bEnabled although the list has them the other way round.
    EXPECT_EQ(ChildText +
                  "defaultproperties\r\n{\r\n"
                  "\tExtra=5\r\n"
                  "\tCount=100\r\n"
                  "\tbEnabled=True\r\n"
                  "\tItems(1)=7\r\n"
                  "\tItems(2)=9\r\n"
                  "\tList(1)=3\r\n"
                  "}\r\n",
              ReadFileText(Dir.File("out/Child.uc")));

    // What only the parents' lists set is not repeated; an element set twice is written once.
    ASSERT_TRUE(LoadClass("Grandchild")->ExportToFile(Out().c_str(), nullptr));
    // Extra is 5 in Child too, but Grandchild's own list sets it, so it is written. bEnabled,
    // Items and List are set by the parents' lists alone and stay out, although Grandchild
    // inherits their values.
    EXPECT_EQ(GrandchildText +
                  "defaultproperties\r\n{\r\n"
                  "\tExtra=5\r\n"
                  "\tCount=100\r\n"
                  "}\r\n",
              ReadFileText(Dir.File("out/Grandchild.uc")));
}

TEST_F(ClassExportTest, ClassesWithoutDefaultsOrWithoutSourceText)
{
    // The source text is written as stored, format characters and all.
    ASSERT_TRUE(LoadClass("Empty")->ExportToFile(Out().c_str(), ""));
    EXPECT_EQ(EmptyText + "defaultproperties\r\n{\r\n}\r\n", ReadFileText(Dir.File("out/Empty.uc")));

    // A class without source text is written from its fields and bytecode.
    ASSERT_TRUE(LoadClass("Textless")->ExportToFile(Out().c_str(), ""));
    // Only the class line and the closing block are compared, so the text that the writer puts
    // around them may change without breaking this test.
    const std::string Textless = ReadFileText(Dir.File("out/Textless.uc"));
    EXPECT_NE(std::string::npos, Textless.find("\r\nclass Textless extends Object;\r\n")) << Textless;
    const std::string Block = "defaultproperties\r\n{\r\n}\r\n";
    // The size is checked first because the subtraction below is unsigned and would wrap for a
    // file shorter than the block.
    ASSERT_GE(Textless.size(), Block.size());
    EXPECT_EQ(Block, Textless.substr(Textless.size() - Block.size()));
}

TEST_F(ClassExportTest, DirectoryWithBackslashesOrATrailingSlash)
{
    fs::create_directories(Dir.File("out/scripts"));
    UClass* Empty = LoadClass("Empty");
    // Both spellings name the same folder, so the result is looked for at one fixed path.
    for (const std::string& Folder : {Dir.Path() + "\\out\\scripts", Dir.Path() + "/out/scripts/"})
    {
        // Without this the file of the first round would satisfy the check of the second. On the
        // first round there is nothing to remove, which is not an error.
        fs::remove(Dir.File("out/scripts/Empty.uc"));
        EXPECT_TRUE(Empty->ExportToFile(Folder.c_str(), "uc")) << Folder;
        EXPECT_TRUE(fs::exists(Dir.File("out/scripts/Empty.uc"))) << Folder;
    }

    LogCapture Log;
    // A folder that does not exist gives false and one line, and the path in that line is joined
    // with a single slash.
    EXPECT_FALSE(Empty->ExportToFile(Dir.File("missing").c_str(), "uc"));
    EXPECT_EQ("[W] Failed to export script to file '" + Dir.File("missing") + "/Empty.uc'\n", Log.Text());
}

TEST_F(ClassExportTest, ScriptThatDoesNotReachTheDiskFailsTheExport)
{
    // The output path is made a link to a device that can be opened but refuses the data. That
    // reaches the write failure, whose message differs from the one for a file that cannot be
    // opened.
    if (!LinkToFullDisk(Dir.File("out/Empty.uc")))
        GTEST_SKIP() << "this machine has no /dev/full to stand for a full disk";
    // The counter is static and keeps its value from earlier tests in the process, so only its
    // growth by one is compared.
    const uint64_t Before = UObject::FailedWrites;
    LogCapture Log;
    EXPECT_FALSE(LoadClass("Empty")->ExportToFile(Out().c_str(), "uc"));
    EXPECT_EQ("[W] Writing script to file '" + Dir.File("out/Empty.uc") + "' failed\n", Log.Text());
    EXPECT_EQ(Before + 1, UObject::FailedWrites);
}

TEST_F(ClassExportTest, ClassNameIsMadeSafeForTheFileName)
{
    LogCapture Log;
    // An unsuitable name is no refusal: the backslash becomes an underscore, the log says so and
    // the export returns true.
    ASSERT_TRUE(LoadClass("Odd\\Name")->ExportToFile(Out().c_str(), "uc"));
    EXPECT_EQ("[W] Unsafe file name 'Odd\\Name' exported as 'Odd_Name'\n", Log.Text());
    const std::string Text = ReadFileText(Dir.File("out/Odd_Name.uc"));
    EXPECT_NE(std::string::npos, Text.find("defaultproperties\r\n{\r\n}\r\n")) << Text;
}

TEST_F(ClassExportTest, PropertyWithoutAPlaceIsReportedAndLeftOut)
{
    UClass* Parent = LoadClass("Parent");
    // The property is found through the default object's field chain and is the live object that
    // the export reads, so a change made here takes effect at once.
    UProperty* Count = Parent->DefaultObject->FindProperty("Count");
    ASSERT_NE(nullptr, Count);
    // The real offset is kept and put back right after the export, before any check, so that
    // nothing later reads Count at offset -1. The log prints -1 as its 32-bit pattern, ffffffff.
    const int32_t Offset = Count->Offset;
    Count->Offset = -1;
    LogCapture Log;
    const bool bExported = Parent->ExportToFile(Out().c_str(), "uc");
    Count->Offset = Offset;
    // A property without a place costs only its own line: the export still succeeds and the rest
    // of the file is written.
    EXPECT_TRUE(bExported);
    EXPECT_EQ("[W] Bad offset for property 'Count' (Offset = ffffffff)\n", Log.Text());
    EXPECT_EQ(std::string::npos, ReadFileText(Dir.File("out/Parent.uc")).find("Count="));
}

TEST_F(ClassExportTest, NativeClassWithoutAnExportIsRefused)
{
    ASSERT_NE(nullptr, UTexture::ObjectClass);
    // Having no export row is what the refusal rests on, so it is asserted before the call.
    ASSERT_EQ(nullptr, UTexture::ObjectClass->Export);
    LogCapture Log;
    EXPECT_FALSE(UTexture::ObjectClass->ExportToFile(Out().c_str(), "uc"));
    EXPECT_EQ("[W] Class 'Texture' has no export in a package; no script to export\n", Log.Text());
    // The refusal comes before a file is opened, so not even an empty one is left behind.
    EXPECT_TRUE(fs::is_empty(Out()));
}

// Export remembers the properties of the parents' parts of a chain; a chain changed since,
// and one that grew at its end, are read afresh.
TEST_F(ClassExportTest, ChangedChainsAreReadAfresh)
{
    UClass* Child = LoadClass("Child");
    UProperty* Items = Child->DefaultObject->FindProperty("Items");
    ASSERT_NE(nullptr, Items);
    UField* BeforeItems = nullptr;
    UField* Tail = nullptr;
    // One walk finds the field before Items and the chain's last field. Both are needed to take
    // Items out, hang it on the end and put it back later.
    for (UField* Field = Child->DefaultObject->Fields; Field; Field = Field->Next)
    {
        if (Field->Next == Items)
            BeforeItems = Field;
        Tail = Field;
    }
    ASSERT_NE(nullptr, BeforeItems);
    // Items must not be the last field already, or moving it to the end would change nothing and
    // the test would prove nothing.
    ASSERT_NE(Items, Tail);
    // Kept because Items->Next is overwritten below, and the restored chain has to go on from
    // here.
    UField* AfterItems = Items->Next;
    const std::string Head = ChildText + "defaultproperties\r\n{\r\n\tExtra=5\r\n\tCount=100\r\n\tbEnabled=True\r\n";
    const std::string ItemsLines = "\tItems(1)=7\r\n\tItems(2)=9\r\n";
    // The lambda returns a string, so it uses EXPECT: a fatal assertion returns without a value
    // and would not compile here.
    auto Export = [&]() {
        EXPECT_TRUE(Child->ExportToFile(Out().c_str(), nullptr));
        return ReadFileText(Dir.File("out/Child.uc"));
    };
    // This first export is also what fills the remembered properties. Without it the later exports
    // would have nothing stale to fall back on.
    EXPECT_EQ(Head + ItemsLines + "\tList(1)=3\r\n}\r\n", Export());

    // Taken out of its place, as a change of the chain says.
    BeforeItems->Next = AfterItems;
    // Taking a field out of the middle leaves the chain's end as it was, so the change has to be
    // announced for the export to read the chain again.
    UField::NoteChainsChanged();
    const std::string Unlinked = Export();

    // Linked at the chain's end, which needs no word.
    Items->Next = nullptr;
    // Items was cut off from its old follower first. Linked here with that pointer still set, the
    // chain would run in a circle and a walk over it would not end.
    Tail->Next = Items;
    const std::string AtTheEnd = Export();

    // The chain is put back before the three texts are compared, so the fixture's class is whole
    // again whatever the comparisons say.
    Tail->Next = nullptr;
    Items->Next = AfterItems;
    BeforeItems->Next = Items;
    UField::NoteChainsChanged();
    const std::string Restored = Export();

    EXPECT_EQ(Head + "\tList(1)=3\r\n}\r\n", Unlinked);
    // With Items last, its lines come after List's: the order in the file follows the chain as it
    // stands at the time of the export.
    EXPECT_EQ(Head + "\tList(1)=3\r\n" + ItemsLines + "}\r\n", AtTheEnd);
    EXPECT_EQ(Head + ItemsLines + "\tList(1)=3\r\n}\r\n", Restored);
}

// Source texts of every length about the one up to which the source shares the block's
// buffer, and beyond it: each file is the text, then the block; with a value of 16-bit text
// the whole file is UTF-16, the long source included.
TEST_F(ClassExportTest, SourcesShortAndLongAreWrittenWhole)
{
    // 16383, 16384 and 16385 lie on both sides of the limit, while 1, 4095 and 40000 are well away
    // from it.
    const size_t Lengths[] = {1, 4095, 16383, 16384, 16385, 40000};
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t StrProperty = B.Import("Core", "Class", "StrProperty", Core.Package);
    std::vector<std::string> Names;
    std::vector<std::string> Texts;
    for (size_t Length : Lengths)
    {
        // Each length makes two classes, the narrow value first. Even indexes in Names and Texts
        // are therefore plain and odd ones wide, which the loop at the end relies on.
        for (bool bWideValue : {false, true})
        {
            Names.push_back("Long" + std::to_string(Length) + (bWideValue ? "Wide" : ""));
            // Lines of varied bytes, Latin-1 included, cut to the length.
            std::string Text = "class " + Names.back() + " extends Object;\r\n";
            // The loop runs until the text has at least the wanted length, so the resize below
            // only ever cuts. The lines vary in content and length, so a piece written twice or
            // dropped would show.
            for (size_t Line = 0; Text.size() < Length; ++Line)
                Text += "// line " + std::to_string(Line) + " caf\xe9 " + std::string(Line % 70, 'a' + Line % 26) + "\r\n";
            // The cut can fall inside a line, and the block then follows directly: a length of 1
            // leaves 'c', and that file starts with 'cdefaultproperties'.
            Text.resize(Length);
            Texts.push_back(Text);
            const int32_t Class = B.Export(Names.back().c_str(), 0, Core.Object);
            const int32_t Source = B.Export("ScriptText", Core.TextBuffer, 0, Class);
            const int32_t Motto = B.Export("Motto", StrProperty, 0, Class);
            WriteClass(B, B.Data(Class), Extends(Core.Object, Motto, Source));
            PropertyListWriter Defaults(B, B.Data(Class));
            if (bWideValue)
                Defaults.WideStr("Motto", u"\u043f\u0440\u0438");
            else
                Defaults.Str("Motto", "hi");
            Defaults.End();
            WriteTextBuffer(B, B.Data(Source), Text);
            WritePropertyBody(B, B.Data(Motto), Property(0));
        }
    }
    UPackage* Long = Open(B, "LongScripts");
    ASSERT_NE(nullptr, Long);
    LogCapture Log;
    for (size_t i = 0; i < Names.size(); ++i)
    {
        SCOPED_TRACE(Names[i]);
        // The call names the package because these classes are not in the fixture's own package,
        // from which the other tests load by name alone.
        UClass* Class = FixturePackageTest::LoadClass(Long, Names[i].c_str());
        ASSERT_NE(nullptr, Class);
        ASSERT_TRUE(Class->ExportToFile(Out().c_str(), "uc"));
        const std::string File = ReadFileText(Out() + "/" + Names[i] + ".uc");
        if (i % 2 == 0)
        {
            EXPECT_EQ(Texts[i] + "defaultproperties\r\n{\r\n\tMotto=\"hi\"\r\n}\r\n", File);
            continue;
        }
        // The source's bytes as 16-bit units, then the block's.
        std::string Expected = "\xFF\xFE";
        // After the little-endian byte order mark each source byte becomes one unit with a zero
        // high byte: 'c' gives 63 00, and the Latin-1 letter e9 gives E9 00.
        for (unsigned char C : Texts[i])
            Expected += std::string{static_cast<char>(C), '\0'};
        // The block holds real 16-bit text, so each unit is split low byte first: 043f gives 3F
        // 04.
        for (char16_t Unit : std::u16string(u"defaultproperties\r\n{\r\n\tMotto=\"\u043f\u0440\u0438\"\r\n}\r\n"))
            Expected += std::string{static_cast<char>(Unit & 0xFF), static_cast<char>(Unit >> 8)};
        EXPECT_EQ(Expected, File);
    }
    // One capture spans all the exports, so a warning for any of the lengths fails the test here.
    EXPECT_EQ("", Log.Text());
}
