// Script from hand-made bytecode: each statement form, the jumps that make loops, switches and
// foreach, operators through native functions, state code with labels, and bodies cut short
// at a token of unknown meaning or nested too deep.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"
#include "kestrel/script/UScriptDecompiler.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

// Bytecode with counted offsets: references count 4 whatever their stored length, and jump
// words are patched to the counted offset of their label.
class Code
{
public:
    // The emitters append to Bytes, raise Counted and return the object, so a chain of calls reads
    // in bytecode order. Counted and the size of Bytes drift apart as soon as a reference is
    // written.
    Code& Op(uint8_t Opcode)
    {
        Bytes.push_back(Opcode);
        Counted += 1;
        return *this;
    }
    // The compact form varies in length, yet Counted always rises by 4. An index stored in one
    // byte therefore moves the offsets that jumps use three further than the stored bytes.
    Code& Ref(int32_t Value)
    {
        for (uint8_t Byte : EncodeCompact(Value))
            Bytes.push_back(Byte);
        Counted += 4;
        return *this;
    }
    Code& Byte(uint8_t Value)
    {
        Bytes.push_back(Value);
        Counted += 1;
        return *this;
    }
    // The low byte goes first: 0xFFFE is stored as FE FF.
    Code& Word(uint16_t Value)
    {
        Bytes.push_back(static_cast<uint8_t>(Value));
        Bytes.push_back(static_cast<uint8_t>(Value >> 8));
        Counted += 2;
        return *this;
    }
    Code& Dword(uint32_t Value)
    {
        for (int i = 0; i < 4; ++i)
            Bytes.push_back(static_cast<uint8_t>(Value >> (8 * i)));
        Counted += 4;
        return *this;
    }
    // Keeps the position in the stored bytes, since that is where Finish patches, and writes a
    // zero word to hold the place. The label may be marked before or after this call.
    Code& To(const std::string& Label)
    {
        Fixups.push_back({Bytes.size(), Label});
        return Word(0);
    }
    // Writes nothing; it only names the current counted offset. Marking the same label again moves
    // it.
    Code& Mark(const std::string& Label)
    {
        Labels[Label] = Counted;
        return *this;
    }
    // Patches a copy, so the object itself stays as written. A label that was used but never
    // marked makes at() throw, and an offset above 0xFFFF would lose its high bits.
    std::vector<uint8_t> Finish() const
    {
        std::vector<uint8_t> Out = Bytes;
        for (const auto& Fixup : Fixups)
        {
            const uint32_t Offset = Labels.at(Fixup.second);
            Out[Fixup.first] = static_cast<uint8_t>(Offset);
            Out[Fixup.first + 1] = static_cast<uint8_t>(Offset >> 8);
        }
        return Out;
    }

    // Two measures live side by side: Bytes and the positions in Fixups follow the stored form,
    // while Counted and Labels follow the counted one. Mixing them would send jumps to the wrong
    // place.
    std::vector<uint8_t> Bytes;
    uint32_t Counted = 0;
    std::map<std::string, uint32_t> Labels;
    std::vector<std::pair<size_t, std::string>> Fixups;
};

// References of the fixture class, for the bytecode the cases write.
struct Refs
{
    int32_t A = 0;          // member ints
    int32_t B = 0;
    int32_t I = 0;          // a local int of each case function
    int32_t Touch = 0;      // name index
    int32_t AllThings = 0;  // name index
};

// A < 3, through the native operator numbered 150.
void Less(Code& C, const Refs& R, bool bLocal = false)
{
    // The operator's number serves as the opcode; the two operands follow and 0x16 closes the
    // list. bLocal swaps the member A (0x01) for the local I (0x00). The whole takes 1 + 1 + 4 + 1
    // + 1 + 1 = 9 counted bytes.
    C.Op(150).Op(bLocal ? 0x00 : 0x01).Ref(bLocal ? R.I : R.A).Op(0x2C).Byte(3).Op(0x16);
}

// B = Value;
void SetB(Code& C, const Refs& R, uint8_t Value)
{
    // Target first, then the value as a one-byte constant: 1 + 1 + 4 + 1 + 1 = 8 counted bytes.
    C.Op(0x0F).Op(0x01).Ref(R.B).Op(0x2C).Byte(Value);
}

struct Case
{
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // references as an argument.
    void (*Write)(Code& C, const Refs& R);
    const char* Expected;   // the body, one tab in, lines joined with \n
};

