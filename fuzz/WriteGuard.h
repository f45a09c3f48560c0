// Checks, inside the fuzz targets, that the library writes files only where it was told to.
#pragma once

#include <string>

namespace KestrelFuzz
{

// While armed, every file opened for writing, created, renamed or removed and every folder
// made must lie inside AllowedDir (nowhere, when AllowedDir is empty); anything else prints
// the path and aborts, which libFuzzer reports as a crash. libFuzzer's own artifacts are let
// through.
void ArmWriteGuard(const std::string& AllowedDir);
void DisarmWriteGuard();

// Folder where libFuzzer writes artifacts (-artifact_prefix), taken from the command line.
void SetArtifactFolder(const std::string& Folder);

} // namespace KestrelFuzz
