// Writes the fixture seed packages of the package fuzz targets into a folder:
//     fuzz_write_seeds FOLDER
// The game packages of the fixture, a script class with every kind of field, default
// properties of every tag type, bytecode, and the same class in older package versions.
#include <cstdio>
#include <string>

#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"

namespace
{

// A class "Thing" extending Core.Object with a constant, an enumeration, a struct, a function
// with bytecode and labels, a state, properties of every loaded type and default properties.
PackageBuilder ScriptPackage(int Version)
{
    PackageBuilder B(Version);
    CoreImports Core(B);
    // These classes are imported here in addition to the ones that Core supplies, for the property
    // exports below.
    const int32_t NameProperty = B.Import("Core", "Class", "NameProperty", Core.Package);
    const int32_t StrProperty = B.Import("Core", "Class", "StrProperty", Core.Package);
    const int32_t FloatProperty = B.Import("Core", "Class", "FloatProperty", Core.Package);
    const int32_t ArrayProperty = B.Import("Core", "Class", "ArrayProperty", Core.Package);
    const int32_t ClassProperty = B.Import("Core", "Class", "ClassProperty", Core.Package);

    // All exports of the class are reserved before any body is written, because the bodies refer
    // to one another by these numbers, often to a later one: Limit, for instance, names Mode as
    // its next field.
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    const int32_t Text = B.Export("ScriptText", Core.TextBuffer, 0, Thing);
    const int32_t Limit = B.Export("Limit", Core.Const, 0, Thing);
    const int32_t Mode = B.Export("EMode", Core.Enum, 0, Thing);
    const int32_t Point = B.Export("Point", Core.Struct, 0, Thing);
    const int32_t PointX = B.Export("X", Core.IntProperty, 0, Point);
    const int32_t PointY = B.Export("Y", FloatProperty, 0, Point);
    const int32_t Count = B.Export("Count", Core.IntProperty, 0, Thing);
    const int32_t Flag = B.Export("bFlag", Core.BoolProperty, 0, Thing);
    const int32_t Level = B.Export("Level", Core.ByteProperty, 0, Thing);
    const int32_t Ratio = B.Export("Ratio", FloatProperty, 0, Thing);
    const int32_t Label = B.Export("Label", NameProperty, 0, Thing);
    const int32_t Title = B.Export("Title", StrProperty, 0, Thing);
    const int32_t Owner = B.Export("Owner", Core.ObjectProperty, 0, Thing);
    const int32_t Kind = B.Export("Kind", ClassProperty, 0, Thing);
    const int32_t Spot = B.Export("Spot", Core.StructProperty, 0, Thing);
    const int32_t List = B.Export("List", ArrayProperty, 0, Thing);
    // A second export named "List", placed inside the first. It is the element property that
    // WriteArrayProperty is given, and it is not part of the class's field chain.
    const int32_t ListInner = B.Export("List", Core.IntProperty, 0, List);
    const int32_t Tick = B.Export("Tick", Core.Function, 0, Thing);
    const int32_t Idle = B.Export("Idle", Core.State, 0, Thing);

    WriteTextBuffer(B, B.Data(Text), "class Thing extends Object;\r\n");
    // Starts the chain of fields, each body naming the next: Limit, EMode, Point, Count, bFlag and
    // on through the properties to Tick and Idle. A field left out of the chain would not be found
    // by a reader that walks it from Children.
    WriteConst(B, B.Data(Limit), FieldBody{0, Mode}, "10");
    WriteEnum(B, B.Data(Mode), FieldBody{0, Point}, {"MODE_Off", "MODE_On", "MODE_Max"});

    StructBody PointBody;
    PointBody.Next = Count;
    PointBody.Children = PointX;
    WriteStruct(B, B.Data(Point), PointBody);
    // Point has its own chain: X leads to Y, and Y ends it with 0.
    WriteIntProperty(B, B.Data(PointX), Property(PointY));
    WritePropertyBody(B, B.Data(PointY), Property(0));

    WriteIntProperty(B, B.Data(Count), Property(Flag));
    WritePropertyBody(B, B.Data(Flag), Property(Level));
    WriteByteProperty(B, B.Data(Level), Property(Ratio), Mode);
    WritePropertyBody(B, B.Data(Ratio), Property(Label));
    WritePropertyBody(B, B.Data(Label), Property(Title));
    WritePropertyBody(B, B.Data(Title), Property(Owner));
    WriteObjectProperty(B, B.Data(Owner), Property(Kind), Core.Object);
    WriteClassProperty(B, B.Data(Kind), Property(Spot), Core.Object, Thing);
    WriteStructProperty(B, B.Data(Spot), Property(List), Point);
    WriteArrayProperty(B, B.Data(List), Property(Tick), ListInner);
    WriteIntProperty(B, B.Data(ListInner), Property(0));

    // return Count + 1; a label table at the end.
    FunctionBody TickBody;
    TickBody.Struct.Next = Idle;
    // The reference to Count is written as a single byte, so Count must keep a low export number.
    // Exports added ahead of it push the number up.
    TickBody.Struct.Bytecode = {0x04, 0x01, static_cast<uint8_t>(Count), 0x1D, 1, 0, 0, 0, 0x16, 0x0B,
                                0x1F, 'h', 'i', 0, 0x0C};
    ByteWriter Labels;
    // The entry named None closes the label table.
    Labels.Compact(B.Name("Begin")).U32(0).Compact(B.Name("None")).U32(0xFFFF);
    TickBody.Struct.Bytecode.insert(TickBody.Struct.Bytecode.end(), Labels.Bytes().begin(), Labels.Bytes().end());
    // Computed after the labels are appended, so that they are counted: the 15 bytes above, plus
    // the table, plus 6.
    TickBody.Struct.ScriptSize = static_cast<uint32_t>(TickBody.Struct.Bytecode.size()) + 6;
    TickBody.FunctionFlags = 0x400 | 0x40;
    WriteFunction(B, B.Data(Tick), TickBody);

    StateBody IdleBody;
    WriteState(B, B.Data(Idle), IdleBody);

    ClassBody Body;
    Body.Struct.SuperField = Core.Object;
    Body.Struct.ScriptText = Text;
    // Head of the field chain. ScriptText is reached through its own member and not through the
    // chain.
    Body.Struct.Children = Limit;
    Body.Dependencies = {{Thing, 1, 2}};
    Body.ImportedNames = {"Object", "Thing"};
    WriteClass(B, B.Data(Thing), Body);

    // The value of Spot in the member order of Point: the integer X, then the float Y.
    ByteWriter Members;
    Members.I32(3).Float(4.5f);
    // Default properties go into the same export data behind the class body, so this must follow
    // WriteClass. Count is listed twice, first as 7 and then as 8, which makes a reader deal with
    // a repeated tag.
    PropertyListWriter(B, B.Data(Thing))
        .Int("Count", 7)
        .Bool("bFlag", true)
        .Byte("Level", 2)
        .Float("Ratio", 0.25f)
        .NameValue("Label", "Thing")
        .Str("Title", "A thing")
        .Object("Owner", Core.Object)
        .Object("Kind", Thing)
        .Struct("Spot", "Point", Members.Bytes())
        .Int("Count", 8, 0)
        .End();

    // An object of the class with its own values.
    const int32_t Instance = B.Export("Thing0", Thing, 0, 0);
    // Sets just Count and Title; the other properties have no tag in this object.
    PropertyListWriter(B, B.Data(Instance)).Int("Count", 9).Str("Title", "another").End();
    return B;
}

// Returns false after printing the path, so the caller can go on with other files and still report
// the failure.
bool Write(const std::string& Folder, const std::string& Name, PackageBuilder Builder)
{
    const std::string Path = Folder + "/" + Name;
    if (!Builder.WriteFile(Path))
    {
        std::fprintf(stderr, "cannot write %s\n", Path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", Argv[0]);
        return 2;
    }
    const std::string Folder = Argv[1];
    // Stops at the first of these packages that cannot be written.
    bool bOk = Write(Folder, "Core.u", FixtureGame::CorePackage()) &&
               Write(Folder, "Engine.u", FixtureGame::EnginePackage()) &&
               Write(Folder, "Fire.u", FixtureGame::EmptyPackage("Fire"));
    // Write stands before bOk, so each version is still tried after an earlier failure, while one
    // failure is enough to keep bOk false and make the exit code 1.
    for (int Version : {61, 64, 68, 69})
        bOk = Write(Folder, "Script" + std::to_string(Version) + ".u", ScriptPackage(Version)) && bOk;
    return bOk ? 0 : 1;
}
