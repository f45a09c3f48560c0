// String over the standard string. Positions and counts are 32-bit; NPos maps to the
// standard string's npos. Misuse raises the standard exceptions: out_of_range for positions
// (raised by the standard string itself), length_error for growing past MaxSize(), and
// logic_error for a null zero-terminated text.
#include "basalt/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace basalt
{

namespace
{

// One less than NPos, so a stored size cannot be mistaken for the marker that means "not found" or
// "to the end".
constexpr uint64_t LargestSize = String::NPos - 1;

// Used for counts that may mean "to the end" and for search positions. Without the mapping, NPos
// would reach a wider size_t as an ordinary number. The length of a raw buffer bypasses this
// function, because there the count is taken literally.
size_t ToStd(uint32_t Value)
{
    return Value == String::NPos ? std::string::npos : Value;
}

// The cast relies on the text staying within LargestSize, which the length checks enforce; a found
// index is then below NPos.
uint32_t FromStd(size_t Value)
{
    return Value == std::string::npos ? String::NPos : static_cast<uint32_t>(Value);
}

// Takes 64 bits so that a sum too large for 32 bits arrives intact. LargestSize itself is
// accepted. Methods that change an existing text call this first, so a throw leaves the old text
// in place.
void CheckLength(uint64_t NewSize)
{
    if (NewSize > LargestSize)
        throw std::length_error("basalt::String: text would exceed the largest size");
}

// Hands the pointer back so that the check can sit inside an initializer or a strlen call, ahead
// of the first read.
const char* CheckText(const char* Text)
{
    if (!Text)
        throw std::logic_error("basalt::String: null text is not valid");
    return Text;
}

// A null pointer with a count of zero passes as an empty buffer.
void CheckBuffer(const char* Text, uint32_t Count)
{
    if (!Text && Count != 0)
        throw std::logic_error("basalt::String: null text is not valid");
}

// Bytes of the span of Count bytes at Pos in a text of Size bytes; Pos must not exceed Size.
uint64_t Span(size_t Size, uint32_t Pos, uint32_t Count)
{
    // The subtraction is unsigned, so a Pos beyond Size would wrap to a huge rest. With Size 10,
    // Pos 7 and Count 5 the rest is 3, and 3 is returned; a Count of NPos gives 3 as well.
    const uint64_t Rest = Size - Pos;
    return Count < Rest ? Count : Rest;
}

// Prints into a local buffer first and allocates the exact length when that is too small. A
// formatting failure yields an empty string.
std::string Format(const char* Pattern, ...)
{
    va_list Args;
    va_start(Args, Pattern);
    char Buffer[64];
    // vsnprintf returns the full length without the terminator even when it had to cut the output,
    // which gives the second pass its size. Printing 1e100 with "%f" needs 108 characters, so it
    // takes that second pass.
    const int Needed = std::vsnprintf(Buffer, sizeof(Buffer), Pattern, Args);
    va_end(Args);
    if (Needed < 0)
        return std::string();
    // Strictly less, because the terminator needs a byte too: 63 characters fit, 64 do not.
    if (static_cast<size_t>(Needed) < sizeof(Buffer))
        return std::string(Buffer, static_cast<size_t>(Needed));

    // Large doubles print more than the local buffer holds.
    std::string Result(static_cast<size_t>(Needed), '\0');
    // The first pass consumed the argument list, so it has to be started again before it can be
    // read a second time.
    va_start(Args, Pattern);
    // The extra byte is for the terminator, which lands on the string's own; with size() alone the
    // last character would be cut off.
    std::vsnprintf(&Result[0], Result.size() + 1, Pattern, Args);
    va_end(Args);
    return Result;
}

} // namespace

// Constructors

String::String(const char* InText) : Text(CheckText(InText))
{
    // The length is known once the copy exists, so this check comes after it; a throw here still
    // destroys Text.
    CheckLength(Text.size());
}

String::String(const char* InText, uint32_t Count)
{
    // NPos is not accepted as "up to the terminator" here: it exceeds LargestSize and raises
    // length_error.
    CheckLength(Count);
    CheckBuffer(InText, Count);
    Text.assign(InText, Count);
}

String::String(uint32_t Count, char C)
{
    CheckLength(Count);
    Text.assign(Count, C);
}

// Needs no length check, since part of a text within the limit is within it too. Pos equal to the
// size gives an empty string; a larger one raises out_of_range.
String::String(const String& Other, uint32_t Pos, uint32_t Count) : Text(Other.Text, Pos, ToStd(Count))
{
}

// A standard string can be longer than a 32-bit count can express, hence the check.
String::String(const std::string& InText) : Text(InText)
{
    CheckLength(Text.size());
}

String::String(bool Value) : Text(Value ? "true" : "false")
{
}

String::String(int Value) : Text(Format("%d", Value))
{
}

String::String(unsigned int Value) : Text(Format("%u", Value))
{
}

String::String(long long Value) : Text(Format("%lld", Value))
{
}

String::String(unsigned long long Value) : Text(Format("%llu", Value))
{
}

String::String(float Value) : Text(Format("%f", static_cast<double>(Value)))
{
}

// Fixed notation with six decimals: 1.5 becomes "1.500000", and 1e-7 becomes "0.000000".
String::String(double Value) : Text(Format("%f", Value))
{
}

// Size

uint32_t String::Capacity() const
{
    // The standard string may hold more room than LargestSize; clamping keeps the cast from
    // dropping high bits and the result from equalling NPos.
    const size_t Value = Text.capacity();
    return Value > LargestSize ? static_cast<uint32_t>(LargestSize) : static_cast<uint32_t>(Value);
}

// Growing appends zero bytes, which count towards the size; shrinking drops the tail.
void String::Resize(uint32_t Count)
{
    CheckLength(Count);
    Text.resize(Count);
}

void String::Resize(uint32_t Count, char C)
{
    CheckLength(Count);
    Text.resize(Count, C);
}

// Affects the capacity and not the text: a Count below the current size cuts nothing off.
void String::Reserve(uint32_t Count)
{
    CheckLength(Count);
    Text.reserve(Count);
}

void String::Reclaim()
{
    if (Text.size() >= Text.capacity())
        return;
    // Shrinking may allocate a smaller block and copy into it, so it can throw; the caller is not
    // told.
    try
    {
        Text.shrink_to_fit();
    }
    catch (...)
    {
        // Keeping the spare capacity is harmless.
    }
}

// Append

String& String::Append(const String& Other)
{
    // Widened before adding, so the sum cannot wrap where size_t has 32 bits.
    CheckLength(uint64_t(Text.size()) + Other.Text.size());
    Text.append(Other.Text);
    return *this;
}

String& String::Append(const String& Other, uint32_t Pos, uint32_t Count)
{
    // Span requires a valid Pos. With an invalid one the length check is skipped and append raises
    // out_of_range.
    if (Pos <= Other.Text.size())
        CheckLength(Text.size() + Span(Other.Text.size(), Pos, Count));
    Text.append(Other.Text, Pos, ToStd(Count));
    return *this;
}

String& String::Append(const char* Other)
{
    // Measured once and used for both the check and the copy.
    const size_t Count = std::strlen(CheckText(Other));
    CheckLength(uint64_t(Text.size()) + Count);
    Text.append(Other, Count);
    return *this;
}

String& String::Append(const char* Other, uint32_t Count)
{
    CheckBuffer(Other, Count);
    CheckLength(uint64_t(Text.size()) + Count);
    Text.append(Other, Count);
    return *this;
}

String& String::Append(uint32_t Count, char C)
{
    CheckLength(uint64_t(Text.size()) + Count);
    Text.append(Count, C);
    return *this;
}

void String::PushBack(char C)
{
    CheckLength(uint64_t(Text.size()) + 1);
    Text.push_back(C);
}

// Assign

String& String::Assign(const String& Other)
{
    // No length check: Other already obeys the limit.
    Text = Other.Text;
    return *this;
}

String& String::Assign(const String& Other, uint32_t Pos, uint32_t Count)
{
    Text.assign(Other.Text, Pos, ToStd(Count));
    return *this;
}

String& String::Assign(const char* Other)
{
    const size_t Count = std::strlen(CheckText(Other));
    CheckLength(Count);
    Text.assign(Other, Count);
    return *this;
}

String& String::Assign(const char* Other, uint32_t Count)
{
    CheckBuffer(Other, Count);
    CheckLength(Count);
    Text.assign(Other, Count);
    return *this;
}

String& String::Assign(uint32_t Count, char C)
{
    CheckLength(Count);
    Text.assign(Count, C);
    return *this;
}

// Insert

String& String::Insert(uint32_t Pos, const String& Other)
{
    // The length is checked for a valid Pos alone, so that a bad position is reported as
    // out_of_range even when the result would also be too long. Pos may equal the size, which
    // appends.
    if (Pos <= Text.size())
        CheckLength(uint64_t(Text.size()) + Other.Text.size());
    Text.insert(Pos, Other.Text);
    return *this;
}

String& String::Insert(uint32_t Pos, const String& Other, uint32_t From, uint32_t Count)
{
    // Both positions must be valid before Span can be used; otherwise insert raises out_of_range
    // for the bad one.
    if (Pos <= Text.size() && From <= Other.Text.size())
        CheckLength(Text.size() + Span(Other.Text.size(), From, Count));
    Text.insert(Pos, Other.Text, From, ToStd(Count));
    return *this;
}

String& String::Insert(uint32_t Pos, const char* Other)
{
    const size_t Count = std::strlen(CheckText(Other));
    if (Pos <= Text.size())
        CheckLength(uint64_t(Text.size()) + Count);
    Text.insert(Pos, Other, Count);
    return *this;
}

String& String::Insert(uint32_t Pos, const char* Other, uint32_t Count)
{
    CheckBuffer(Other, Count);
    if (Pos <= Text.size())
        CheckLength(uint64_t(Text.size()) + Count);
    Text.insert(Pos, Other, Count);
    return *this;
}

String& String::Insert(uint32_t Pos, uint32_t Count, char C)
{
    if (Pos <= Text.size())
        CheckLength(uint64_t(Text.size()) + Count);
    // The casts match the overload that takes an index and a count exactly, keeping the call apart
    // from the iterator overload.
    Text.insert(static_cast<size_t>(Pos), static_cast<size_t>(Count), C);
    return *this;
}

// Remove

String& String::Erase(uint32_t Pos, uint32_t Count)
{
    // A Count that reaches past the end is clipped, while a Pos past the end raises out_of_range.
    Text.erase(Pos, ToStd(Count));
    return *this;
}

// Replace

String& String::Replace(uint32_t Pos, uint32_t Count, const String& Other)
{
    // The new size counts the bytes really removed, not Count. With size 10, Pos 7 and Count 5,
    // three bytes go; inserting four gives 11. Span never exceeds the size, so the subtraction
    // cannot wrap.
    if (Pos <= Text.size())
        CheckLength(Text.size() - Span(Text.size(), Pos, Count) + Other.Text.size());
    Text.replace(Pos, ToStd(Count), Other.Text);
    return *this;
}

String& String::Replace(uint32_t Pos, uint32_t Count, const String& Other, uint32_t From, uint32_t OtherCount)
{
    if (Pos <= Text.size() && From <= Other.Text.size())
        CheckLength(Text.size() - Span(Text.size(), Pos, Count) + Span(Other.Text.size(), From, OtherCount));
    Text.replace(Pos, ToStd(Count), Other.Text, From, ToStd(OtherCount));
    return *this;
}

String& String::Replace(uint32_t Pos, uint32_t Count, const char* Other)
{
    const size_t OtherCount = std::strlen(CheckText(Other));
    if (Pos <= Text.size())
        CheckLength(Text.size() - Span(Text.size(), Pos, Count) + OtherCount);
    Text.replace(Pos, ToStd(Count), Other, OtherCount);
    return *this;
}

String& String::Replace(uint32_t Pos, uint32_t Count, const char* Other, uint32_t OtherCount)
{
    CheckBuffer(Other, OtherCount);
    if (Pos <= Text.size())
        CheckLength(Text.size() - Span(Text.size(), Pos, Count) + OtherCount);
    Text.replace(Pos, ToStd(Count), Other, OtherCount);
    return *this;
}

String& String::Replace(uint32_t Pos, uint32_t Count, uint32_t CharCount, char C)
{
    if (Pos <= Text.size())
        CheckLength(Text.size() - Span(Text.size(), Pos, Count) + CharCount);
    Text.replace(static_cast<size_t>(Pos), ToStd(Count), static_cast<size_t>(CharCount), C);
    return *this;
}

// Works in place on single bytes, so neither the size nor the positions of other characters
// change.
void String::ReplaceChars(char From, char To)
{
    for (char& C : Text)
    {
        if (C == From)
            C = To;
    }
}

// Other

String String::Substr(uint32_t Pos, uint32_t Count) const
{
    return String(*this, Pos, Count);
}

// Search

uint32_t String::Find(const String& Other, uint32_t Pos) const
{
    // Pos is the lowest index at which a match may start. A start past the end gives NPos, not an
    // exception.
    return FromStd(Text.find(Other.Text, ToStd(Pos)));
}

uint32_t String::Find(const char* Other, uint32_t Pos) const
{
    return FromStd(Text.find(CheckText(Other), ToStd(Pos)));
}

uint32_t String::Find(const char* Other, uint32_t Pos, uint32_t Count) const
{
    // Count is the length of Other here, not a span of this text, so it is passed on unmapped.
    CheckBuffer(Other, Count);
    return FromStd(Text.find(Other, ToStd(Pos), Count));
}

uint32_t String::Find(char C, uint32_t Pos) const
{
    return FromStd(Text.find(C, ToStd(Pos)));
}

// Pos is the highest index at which a match may start, and NPos searches from the end. In
// "abcabc", searching "abc" from 2 gives 0, and from NPos gives 3.
uint32_t String::RFind(const String& Other, uint32_t Pos) const
{
    return FromStd(Text.rfind(Other.Text, ToStd(Pos)));
}

uint32_t String::RFind(const char* Other, uint32_t Pos) const
{
    return FromStd(Text.rfind(CheckText(Other), ToStd(Pos)));
}

uint32_t String::RFind(const char* Other, uint32_t Pos, uint32_t Count) const
{
    CheckBuffer(Other, Count);
    return FromStd(Text.rfind(Other, ToStd(Pos), Count));
}

uint32_t String::RFind(char C, uint32_t Pos) const
{
    return FromStd(Text.rfind(C, ToStd(Pos)));
}

// Other is a set of characters, not a sequence: in "key=value" the set "=:" is met at 3.
uint32_t String::FindFirstOf(const String& Other, uint32_t Pos) const
{
    return FromStd(Text.find_first_of(Other.Text, ToStd(Pos)));
}

uint32_t String::FindFirstOf(const char* Other, uint32_t Pos) const
{
    return FromStd(Text.find_first_of(CheckText(Other), ToStd(Pos)));
}

uint32_t String::FindFirstOf(const char* Other, uint32_t Pos, uint32_t Count) const
{
    CheckBuffer(Other, Count);
    return FromStd(Text.find_first_of(Other, ToStd(Pos), Count));
}

// A set of one character is the same as a plain character search.
uint32_t String::FindFirstOf(char C, uint32_t Pos) const
{
    return Find(C, Pos);
}

// Walks backwards from Pos, so NPos covers the whole text.
uint32_t String::FindLastOf(const String& Other, uint32_t Pos) const
{
    return FromStd(Text.find_last_of(Other.Text, ToStd(Pos)));
}

uint32_t String::FindLastOf(const char* Other, uint32_t Pos) const
{
    return FromStd(Text.find_last_of(CheckText(Other), ToStd(Pos)));
}

uint32_t String::FindLastOf(const char* Other, uint32_t Pos, uint32_t Count) const
{
    CheckBuffer(Other, Count);
    return FromStd(Text.find_last_of(Other, ToStd(Pos), Count));
}

uint32_t String::FindLastOf(char C, uint32_t Pos) const
{
    return RFind(C, Pos);
}

// Skips characters that are in the set: in "  ab" the set " " gives 2. A text made up entirely of
// set characters gives NPos.
uint32_t String::FindFirstNotOf(const String& Other, uint32_t Pos) const
{
    return FromStd(Text.find_first_not_of(Other.Text, ToStd(Pos)));
}

uint32_t String::FindFirstNotOf(const char* Other, uint32_t Pos) const
{
    return FromStd(Text.find_first_not_of(CheckText(Other), ToStd(Pos)));
}

uint32_t String::FindFirstNotOf(const char* Other, uint32_t Pos, uint32_t Count) const
{
    CheckBuffer(Other, Count);
    return FromStd(Text.find_first_not_of(Other, ToStd(Pos), Count));
}

uint32_t String::FindFirstNotOf(char C, uint32_t Pos) const
{
    return FromStd(Text.find_first_not_of(C, ToStd(Pos)));
}

// The backward counterpart, which finds where trailing set characters begin: in "ab  " the set " "
// gives 1.
uint32_t String::FindLastNotOf(const String& Other, uint32_t Pos) const
{
    return FromStd(Text.find_last_not_of(Other.Text, ToStd(Pos)));
}

uint32_t String::FindLastNotOf(const char* Other, uint32_t Pos) const
{
    return FromStd(Text.find_last_not_of(CheckText(Other), ToStd(Pos)));
}

uint32_t String::FindLastNotOf(const char* Other, uint32_t Pos, uint32_t Count) const
{
    CheckBuffer(Other, Count);
    return FromStd(Text.find_last_not_of(Other, ToStd(Pos), Count));
}

uint32_t String::FindLastNotOf(char C, uint32_t Pos) const
{
    return FromStd(Text.find_last_not_of(C, ToStd(Pos)));
}

// Concatenation

String String::operator+(const String& Other) const
{
    // Works on a copy, so both operands stay unchanged; Append brings the length check.
    String Result(*this);
    Result.Append(Other);
    return Result;
}

String String::operator+(const char* Other) const
{
    String Result(*this);
    Result.Append(Other);
    return Result;
}

String String::operator+(char C) const
{
    String Result(*this);
    Result.PushBack(C);
    return Result;
}

String operator+(char C, const String& Right)
{
    String Result(1, C);
    Result.Append(Right);
    return Result;
}

String operator+(const char* Left, const String& Right)
{
    // A null Left raises logic_error in this constructor, before anything is appended.
    String Result(Left);
    Result.Append(Right);
    return Result;
}

// Equality

bool operator==(const String& Left, const String& Right)
{
    // Sizes are compared first, so memcmp does not read past the shorter text. Zero bytes inside
    // the text take part in the comparison.
    return Left.Size() == Right.Size() && std::memcmp(Left.Data(), Right.Data(), Left.Size()) == 0;
}

// Null equals no String, not even an empty one, and unlike in the other methods it raises nothing.
bool operator==(const char* Left, const String& Right)
{
    if (!Left)
        return false;
    // strlen stops at the first zero byte, so a String with a zero inside it cannot equal a
    // zero-terminated text: the counts already differ.
    const size_t Count = std::strlen(Left);
    return Count == Right.Size() && std::memcmp(Left, Right.Data(), Count) == 0;
}

bool operator==(const String& Left, const char* Right)
{
    return Right == Left;
}

bool operator!=(const String& Left, const String& Right)
{
    return !(Left == Right);
}

bool operator!=(const char* Left, const String& Right)
{
    return !(Left == Right);
}

// Comparing with null therefore gives true.
bool operator!=(const String& Left, const char* Right)
{
    return !(Right == Left);
}

} // namespace basalt
