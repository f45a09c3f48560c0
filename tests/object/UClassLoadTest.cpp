// Reading field exports: the layout of script properties, the serialised forms of functions,
// states and classes by version, constants, enumerations and text buffers, and the rejection of
// malformed counts and bytecode. Uses the registered core classes of the fixture game.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/core/FConfig.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

// Runs hand-built packages through the loader and compares the resulting objects with the values
// written. A test first reserves its exports with B.Export, so that the bodies can refer to each
// other in any direction, then fills B.Data(Ref) through the writers, and only then calls Open.
// Loading a class also brings in its parents and child fields, so later checks take those straight
// from Pkg->Exports[Ref - 1].Obj. Export references count from one, hence the subtraction. Several
// tests compare LoadEndPos with DataEnd, which catches a reader that takes too few or too many
// bytes even when the fields look right.
class ClassLoadTest : public FixturePackageTest
{
protected:
    // Ref must be an export reference of one or more: 1 selects Exports[0], while 0 would wrap to
    // index 4294967295. A rejected export still comes back as an object, so a non-null result
    // doesn't show that its data was accepted. Callers downcast without a check and must know the
    // type.
    static UObject* LoadExport(UPackage* Pkg, int32_t Ref)
    {
        return UObject::StaticLoadObject(Pkg, &Pkg->Exports[static_cast<uint32_t>(Ref - 1)], nullptr, nullptr, true);
    }

    // File position where the export's data ends.
    static uint32_t DataEnd(PackageBuilder& Builder, int32_t Ref)
    {
        // Only meaningful once the export's data is complete, because both the layout and the size
        // come from what the builder holds at the time of the call.
        const size_t Row = static_cast<size_t>(Ref - 1);
        return Builder.Layout().SerialOffsets[Row] + static_cast<uint32_t>(Builder.Exports[Row].Data.Size());
    }

    // Searches the struct's own children and not those of its parent, so an inherited property
    // gives null. Names are matched by hash and the cast is unchecked: Name must belong to a
    // property, not to a function or nested struct. Callers use the result directly, so a name
    // that isn't found would crash the test.
    static UProperty* Own(UStruct* Struct, const char* Name)
    {
        for (UField* Field = Struct->Children; Field; Field = Field->Next)
            if (FHash::Compute(Name) == Field->Name.Hash())
                return static_cast<UProperty*>(Field);
        return nullptr;
    }
};

