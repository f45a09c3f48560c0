// The kestrel command as a user runs it: output, errors and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

struct FRunResult
{
    int Status = -1;
    std::string Out;    // standard output
};

// Runs the tool with Args (shell words), standard error sent to /dev/null.
FRunResult RunTool(const std::string& Args)
{
    FRunResult Result;
    const std::string Command = std::string(KESTREL_CLI_PATH) + " " + Args + " 2>/dev/null";
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr)
        return Result;
    char Buffer[4096];
    size_t Got;
    while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
        Result.Out.append(Buffer, Got);
    int Raw = pclose(Pipe);
    Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    return Result;
}

std::string WriteSample(const TempDir& Dir)
{
    PackageBuilder Builder(67);
    Builder.Name("None");
    int32_t Core = Builder.Import("Core", "Package", "Core");
    int32_t ObjectClass = Builder.Import("Core", "Class", "Object", Core);
    int32_t Group = Builder.Export("Group", 0, 0);
    Builder.Export("Thing", ObjectClass, 0, Group);
    const std::string Path = Dir.File("Sample.u");
    EXPECT_TRUE(Builder.WriteFile(Path));
    return Path;
}

} // namespace

TEST(KestrelTool, ExitStatusAndErrors)
{
    TempDir Dir;
    const std::string Sample = WriteSample(Dir);
    const std::string Missing = Dir.File("Missing.u");
    const std::string Garbage = Dir.File("Garbage.u");
    ASSERT_TRUE(WriteBytesToFile(Garbage, std::vector<uint8_t>(100, 0x41)));

    struct FCase
    {
        std::string Args;
        int Status;
    } Cases[] = {
        {"", 2},
        {"--help", 0},
        {"info --help", 0},
        {"frobnicate", 2},
        {"info", 2},
        {"info " + Sample + " extra", 2},
        {"list --bogus " + Sample, 2},
        {"info " + Missing, 1},
        {"info " + Garbage, 1},
        {"list " + Garbage, 1},
        {"info " + Sample, 0},
        {"list --imports " + Sample, 0},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(RunTool(Case.Args).Status, Case.Status) << "kestrel " << Case.Args;
}

TEST(KestrelTool, InfoAndListOfFixture)
{
    TempDir Dir;
    const std::string Sample = WriteSample(Dir);

    FRunResult Info = RunTool("info " + Sample);
    EXPECT_NE(Info.Out.find("Version: 67\n"), std::string::npos) << Info.Out;
    EXPECT_NE(Info.Out.find("Names: "), std::string::npos);
    EXPECT_NE(Info.Out.find("Imports: 2\n"), std::string::npos);
    EXPECT_NE(Info.Out.find("Exports: 2\n"), std::string::npos);
    EXPECT_NE(Info.Out.find("Heritage: "), std::string::npos);  // version 67 and lower only
    EXPECT_NE(Info.Out.find("Guid: 4B455354"), std::string::npos);

    FRunResult List = RunTool("list " + Sample);
    EXPECT_EQ(List.Out, "0 Class Sample.Group 0\n1 Object Sample.Group.Thing 0\n");

    FRunResult Imports = RunTool("list --imports " + Sample);
    EXPECT_EQ(Imports.Out, "0 Core.Package Core\n1 Core.Class Core.Object\n");
}

TEST(KestrelTool, InfoOfRealEngine)
{
    REQUIRE_CORPUS();
    FRunResult Info = RunTool("info " + CorpusGameDir() + "/System/Engine.u");
    ASSERT_EQ(Info.Status, 0);
    for (const char* Line : {"Version: 69\n", "Names: 3388\n", "Imports: 62\n", "Exports: 5420\n"})
        EXPECT_NE(Info.Out.find(Line), std::string::npos) << Line;
}