// Each entry becomes a function named Case plus its name. SetUp ends the bytecode with a bare
// return, except for SwitchEndsTheBody, and that return is not part of the expected text.
const Case Cases[] = {
    {"If",
     [](Code& C, const Refs& R) {
         // The conditional jump stores its target before its condition and is taken when the
         // condition is false. Here "end" is at 3 + 9 + 8 = 20, just behind the assignment.
         C.Op(0x07).To("end");
         Less(C, R);
         SetB(C, R, 1);
         C.Mark("end");
     },
     "\tif( A < 3 )\n\t{\n\t\tB = 1;\n\t}"},
    {"IfElse",
     [](Code& C, const Refs& R) {
         C.Op(0x07).To("else");
         Less(C, R);
         SetB(C, R, 1);
         // The plain jump at the end of the first block is what makes an else: it passes over the
         // second block, and the conditional jump lands right behind it.
         C.Op(0x06).To("end").Mark("else");
         SetB(C, R, 2);
         C.Mark("end");
     },
     "\tif( A < 3 )\n\t{\n\t\tB = 1;\n\t}\n\telse\n\t{\n\t\tB = 2;\n\t}"},
    {"ElseIf",
     [](Code& C, const Refs& R) {
         C.Op(0x07).To("else");
         Less(C, R);
         SetB(C, R, 1);
         // The else part is a single if that ends where the outer one ends, so it is written as
         // "else if" and not as a nested block.
         C.Op(0x06).To("end").Mark("else").Op(0x07).To("end");
         Less(C, R);
         SetB(C, R, 2);
         C.Mark("end");
     },
     "\tif( A < 3 )\n\t{\n\t\tB = 1;\n\t}\n\telse if( A < 3 )\n\t{\n\t\tB = 2;\n\t}"},
    {"While",
     [](Code& C, const Refs& R) {
         C.Mark("top").Op(0x07).To("end");
         Less(C, R);
         SetB(C, R, 1);
         // The jump back to the condition, sitting just before the target of the conditional jump,
         // turns what would be an if into a while.
         C.Op(0x06).To("top").Mark("end");
     },
     "\twhile( A < 3 )\n\t{\n\t\tB = 1;\n\t}"},
    {"WhileWithBreakAndContinue",
     [](Code& C, const Refs& R) {
         C.Mark("top").Op(0x07).To("end");
         Less(C, R);
         C.Op(0x07).To("skip");
         Less(C, R);
         // The target tells the two apart. A jump to "end", past the loop, is a break; a jump to
         // "back", where the closing jump to the top stands, is a continue.
         C.Op(0x06).To("end").Mark("skip").Op(0x07).To("skip2");
         Less(C, R);
         C.Op(0x06).To("back").Mark("skip2");
         SetB(C, R, 1);
         C.Mark("back").Op(0x06).To("top").Mark("end");
     },
     "\twhile( A < 3 )\n\t{\n\t\tif( A < 3 )\n\t\t{\n\t\t\tbreak;\n\t\t}\n\t\tif( A < 3 )\n\t\t{\n\t\t\tcontinue;\n\t\t}\n"
     "\t\tB = 1;\n\t}"},
    {"DoUntil",
     [](Code& C, const Refs& R) {
         C.Mark("top");
         SetB(C, R, 1);
         // The conditional jump goes backwards here. It is taken while the condition is false,
         // which is what until means, and a true condition falls out of the loop.
         C.Op(0x07).To("top");
         Less(C, R);
     },
     "\tdo\n\t{\n\t\tB = 1;\n\t} until( A < 3 );"},
    {"For",
     [](Code& C, const Refs& R) {
         // The assignment ahead of the loop and the I++ just before the jump back are both drawn
         // into the for header, so neither shows up as a statement of its own.
         C.Op(0x0F).Op(0x00).Ref(R.I).Op(0x25).Mark("top").Op(0x07).To("end");
         Less(C, R, true);
         SetB(C, R, 1);
         C.Op(165).Op(0x00).Ref(R.I).Op(0x16).Op(0x06).To("top").Mark("end");
     },
     "\tfor( I = 0; I < 3; I++ )\n\t{\n\t\tB = 1;\n\t}"},
    {"Switch",
     [](Code& C, const Refs& R) {
         C.Op(0x05).Byte(4).Op(0x01).Ref(R.A);
         // Each 0x0A holds the offset of the next case and then its value. 0xFFFF in place of an
         // offset marks the default, which has no value. Jumps to "end" become breaks; the default
         // runs into the end and has none.
         C.Op(0x0A).To("c2").Op(0x2C).Byte(1);
         SetB(C, R, 1);
         C.Op(0x06).To("end").Mark("c2").Op(0x0A).To("c3").Op(0x2C).Byte(2);
         SetB(C, R, 2);
         C.Op(0x06).To("end").Mark("c3").Op(0x0A).Word(0xFFFF);
         SetB(C, R, 3);
         C.Mark("end");
     },
     "\tswitch( A )\n\t{\n\t\tcase 1:\n\t\t\tB = 1;\n\t\t\tbreak;\n\t\tcase 2:\n\t\t\tB = 2;\n\t\t\tbreak;\n"
     "\t\tdefault:\n\t\t\tB = 3;\n\t}"},
    // A damaged body can end with a switch that has no case token after it.
    {"SwitchEndsTheBody", [](Code& C, const Refs& R) { C.Op(0x05).Byte(4).Op(0x01).Ref(R.A); },
     "\tswitch( A )\n\t{\n\t}"},
    {"SwitchWithoutDefault",
     [](Code& C, const Refs& R) {
         C.Op(0x05).Byte(4).Op(0x01).Ref(R.A);
         C.Op(0x0A).To("c2").Op(0x2C).Byte(1);
         SetB(C, R, 1);
         // The default marker is the last thing in the switch, with "end" right after it, so no
         // default is written and B = 4 belongs after the closing brace.
         C.Op(0x06).To("end").Mark("c2").Op(0x0A).Word(0xFFFF).Mark("end");
         SetB(C, R, 4);
     },
     "\tswitch( A )\n\t{\n\t\tcase 1:\n\t\t\tB = 1;\n\t\t\tbreak;\n\t}\n\tB = 4;"},
    {"ForEach",
     [](Code& C, const Refs& R) {
         // The iterator call is followed by the offset of the 0x30 that ends the loop. The 0x31
         // before it steps the iterator; neither leaves any text of its own.
         C.Op(0x2F).Op(0x1B).Ref(R.AllThings).Op(0x01).Ref(R.A).Op(0x16).To("pop");
         SetB(C, R, 1);
         C.Op(0x31).Mark("pop").Op(0x30);
         SetB(C, R, 2);
     },
     "\tforeach AllThings(A)\n\t{\n\t\tB = 1;\n\t}\n\tB = 2;"},
    // break and continue jump to the end of the iterator; continue steps it first.
    {"ForEachWithBreakAndContinue",
     [](Code& C, const Refs& R) {
         C.Op(0x2F).Op(0x1B).Ref(R.AllThings).Op(0x01).Ref(R.A).Op(0x16).To("pop").Op(0x07).To("skip");
         Less(C, R);
         C.Op(0x31).Op(0x06).To("pop").Mark("skip").Op(0x07).To("skip2");
         Less(C, R);
         C.Op(0x06).To("pop").Mark("skip2");
         SetB(C, R, 1);
         // This step closes the body in the ordinary way, with no jump after it, and so is not
         // written as a continue.
         C.Op(0x31).Mark("pop").Op(0x30);
         SetB(C, R, 2);
     },
     "\tforeach AllThings(A)\n\t{\n\t\tif( A < 3 )\n\t\t{\n\t\t\tcontinue;\n\t\t}\n\t\tif( A < 3 )\n\t\t{\n"
     "\t\t\tbreak;\n\t\t}\n\t\tB = 1;\n\t}\n\tB = 2;"},
    // A jump back that no loop explains is a goto to a label named after its offset.
    {"Goto",
     [](Code& C, const Refs& R) {
         // The label stands at offset 0, hence J0. B = 1 lies between it and the condition, so the
         // loop does not begin with a conditional jump as a while does.
         C.Mark("again");
         SetB(C, R, 1);
         C.Op(0x07).To("end");
         Less(C, R);
         C.Op(0x06).To("again").Mark("end");
     },
     "J0:\n\tB = 1;\n\tif( A < 3 )\n\t{\n\t\tgoto J0;\n\t}"},
    {"ReturnAssertAndCalls",
     [](Code& C, const Refs& R) {
         C.Op(0x09).Word(12);
         Less(C, R);
         // The 0x0B in the argument list is an omitted argument and gives the empty place in
         // "Touch(, B)". The word after the assert opcode above does not appear in the expected
         // text.
         C.Op(0x1B).Ref(R.Touch).Op(0x0B).Op(0x01).Ref(R.B).Op(0x16);
         C.Op(0x04).Op(165).Op(0x01).Ref(R.A).Op(0x16);
     },
     "\tassert( A < 3 );\n\tTouch(, B);\n\treturn A++;"},
};

