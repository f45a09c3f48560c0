// The commands of the tool with their usage, help text and options.
#include "Commands.h"

namespace kestrel_cli
{

const std::vector<FCommand>& Commands()
{
    static const std::vector<FCommand> Table = {
        {"info", "info PACKAGE", "print the header of a package",
         "Prints the header of a package as 'Key: value' lines: file, package name, version,\n"
         "licensee, flags, the counts and offsets of the tables, and the GUID.\n"
         "A file path needs no game; a package name is looked up along the game's search paths.",
         {},
         &RunInfo},
        {"list", "list PACKAGE [--imports] [--class C] [--json]", "list the exports or imports of a package",
         "Lists the export rows of a package, one per line: index, class, full name, serial size.\n"
         "With --json the rows form one JSON array of objects with the keys index, name, class,\n"
         "outer, flags, size and offset (imports: index, name, class, classPackage, outer), and\n"
         "standard output holds nothing else; the library's log lines go to standard error.",
         {
             {"--imports", 0, nullptr, "list the import rows: index, class package.class, full name"},
             {"--class", 0, "C", "only the rows whose class is C (ignoring case)"},
             {"--json", 0, nullptr, "write the rows as a JSON array"},
         },
         &RunList},
        {"games", "games | games add NAME EXEC PATH | games remove NAME", "list, add or remove configured games",
         "Without an action, lists the games of 'kestrel.ini' in the settings folder: position,\n"
         "name, Exec id and game folder.\n"
         "  add NAME EXEC PATH   adds a game: its display name, its game id (Unreal,\n"
         "                       UnrealTournament, DeusEx, Rune) and its folder, the one that\n"
         "                       holds System/. The path is stored in its absolute form.\n"
         "  remove NAME          removes the game of that name (or of that Exec id).\n"
         "Start-up writes the game's settings file into its System folder, so the folder must\n"
         "be writable.",
         {},
         &RunGames},
        {"help", "help [COMMAND]", "show the help of the tool or of a command",
         "Shows the help of the tool, or of COMMAND.", {}, &RunHelp},
    };
    return Table;
}

} // namespace kestrel_cli