TEST_F(ClassLoadTest, ScriptPropertiesArePackedAfterTheParent)
{
    // A: padding up to 1000 bytes. B extends A: a byte and an int. C extends B: a native int,
    // which takes no offset but its size, and an array of two structs of two ints.
    const uint16_t PadBytes = static_cast<uint16_t>(1000 - UObject::ObjectClass->StructSize);
    // The links between fields are set by the writers: Extends takes the parent and the first
    // child, and Property takes the next sibling, then the array length. Pad is therefore one byte
    // property with PadBytes elements, which fills the class up to 1000 whatever the size of the
    // base object.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t A = B.Export("PadClass", 0, Core.Object);
    const int32_t Pad = B.Export("Pad", Core.ByteProperty, 0, A);
    const int32_t BRef = B.Export("SmallClass", 0, A);
    const int32_t Small = B.Export("Small", Core.ByteProperty, 0, BRef);
    const int32_t Count = B.Export("Count", Core.IntProperty, 0, BRef);
    const int32_t C = B.Export("PairClass", 0, BRef);
    const int32_t Pair = B.Export("Pair", Core.Struct, 0, C);
    const int32_t X = B.Export("X", Core.IntProperty, 0, Pair);
    const int32_t Y = B.Export("Y", Core.IntProperty, 0, Pair);
    const int32_t Native = B.Export("NativeInt", Core.IntProperty, 0, C);
    const int32_t Spot = B.Export("Spot", Core.StructProperty, 0, C);

    WriteClassWithDefaults(B, B.Data(A), Extends(Core.Object, Pad));
    WriteByteProperty(B, B.Data(Pad), Property(0, PadBytes));

    // WriteClass leaves out the default values, so the property list must be appended to the same
    // data straight afterwards. It gives Count the value 7, which is looked for below in this
    // class and in its child.
    WriteClass(B, B.Data(BRef), Extends(A, Small));
    PropertyListWriter(B, B.Data(BRef)).Int("Count", 7).End();
    WriteByteProperty(B, B.Data(Small), Property(Count));
    WriteIntProperty(B, B.Data(Count), Property(0));

    StructBody PairBody;
    PairBody.Next = Native;
    // Children names only the first member; Y is reached through X's next link. Next leads on to
    // NativeInt, so the struct itself sits in the class's child list ahead of the properties.
    PairBody.Children = X;
    WriteStruct(B, B.Data(Pair), PairBody);
    WriteIntProperty(B, B.Data(X), Property(Y));
    WriteIntProperty(B, B.Data(Y), Property(0));

    WriteClassWithDefaults(B, B.Data(C), Extends(BRef, Pair));
    WriteIntProperty(B, B.Data(Native), Property(Spot, 1, CPF_Native));
    WriteStructProperty(B, B.Data(Spot), Property(0, 2), Pair);

    UPackage* Pkg = Open(B, "Layout");
    ASSERT_NE(Pkg, nullptr);
    // Only the most derived class is asked for. The parents are then read from the export table,
    // so this also needs the load to have pulled them in.
    UClass* PairClass = LoadClass(Pkg, "PairClass");
    ASSERT_NE(PairClass, nullptr);
    UClass* SmallClass = static_cast<UClass*>(Pkg->Exports[BRef - 1].Obj);
    UClass* PadClass = static_cast<UClass*>(Pkg->Exports[A - 1].Obj);

    EXPECT_EQ(PadClass->StructSize, 1000u);
    EXPECT_EQ(Own(SmallClass, "Small")->Offset, 1000);
    // There is no alignment: the byte takes 1000, the int follows at once at 1001, and the class
    // ends at 1001 + 4 = 1005.
    EXPECT_EQ(Own(SmallClass, "Count")->Offset, 1001);
    EXPECT_EQ(SmallClass->StructSize, 1005u);

    UStruct* PairStruct = static_cast<UStruct*>(Pkg->Exports[Pair - 1].Obj);
    EXPECT_EQ(PairStruct->StructSize, 8u);
    EXPECT_EQ(Own(PairStruct, "Y")->Offset, 4);
    UProperty* SpotProperty = static_cast<UProperty*>(Pkg->Exports[Spot - 1].Obj);
    // The element size covers one struct, 2 * 4 = 8 bytes. The array length comes in only when the
    // class size is added up.
    EXPECT_EQ(SpotProperty->ElementSize, 8);
    // The native int moves Spot on by its four bytes, to 1009, although its own offset isn't set
    // to 1005. The class then ends at 1009 + 2 * 8 = 1025.
    EXPECT_EQ(SpotProperty->Offset, 1005 + 4);
    EXPECT_NE(static_cast<UProperty*>(Pkg->Exports[Native - 1].Obj)->Offset, 1005);
    EXPECT_EQ(PairClass->StructSize, 1005u + 4 + 2 * 8);

    // Defaults land at the laid-out places, and the child starts from the parent's.
    EXPECT_EQ(ValueAt<int32_t>(SmallClass->DefaultObject, 1001), 7);
    EXPECT_EQ(ValueAt<int32_t>(PairClass->DefaultObject, 1001), 7);

    for (int32_t Ref : {A, BRef, C, Pair})
        EXPECT_EQ(static_cast<UStruct*>(Pkg->Exports[Ref - 1].Obj)->LoadEndPos, DataEnd(B, Ref)) << Ref;
}

