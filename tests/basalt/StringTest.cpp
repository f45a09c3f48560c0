/*
 * Pins down basalt::String as a byte string with a counted length, going through construction,
 * size, access, editing, searching and comparison. Most results pass through a helper that copies
 * by pointer and size, so embedded zero bytes take part in the comparison. The same position rules
 * recur across the editing tests: a position equal to the size is valid, one beyond it throws
 * std::out_of_range, and a count that runs past the end is cut short. The tests share no state.
 */
#include "basalt/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

using basalt::String;

namespace
{

// Copies by length instead of from a C string, so "a\0b" arrives as three bytes and not as "a".
std::string Bytes(const String& Text)
{
    return std::string(Text.Data(), Text.Size());
}

// Stands for the engine string, which derives from String and forwards its constructors.
class DerivedString : public String
{
public:
    using String::String;
};

} // namespace

TEST(String, TextConstructors)
{
    EXPECT_EQ(Bytes(String()), "");
    EXPECT_EQ(Bytes(String("abc")), "abc");
    // The literal holds five bytes with its terminator; the count of 4 keeps both written zeros
    // and drops the terminator.
    EXPECT_EQ(Bytes(String("a\0b\0", 4)), std::string("a\0b\0", 4));
    EXPECT_EQ(Bytes(String(3u, 'x')), "xxx");
    EXPECT_EQ(Bytes(String(std::string("std"))), "std");

    const String Source("abcdef");
    EXPECT_EQ(Bytes(String(Source)), "abcdef");
    EXPECT_EQ(Bytes(String(Source, 2, 3)), "cde");
    // Position 4 of 6 leaves two bytes, so the count of 100 is cut to 2. Position 6 is the end and
    // gives an empty string, while 7 throws.
    EXPECT_EQ(Bytes(String(Source, 4, 100)), "ef");
    EXPECT_EQ(Bytes(String(Source, 6, 1)), "");
    EXPECT_EQ(Bytes(String(Source, 1)), "bcdef");
    EXPECT_THROW(String(Source, 7, 1), std::out_of_range);

    // The cast selects the constructor that takes a C string, where null is an error. With an
    // explicit length of 0, as on the next line, null is accepted as empty text.
    EXPECT_THROW(String(static_cast<const char*>(nullptr)), std::logic_error);
    EXPECT_EQ(Bytes(String(nullptr, 0u)), "");
}

TEST(String, NumberConstructors)
{
    EXPECT_EQ(Bytes(String(true)), "true");
    EXPECT_EQ(Bytes(String(false)), "false");
    EXPECT_EQ(Bytes(String(-5)), "-5");
    // INT_MIN has no positive counterpart in int, so formatting by negating the value first would
    // overflow.
    EXPECT_EQ(Bytes(String(INT_MIN)), "-2147483648");
    EXPECT_EQ(Bytes(String(4294967295u)), "4294967295");
    EXPECT_EQ(Bytes(String(LLONG_MIN)), "-9223372036854775808");
    EXPECT_EQ(Bytes(String(ULLONG_MAX)), "18446744073709551615");
    // Floating-point values are written with six decimals and no exponent.
    EXPECT_EQ(Bytes(String(1.5f)), "1.500000");
    EXPECT_EQ(Bytes(String(-0.25)), "-0.250000");
    // Longer than any small formatting buffer.
    const String Huge(1e300);
    // 1e300 has 301 digits before the point; the point and six decimals add 7, which makes 308
    // characters.
    EXPECT_EQ(Huge.Size(), 301u + 7u);
    EXPECT_EQ(Bytes(Huge).substr(Huge.Size() - 7), ".000000");
}

TEST(String, DerivedClassUsesTheConstructors)
{
    const DerivedString Text("Engine");
    const DerivedString Number(42);
    // A DerivedString binds to the base reference of the substring constructor: three bytes from
    // position 1 of "Engine" are "ngi".
    const DerivedString Part(Text, 1, 3);
    EXPECT_EQ(Text, "Engine");
    EXPECT_EQ(Number, "42");
    EXPECT_EQ(Part, "ngi");
}

