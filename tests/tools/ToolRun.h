// Running the kestrel command (or any shell command) from the tool's tests, and a writable
// copy of the corpus game for it to run on.
#pragma once

#include <string>

struct FToolRun
{
    int Status = -1;
    std::string Out;    // standard output
    std::string Err;    // standard error, where the run kept it apart
};

// Runs Command through the shell; Out is what it wrote to standard output.
FToolRun RunShell(const std::string& Command);

// Runs the tool in Home with HOME pointing there, so that no run sees the user's settings.
// Args are shell words; Env is put before the command (e.g. "XDG_CONFIG_HOME=/x").
FToolRun RunTool(const std::string& Home, const std::string& Args, const std::string& Env = "");

// A file's whole text (empty when it cannot be read).
std::string ReadText(const std::string& Path);

// A writable copy of the corpus game folder under Target: real folders, the settings files
// copied and the packages linked, so that nothing written into the copy reaches the corpus.
// Returns Target.
std::string CopyCorpusGame(const std::string& CorpusDir, const std::string& Target);