TEST_F(ClassLoadTest, FunctionFieldsDependOnVersionAndReplicationFlag)
{
    struct Case
    {
        int Version;
        uint32_t Flags;
    };
    // Versions 63 and 64 lie on either side of the change that dropped the three compact values,
    // and each is tried with and without the replication flag. The last case adds the native flag,
    // the one that puts a function on the global list.
    const Case Cases[] = {{63, 0}, {63, FUNC_Replication}, {64, 0}, {64, FUNC_Replication},
                          {69, FUNC_Replication | FUNC_Native}};
    for (const Case& Test : Cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << Test.Version << ", flags 0x" << std::hex << Test.Flags);
        PackageBuilder B(Test.Version);
        CoreImports Core(B);
        const int32_t K = B.Export("Holder", 0, Core.Object);
        const int32_t F = B.Export("Act", Core.Function, 0, K);

        WriteClassWithDefaults(B, B.Data(K), Extends(Core.Object, F));
        FunctionBody FBody;
        FBody.Struct.ScriptSize = 2;
        FBody.Struct.Bytecode = {0x04, 0x0B};
        FBody.OldCompact1 = 300;    // two bytes each
        FBody.OldCompact2 = 301;
        FBody.OldCompact3 = 302;
        // The same body is given to the writer in every case, with a distinct value in each field,
        // so a value read from the wrong place shows up as a mismatch.
        FBody.FunctionWord = 0x1234;
        FBody.FunctionByte = 0x56;
        FBody.FunctionFlags = Test.Flags;
        FBody.ReplicationOffset = 0x789A;
        WriteFunction(B, B.Data(F), FBody);

        UPackage* Pkg = Open(B, "Function" + std::to_string(Test.Version) + "_" + std::to_string(Test.Flags));
        ASSERT_NE(Pkg, nullptr);
        // The list is shared by the whole process and keeps entries from earlier loads, so the
        // test compares its growth and not its absolute size. The count has to be taken before the
        // class is loaded, since that load adds the function.
        const uint32_t NativeCount = UObject::NativeFunctions->Size();
        ASSERT_NE(LoadClass(Pkg, "Holder"), nullptr);
        UFunction* Function = static_cast<UFunction*>(Pkg->Exports[F - 1].Obj);
        ASSERT_NE(Function, nullptr);
        ASSERT_EQ(Function->Class, UFunction::ObjectClass);

        const bool bOld = Test.Version < 64;
        EXPECT_EQ(Function->OldCompact1, bOld ? 300 : 0);
        EXPECT_EQ(Function->OldCompact2, bOld ? 301 : 0);
        EXPECT_EQ(Function->OldCompact3, bOld ? 302 : 0);
        EXPECT_EQ(Function->FunctionWord, 0x1234);
        EXPECT_EQ(Function->FunctionByte, 0x56);
        EXPECT_EQ(Function->FunctionFlags, Test.Flags);
        // Without the flag the field must stay zero, even though the body above names 0x789A.
        EXPECT_EQ(Function->ReplicationOffset, (Test.Flags & FUNC_Replication) ? 0x789A : 0);
        EXPECT_EQ(Function->ScriptSize, 2u);
        EXPECT_EQ(Function->LoadEndPos, DataEnd(B, F));
        // The size is compared first, so Back() is reached only when the list has just grown and
        // can't be empty.
        const bool bListed = UObject::NativeFunctions->Size() == NativeCount + 1 &&
                             UObject::NativeFunctions->Back() == Function;
        EXPECT_EQ(bListed, (Test.Flags & FUNC_Native) != 0);
    }
}