PropertyBody Parameter(int32_t Next, uint32_t Flags)
{
    // Also used for member variables and locals, which pass 0 as their flags.
    return Property(Next, 1, Flags);
}

// ScriptSize comes separately because it is the counted size, not the length of Bytecode; callers
// take both from the same Code object.
FunctionBody Function(int32_t Next, int32_t Children, const std::vector<uint8_t>& Bytecode, uint32_t ScriptSize,
                      uint32_t Flags, uint16_t Native = 0, uint8_t Precedence = 0)
{
    FunctionBody Body;
    Body.Struct.Next = Next;
    Body.Struct.Children = Children;
    Body.Struct.Bytecode = Bytecode;
    Body.Struct.ScriptSize = ScriptSize;
    Body.FunctionFlags = Flags;
    Body.FunctionWord = Native;
    Body.FunctionByte = Precedence;
    return Body;
}

// These three are flags of properties. The constant below combines flags of functions, a separate
// set, so the 0x400 found in both does not mean the same thing.
constexpr uint32_t Parm = 0x80, OutParm = 0x100, ReturnParm = 0x400;
constexpr uint32_t FinalStaticNativeOperator = 0x1 | 0x2000 | 0x400 | 0x1000;

// The class Thing: ints A and B, the native operators < (150) and ++ (165), one function per
// case (Case + name) with a local I, a function Broken holding a token of unknown meaning,
// a function Deep of 300 nested ifs, and a state Idle with labelled code.
class DecompilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FixtureGame::Start());
        PackageBuilder B;
        CoreImports Core(B);
        // All objects are exported before any body is written, because bodies refer to each other
        // by export reference, as when a field names the next one.
        const int32_t Thing = B.Export("Thing", 0, Core.Object);
        Names.A = B.Export("A", Core.IntProperty, 0, Thing);
        Names.B = B.Export("B", Core.IntProperty, 0, Thing);
        const int32_t Less = B.Export("Less_IntInt", Core.Function, 0, Thing);
        const int32_t LessX = B.Export("X", Core.IntProperty, 0, Less);
        const int32_t LessY = B.Export("Y", Core.IntProperty, 0, Less);
        const int32_t LessReturn = B.Export("ReturnValue", Core.BoolProperty, 0, Less);
        const int32_t AddAdd = B.Export("AddAdd_Int", Core.Function, 0, Thing);
        const int32_t AddAddX = B.Export("X", Core.IntProperty, 0, AddAdd);
        const int32_t AddAddReturn = B.Export("ReturnValue", Core.IntProperty, 0, AddAdd);
        std::vector<int32_t> Functions, Locals;
        for (const Case& One : Cases)
        {
            Functions.push_back(B.Export(std::string("Case") + One.Name, Core.Function, 0, Thing));
            Locals.push_back(B.Export("I", Core.IntProperty, 0, Functions.back()));
        }
        const int32_t Broken = B.Export("Broken", Core.Function, 0, Thing);
        const int32_t Deep = B.Export("Deep", Core.Function, 0, Thing);
        const int32_t Idle = B.Export("Idle", Core.State, 0, Thing);
        Names.Touch = B.Name("Touch");
        Names.AllThings = B.Name("AllThings");

        // A is the first child of the class. From there the Next links run through B, the two
        // operators, the cases in table order, Broken and Deep to Idle; a field left out of this
        // chain would not be found by walking the class.
        WriteClassWithDefaults(B, B.Data(Thing), Extends(Core.Object, Names.A));
        WriteIntProperty(B, B.Data(Names.A), Parameter(Names.B, 0));
        WriteIntProperty(B, B.Data(Names.B), Parameter(Less, 0));
        // The number 150 and the precedence 24 reappear in the declaration as native(150) and
        // operator(24). The bytecode is empty because the function is native.
        WriteFunction(B, B.Data(Less), Function(AddAdd, LessX, {}, 0, FinalStaticNativeOperator, 150, 24));
        WriteIntProperty(B, B.Data(LessX), Parameter(LessY, Parm));
        WriteIntProperty(B, B.Data(LessY), Parameter(LessReturn, Parm));
        WritePropertyBody(B, B.Data(LessReturn), Parameter(0, Parm | ReturnParm));
        // One parameter besides the return value makes this a unary operator, and the declaration
        // test expects it as a postoperator with no precedence.
        WriteFunction(B, B.Data(AddAdd),
                      Function(Functions.front(), AddAddX, {}, 0, FinalStaticNativeOperator, 165, 0));
        WriteIntProperty(B, B.Data(AddAddX), Parameter(AddAddReturn, Parm | OutParm));
        WriteIntProperty(B, B.Data(AddAddReturn), Parameter(0, Parm | ReturnParm));
        for (size_t i = 0; i < Functions.size(); ++i)
        {
            Refs R = Names;
            R.I = Locals[i];
            Code C;
            Cases[i].Write(C, R);
            // This case has to end right after the switch expression, so the closing return is
            // left off.
            if (std::string(Cases[i].Name) != "SwitchEndsTheBody")
                C.Op(0x04).Op(0x0B);
            const int32_t Next = i + 1 < Functions.size() ? Functions[i + 1] : Broken;
            WriteFunction(B, B.Data(Functions[i]), Function(Next, Locals[i], C.Finish(), C.Counted, 0x2));
            WriteIntProperty(B, B.Data(Locals[i]), Parameter(0, 0));
        }

        Code Cut;
        SetB(Cut, Names, 1);
        // B = 1 fills offsets 0 to 7, so this token lies at counted offset 8, the number the test
        // looks for in the comment.
        Cut.Op(0x5A);
        SetB(Cut, Names, 2);
        Cut.Op(0x04).Op(0x0B);
        WriteFunction(B, B.Data(Broken), Function(Deep, 0, Cut.Finish(), Cut.Counted, 0x2));

        // 300 ifs inside each other, all ending at one place.
        Code Nested;
        // Each level takes 3 + 9 = 12 counted bytes, so "end" lies at 300 * 12 + 8 = 3608 and fits
        // the jump word. The call below needs its leading colons because the local variable Less
        // hides the function.
        for (int i = 0; i < 300; ++i)
        {
            Nested.Op(0x07).To("end");
            ::Less(Nested, Names);
        }
        SetB(Nested, Names, 1);
        Nested.Mark("end").Op(0x04).Op(0x0B);
        WriteFunction(B, B.Data(Deep), Function(Idle, 0, Nested.Finish(), Nested.Counted, 0x2));

        Code State;
        const int32_t Begin = B.Name("Begin");
        const int32_t Later = B.Name("Later");
        SetB(State, Names, 1);
        // The first assignment takes 8 bytes and the stop 1, so "later" is at 9. It must be marked
        // before the label table reads it from Labels.
        State.Op(0x08).Mark("later");
        SetB(State, Names, 2);
        State.Op(0x0D).Op(0x21).Ref(Begin).Op(0x08).Op(0x0C);
        // The label table pairs each name with a counted offset as a double word, Begin at 0 and
        // Later at 9, and ends with None.
        State.Ref(Begin).Dword(0).Ref(Later).Dword(State.Labels.at("later")).Ref(B.Name("None")).Dword(0xFFFF);
        StateBody Idling;
        Idling.Struct.Bytecode = State.Finish();
        Idling.Struct.ScriptSize = State.Counted;
        Idling.StateDword = 0x2;    // auto
        // Ignores the probe event Touch (bit 13) through its ignore mask.
        Idling.StateQword2 = ~(uint64_t(1) << 13);
        WriteState(B, B.Data(Idle), Idling);

        ASSERT_TRUE(B.WriteFile(Dir.File("Things.u")));
        UPackage* Pkg = OpenPackage(Dir.File("Things.u"));
        ASSERT_NE(nullptr, Pkg);
        // Messages logged during the load are captured so that a failed assertion can show why the
        // class did not load.
        LogCapture Log;
        ThingClass = static_cast<UClass*>(UObject::StaticLoadObject(Pkg, "Thing", UClass::ObjectClass, nullptr, true));
        ASSERT_NE(nullptr, ThingClass) << Log.Text();
    }

    // The decompiled class with plain line ends.
    std::string Script()
    {
        std::string Text;
        LogCapture Log;
        UnwrittenBefore = UObject::UnwrittenValues;
        EXPECT_TRUE(DecompileClass(ThingClass, Text, &Report));
        DecompileLog = Log.Text();
        std::string Plain;
        // The script has carriage returns, which are dropped so that expected texts can use a bare
        // \n.
        for (char C : Text)
            if (C != '\r')
                Plain += C;
        return Plain;
    }

    // The statements of one function, after its locals.
    static std::string BodyOf(const std::string& Script, const std::string& Header)
    {
        const size_t Head = Script.find(Header + "\n{\n");
        // The returned text matches no expected body and names the header, so a failed comparison
        // shows which function was not found.
        if (Head == std::string::npos)
            return "(no " + Header + ")";
        // The 3 covers the line break, the brace and the line break after the header.
        size_t Start = Head + Header.size() + 3;
        const std::string Local = "\tlocal int I;\n";
        if (Script.compare(Start, Local.size(), Local) == 0)
            Start += Local.size();
        // Inner braces are indented, so the first brace alone at the start of a line closes the
        // function.
        const size_t End = Script.find("\n}\n", Start);
        return Script.substr(Start, End - Start);
    }

    TempDir Dir;
    Refs Names;
    UClass* ThingClass = nullptr;
    FDecompileReport Report;
    std::string DecompileLog;
    uint64_t UnwrittenBefore = 0;
};

} // namespace