TEST(String, SizeAndCapacity)
{
    String Text("abc");
    EXPECT_EQ(Text.Size(), 3u);
    EXPECT_EQ(Text.Length(), 3u);
    EXPECT_FALSE(Text.IsEmpty());
    EXPECT_TRUE(String().IsEmpty());

    // Growing without a fill character adds zero bytes, and they count towards the size.
    Text.Resize(5);
    EXPECT_EQ(Bytes(Text), std::string("abc\0\0", 5));
    Text.Resize(7, 'z');
    EXPECT_EQ(Bytes(Text), std::string("abc\0\0zz", 7));
    Text.Resize(2);
    EXPECT_EQ(Bytes(Text), "ab");

    Text.Reserve(1000);
    EXPECT_GE(Text.Capacity(), 1000u);
    Text.Reclaim();
    // The exact capacity is left open; what matters is that the reserve of 1000 is given up and
    // the text survives.
    EXPECT_LT(Text.Capacity(), 1000u);
    EXPECT_EQ(Bytes(Text), "ab");

    // Impossible lengths must be refused before the string is touched; the last check of this test
    // confirms that the text is still "ab".
    EXPECT_THROW(Text.Reserve(String::NPos), std::length_error);
    EXPECT_THROW(Text.Resize(String::NPos), std::length_error);
    EXPECT_THROW(String(String::NPos, 'x'), std::length_error);
    EXPECT_EQ(Bytes(Text), "ab");
}

TEST(String, Access)
{
    String Text("abc");
    EXPECT_EQ(Text[1], 'b');
    // Indexing at the size reads the terminator, whereas At rejects that same index.
    EXPECT_EQ(Text[3], '\0');
    EXPECT_EQ(Text.Front(), 'a');
    EXPECT_EQ(Text.Back(), 'c');
    EXPECT_EQ(Text.At(2), 'c');
    EXPECT_THROW(Text.At(3), std::out_of_range);

    Text[0] = 'x';
    Text.Back() = 'z';
    Text.At(1) = 'y';
    // The non-const Data gives write access to the string's own bytes, which the next check reads
    // back.
    Text.Data()[1] = 'Y';
    EXPECT_STREQ(Text.Data(), "xYz");

    const String& Const = Text;
    EXPECT_EQ(Const.Front(), 'x');
    EXPECT_EQ(Const.At(2), 'z');
    EXPECT_THROW(Const.At(3), std::out_of_range);
    EXPECT_EQ(Const.Data()[3], '\0');
}

TEST(String, AppendChains)
{
    String Text;
    // Each call returns the string itself, so the chain works on one object. It adds "ab", "cd",
    // "ef" (two bytes of "efgh"), "!!" and "12" (two bytes from position 1).
    Text.Append(String("ab")).Append("cd").Append("efgh", 2).Append(2, '!').Append(String("0123"), 1, 2);
    Text += String("-");
    Text += "x";
    Text += 'y';
    Text.PushBack('z');
    EXPECT_EQ(Bytes(Text), "abcdef!!12-xyz");

    EXPECT_THROW(Text.Append(String("ab"), 3, 1), std::out_of_range);
    EXPECT_THROW(Text.Append(static_cast<const char*>(nullptr)), std::logic_error);
    EXPECT_EQ(Bytes(Text), "abcdef!!12-xyz");

    // Appending to itself.
    String Self("ab");
    // The source is the buffer being grown, so its bytes must stay readable if the append moves
    // the text to a new allocation.
    Self.Append(Self);
    EXPECT_EQ(Bytes(Self), "abab");
}