TEST_F(ClassLoadTest, StateFieldsAndLabels)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t K = B.Export("Machine", 0, Core.Object);
    const int32_t S = B.Export("Idle", Core.State, 0, K);
    WriteClassWithDefaults(B, B.Data(K), Extends(Core.Object, S));

    StateBody SBody;
    ByteWriter Code;
    // The 0x0C is followed by the label table: pairs of name and offset, closed by a pair named
    // None.
    Code.U8(0x0B).U8(0x0C).Compact(B.Name("Begin")).U32(1).Compact(B.Name("None")).U32(0xFFFF);
    SBody.Struct.Bytecode = Code.Bytes();
    // The script size counts a label as eight bytes, although Compact stores a small name index in
    // fewer than four. Two single-byte codes and two labels give 1 + 1 + 2 * 8 = 18, more than the
    // number of bytes in Code.
    SBody.Struct.ScriptSize = 1 + 1 + 16;
    SBody.StateQword1 = 0x1122334455667788ull;
    SBody.StateQword2 = 0x99;
    SBody.StateWord = 0xABCD;
    SBody.StateDword = 0x01020304;
    WriteState(B, B.Data(S), SBody);

    UPackage* Pkg = Open(B, "State");
    ASSERT_NE(Pkg, nullptr);
    ASSERT_NE(LoadClass(Pkg, "Machine"), nullptr);
    UState* State = static_cast<UState*>(Pkg->Exports[S - 1].Obj);
    ASSERT_NE(State, nullptr);
    EXPECT_EQ(State->StateQword1, 0x1122334455667788ull);
    EXPECT_EQ(State->StateQword2, 0x99u);
    EXPECT_EQ(State->StateWord, 0xABCD);
    EXPECT_EQ(State->StateDword, 0x01020304u);
    ASSERT_NE(State->Labels, nullptr);
    // The closing None entry is kept in the list, so one real label gives a size of two.
    ASSERT_EQ(State->Labels->Size(), 2u);
    EXPECT_EQ((*State->Labels)[0].LabelName, B.Name("Begin"));
    EXPECT_EQ((*State->Labels)[0].LabelOffset, 1u);
    EXPECT_EQ(State->LoadEndPos, DataEnd(B, S));
}

TEST_F(ClassLoadTest, ClassFieldsAndSettingsFileByVersion)
{
    struct Case
    {
        int Version;
        const char* ConfigName;
        // Compared by address, so the loader must end up with the very object that the manager
        // hands out for that name.
        FConfig* Expected;
    };
    // Version 62 is the first with the two extra fields. "system" and "System" must both lead to
    // the game's own settings, so the spelling of that name may differ in case, while "User" must
    // select a separate object.
    const Case Cases[] = {
        {61, "Unused", GGameConfig},    // no related class and no settings file name stored
        {62, "system", GGameConfig},
        {62, "User", GConfigManager->GetConfig("User")},
        {69, "System", GGameConfig},
    };
    for (const Case& Test : Cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << Test.Version << ", " << Test.ConfigName);
        PackageBuilder B(Test.Version);
        CoreImports Core(B);
        const int32_t K = B.Export("Configured", 0, Core.Object);
        ClassBody Body;
        Body.Struct.SuperField = Core.Object;
        Body.ClassFlags = 0x21;
        for (uint8_t i = 0; i < 16; ++i)
            Body.ClassGuid[i] = static_cast<uint8_t>(0xA0 + i);
        // The second dependency is the class itself, so reading the list must cope with a class
        // that is still being loaded.
        Body.Dependencies = {{Core.Object, 1, 2}, {K, 3, 4}};
        Body.ImportedNames = {"Alpha", "Beta"};
        Body.RelatedClass = Core.Object;
        Body.ConfigName = Test.ConfigName;
        WriteClassWithDefaults(B, B.Data(K), Body);

        // The version and settings name go into the package name to keep the packages of the cases
        // apart.
        UPackage* Pkg = Open(B, "Config" + std::to_string(Test.Version) + Test.ConfigName);
        ASSERT_NE(Pkg, nullptr);
        UClass* Class = LoadClass(Pkg, "Configured");
        ASSERT_NE(Class, nullptr);
        EXPECT_EQ(Class->ClassFlags, 0x21u);
        // The last byte, 0xA0 + 15 = 0xAF, is right only if the sixteen bytes were read in full
        // and in order.
        EXPECT_EQ(Class->ClassGuid[15], 0xAF);
        // Room is made for the stored dependencies, but no entries are kept. Their bytes must
        // still be consumed, or the names after them and the end position would be wrong.
        EXPECT_GE(Class->Dependencies.Capacity(), 2u);
        EXPECT_EQ(Class->Dependencies.Size(), 0u);
        ASSERT_EQ(Class->ImportedNames.Size(), 2u);
        EXPECT_EQ(Class->ImportedNames[1], B.Name("Beta"));
        EXPECT_EQ(Class->Config, Test.Expected);
        if (Test.Version < 62)
        {
            EXPECT_EQ(Class->RelatedClass, nullptr);
            EXPECT_EQ(Class->ConfigName, nullptr);
        }
        else
        {
            EXPECT_EQ(Class->RelatedClass, UObject::ObjectClass);
            EXPECT_STREQ(Class->ConfigName, Test.ConfigName);
        }
        EXPECT_EQ(Class->SuperClass, UObject::ObjectClass);
        EXPECT_FALSE(Class->bPendingLoad);
        EXPECT_EQ(Class->LoadEndPos, DataEnd(B, K));
    }
}

