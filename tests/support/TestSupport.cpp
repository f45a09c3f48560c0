// Helpers shared by the test programs.
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UObject.h"
#include "kestrel/package/UPackage.h"

// Gives tests temporary folders, stdout capture, package opening, and file and command helpers.
// Setup failures in constructors throw, while the plain functions report failure through their
// result or a status argument. OpenPackage starts the name system before it loads and hands the
// package to KeepPackage, which holds it until the process ends. BytesStream goes through a real
// file in its own temporary folder.
std::string CorpusGameDir()
{
    const char* Dir = getenv("KESTREL_CORPUS");
    return Dir ? std::string(Dir) : std::string();
}

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char Template[] = "/tmp/kestrel-test-XXXXXX";
    if (!mkdtemp(Template))
        throw std::runtime_error("mkdtemp failed");
    DirPath = Template;
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // destructor.
    std::error_code Error;
    std::filesystem::remove_all(DirPath, Error);
}

std::string TempDir::File(const std::string& Name) const
{
    return DirPath + "/" + Name;
}

LogCapture::LogCapture()
{
    // Text still buffered from before would otherwise end up in the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
}

LogCapture::~LogCapture()
{
    Text();
}

const std::string& LogCapture::Text()
{
    // The capture can be fetched only once, so later calls, the destructor's included, return the
    // saved text.
    if (bCapturing)
    {
        fflush(stdout);
        Captured = testing::internal::GetCapturedStdout();
        bCapturing = false;
    }
    return Captured;
}

int CountLines(const std::string& Text)
{
    int Lines = 0;
    for (char C : Text)
        if (C == '\n')
            ++Lines;
    // An unfinished last line counts too: "a\nb" gives 2, "a\n" gives 1 and empty text 0.
    if (!Text.empty() && Text.back() != '\n')
        ++Lines;
    return Lines;
}

void InitNames()
{
    UObject::StaticInitNames();
}

void NamesTest::SetUp()
{
    InitNames();
    SavedLogLevel = USystem::LogLevel;
    USystem::LogLevel = 0;
}

void NamesTest::TearDown()
{
    USystem::LogLevel = SavedLogLevel;
}

UPackage* OpenPackage(const std::string& Path)
{
    InitNames();
    UPackage* Package = new UPackage;
    if (!Package->Load(Path.c_str()))
    {
        delete Package;
        return nullptr;
    }

    // The file name without folder and extension names the package: "/tmp/x/Test.u" gives "Test".
    // Index 0 is a valid find.
    std::string Stem = std::filesystem::path(Path).stem().string();
    int Local = Package->FindName(Stem.c_str());
    if (Local >= 0)
        Package->Name = Package->GetGlobalName(static_cast<unsigned>(Local));
    else
        Package->Name = FName(FName::CreateName(Stem.c_str(), 0x00070000));
    return KeepPackage(Package);
}

UPackage* KeepPackage(UPackage* Package)
{
    // The list is never deleted, so the packages stay reachable through process exit.
    static std::vector<UPackage*>* Kept = new std::vector<UPackage*>;
    Kept->push_back(Package);
    return Package;
}

BytesStream::BytesStream(const std::vector<uint8_t>& Bytes, int Ver) : Stream(new FPackageFileIn)
{
    std::string Path = Dir.File("in.bin");
    FILE* File = fopen(Path.c_str(), "wb");
    if (!File)
        throw std::runtime_error("cannot write " + Path);
    if (!Bytes.empty())
        fwrite(Bytes.data(), 1, Bytes.size(), File);
    fclose(File);
    if (Stream->Open(Path.c_str()) != 0)
        throw std::runtime_error("cannot open " + Path);
    Stream->Ver = Ver;
}

std::vector<uint8_t> ReadFileBytes(const std::string& Path)
{
    std::vector<uint8_t> Bytes;
    FILE* File = fopen(Path.c_str(), "rb");
    if (!File)
        return Bytes;
    uint8_t Chunk[4096];
    size_t Got;
    while ((Got = fread(Chunk, 1, sizeof(Chunk), File)) > 0)
        Bytes.insert(Bytes.end(), Chunk, Chunk + Got);
    fclose(File);
    return Bytes;
}

std::string ReadFileText(const std::string& Path)
{
    const std::vector<uint8_t> Bytes = ReadFileBytes(Path);
    return std::string(Bytes.begin(), Bytes.end());
}

bool WriteFileText(const std::string& Path, const std::string& Text)
{
    FILE* File = fopen(Path.c_str(), "wb");
    if (!File)
        return false;
    const bool bWritten = fwrite(Text.data(), 1, Text.size(), File) == Text.size();
    // fclose comes first so the file is closed even after a short write; it also flushes, so a
    // full disk may show only here.
    return fclose(File) == 0 && bWritten;
}

bool LinkToFullDisk(const std::string& Path)
{
    std::error_code Error;
    if (!std::filesystem::exists("/dev/full", Error))
        return false;
    std::filesystem::create_symlink("/dev/full", Path, Error);
    return !Error;
}

bool HasTool(const char* Name)
{
    const std::string Command = std::string("command -v ") + Name + " >/dev/null 2>&1";
    return std::system(Command.c_str()) == 0;
}

std::string RunCommand(const std::string& Command, int& Status)
{
    std::string Output;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe)
    {
        Status = -1;
        return Output;
    }
    char Buffer[512];
    while (fgets(Buffer, sizeof(Buffer), Pipe))
        Output += Buffer;
    // This is the wait status, not the bare exit code: on Linux, exit 1 gives 256.
    Status = pclose(Pipe);
    return Output;
}
