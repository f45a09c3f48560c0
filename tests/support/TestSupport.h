// Helpers shared by the test programs: the corpus folder, temporary folders, log capture,
// opening packages, whole-file reads and writes, shell commands and values stored in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/core/FUtil.h"

class UPackage;

// The game folder named by KESTREL_CORPUS, or empty when it is unset.
std::string CorpusGameDir();

// Skips the current test when KESTREL_CORPUS is unset; otherwise declares `CorpusDir`.
#define REQUIRE_CORPUS()                                                                           \
    const std::string CorpusDir = CorpusGameDir();                                                 \
    if (CorpusDir.empty())                                                                         \
    GTEST_SKIP() << "KESTREL_CORPUS not set; skipping corpus test"

// A fresh folder under /tmp, removed with everything in it when the helper goes away.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return DirPath; }
    // Path of a file inside the folder.
    std::string File(const std::string& Name) const;

private:
    std::string DirPath;
};

// Captures what is written to standard output (the log) from construction until Text().
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Ends the capture and returns what was written; later calls return the same text.
    const std::string& Text();

private:
    bool bCapturing = true;
    std::string Captured;
};

// Number of lines in a captured text.
int CountLines(const std::string& Text);

// Makes sure the global name table exists, with "None" at index 0.
void InitNames();

// A test that starts with the global name table made and every log line written (log level 0);
// the log level is put back afterwards.
class NamesTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

private:
    int SavedLogLevel = 0;
};

// Opens a package file the way the registry does: loads it and names it after the file (the
// package's own entry for that name when it has one). Returns null when Load fails; a package
// that loaded is never freed, because the global name table points into it.
UPackage* OpenPackage(const std::string& Path);

// Keeps a loaded package reachable until the process ends (packages are never freed once
// their names are published) and returns it.
UPackage* KeepPackage(UPackage* Package);

// A package input stream over the given bytes (through a file in a temporary folder), with its
// version set to Ver.
class BytesStream
{
public:
    explicit BytesStream(const std::vector<uint8_t>& Bytes, int Ver = 69);

    FPackageFileIn& In() { return *Stream; }
    // Bytes read so far.
    uint32_t Position() { return Stream->Tell(); }

private:
    TempDir Dir;
    std::unique_ptr<FPackageFileIn> Stream;
};

// Reads back what an FPackageFileOut wrote: Write runs with an open stream of version Ver,
// and the bytes of the closed file are returned.
template <typename WriteFn>
std::vector<uint8_t> WrittenBytes(int Ver, WriteFn Write);

std::vector<uint8_t> ReadFileBytes(const std::string& Path);
// The file's bytes as text; empty when it cannot be read.
std::string ReadFileText(const std::string& Path);
// Writes Text as the whole file; false when it cannot be written.
bool WriteFileText(const std::string& Path, const std::string& Text);

// Makes Path a link to the device of a full disk, which takes every open and refuses every
// byte written; false when the machine has no such device (the caller skips).
bool LinkToFullDisk(const std::string& Path);

// Whether the shell finds the program Name.
bool HasTool(const char* Name);
// Runs Command through the shell and returns its standard output; Status receives the wait
// status (-1 when it could not be started).
std::string RunCommand(const std::string& Command, int& Status);

// The value of type T stored at Position bytes into Memory (an object or a block), and its
// counterpart that stores one there; unaligned places are fine.
template <typename T>
T ValueAt(const void* Memory, size_t Position)
{
    T Value;
    std::memcpy(&Value, static_cast<const uint8_t*>(Memory) + Position, sizeof(T));
    return Value;
}

template <typename T>
void PutValue(void* Memory, size_t Position, T Value)
{
    std::memcpy(static_cast<uint8_t*>(Memory) + Position, &Value, sizeof(T));
}

template <typename WriteFn>
std::vector<uint8_t> WrittenBytes(int Ver, WriteFn Write)
{
    TempDir Dir;
    std::string Path = Dir.File("out.bin");
    {
        FPackageFileOut Out;
        if (Out.Open(Path.c_str()) != 0)
            return {};
        Out.Ver = Ver;
        Write(Out);
    }
    return ReadFileBytes(Path);
}