TEST_F(ClassLoadTest, ConstantsEnumerationsAndTextBuffers)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Plain = B.Export("Plain", Core.Const);
    const int32_t Unterminated = B.Export("Unterminated", Core.Const);
    const int32_t Empty = B.Export("Empty", Core.Const);
    const int32_t Colours = B.Export("EColour", Core.Enum);
    const int32_t Source = B.Export("Source", Core.TextBuffer);
    const int32_t NoSource = B.Export("NoSource", Core.TextBuffer);
    WriteConst(B, B.Data(Plain), FieldBody(), "12");
    // WriteConstBytes stores exactly the bytes given. Here no zero ends them, so the reader has to
    // terminate the text itself; without that, the comparison with "abc" would run on into other
    // memory.
    WriteConstBytes(B, B.Data(Unterminated), FieldBody(), {'a', 'b', 'c'});
    WriteConstBytes(B, B.Data(Empty), FieldBody(), {});
    WriteEnum(B, B.Data(Colours), FieldBody(), {"Red", "Green", "Blue"});
    WriteTextBuffer(B, B.Data(Source), "class Thing;", 5, 6);
    WriteTextBuffer(B, B.Data(NoSource), "");

    UPackage* Pkg = Open(B, "Texts");
    ASSERT_NE(Pkg, nullptr);
    LogCapture Log;
    // Gives "(null)" for a missing object or text, which keeps a constant with no text apart from
    // Empty, whose text must exist and have no characters.
    auto ConstText = [&](int32_t Ref) {
        UConst* Const = static_cast<UConst*>(LoadExport(Pkg, Ref));
        return Const && Const->ConstText ? std::string(Const->ConstText->Data()) : std::string("(null)");
    };
    EXPECT_EQ(ConstText(Plain), "12");
    EXPECT_EQ(ConstText(Unterminated), "abc");
    EXPECT_EQ(ConstText(Empty), "");

    UEnum* Enum = static_cast<UEnum*>(LoadExport(Pkg, Colours));
    ASSERT_NE(Enum, nullptr);
    ASSERT_EQ(Enum->ValueNames.Size(), 3u);
    EXPECT_STREQ(Enum->ValueNames[2], "Blue");

    UTextBuffer* Text = static_cast<UTextBuffer*>(LoadExport(Pkg, Source));
    ASSERT_NE(Text, nullptr);
    ASSERT_NE(Text->GetText(), nullptr);
    EXPECT_STREQ(Text->GetText()->Data(), "class Thing;");
    EXPECT_EQ(Text->TextInfo1, 5u);
    EXPECT_EQ(Text->TextInfo2, 6u);
    UTextBuffer* Nothing = static_cast<UTextBuffer*>(LoadExport(Pkg, NoSource));
    ASSERT_NE(Nothing, nullptr);
    // An empty source still yields a text object. Null is the result for a buffer whose data was
    // rejected, as the test of oversized counts shows.
    ASSERT_NE(Nothing->GetText(), nullptr);
    EXPECT_STREQ(Nothing->GetText()->Data(), "");
    EXPECT_EQ(Log.Text(), "");
}