TEST(String, Assign)
{
    String Text("old");
    EXPECT_EQ(Bytes(Text.Assign(String("new"))), "new");
    EXPECT_EQ(Bytes(Text.Assign(String("abcdef"), 2, 2)), "cd");
    EXPECT_EQ(Bytes(Text.Assign("text")), "text");
    EXPECT_EQ(Bytes(Text.Assign("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(Bytes(Text.Assign(3, 'q')), "qqq");
    // Position 3 lies beyond the two bytes of the source. Text must keep "qqq", since the copy and
    // move below start from it.
    EXPECT_THROW(Text.Assign(String("ab"), 3, 1), std::out_of_range);

    String Copy;
    Copy = Text;
    EXPECT_EQ(Copy, Text);
    // Copy is not looked at again, as nothing here fixes the state of a string that was moved
    // from.
    String Moved(std::move(Copy));
    EXPECT_EQ(Moved, "qqq");
}

TEST(String, Insert)
{
    String Text("ace");
    // Positions refer to the text as it stands after the previous insert: "ace", "abce", "abcde",
    // "abcdefg", "abcdefgh", then ">>" in front.
    Text.Insert(1, String("b")).Insert(3, String("xdx"), 1, 1).Insert(5, "fg").Insert(7, "hij", 1).Insert(0, 2, '>');
    EXPECT_EQ(Bytes(Text), ">>abcdefgh");
    // Inserting at the size appends; one position further throws.
    Text.Insert(Text.Size(), "!");
    EXPECT_EQ(Bytes(Text), ">>abcdefgh!");

    EXPECT_THROW(Text.Insert(Text.Size() + 1, "x"), std::out_of_range);
    EXPECT_THROW(Text.Insert(0, String("ab"), 3, 1), std::out_of_range);
    EXPECT_THROW(Text.Insert(100, 1, 'x'), std::out_of_range);
}

TEST(String, Erase)
{
    struct EraseCase
    {
        uint32_t Pos;
        uint32_t Count;
        const char* Expected;
    };
    // The first row guards against wrapping: 2 + 0xFFFFFFFF is 1 in 32 bits, so an end computed by
    // plain addition would land before the start. The last row starts at the end and removes
    // nothing.
    const EraseCase Cases[] = {
        {2, 0xFFFFFFFF, "ab"},
        {2, 100, "ab"},
        {2, 0, "abcdef"},
        {1, 2, "adef"},
        {0, 6, ""},
        {6, 5, "abcdef"},
    };
    for (const EraseCase& Case : Cases)
    {
        String Text("abcdef");
        Text.Erase(Case.Pos, Case.Count);
        EXPECT_EQ(Bytes(Text), Case.Expected) << Case.Pos << ", " << Case.Count;
    }

    String Text("abcdef");
    EXPECT_THROW(Text.Erase(7, 1), std::out_of_range);
    // Without arguments Erase clears the whole text.
    EXPECT_EQ(Bytes(Text.Erase()), "");

    String Pop("ab");
    Pop.PopBack();
    EXPECT_EQ(Bytes(Pop), "a");
}

TEST(String, Replace)
{
    EXPECT_EQ(Bytes(String("abcdef").Replace(1, 2, String("XYZ"))), "aXYZdef");
    EXPECT_EQ(Bytes(String("abcdef").Replace(1, 100, String("XYZ"))), "aXYZ");
    EXPECT_EQ(Bytes(String("abcdef").Replace(0, 1, String("0123"), 1, 2)), "12bcdef");
    EXPECT_EQ(Bytes(String("abcdef").Replace(2, 2, "--")), "ab--ef");
    EXPECT_EQ(Bytes(String("abcdef").Replace(2, 2, "--++", 3)), "ab--+ef");
    // The count covers whatever follows position 4, so "ef" gives way to three dots.
    EXPECT_EQ(Bytes(String("abcdef").Replace(4, String::NPos, 3, '.')), "abcd...");
    // Replacing zero bytes at the end acts as an append.
    EXPECT_EQ(Bytes(String("abc").Replace(3, 0, "d")), "abcd");
    EXPECT_THROW(String("abc").Replace(4, 0, "d"), std::out_of_range);
    // Here the position inside the replacement is the bad one: 2 exceeds the size of "d".
    EXPECT_THROW(String("abc").Replace(0, 1, String("d"), 2, 1), std::out_of_range);
}

TEST(String, ReplaceChars)
{
    String Path("a\\b\\c");
    Path.ReplaceChars('\\', '/');
    EXPECT_EQ(Bytes(Path), "a/b/c");

    String Empty;
    Empty.ReplaceChars('\\', '/');
    EXPECT_TRUE(Empty.IsEmpty());

    String Zeros("a\0a", 3);
    Zeros.ReplaceChars('\0', ' ');
    EXPECT_EQ(Bytes(Zeros), "a a");
}

TEST(String, SwapAndSubstr)
{
    String A("first");
    String B("second");
    A.Swap(B);
    EXPECT_EQ(A, "second");
    EXPECT_EQ(B, "first");

    const String Text("abcdef");
    EXPECT_EQ(Bytes(Text.Substr(2, 2)), "cd");
    EXPECT_EQ(Bytes(Text.Substr(3)), "def");
    EXPECT_EQ(Bytes(Text.Substr(4, 100)), "ef");
    EXPECT_EQ(Bytes(Text.Substr(6)), "");
    EXPECT_THROW(Text.Substr(7), std::out_of_range);
}

TEST(String, Search)
{
    const String Text("abcabc");
    // Spelled out as a number so that the not-found result is tied to this exact 32-bit value.
    const uint32_t None = 0xFFFFFFFF;

    EXPECT_EQ(String("abc").Find('z', 0), None);
    EXPECT_EQ(Text.Find('b', 0), 1u);
    EXPECT_EQ(Text.Find('b', 2), 4u);
    EXPECT_EQ(Text.Find("ca", 0), 2u);
    EXPECT_EQ(Text.Find(String("bc"), 2), 4u);
    // The last argument limits the needle to its first two bytes, so "bc" is sought and the X is
    // ignored.
    EXPECT_EQ(Text.Find("bcX", 0, 2), 1u);
    // A start beyond the end is not an error in a search; it just finds nothing.
    EXPECT_EQ(Text.Find('a', None), None);

    // For backward searches the position is the highest index at which a match may begin. From 2,
    // the 'a' at 3 is out of reach and the one at 0 is found.
    EXPECT_EQ(Text.RFind('a', None), 3u);
    EXPECT_EQ(Text.RFind('a', 2), 0u);
    EXPECT_EQ(Text.RFind("bc", None), 4u);
    EXPECT_EQ(Text.RFind(String("ab"), 2), 0u);
    EXPECT_EQ(Text.RFind("cX", None, 1), 5u);
    EXPECT_EQ(Text.RFind('z', None), None);

    EXPECT_EQ(Text.FindFirstOf("xc", 0), 2u);
    EXPECT_EQ(Text.FindFirstOf(String("cb"), 0), 1u);
    // The count shortens the set to "c", so the 'b' at index 1 no longer matches.
    EXPECT_EQ(Text.FindFirstOf("cb", 0, 1), 2u);
    EXPECT_EQ(Text.FindFirstOf('c', 3), Text.Find('c', 3));
    EXPECT_EQ(Text.FindFirstOf("xyz", 0), None);

    EXPECT_EQ(Text.FindLastOf("ab", None), 4u);
    EXPECT_EQ(Text.FindLastOf(String("a"), 2), 0u);
    EXPECT_EQ(Text.FindLastOf("ab", None, 1), 3u);
    EXPECT_EQ(Text.FindLastOf('b', None), Text.RFind('b', None));

    EXPECT_EQ(Text.FindFirstNotOf("ab", 0), 2u);
    EXPECT_EQ(Text.FindFirstNotOf(String("abc"), 0), None);
    EXPECT_EQ(Text.FindFirstNotOf("ab", 0, 1), 1u);
    EXPECT_EQ(Text.FindFirstNotOf('a', 0), 1u);

    EXPECT_EQ(Text.FindLastNotOf("c", None), 4u);
    EXPECT_EQ(Text.FindLastNotOf(String("bc"), None), 3u);
    // The set is just "c" here, so the 'b' at 4 ends the search; with both bytes it would go on to
    // 3.
    EXPECT_EQ(Text.FindLastNotOf("cb", None, 1), 4u);
    EXPECT_EQ(Text.FindLastNotOf('c', 2), 1u);

    // Zero bytes are part of the text.
    const String Binary("a\0b", 3);
    EXPECT_EQ(Binary.Find('\0', 0), 1u);
    // The needle is built with its length, since as a C string it would be empty.
    EXPECT_EQ(Binary.Find(String("\0b", 2), 0), 1u);
}

TEST(String, Concatenation)
{
    const String Text("mid");
    EXPECT_EQ(Bytes(Text + String("dle")), "middle");
    EXPECT_EQ(Bytes(Text + "st"), "midst");
    EXPECT_EQ(Bytes(Text + '!'), "mid!");
    EXPECT_EQ(Bytes('<' + Text), "<mid");
    EXPECT_EQ(Bytes("a " + Text), "a mid");
    // The operators build new strings and leave their operand alone.
    EXPECT_EQ(Bytes(Text), "mid");
}

TEST(String, EqualityIsByteExact)
{
    EXPECT_TRUE(String("abc") == String("abc"));
    EXPECT_FALSE(String("abc") == String("ABC"));
    EXPECT_TRUE(String("abc") != String("ab"));
    // The strings differ after the embedded zero, a difference that a comparison of C strings
    // would miss.
    EXPECT_FALSE(String("a\0b", 3) == String("a\0c", 3));
    EXPECT_FALSE(String("a\0b", 3) == String("a"));

    EXPECT_TRUE("abc" == String("abc"));
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE("abc" != String("abd"));
    EXPECT_TRUE(String("abc") != "ab");
    EXPECT_FALSE(String("a\0b", 3) == "a");
    EXPECT_TRUE(String() == "");

    // A typed variable selects the const char* overloads. Null differs even from an empty string,
    // and unlike construction from null the comparison does not throw.
    const char* Null = nullptr;
    EXPECT_FALSE(String() == Null);
    EXPECT_TRUE(Null != String());
}
