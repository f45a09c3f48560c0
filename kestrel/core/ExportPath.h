// File names for exported objects.
#pragma once

#include "kestrel/core/FUtil.h"

// The path of an exported file: Dir with every backslash turned into a slash and one slash
// appended unless it ends with one, then Base, then "." and Extension (no dot when Extension
// is null). Base and Extension come from package names, so they are made safe first: path
// separators, drive colons and control bytes become underscores, and a name that is "." or
// ".." (or empty) is replaced, so the file always lands inside Dir. A name that had to be
// changed is reported at LOG_WARN.
FString MakeExportPath(const char* Dir, const char* Base, const char* Extension);

// Base made safe as above: the text, or the text with its unsafe bytes replaced.
FString SafeFileNamePart(const char* Name);