// A text is made from the package on first use: asked for after other objects were read, in
// any order, it is the stored text, and asking leaves the package's stream where it was.
TEST_F(ClassLoadTest, TextBuffersAskedLaterGiveTheStoredText)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Narrow = B.Export("Narrow", Core.TextBuffer);
    const int32_t Latin = B.Export("Latin", Core.TextBuffer);
    const int32_t Cyrillic = B.Export("Cyrillic", Core.TextBuffer);
    const int32_t Cut = B.Export("Cut", Core.TextBuffer);
    const int32_t After = B.Export("After", Core.Const);
    WriteTextBuffer(B, B.Data(Narrow), "class Narrow;\r\n// caf\xe9\r\n");
    // Stored as wide characters, but each of them fits in one byte, so the text comes back narrow
    // with U+00E9 as the single byte 0xE9.
    WriteWideTextBuffer(B, B.Data(Latin), u"class Latin; // caf\u00e9");
    // U+0416 doesn't fit in one byte. The text comes back as UTF-8, where that letter is the two
    // bytes D0 96, and the buffer reports itself as wide.
    WriteWideTextBuffer(B, B.Data(Cyrillic), u"class Cyrillic; // \u0416");
    WriteConstBytes(B, B.Data(After), FieldBody(), {'4', '2', 0});
    // Stored bytes hold a zero before the end: the text ends there.
    B.Data(Cut).Compact(B.Name("None")).U32(0).U32(0).Compact(6).Raw("ab\0cde", 6).U8(0);

    UPackage* Pkg = Open(B, "LaterTexts");
    ASSERT_NE(Pkg, nullptr);
    LogCapture Log;
    std::vector<UTextBuffer*> Texts;
    for (int32_t Ref : {Narrow, Latin, Cyrillic, Cut})
    {
        Texts.push_back(static_cast<UTextBuffer*>(LoadExport(Pkg, Ref)));
        ASSERT_NE(Texts.back(), nullptr);
    }
    // Reading a further object moves the stream away from the text buffers, so their text can't
    // depend on where the stream was left.
    ASSERT_NE(LoadExport(Pkg, After), nullptr);

    FPackageFileIn* Stream = Pkg->GetStream();
    // Position 3 is just a recognisable mark: GetText has to read elsewhere in the package and
    // then come back here, which is checked after each text.
    Stream->Seek(3, basalt::SeekBegin);
    const struct
    {
        const char* Text;
        bool bWide;
        bool bStoredAsBytes;
    } Expected[] = {
        {"class Narrow;\r\n// caf\xe9\r\n", false, true},
        {"class Latin; // caf\xe9", false, false},
        {"class Cyrillic; // \xd0\x96", true, false},
        {"ab", false, true},
    };
    // The order differs from the load order and moves both backwards and forwards through the
    // buffers.
    for (int i : {3, 1, 2, 0})
    {
        SCOPED_TRACE(i);
        // Bytes still in the package are the text the buffer makes of them.
        const char* Stored = nullptr;
        uint32_t StoredSize = 0;
        // Must come before GetText, because the stored bytes can be peeked at only until the text
        // is made. Wide texts refuse even then, since their bytes differ from the converted text.
        // For Cut the size is 2, not the stored 6.
        const bool bStored = Texts[static_cast<size_t>(i)]->PeekStoredBytes(Stored, StoredSize);
        EXPECT_EQ(bStored, Expected[i].bStoredAsBytes);
        if (bStored)
        {
            EXPECT_EQ(std::string(Stored, StoredSize), Expected[i].Text);
        }
        const FString* Text = Texts[static_cast<size_t>(i)]->GetText();
        ASSERT_NE(Text, nullptr);
        // Built with the explicit size, so characters after an embedded zero would make the
        // comparison fail, where a plain C string would hide them.
        EXPECT_EQ(std::string(Text->Data(), Text->Size()), Expected[i].Text);
        EXPECT_FALSE(Texts[static_cast<size_t>(i)]->PeekStoredBytes(Stored, StoredSize));
        EXPECT_EQ(Texts[static_cast<size_t>(i)]->IsWide(), Expected[i].bWide);
        // The second call must return the same object: the text is made once and then kept.
        EXPECT_EQ(Texts[static_cast<size_t>(i)]->GetText(), Text);
        EXPECT_EQ(Stream->Tell(), 3u);
    }
    EXPECT_EQ(Log.Text(), "");
}
TEST_F(ClassLoadTest, CountsBeyondTheDataRejectTheObject)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Enum = B.Export("EHuge", Core.Enum);
    const int32_t Const = B.Export("Long", Core.Const);
    const int32_t Negative = B.Export("Negative", Core.Const);
    const int32_t Text = B.Export("LongText", Core.TextBuffer);
    const int32_t K = B.Export("Dependent", 0, Core.Object);
    const int32_t Value = B.Export("Value", Core.IntProperty, 0, K);
    const int32_t Names = B.Export("Named", 0, Core.Object);

    ByteWriter& EnumData = B.Data(Enum);
    // The None name ends an empty property list and the two zeros are the field's empty links. The
    // count of 1000 is then followed by a single name.
    EnumData.Compact(B.Name("None")).Compact(0).Compact(0).Compact(1000).Compact(B.Name("Red"));
    B.Data(Const).Compact(B.Name("None")).Compact(0).Compact(0).Compact(50).Raw("abc", 3);
    // A negative count must be refused as a signed number. Converted to unsigned first, it would
    // turn into a huge length and the message wouldn't say -3.
    B.Data(Negative).Compact(B.Name("None")).Compact(0).Compact(0).Compact(-3);
    B.Data(Text).Compact(B.Name("None")).U32(0).U32(0).Compact(100000).Raw("abc", 3);

    // Classes declaring far more dependencies or names than they hold; their defaults must
    // not be read.
    ClassBody Body;
    Body.Struct.SuperField = Core.Object;
    Body.Struct.Children = Value;
    // Replaces the count that is written, while the list itself stays empty. The property list
    // added below, with Value set to 5, is there to show that the defaults aren't applied after
    // the failure.
    Body.StoredDependencyCount = 1000000;
    WriteClass(B, B.Data(K), Body);
    PropertyListWriter(B, B.Data(K)).Int("Value", 5).End();
    WriteIntProperty(B, B.Data(Value), Property(0));

    ClassBody NamesBody;
    NamesBody.Struct.SuperField = Core.Object;
    NamesBody.ImportedNames = {"Red"};
    NamesBody.StoredNameCount = 5000;
    WriteClassWithDefaults(B, B.Data(Names), NamesBody);

    UPackage* Pkg = Open(B, "Counts");
    ASSERT_NE(Pkg, nullptr);
    struct Expected
    {
        int32_t Ref;
        const char* Message;
    };
    const Expected Cases[] = {
        {Enum, "Object 'Counts.EHuge' declares 1000 enumeration names, more than its data holds"},
        {Const, "Object 'Counts.Long' declares 50 bytes of constant text, more than its data holds"},
        {Negative, "Object 'Counts.Negative' declares -3 bytes of constant text, more than its data holds"},
        {Text, "Object 'Counts.LongText' declares 100000 bytes of text, more than its data holds"},
        {K, "Object 'Counts.Dependent' declares 1000000 dependencies, more than its data holds"},
        {Names, "Object 'Counts.Named' declares 5000 imported names, more than its data holds"},
    };
    for (const Expected& Case : Cases)
    {
        SCOPED_TRACE(Case.Message);
        // A fresh capture for each case ties the messages to one object. Exactly one line is
        // allowed, so a rejected count mustn't set off further complaints from the data behind it.
        LogCapture Log;
        UObject* Object = LoadExport(Pkg, Case.Ref);
        const std::string Text = Log.Text();
        ASSERT_NE(Object, nullptr);
        EXPECT_EQ(CountLines(Text), 1) << Text;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test; the log line may go on after the expected words.
        EXPECT_EQ(Text.rfind(std::string("[!] ") + Case.Message, 0), 0u) << Text;
    }
    EXPECT_EQ(static_cast<UEnum*>(Pkg->Exports[Enum - 1].Obj)->ValueNames.Size(), 0u);
    EXPECT_EQ(static_cast<UConst*>(Pkg->Exports[Const - 1].Obj)->ConstText, nullptr);
    EXPECT_EQ(static_cast<UTextBuffer*>(Pkg->Exports[Text - 1].Obj)->GetText(), nullptr);

    UClass* Dependent = static_cast<UClass*>(Pkg->Exports[K - 1].Obj);
    EXPECT_TRUE(Dependent->bLoadFailed);
    // No capacity at all means that the count was checked before room was reserved, not after
    // making space for a million entries.
    EXPECT_EQ(Dependent->Dependencies.Capacity(), 0u);
    ASSERT_NE(Dependent->DefaultObject, nullptr);
    // The failed class still gets a default object, but Value holds 0 and not the stored 5.
    EXPECT_EQ(ValueAt<int32_t>(Dependent->DefaultObject, static_cast<size_t>(Own(Dependent, "Value")->Offset)), 0);
    // The queue is static and outlives this class, so an entry left behind would carry the failed
    // class into later loads.
    EXPECT_TRUE(UClass::DefPropQueue.empty());
    EXPECT_TRUE(static_cast<UClass*>(Pkg->Exports[Names - 1].Obj)->bLoadFailed);
}

