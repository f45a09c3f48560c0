// The console: typed commands, message history and time demos.
#include "kestrel/classes/UConsole.h"

IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UConsole, "Console", "Engine", 0, CONSOLE_FIELDS)