TEST_F(DecompilerTest, StatementFormsFromJumps)
{
    const std::string Text = Script();
    // The "()" in the header is needed for the lookup: without it, CaseIf would also be found at
    // the start of CaseIfElse.
    for (const Case& One : Cases)
        EXPECT_EQ(One.Expected, BodyOf(Text, std::string("function Case") + One.Name + "()")) << One.Name;
    EXPECT_EQ(0u, Report.UnplacedJumps);
    EXPECT_EQ(0u, Report.UnknownNatives);
}

TEST_F(DecompilerTest, DeclarationsOfClassOperatorsAndState)
{
    const std::string Text = Script();
    // The leading line break ties each text to the start of a line. The state text also covers the
    // ignore mask, the label table and the jump by label name.
    for (const char* Line : {"\nclass Thing extends Object;\n", "\nvar int A;\nvar int B;\n",
                             "\nnative(150) static final operator(24) bool <(int X, int Y);\n",
                             "\nnative(165) static final postoperator int ++(out int X);\n",
                             "\nauto state Idle\n{\n\tignores Touch;\n\nBegin:\n\tB = 1;\n\tstop;\nLater:\n\tB = 2;\n\tgoto( 'Begin' );\n}\n"})
        EXPECT_NE(std::string::npos, Text.find(Line)) << Line << "\nin:\n" << Text;
}

