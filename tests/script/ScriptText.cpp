/*
 * Turns class script source into a form in which two versions can be compared. Parse blanks the
 * comments, splits the text into tokens and walks them once with a cursor, filling an FClass with
 * lower-case declarations and sorted specifiers. Function bodies, state code and replication
 * conditions are cut out of the source as text through token offsets. NormaliseBody reduces a body
 * to one canonical string in which layout, optional casts and brackets no longer count.
 * FunctionKey tells overloads apart. Array sizes are resolved as they are read, so a constant must
 * be declared before the array that uses it.
 */
#include "ScriptText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ScriptText
{
namespace
{

// Works on its own copy, so callers can pass a temporary or keep their original. The cast to
// unsigned char is needed because tolower is undefined for negative char values.
std::string Lower(std::string Text)
{
    for (char& C : Text)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// Digits count as well, so a number passes this test too. Code that treats numbers differently has
// to test isdigit first, as NormaliseBody does.
bool IsIdent(char C)
{
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
}

// The text with comments replaced by blanks (strings and names kept).
std::string StripComments(const std::string& Text)
{
    // Blanking in place keeps the length and the line breaks, so a token offset points at the same
    // character before and after.
    std::string Out = Text;
    size_t i = 0;
    while (i < Out.size())
    {
        const char C = Out[i];
        if (C == '"')
        {
            // A string also ends at a line break, so one missing quote cannot hide the comments on
            // the lines after it. A backslash skips the next character, which keeps \" from ending
            // the string.
            for (++i; i < Out.size() && Out[i] != '"' && Out[i] != '\n'; ++i)
                if (Out[i] == '\\')
                    ++i;
            ++i;
        }
        else if (C == '/' && i + 1 < Out.size() && Out[i + 1] == '/')
        {
            while (i < Out.size() && Out[i] != '\n')
                Out[i++] = ' ';
        }
        else if (C == '/' && i + 1 < Out.size() && Out[i + 1] == '*')
        {
            while (i < Out.size() && !(Out[i] == '*' && i + 1 < Out.size() && Out[i + 1] == '/'))
            {
                if (Out[i] != '\n')
                    Out[i] = ' ';
                ++i;
            }
            // Blanks the closing star and slash. Both steps test the end again because an unclosed
            // comment runs to the end of the text.
            if (i < Out.size())
                Out[i++] = ' ';
            if (i < Out.size())
                Out[i++] = ' ';
        }
        else
            ++i;
    }
    return Out;
}

// A token in its original case, with the half-open range [Begin, End) it covers in the
// comment-free text. The offsets let the parser cut out source passages with their spacing intact.
struct FToken
{
    std::string Text;
    size_t Begin = 0;
    size_t End = 0;
};

// Splits the text into words, numbers, quoted pieces and single punctuation characters. For
// example, "x<=1.5;" gives x, <, =, 1.5 and ;, so the parser has to join operators of several
// characters itself.
std::vector<FToken> Tokenise(const std::string& Text)
{
    std::vector<FToken> Tokens;
    size_t i = 0;
    while (i < Text.size())
    {
        const char C = Text[i];
        if (std::isspace(static_cast<unsigned char>(C)))
        {
            ++i;
            continue;
        }
        FToken T;
        T.Begin = i;
        if (IsIdent(C))
        {
            // A dot joins the token just when the token began with a digit: 1.5 is one token,
            // while a.b is three.
            while (i < Text.size() && (IsIdent(Text[i]) || (Text[i] == '.' && std::isdigit(static_cast<unsigned char>(C)))))
                ++i;
        }
        else if (C == '"' || C == '\'')
        {
            // The same quote character closes the token, or the line break does. Backslash is an
            // escape in double quotes and an ordinary character in single ones.
            for (++i; i < Text.size() && Text[i] != C && Text[i] != '\n'; ++i)
                if (Text[i] == '\\' && C == '"')
                    ++i;
            ++i;
        }
        else
            ++i;
        // Stepping over a closing quote or an escaped character can carry i past the end of the
        // text, so the end is clamped before it is used as an offset.
        T.End = std::min(i, Text.size());
        T.Text = Text.substr(T.Begin, T.End - T.Begin);
        Tokens.push_back(T);
    }
    return Tokens;
}

// Recursive descent over the token list. The methods share one cursor, At, and each leaves it
// behind what it has read. ParseClass has to run first, since it sets the Class that the others
// write into.
class FParser
{
public:
    FParser(const std::string& InText) : Text(StripComments(InText)), Tokens(Tokenise(Text)) {}

    bool ParseClass(FClass& Out);

private:
    // Must be declared before Tokens: members are initialised in order of declaration, and the
    // tokens are made from this text and hold offsets into it.
    std::string Text;
    std::vector<FToken> Tokens;
    // Index of the next token to read. It may move past the end after an unclosed bracket, which
    // More, Peek and Take treat as the end of input.
    size_t At = 0;
    FClass* Class = nullptr;
    // Lower-case name of the class or struct whose variables are being read. Variable compares
    // edit categories with it.
    std::string Owner;

    bool More() const { return At < Tokens.size(); }
    // Gives an empty string beyond the last token, so lookahead needs no bounds test. A loop that
    // waits for a given token still has to test More, or it would never end on truncated input.
    std::string Peek(size_t Ahead = 0) const { return At + Ahead < Tokens.size() ? Lower(Tokens[At + Ahead].Text) : ""; }
    // Lower-cases what it returns, quoted text included. Code that needs the original spelling
    // reads Tokens or Text directly.
    std::string Take() { return More() ? Lower(Tokens[At++].Text) : ""; }
    // Index of the token that closes the bracket at Open.
    size_t Closing(size_t Open) const;
    void SkipTo(const std::string& End);
    std::string TypeAt();
    int ArraySize();
    void Variable(std::map<std::string, FVariable>& Into, bool bMember);
    void Struct();
    void Enum(std::map<std::string, std::vector<std::string>>& Into);
    bool Function(std::vector<FFunction>& Into);
    void State(std::vector<std::string> Specifiers);
};

// Counts just the kind of bracket found at Open, so "( a ( b ) c )" opened at token 0 gives 6. A
// token other than (, { or [ is matched against >. Without a match the result is the token count,
// and a caller that adds one lands past the end, which stops its loop.
size_t FParser::Closing(size_t Open) const
{
    const std::string O = Tokens[Open].Text;
    const std::string C = O == "(" ? ")" : O == "{" ? "}" : O == "[" ? "]" : ">";
    int Depth = 0;
    for (size_t i = Open; i < Tokens.size(); ++i)
    {
        if (Tokens[i].Text == O)
            ++Depth;
        else if (Tokens[i].Text == C && --Depth == 0)
            return i;
    }
    return Tokens.size();
}

// Moves behind the next End on the current level. Groups in braces or parentheses are jumped as a
// whole, so a semicolon inside them does not stop the search.
void FParser::SkipTo(const std::string& End)
{
    while (More() && Peek() != End)
    {
        if (Peek() == "{" || Peek() == "(")
            At = Closing(At);
        ++At;
    }
    if (More())
        ++At;
}

// Reads one type and returns its canonical spelling. A type declared in place is also recorded in
// the class, and the cursor ends on the variable name that follows.
std::string FParser::TypeAt()
{
    std::string Type = Take();
    // Joins the tokens between the angle brackets without spaces, so "class < Actor >" becomes
    // "class<actor>". Nested brackets work because Closing counts depth.
    if ((Type == "class" || Type == "array") && Peek() == "<")
    {
        const size_t Close = Closing(At);
        Type += "<";
        for (size_t i = At + 1; i < Close; ++i)
            Type += Lower(Tokens[i].Text);
        Type += ">";
        At = Close + 1;
        // A class reference limited to object is no limit at all, so both spellings get one name.
        if (Type == "class<object>")
            Type = "class";
    }
    else if (Type == "string" && Peek() == "[")
    {
        At++;
        Type += "[" + Take() + "]";
        // The size has been taken already, so this just steps over the closing bracket.
        SkipTo("]");
    }
    else if (Type == "enum" && Peek(1) == "{")
    {
        // The name is read before the call because Enum consumes it, and it is what the variable
        // uses as its type. The struct branch below does the same.
        Type = Peek();
        Enum(Class->Enums);
    }
    else if (Type == "struct" && (Peek(1) == "{" || Peek(1) == "extends"))
    {
        Type = Peek();
        Struct();
    }
    return Type;
}

// Size of a variable just named, or 1 when no bracket follows. With const MAX = 8 read earlier,
// [MAX] is looked up as "max", becomes "8" and returns 8. A word that is neither a number nor a
// known constant gives 0.
int FParser::ArraySize()
{
    if (Peek() != "[")
        return 1;
    At++;
    std::string Size = Take();
    SkipTo("]");
    auto Const = Class->Consts.find(Size);
    if (Const != Class->Consts.end())
        Size = Const->second;
    return std::atoi(Size.c_str());
}

// Reads the rest of a declaration after var. The modifiers and type are read once and copied for
// each name, while the array size belongs to a single name: "int A, B[4];" stores a with size 1
// and b with size 4.
void FParser::Variable(std::map<std::string, FVariable>& Into, bool bMember)
{
    (void)bMember;
    FVariable Var;
    if (Peek() == "(")
    {
        // Close == At + 1 means empty parentheses, where the token after the bracket is the
        // closing one and not a category.
        const size_t Close = Closing(At);
        std::string Category = Close == At + 1 ? "" : Lower(Tokens[At + 1].Text);
        // var() takes the owner's name as its category.
        if (Category == Owner)
            Category.clear();
        Var.Modifiers.push_back("edit(" + Category + ")");
        At = Close + 1;
    }
    static const char* Modifiers[] = {"const", "config", "globalconfig", "localized", "transient", "travel",
                                      "native", "editconst", "input", "export"};
    // Collects modifiers in whatever order they stand. The first word not in the list must be the
    // type, so the loop ends there without consuming it.
    for (;;)
    {
        const std::string Word = Peek();
        // The compiler keeps no trace of private.
        if (Word == "private")
        {
            At++;
            continue;
        }
        if (std::find(std::begin(Modifiers), std::end(Modifiers), Word) == std::end(Modifiers))
            break;
        Var.Modifiers.push_back(Word);
        At++;
    }
    Var.Type = TypeAt();
    while (More())
    {
        const std::string Name = Take();
        FVariable One = Var;
        One.ArraySize = ArraySize();
        // Sorting makes "config travel" and "travel config" compare equal.
        std::sort(One.Modifiers.begin(), One.Modifiers.end());
        Into[Name] = One;
        if (Peek() == ",")
        {
            At++;
            continue;
        }
        break;
    }
    SkipTo(";");
}

// Keeps the values in source order, since their position gives their number. The cursor stops
// behind the brace and a semicolon is left to the caller, because an enum declared inside a var is
// followed by variable names instead.
void FParser::Enum(std::map<std::string, std::vector<std::string>>& Into)
{
    const std::string Name = Take();
    std::vector<std::string> Values;
    if (Peek() == "{")
    {
        const size_t Close = Closing(At);
        for (size_t i = At + 1; i < Close; ++i)
            if (Tokens[i].Text != ",")
                Values.push_back(Lower(Tokens[i].Text));
        At = Close + 1;
    }
    Into[Name] = Values;
}

// Reads a struct from its name on, including types nested in it. The cursor ends behind the
// closing brace, and a following semicolon is left to the caller.
void FParser::Struct()
{
    while (Peek() == "native" || Peek() == "export")
        At++;
    const std::string Name = Take();
    // Steps over the keyword and the parent's name; the parent is not recorded.
    if (Peek() == "extends" || Peek() == "expands")
        At += 2;
    // Nested structs add entries to the same map while this reference is in use. That works
    // because inserting into a std::map leaves references to its other elements valid.
    std::map<std::string, FVariable>& Members = Class->Structs[Name];
    if (Peek() != "{")
        return;
    // Inside the body a category equal to the struct's name counts as the default one. The outer
    // name has to come back afterwards, since the variables after a nested struct belong to the
    // outer owner.
    const std::string OuterOwner = Owner;
    Owner = Name;
    const size_t Close = Closing(At);
    At++;
    // A word that starts no declaration, such as a leftover semicolon, is consumed and passed
    // over, so the loop moves on with each turn.
    while (At < Close)
    {
        const std::string Word = Take();
        if (Word == "var")
            Variable(Members, true);
        else if (Word == "enum")
        {
            Enum(Class->Enums);
            if (Peek() == ";")
                At++;
        }
        else if (Word == "struct")
            Struct();
    }
    Owner = OuterOwner;
    At = Close + 1;
}

// Tries to read one function at the cursor. If no declaring keyword such as function, event or
// operator turns up among the leading words, it puts the cursor back and returns false, so callers
// can use it as a test and then read the same tokens as something else.
bool FParser::Function(std::vector<FFunction>& Into)
{
    static const char* Specifiers[] = {"native", "static", "final", "simulated", "singular", "latent",
                                       "iterator", "exec", "event", "function", "operator", "preoperator",
                                       "postoperator", "intrinsic"};
    const size_t Start = At;
    FFunction F;
    bool bKeyword = false;
    while (More())
    {
        const std::string Word = Peek();
        if (std::find(std::begin(Specifiers), std::end(Specifiers), Word) == std::end(Specifiers))
            break;
        At++;
        // Both words are stored as native, so sources that use either spelling agree.
        std::string Specifier = Word == "intrinsic" ? "native" : Word;
        // The number in parentheses is part of the specifier: "operator ( 20 )" is stored as
        // "operator(20)".
        if (Peek() == "(" && (Word == "native" || Word == "intrinsic" || Word == "operator"))
        {
            const size_t Close = Closing(At);
            Specifier += "(";
            for (size_t i = At + 1; i < Close; ++i)
                Specifier += Tokens[i].Text;
            Specifier += ")";
            At = Close + 1;
        }
        if (Word == "function" || Word == "event" || Word == "operator" || Word == "preoperator" || Word == "postoperator")
            bKeyword = true;
        // The plain function keyword tells nothing beyond the entry itself and is dropped. The
        // others, event among them, are kept.
        if (Word != "function")
            F.Specifiers.push_back(Specifier);
        if (bKeyword)
            break;
    }
    if (!bKeyword)
    {
        At = Start;
        return false;
    }
    // Return type and name: the tokens up to the parameter list; operator names are symbols
    // that may take several tokens.
    size_t Open = At;
    while (Open < Tokens.size() && Tokens[Open].Text != "(")
        ++Open;
    if (Open < Tokens.size() && Open == At)
        ++Open;  // an operator named "("... not in real scripts; keeps the walk going
    std::vector<std::string> Words;
    for (size_t i = At; i < Open; ++i)
        Words.push_back(Lower(Tokens[i].Text));
    // Symbols are single punctuation tokens: join trailing ones into the name.
    std::string Name;
    // Walks back over trailing symbols to find where the name starts. For "bool < = (" the words
    // are bool, < and =, so the name is "<=" and the return type "bool". For "int Foo (" there is
    // no trailing symbol, and the step below takes the last word as the name.
    size_t NameStart = Words.size();
    while (NameStart > 0 && !IsIdent(Words[NameStart - 1][0]))
        --NameStart;
    if (NameStart == Words.size() && NameStart > 0)
        --NameStart;
    for (size_t i = NameStart; i < Words.size(); ++i)
        Name += Words[i];
    for (size_t i = 0; i < NameStart; ++i)
        F.ReturnType += Words[i];
    F.Name = Name;
    At = Open;
    if (At >= Tokens.size())
        return false;
    const size_t Close = Closing(At);
    std::string Param;
    // The loop includes the closing bracket so that it ends the last parameter just as a comma
    // would. An empty list adds nothing, because Param is still empty then.
    for (size_t i = At + 1; i <= Close && i < Tokens.size(); ++i)
    {
        const std::string T = Lower(Tokens[i].Text);
        if (T == "private")
            continue;
        if (T == "," || i == Close)
        {
            if (!Param.empty())
                F.Parameters.push_back(Param);
            Param.clear();
            continue;
        }
        // A space goes in just where two words would run together, so "int A [ 2 ]" becomes "int
        // a[2]" however it was laid out.
        Param += (Param.empty() || !IsIdent(T[0]) || !IsIdent(Param.back()) ? "" : " ") + T;
    }
    // Parameter modifiers in one order.
    for (std::string& Parm : F.Parameters)
    {
        static const char* ParmModifiers[] = {"coerce", "optional", "out", "skip"};
        std::string Rest = Parm;
        std::string Head;
        for (const char* Modifier : ParmModifiers)
        {
            const std::string Word = std::string(Modifier) + " ";
            // The space put in front lets a modifier match at the very start but not inside a
            // longer word. It also makes the index found equal to the word's position in Rest.
            // "out optional int a" loses optional, then out, and ends as "optional out int a".
            const size_t Found = (" " + Rest).find(" " + Word);
            if (Found != std::string::npos)
            {
                Rest.erase(Found, Word.size());
                Head += Word;
            }
        }
        Parm = Head + Rest;
    }
    At = Close + 1;
    // Trailing specifiers after the parameter list (none in these scripts), then body or ';'.
    while (More() && Peek() != ";" && Peek() != "{")
        At++;
    if (Peek() == "{")
    {
        // The body is the source between the braces, without them, in its original case. bHasBody
        // is set on its own because an empty body differs from a declaration that ends in a
        // semicolon.
        const size_t End = Closing(At);
        F.bHasBody = true;
        if (End < Tokens.size())
            F.Body = Text.substr(Tokens[At].End, Tokens[End].Begin - Tokens[At].End);
        At = End + 1;
    }
    else if (More())
        At++;
    std::sort(F.Specifiers.begin(), F.Specifiers.end());
    Into.push_back(F);
    return true;
}

// Reads a state from behind its keyword. Functions, ignored names and state code may alternate in
// the body, so each turn of the loop tries them in that order.
void FParser::State(std::vector<std::string> Specifiers)
{
    bool bEditable = false;
    if (Peek() == "(")
    {
        // Parentheses after the keyword mark the state as editable; what they hold is not kept.
        At = Closing(At) + 1;
        bEditable = true;
    }
    if (bEditable)
        Specifiers.push_back("editable");
    const std::string Name = Take();
    // A state named twice shares one entry: its specifiers are replaced, while functions, ignored
    // names and code are added to.
    FState& S = Class->States[Name];
    std::sort(Specifiers.begin(), Specifiers.end());
    S.Specifiers = Specifiers;
    if (Peek() == "extends" || Peek() == "expands")
    {
        At++;
        S.Extends = Take();
    }
    // A state without a body ends here, and its semicolon is passed over by the loop in
    // ParseClass.
    if (Peek() != "{")
        return;
    const size_t Close = Closing(At);
    At++;
    while (At < Close)
    {
        if (Peek() == "ignores")
        {
            At++;
            while (More() && Peek() != ";")
            {
                const std::string Name = Take();
                if (Name != ",")
                    S.Ignores.push_back(Name);
            }
            At++;
            continue;
        }
        if (Function(S.Functions))
        {
            // A function declared without a body in a state is ignored there.
            const FFunction& F = S.Functions.back();
            if (!F.bHasBody && std::find(F.Specifiers.begin(), F.Specifiers.end(), "native") == F.Specifiers.end())
                S.Ignores.push_back(F.Name);
            continue;
        }
        // State code: everything else up to the end of the state.
        const size_t CodeStart = Tokens[At].Begin;
        size_t i = At;
        static const char* Starts[] = {"function", "event", "simulated", "final", "native", "singular",
                                       "latent", "static", "exec", "iterator"};
        while (i < Close)
        {
            const std::string W = Lower(Tokens[i].Text);
            // A starting word counts just at the beginning of a statement, after a semicolon or
            // closing brace. Elsewhere it is part of the state code, as in a static call within an
            // expression.
            if (std::find(std::begin(Starts), std::end(Starts), W) != std::end(Starts) &&
                (i == At || Tokens[i - 1].Text == ";" || Tokens[i - 1].Text == "}"))
                break;
            // Jumps over whole groups, so statements nested in a loop or condition are not
            // examined. The step after it leaves i behind the closing brace, where a new function
            // may begin.
            if (Tokens[i].Text == "{" || Tokens[i].Text == "(")
                i = Closing(i);
            ++i;
        }
        S.Code += Text.substr(CodeStart, Tokens[std::min(i, Close)].Begin - CodeStart);
        At = i;
    }
    // A name can arrive both from an ignores list and from a function without a body, so
    // duplicates are removed. std::unique drops neighbours alone, hence the sort before it.
    std::sort(S.Ignores.begin(), S.Ignores.end());
    S.Ignores.erase(std::unique(S.Ignores.begin(), S.Ignores.end()), S.Ignores.end());
    At = Close + 1;
}

// Reads the top level, choosing a branch by the next word. Returns whether a class header was
// found; other declarations are stored either way.
bool FParser::ParseClass(FClass& Out)
{
    Class = &Out;
    bool bFound = false;
    while (More())
    {
        const std::string Word = Peek();
        if (Word == "class" && !bFound)
        {
            At++;
            bFound = true;
            Out.Name = Take();
            while (More() && Peek() != ";")
            {
                std::string W = Take();
                if (W == "extends" || W == "expands")
                {
                    Out.Extends = Take();
                    continue;
                }
                // An argument in parentheses stays with its specifier, so "config ( User )" is
                // stored as "config(user)".
                if (Peek() == "(")
                {
                    const size_t Close = Closing(At);
                    W += "(";
                    for (size_t i = At + 1; i < Close; ++i)
                        W += Lower(Tokens[i].Text);
                    W += ")";
                    At = Close + 1;
                }
                Out.Specifiers.push_back(W == "intrinsic" ? "native" : W);
            }
            At++;
            std::sort(Out.Specifiers.begin(), Out.Specifiers.end());
        }
        else if (Word == "const")
        {
            At++;
            const std::string Name = Take();
            At++;  // '='
            std::string Value;
            // The value is joined from its tokens without spaces: "- 1" becomes "-1". ArraySize
            // reads it back from this form.
            while (More() && Peek() != ";")
                Value += Take();
            At++;
            Out.Consts[Name] = Value;
        }
        else if (Word == "enum")
        {
            At++;
            Enum(Out.Enums);
            if (Peek() == ";")
                At++;
        }
        else if (Word == "struct")
        {
            At++;
            Struct();
            if (Peek() == ";")
                At++;
        }
        else if (Word == "var")
        {
            At++;
            // Set again for each variable, so that a category naming the class itself is treated
            // like empty parentheses.
            Owner = Out.Name;
            Variable(Out.Variables, false);
        }
        else if (Word == "replication" && Peek(1) == "{")
        {
            At++;
            const size_t Close = Closing(At);
            At++;
            while (At < Close)
            {
                // Each statement has the form "reliable if (condition) A, B;". Both names get the
                // same pair of reliability and condition text, and a later statement for a name
                // replaces the earlier one.
                const std::string Reliability = Take();
                if (Take() != "if" || Peek() != "(")
                    continue;
                const size_t CondClose = Closing(At);
                const std::string Condition = Text.substr(Tokens[At].End, Tokens[CondClose].Begin - Tokens[At].End);
                At = CondClose + 1;
                while (At < Close && Peek() != ";")
                {
                    const std::string Name = Take();
                    if (Name != ",")
                        Out.Replication[Name] = {Reliability, Condition};
                }
                At++;
            }
            At = Close + 1;
        }
        else if (Word == "replication" || Word == "defaultproperties" || Word == "cpptext")
        {
            At++;
            // The block is jumped as a whole, so that words in it such as class or var are not
            // taken for declarations.
            if (Peek() == "{")
                At = Closing(At) + 1;
        }
        else if (Word == "state" || ((Word == "auto" || Word == "simulated") && (Peek(1) == "state" || Peek(2) == "state")))
        {
            std::vector<std::string> Specifiers;
            // One or two words may stand before the state keyword, as in "auto simulated state".
            // They are gathered here and passed on, since State starts reading behind the keyword.
            while (Peek() != "state" && More())
                Specifiers.push_back(Take());
            At++;
            State(Specifiers);
        }
        else if (!Function(Out.Functions))
            At++;
    }
    return bFound;
}

} // namespace

std::string NormaliseNumber(const std::string& Number);

namespace
{

// The search goes on behind the inserted text, so a replacement that contains From is not replaced
// again. From must not be empty, as an empty string is found at each position.
void ReplaceAll(std::string& Text, const std::string& From, const std::string& To)
{
    for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
}

// Rewrites "for(a;b;c) body" as "a; while(b) { body c; }".
std::string RewriteFor(const std::string& Text)
{
    std::string Out;
    size_t i = 0;
    while (i < Text.size())
    {
        // Keeps a longer name that merely ends in "for" from being taken for the keyword.
        const bool bWordStart = i == 0 || !IsIdent(Text[i - 1]);
        if (bWordStart && i + 3 <= Text.size() && Lower(Text.substr(i, 3)) == "for" && i + 3 < Text.size() && !IsIdent(Text[i + 3]))
        {
            size_t Open = Text.find('(', i);
            if (Open != std::string::npos && Text.find_first_not_of(" \t\r\n", i + 3) == Open)
            {
                int Depth = 0;
                size_t Close = Open;
                // Just the semicolons directly inside the loop's own parentheses count. Unless
                // there are exactly two, the text is copied unchanged.
                std::vector<size_t> Semis;
                for (; Close < Text.size(); ++Close)
                {
                    if (Text[Close] == '(')
                        ++Depth;
                    else if (Text[Close] == ')' && --Depth == 0)
                        break;
                    else if (Text[Close] == ';' && Depth == 1)
                        Semis.push_back(Close);
                }
                if (Close < Text.size() && Semis.size() == 2)
                {
                    const std::string Init = Text.substr(Open + 1, Semis[0] - Open - 1);
                    const std::string Cond = Text.substr(Semis[0] + 1, Semis[1] - Semis[0] - 1);
                    const std::string Step = Text.substr(Semis[1] + 1, Close - Semis[1] - 1);
                    size_t BodyStart = Text.find_first_not_of(" \t\r\n", Close + 1);
                    size_t BodyEnd = BodyStart;
                    if (BodyStart != std::string::npos && Text[BodyStart] == '{')
                    {
                        int D = 0;
                        for (; BodyEnd < Text.size(); ++BodyEnd)
                        {
                            if (Text[BodyEnd] == '"')
                            {
                                for (++BodyEnd; BodyEnd < Text.size() && Text[BodyEnd] != '"'; ++BodyEnd)
                                    if (Text[BodyEnd] == '\\')
                                        ++BodyEnd;
                                continue;
                            }
                            if (Text[BodyEnd] == '{')
                                ++D;
                            else if (Text[BodyEnd] == '}' && --D == 0)
                                break;
                        }
                        // Steps behind the closing brace. If no brace was found, BodyEnd is now
                        // larger than the text, which the test before the rewrite uses to turn the
                        // loop down.
                        ++BodyEnd;
                    }
                    else if (BodyStart != std::string::npos)
                    {
                        // One statement: up to its ';', or to the brace that closes an if or
                        // loop body not followed by else.
                        int D = 0;
                        for (; BodyEnd < Text.size(); ++BodyEnd)
                        {
                            const char B = Text[BodyEnd];
                            if (B == '"')
                            {
                                // Brackets in strings do not count.
                                for (++BodyEnd; BodyEnd < Text.size() && Text[BodyEnd] != '"'; ++BodyEnd)
                                    if (Text[BodyEnd] == '\\')
                                        ++BodyEnd;
                                continue;
                            }
                            if (B == '(' || B == '{')
                                ++D;
                            else if (B == ')' || B == '}')
                            {
                                if (--D == 0 && B == '}')
                                {
                                    // An else after the brace belongs to the same if statement, so
                                    // the body goes on. The same check after a semicolon keeps
                                    // "if(a) b; else c;" in one piece.
                                    const size_t After = Text.find_first_not_of(" \t\r\n", BodyEnd + 1);
                                    if (After == std::string::npos || Lower(Text.substr(After, 4)) != "else")
                                        break;
                                }
                            }
                            else if (B == ';' && D == 0)
                            {
                                const size_t After = Text.find_first_not_of(" \t\r\n", BodyEnd + 1);
                                if (After == std::string::npos || Lower(Text.substr(After, 4)) != "else")
                                    break;
                            }
                        }
                        ++BodyEnd;
                    }
                    if (BodyStart != std::string::npos && BodyEnd <= Text.size())
                    {
                        // The body is rewritten first, so nested loops change as well.
                        // "for(i=0;i<3;i++) x();" becomes "i=0; while(i<3) {x(); i++; }", which
                        // then compares equal to the loop written out by hand.
                        const std::string LoopBody = RewriteFor(Text.substr(BodyStart, BodyEnd - BodyStart));
                        Out += Init + "; while(" + Cond + ") {" + LoopBody + " " + Step + "; }";
                        i = BodyEnd;
                        continue;
                    }
                }
            }
        }
        Out += Text[i++];
    }
    return Out;
}

} // namespace

// Adds to Out without clearing it, so pass a fresh FClass. On false, Out may still hold
// declarations that were found without a class header.
bool Parse(const std::string& Text, FClass& Out)
{
    FParser Parser(Text);
    return Parser.ParseClass(Out);
}

// Builds a key from the name and parameter types, so that overloads stay apart and parameter names
// do not matter. "<=" with "int a" and "int b" gives "<=(int,int,)"; the comma after the last type
// is part of the format.
std::string FunctionKey(const FFunction& Function)
{
    std::string Key = Function.Name + "(";
    // Prefix and postfix operators can share a name and parameter types, so the kind goes in
    // front, as in "preoperator ++(int,)".
    for (const std::string& Specifier : Function.Specifiers)
        if (Specifier == "preoperator" || Specifier == "postoperator")
            Key = Specifier + " " + Key;
    for (const std::string& Parm : Function.Parameters)
    {
        // The type is the word before the name.
        std::string Words = Parm;
        const size_t Bracket = Words.find('[');
        if (Bracket != std::string::npos)
            Words = Words.substr(0, Bracket);
        const size_t LastSpace = Words.rfind(' ');
        const std::string Head = LastSpace == std::string::npos ? Words : Words.substr(0, LastSpace);
        // Modifiers stand before the type, so taking the last word of what remains drops them:
        // "out int a" leaves "int".
        const size_t TypeStart = Head.rfind(' ');
        Key += (TypeStart == std::string::npos ? Head : Head.substr(TypeStart + 1)) + ",";
    }
    return Key + ")";
}

// Gives equal numbers one spelling: 0xFF becomes 255, 1.50 becomes 1.5 and 2.0 becomes 2, the same
// as the whole number.
std::string NormaliseNumber(const std::string& Number)
{
    if (Number.size() > 2 && Number[0] == '0' && (Number[1] == 'x' || Number[1] == 'X'))
        return std::to_string(std::strtoll(Number.c_str(), nullptr, 16));
    std::string Text = Number;
    // Decimal numbers are floats to the compiler: digits beyond a float's are lost.
    if (Text.find('.') != std::string::npos)
    {
        char Buffer[32];
        const float Value = std::strtof(Text.c_str(), nullptr);
        // Seven significant digits are enough below ten million. From there on %.7g would switch
        // to exponent form and lose digits, so 12345678.0 is printed in full and trimmed to
        // 12345678.
        std::snprintf(Buffer, sizeof(Buffer), Value >= 1e7f || Value <= -1e7f ? "%.1f" : "%.7g", static_cast<double>(Value));
        Text = Buffer;
    }
    // The dot is looked for again because printing may have removed it. Without this test the
    // zeros of a whole number such as 100 would be cut off.
    if (Text.find('.') != std::string::npos)
    {
        while (!Text.empty() && Text.back() == '0')
            Text.pop_back();
        if (!Text.empty() && Text.back() == '.')
            Text.pop_back();
        if (Text.empty())
            Text = "0";
    }
    return Text;
}

// Works in stages whose order matters: comments and local declarations go first, for loops are
// rewritten, the text is flattened with its symbols resolved, and casts, brackets and empty
// statements are removed last. The result is meant for comparison and cannot be parsed again.
// Symbols maps lower-case names to the text that replaces them.
std::string NormaliseBody(const std::string& Body, const std::map<std::string, std::string>* Symbols)
{
    // Marks the border between two words until the last stage. It is no identifier character, so
    // "return int(x)" still shows int as a word of its own when casts are removed.
    const char Separator = '\x01';
    std::string Text = StripComments(Body);
    // Local declarations.
    for (size_t At = 0; (At = Lower(Text).find("local", At)) != std::string::npos;)
    {
        // Only a statement starts with local: not a word inside a string.
        const size_t Before = At == 0 ? std::string::npos : Text.find_last_not_of(" \t\r\n", At - 1);
        const bool bStatementStart = Before == std::string::npos || Text[Before] == ';' || Text[Before] == '{' ||
                                     Text[Before] == '}';
        // The character after the word must not continue it, or a name that starts with local
        // would be erased up to the next semicolon.
        if (bStatementStart && At + 5 < Text.size() && !IsIdent(Text[At + 5]))
        {
            const size_t End = Text.find(';', At);
            // The position stays where it is after erasing, so a local declaration that follows
            // directly is found next.
            Text.erase(At, End == std::string::npos ? std::string::npos : End - At + 1);
        }
        else
            At += 5;
    }
    Text = RewriteFor(Text);

    // Lower case without blank space; strings as they are, names and object constants by the
    // last part of their path, numbers in one form, constants and enumeration values by value.
    std::string Flat;
    for (size_t i = 0; i < Text.size(); ++i)
    {
        const char C = Text[i];
        if (C == '"')
        {
            // The text the string holds: a backslash takes the next character as it is.
            std::string Literal = "\"";
            size_t End = i + 1;
            for (; End < Text.size() && Text[End] != '"'; ++End)
            {
                if (Text[End] == '\\' && End + 1 < Text.size())
                    ++End;
                // A quote inside the string is stored as \x02, so the later pass over Flat can
                // take the next quote as the end of the string without knowing about escapes.
                Literal += Text[End] == '"' ? '\x02' : Text[End];
            }
            Flat += Literal + "\"";
            i = End;
            continue;
        }
        if (C == '\'')
        {
            const size_t End = Text.find('\'', i + 1);
            if (End != std::string::npos)
            {
                // "Texture'Pkg.Group.Wall'" ends as "'wall'": the path is cut to its last part,
                // and the class name in front is taken back out of Flat.
                std::string Path = Lower(Text.substr(i + 1, End - i - 1));
                const size_t Dot = Path.rfind('.');
                if (Dot != std::string::npos)
                    Path = Path.substr(Dot + 1);
                if (Path.empty())
                    Path = "none";
                // The class named before an object constant may be a parent of the object's.
                size_t WordStart = Flat.size();
                while (WordStart > 0 && IsIdent(Flat[WordStart - 1]))
                    --WordStart;
                const std::string Before = Flat.substr(WordStart);
                // These keywords can stand directly before a plain name, as in "return 'x'", and
                // must not be taken for a class name.
                if (Before != "goto" && Before != "return" && Before != "case" && Before != "else")
                    Flat.erase(WordStart);
                Flat += "'" + Path + "'";
                i = End;
                continue;
            }
        }
        // Words stay apart until the end, so that taking a word back stops at its start.
        if (IsIdent(C) && !Flat.empty() && IsIdent(Flat.back()))
            Flat += Separator;
        // Words are consumed whole further down, so a digit seen here starts a number and is not
        // part of a name.
        if (std::isdigit(static_cast<unsigned char>(C)))
        {
            size_t End = i;
            while (End < Text.size() && (std::isxdigit(static_cast<unsigned char>(Text[End])) || Text[End] == '.' ||
                                         Text[End] == 'x' || Text[End] == 'X'))
                ++End;
            Flat += NormaliseNumber(Text.substr(i, End - i));
            i = End - 1;
            continue;
        }
        if (IsIdent(C))
        {
            size_t End = i;
            while (End < Text.size() && IsIdent(Text[End]))
                ++End;
            const std::string Word = Lower(Text.substr(i, End - i));
            i = End - 1;
            // ArrayCount(Name) of a fixed array the sources declare: its size.
            if (Word == "arraycount" && Symbols)
            {
                const size_t Open = Text.find('(', End);
                const size_t Close = Open == std::string::npos ? Open : Text.find(')', Open);
                if (Close != std::string::npos)
                {
                    std::string Inner = Lower(Text.substr(Open + 1, Close - Open - 1));
                    Inner.erase(std::remove_if(Inner.begin(), Inner.end(), [](char C) { return std::isspace(static_cast<unsigned char>(C)) != 0; }), Inner.end());
                    // The table is keyed by the array's own name, so "ArrayCount(Other.Items)"
                    // looks for "arraycount:items". If it is missing, the call is kept as written.
                    const size_t Dot = Inner.rfind('.');
                    auto Size = Symbols->find("arraycount:" + (Dot == std::string::npos ? Inner : Inner.substr(Dot + 1)));
                    if (Size != Symbols->end())
                    {
                        Flat += Size->second;
                        i = Close;
                        continue;
                    }
                }
            }
            // static. before a call changes nothing: the function is static either way.
            if (Word == "static" && End < Text.size() && Text[End] == '.')
            {
                i = End;
                continue;
            }
            auto Found = Symbols ? Symbols->find(Word) : Symbols->end();
            if (Symbols && Found != Symbols->end())
            {
                // A constant taken from an object: the compiler keeps only its value.
                while (!Flat.empty() && Flat.back() == '.')
                {
                    Flat.pop_back();
                    if (!Flat.empty() && Flat.back() == ')')
                    {
                        int Depth = 0;
                        while (!Flat.empty())
                        {
                            const char Last = Flat.back();
                            Flat.pop_back();
                            if (Last == ')')
                                ++Depth;
                            else if (Last == '(' && --Depth == 0)
                                break;
                        }
                    }
                    while (!Flat.empty() && IsIdent(Flat.back()))
                        Flat.pop_back();
                }
                Flat += Found->second;
            }
            else
                Flat += Word;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(C)))
            Flat += C;
    }
    // super(class).f -> super.f
    for (size_t At = Flat.find("super("); At != std::string::npos; At = Flat.find("super(", At + 1))
    {
        const size_t Close = Flat.find(')', At);
        // Removes the parentheses and what they hold, so "super(actor).touch()" becomes
        // "super.touch()". Without a dot behind the bracket the text stays as it is.
        if (Close != std::string::npos && Close + 1 < Flat.size() && Flat[Close + 1] == '.')
            Flat.erase(At + 5, Close - At - 4);
    }
    // class<Object>(x) and class(x) are the same cast.
    ReplaceAll(Flat, "class<object>(", "class(");
    // Casts that the compiler may have inserted or that the source spelled out.
    static const char* Casts[] = {"int(", "float(", "byte(", "bool(", "string(", "name(", "vector(", "rotator("};
    for (const char* Cast : Casts)
    {
        const size_t Length = std::char_traits<char>::length(Cast);
        for (size_t At = Flat.find(Cast); At != std::string::npos; At = Flat.find(Cast, At))
        {
            // A match inside a longer word, such as the end of "print(", or one behind a dot is a
            // call and not a cast. For a real cast just the name is erased; its parentheses go in
            // the next pass with the others.
            if (At == 0 || (!IsIdent(Flat[At - 1]) && Flat[At - 1] != '.'))
                Flat.erase(At, Length - 1);
            else
                At += Length;
        }
    }
    std::string Out;
    for (size_t i = 0; i < Flat.size(); ++i)
    {
        const char C = Flat[i];
        // Strings are copied whole, since the brackets in them are text and must stay.
        if (C == '"')
        {
            size_t End = i + 1;
            while (End < Flat.size() && Flat[End] != '"')
                ++End;
            Out += Flat.substr(i, End - i + 1);
            i = End;
            continue;
        }
        // Dropping brackets makes optional ones irrelevant: "if(a){b;}" and "if(a) b;" both end as
        // "ifab;".
        if (C == '(' || C == ')' || C == '{' || C == '}')
            continue;
        Out += C;
    }
    Out.erase(std::remove(Out.begin(), Out.end(), Separator), Out.end());
    // Empty statements come from the source or from rewritten loops, where an empty first or last
    // part of a for leaves a lone semicolon behind.
    ReplaceAll(Out, ";;", ";");
    while (!Out.empty() && Out[0] == ';')
        Out.erase(0, 1);
    // A bare return at the very end does the same as running off the end, so a body with it and
    // one without it compare equal.
    const std::string Return = "return;";
    if (Out.size() >= Return.size() && Out.compare(Out.size() - Return.size(), Return.size(), Return) == 0)
        Out.erase(Out.size() - Return.size());
    return Out;
}

} // namespace ScriptText
