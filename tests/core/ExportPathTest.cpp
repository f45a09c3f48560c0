// Export file names never leave the requested folder.
#include <gtest/gtest.h>

#include "kestrel/core/ExportPath.h"
#include "support/TestSupport.h"

// Separators come out as forward slashes, a folder already ending in one gets no second, and a
// null extension adds no dot, so Entry gives out/Entry.
TEST(ExportPath, JoinsFolderNameAndExtension)
{
    struct FCase
    {
        const char* Dir;
        const char* Base;
        const char* Extension;
        const char* Expected;
    } Cases[] = {
        {"out", "Pawn", "uc", "out/Pawn.uc"},
        {"out/", "Pawn", "uc", "out/Pawn.uc"},
        {"C:\\out\\scripts\\", "Pawn", "uc", "C:/out/scripts/Pawn.uc"},
        {"out", "Entry", nullptr, "out/Entry"},
        {"out", "Song", "it", "out/Song.it"},
    };
    for (const FCase& Case : Cases)
        EXPECT_STREQ(MakeExportPath(Case.Dir, Case.Base, Case.Extension).Data(), Case.Expected)
            << Case.Base;
}

// Slashes, backslashes, colons and tabs each become an underscore. Dots stay unless they are the
// whole name: ../../etc/passwd gives .._.._etc_passwd, but .. gives __. An empty name becomes one
// underscore, and the extension follows the same rule.
TEST(ExportPath, UnsafeNamesStayInsideTheFolderWithOneWarning)
{
    struct FCase
    {
        const char* Base;
        const char* Extension;
        const char* Expected;
    } Cases[] = {
        {"../../etc/passwd", "uc", "out/.._.._etc_passwd.uc"},
        {"..\\evil", "wav", "out/.._evil.wav"},
        {"C:evil", "bmp", "out/C_evil.bmp"},
        {"..", "t3d", "out/__.t3d"},
        {".", "t3d", "out/_.t3d"},
        {"", "uc", "out/_.uc"},
        {"tab\there", "uc", "out/tab_here.uc"},
        {"Sound", "../wav", "out/Sound..._wav"},
    };
    for (const FCase& Case : Cases)
    {
        // A fresh capture per case keeps an earlier case's warning from satisfying this one.
        LogCapture Log;
        EXPECT_STREQ(MakeExportPath("out", Case.Base, Case.Extension).Data(), Case.Expected) << Case.Base;
        EXPECT_NE(Log.Text().find("[W] Unsafe file name"), std::string::npos) << Case.Base;
    }
}

// A dot inside a base name is ordinary and must not warn.
TEST(ExportPath, SafeNamesLogNothing)
{
    LogCapture Log;
    MakeExportPath("out", "Engine.Actor", "uc");
    EXPECT_EQ(Log.Text(), "");
}