TEST_F(DecompilerTest, UnknownTokenEndsItsBodyWithACommentAndACount)
{
    const std::string Text = Script();
    EXPECT_EQ("\tB = 1;\n\t// Token 0x5A of unknown meaning at offset 8: the rest of this body is not written.",
              BodyOf(Text, "function Broken()"));
    // Nothing after the token is written, so the B = 2 that follows it in the bytecode is missing
    // from the body.
    EXPECT_EQ(1u, Report.UnknownTokens);
    // The rest of the class is still written, and the loss is named once.
    EXPECT_NE(std::string::npos, Text.find("auto state Idle"));
    EXPECT_EQ("[W] Script of class 'Thing' written from bytecode with losses: 1 bodies cut at an unknown token, 1 "
              "bodies unreadable, 0 calls of unknown native functions, 0 jumps left as comments\n",
              DecompileLog);
    // Two bodies were lost, one in Broken and one in Deep, and each adds one.
    EXPECT_EQ(UnwrittenBefore + 2, UObject::UnwrittenValues);
}

TEST_F(DecompilerTest, BlocksNestedTooDeepAreCutWithACount)
{
    const std::string Text = Script();
    const std::string Body = BodyOf(Text, "function Deep()");
    EXPECT_NE(std::string::npos, Body.find("// Statements nested too deep to write.")) << Body.substr(0, 200);
    // The only assignment sits inside the innermost if, so its absence shows that the cut came
    // before the full depth was reached.
    EXPECT_EQ(std::string::npos, Body.find("B = 1;"));
    EXPECT_EQ(1u, Report.Unreadable);
}
