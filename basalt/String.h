// Text helpers and the String class: an 8-bit string with 32-bit sizes and positions,
// built on the standard string.
#pragma once

#include <cstdint>
#include <string>

namespace basalt
{

// Case-insensitive comparison: -1, 0 or 1. Bytes from 0x80 up sort below the letters.
// Either pointer null gives 0.
int stricmp(const char* A, const char* B);

// Count 0 or either pointer null gives 0; any other count compares the whole strings exactly
// as stricmp does (the count does not bound the comparison).
int strnicmp(const char* A, const char* B, uint32_t Count);

// Upper-cased copy of Text, allocated with new[]; the caller releases it. Null for a null
// Text or an exhausted heap.
char* strupper(const char* Text);

// The current local time formatted with strftime into a shared 32-byte buffer, or null when
// the result is empty or does not fit. Every call overwrites the previous result.
const char* GetDateString(const char* Format);

class String
{
public:
    // As a result: nothing found. As a count or length: the rest of the text.
    static constexpr uint32_t NPos = 0xFFFFFFFF;

    // Constructors
    String() = default;
    String(const char* Text);
    String(const char* Text, uint32_t Count);
    String(uint32_t Count, char C);
    String(const String& Other) = default;
    String(String&& Other) noexcept = default;
    String(const String& Other, uint32_t Pos, uint32_t Count = NPos);
    String(const std::string& Text);
    explicit String(bool Value);
    explicit String(int Value);
    explicit String(unsigned int Value);
    explicit String(long long Value);
    explicit String(unsigned long long Value);
    explicit String(float Value);
    explicit String(double Value);
    ~String() = default;

    String& operator=(const String& Other) = default;
    String& operator=(String&& Other) noexcept = default;

    // Size
    uint32_t Size() const { return static_cast<uint32_t>(Text.size()); }
    uint32_t Length() const { return static_cast<uint32_t>(Text.size()); }
    uint32_t Capacity() const;
    uint32_t MaxSize() const { return NPos - 1; }
    bool IsEmpty() const { return Text.empty(); }
    void Resize(uint32_t Count);
    void Resize(uint32_t Count, char C);
    void Reserve(uint32_t Count);
    void Reclaim();

    // Access; operator[], Front and Back do not test the position.
    char& operator[](uint32_t Pos) { return Text[Pos]; }
    const char& operator[](uint32_t Pos) const { return Text[Pos]; }
    char& Front() { return Text.front(); }
    const char& Front() const { return Text.front(); }
    char& Back() { return Text.back(); }
    const char& Back() const { return Text.back(); }
    char& At(uint32_t Pos) { return Text.at(Pos); }
    const char& At(uint32_t Pos) const { return Text.at(Pos); }
    char* Data() { return Text.data(); }
    const char* Data() const { return Text.c_str(); }

    // Append
    String& operator+=(const String& Other) { return Append(Other); }
    String& operator+=(const char* Other) { return Append(Other); }
    String& operator+=(char C) { PushBack(C); return *this; }
    String& Append(const String& Other);
    String& Append(const String& Other, uint32_t Pos, uint32_t Count);
    String& Append(const char* Other);
    String& Append(const char* Other, uint32_t Count);
    String& Append(uint32_t Count, char C);
    void PushBack(char C);

    // Assign
    String& Assign(const String& Other);
    String& Assign(const String& Other, uint32_t Pos, uint32_t Count);
    String& Assign(const char* Other);
    String& Assign(const char* Other, uint32_t Count);
    String& Assign(uint32_t Count, char C);

    // Insert
    String& Insert(uint32_t Pos, const String& Other);
    String& Insert(uint32_t Pos, const String& Other, uint32_t From, uint32_t Count);
    String& Insert(uint32_t Pos, const char* Other);
    String& Insert(uint32_t Pos, const char* Other, uint32_t Count);
    String& Insert(uint32_t Pos, uint32_t Count, char C);

    // Remove
    String& Erase(uint32_t Pos = 0, uint32_t Count = NPos);
    void PopBack() { Text.pop_back(); }

    // Replace the span of min(Count, Size() - Pos) bytes at Pos.
    String& Replace(uint32_t Pos, uint32_t Count, const String& Other);
    String& Replace(uint32_t Pos, uint32_t Count, const String& Other, uint32_t From, uint32_t OtherCount);
    String& Replace(uint32_t Pos, uint32_t Count, const char* Other);
    String& Replace(uint32_t Pos, uint32_t Count, const char* Other, uint32_t OtherCount);
    String& Replace(uint32_t Pos, uint32_t Count, uint32_t CharCount, char C);
    // Overwrites every byte equal to From with To.
    void ReplaceChars(char From, char To);

    // Other
    void Swap(String& Other) { Text.swap(Other.Text); }
    String Substr(uint32_t Pos = 0, uint32_t Count = NPos) const;

    // Search: positions, NPos when nothing is found.
    uint32_t Find(const String& Other, uint32_t Pos = 0) const;
    uint32_t Find(const char* Other, uint32_t Pos = 0) const;
    uint32_t Find(const char* Other, uint32_t Pos, uint32_t Count) const;
    uint32_t Find(char C, uint32_t Pos = 0) const;
    uint32_t RFind(const String& Other, uint32_t Pos = NPos) const;
    uint32_t RFind(const char* Other, uint32_t Pos = NPos) const;
    uint32_t RFind(const char* Other, uint32_t Pos, uint32_t Count) const;
    uint32_t RFind(char C, uint32_t Pos = NPos) const;
    uint32_t FindFirstOf(const String& Other, uint32_t Pos = 0) const;
    uint32_t FindFirstOf(const char* Other, uint32_t Pos = 0) const;
    uint32_t FindFirstOf(const char* Other, uint32_t Pos, uint32_t Count) const;
    uint32_t FindFirstOf(char C, uint32_t Pos = 0) const;
    uint32_t FindLastOf(const String& Other, uint32_t Pos = NPos) const;
    uint32_t FindLastOf(const char* Other, uint32_t Pos = NPos) const;
    uint32_t FindLastOf(const char* Other, uint32_t Pos, uint32_t Count) const;
    uint32_t FindLastOf(char C, uint32_t Pos = NPos) const;
    uint32_t FindFirstNotOf(const String& Other, uint32_t Pos = 0) const;
    uint32_t FindFirstNotOf(const char* Other, uint32_t Pos = 0) const;
    uint32_t FindFirstNotOf(const char* Other, uint32_t Pos, uint32_t Count) const;
    uint32_t FindFirstNotOf(char C, uint32_t Pos = 0) const;
    uint32_t FindLastNotOf(const String& Other, uint32_t Pos = NPos) const;
    uint32_t FindLastNotOf(const char* Other, uint32_t Pos = NPos) const;
    uint32_t FindLastNotOf(const char* Other, uint32_t Pos, uint32_t Count) const;
    uint32_t FindLastNotOf(char C, uint32_t Pos = NPos) const;

    // Concatenation
    String operator+(const String& Other) const;
    String operator+(const char* Other) const;
    String operator+(char C) const;

protected:
    std::string Text;
};

String operator+(char C, const String& Right);
String operator+(const char* Left, const String& Right);

// Byte-exact, case-sensitive equality. A null text equals no String.
bool operator==(const String& Left, const String& Right);
bool operator==(const char* Left, const String& Right);
bool operator==(const String& Left, const char* Right);
bool operator!=(const String& Left, const String& Right);
bool operator!=(const char* Left, const String& Right);
bool operator!=(const String& Left, const char* Right);

} // namespace basalt