TEST_F(ClassLoadTest, BytecodeThatBreaksTheLimitsFailsItsStruct)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Deep = B.Export("Deep", 0, Core.Object);
    const int32_t Value = B.Export("Value", Core.IntProperty, 0, Deep);
    const int32_t Fine = B.Export("Fine", 0, Core.Object);
    const int32_t Short = B.Export("Short", Core.Function, 0, Fine);

    ClassBody DeepBody;
    DeepBody.Struct.SuperField = Core.Object;
    DeepBody.Struct.Children = Value;
    // Each 0x04 takes the next expression as its operand, so 300 of them nest 300 levels before
    // the 0x0B ends the chain. The declared size of 301 matches the bytes, which leaves the depth
    // as the only reason to fail.
    DeepBody.Struct.Bytecode.assign(300, 0x04);
    DeepBody.Struct.Bytecode.push_back(0x0B);
    DeepBody.Struct.ScriptSize = 301;
    WriteClass(B, B.Data(Deep), DeepBody);
    PropertyListWriter(B, B.Data(Deep)).Int("Value", 5).End();
    WriteIntProperty(B, B.Data(Value), Property(0));

    WriteClassWithDefaults(B, B.Data(Fine), Extends(Core.Object, Short));
    FunctionBody ShortBody;
    ShortBody.Struct.Bytecode = {0x0B, 0x0B};
    ShortBody.Struct.ScriptSize = 40;   // more than the export holds
    // Set so that the zero flags expected below mean something: they show that reading stopped at
    // the bytecode and never got to this field.
    ShortBody.FunctionFlags = FUNC_Native;
    WriteFunction(B, B.Data(Short), ShortBody);

    UPackage* Pkg = Open(B, "Limits");
    ASSERT_NE(Pkg, nullptr);
    {
        LogCapture Log;
        UClass* Class = LoadClass(Pkg, "Deep");
        ASSERT_NE(Class, nullptr);
        EXPECT_EQ(Log.Text(), "[!] Script of 'Limits.Deep' cannot be read: expressions nest too deep\n");
        EXPECT_TRUE(Class->bLoadFailed);
        ASSERT_NE(Class->DefaultObject, nullptr);
        EXPECT_EQ(ValueAt<int32_t>(Class->DefaultObject, static_cast<size_t>(Own(Class, "Value")->Offset)), 0);
        EXPECT_TRUE(UClass::DefPropQueue.empty());
    }
    {
        LogCapture Log;
        // Loaded from the same package after Deep has failed, so one broken class mustn't stop the
        // others from loading.
        UClass* Class = LoadClass(Pkg, "Fine");
        ASSERT_NE(Class, nullptr);
        EXPECT_EQ(Log.Text(),
                  "[!] Script of 'Limits.Short' cannot be read: it runs past the end of the object's data\n");
        // The failure stays with the function whose script is broken; the class that holds it
        // counts as loaded.
        EXPECT_FALSE(Class->bLoadFailed);
        UFunction* Function = static_cast<UFunction*>(Pkg->Exports[Short - 1].Obj);
        EXPECT_TRUE(Function->bLoadFailed);
        EXPECT_EQ(Function->FunctionFlags, 0u);     // nothing after the bytecode is read
    }
}

} // namespace
