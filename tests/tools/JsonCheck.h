// A strict reader of JSON text for tests: checks that a text is one valid JSON value.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace json_check
{

// Checks JSON by recursive descent over a borrowed string: one shared cursor, Pos, moves forward
// and no value is built. Value picks a reader by the first character, and Array and Object call
// Value again for their parts, so nesting uses the call stack. Value stops after one value and
// leaves what follows, so AtEnd has to be asked afterwards to prove that the text holds nothing
// else. After a false result the cursor may stand in the middle of a value, so the reader is not
// used further.
class FReader
{
public:
    explicit FReader(const std::string& InText) : Text(InText) {}

    // Reads one value; when it is an array, Count receives its number of elements.
    bool Value(size_t* Count = nullptr)
    {
        Space();
        if (Pos >= Text.size())
            return false;
        const char C = Text[Pos];
        if (C == '[')
            return Array(Count);
        if (C == '{')
            return Object();
        if (C == '"')
            return String();
        if (C == '-' || std::isdigit(static_cast<unsigned char>(C)))
            return Number();
        return Word("true") || Word("false") || Word("null");
    }

    // True when only white space is left.
    bool AtEnd()
    {
        Space();
        return Pos == Text.size();
    }

private:
    // A reference, so the string has to outlive the reader.
    const std::string& Text;
    size_t Pos = 0;

    void Space()
    {
        // strchr also finds the terminator of its list, so without the last test a zero byte in
        // the text would pass as white space.
        while (Pos < Text.size() && std::strchr(" \t\r\n", Text[Pos]) != nullptr && Text[Pos] != 0)
            ++Pos;
    }

    bool Take(char C)
    {
        Space();
        if (Pos < Text.size() && Text[Pos] == C)
        {
            ++Pos;
            return true;
        }
        return false;
    }

    bool Word(const char* W)
    {
        const size_t Length = std::strlen(W);
        // compare stops at the end of the text, so a cut "tru" is unequal. What follows a word is
        // left to the caller: in "truex" the x fails at the next Take or AtEnd.
        if (Text.compare(Pos, Length, W) != 0)
            return false;
        Pos += Length;
        return true;
    }

    bool Array(size_t* Count)
    {
        ++Pos;
        size_t Elements = 0;
        // The empty array is settled here, so the loop can demand a value after a comma: "[1,]"
        // fails because Value meets the bracket.
        if (!Take(']'))
        {
            do
            {
                if (!Value())
                    return false;
                ++Elements;
            } while (Take(','));
            if (!Take(']'))
                return false;
        }
        // Written after the closing bracket, for the outermost array alone: [1,[2,3]] gives 2.
        if (Count != nullptr)
            *Count = Elements;
        return true;
    }

    bool Object()
    {
        ++Pos;
        if (Take('}'))
            return true;
        do
        {
            Space();
            // The quote is tested first because String steps over its first character unseen.
            if (Pos >= Text.size() || Text[Pos] != '"' || !String() || !Take(':') || !Value())
                return false;
        } while (Take(','));
        return Take('}');
    }

    bool String()
    {
        ++Pos;
        while (Pos < Text.size())
        {
            const unsigned char C = static_cast<unsigned char>(Text[Pos++]);
            if (C == '"')
                return true;
            // The unsigned byte matters: as a negative char, a byte from 0x80 up would count as a
            // control character.
            if (C < 0x20)
                return false;
            if (C == '\\')
            {
                if (Pos >= Text.size())
                    return false;
                const char E = Text[Pos++];
                if (E == 'u')
                {
                    for (int i = 0; i < 4; ++i, ++Pos)
                        if (Pos >= Text.size() || !std::isxdigit(static_cast<unsigned char>(Text[Pos])))
                            return false;
                }
                else if (std::strchr("\"\\/bfnrt", E) == nullptr || E == 0)
                    return false;
            }
        }
        return false;
    }

    bool Number()
    {
        const size_t Start = Pos;
        if (Text[Pos] == '-')
            ++Pos;
        size_t Digits = 0;
        while (Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])))
            ++Pos, ++Digits;
        // A leading zero may not be followed by digits: "-01" has two digits and a 0 after the
        // sign, so it fails, while "0" and "-0" pass.
        if (Digits == 0 || (Digits > 1 && Text[Start + (Text[Start] == '-' ? 1 : 0)] == '0'))
            return false;
        if (Pos < Text.size() && Text[Pos] == '.')
        {
            ++Pos;
            size_t Fraction = 0;
            while (Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])))
                ++Pos, ++Fraction;
            if (Fraction == 0)
                return false;
        }
        if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E'))
        {
            ++Pos;
            if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-'))
                ++Pos;
            size_t Exponent = 0;
            while (Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])))
                ++Pos, ++Exponent;
            if (Exponent == 0)
                return false;
        }
        return true;
    }
};

} // namespace json_check

// True when Text is exactly one JSON array; Count receives its number of elements.
inline bool JsonArrayCount(const std::string& Text, size_t& Count)
{
    json_check::FReader Reader(Text);
    size_t Skip = 0;
    while (Skip < Text.size() && std::isspace(static_cast<unsigned char>(Text[Skip])))
        ++Skip;
    // Value alone would accept an object or a number too and leave Count untouched.
    if (Skip >= Text.size() || Text[Skip] != '[')
        return false;
    return Reader.Value(&Count) && Reader.AtEnd();
}
