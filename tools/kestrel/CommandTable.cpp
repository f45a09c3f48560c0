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
        {"show", "show PACKAGE OBJECT [--script]", "print the class and property values of one object",
         "Loads one object and prints 'Object: full name' and 'Class: class' lines, then one\n"
         "Name=Value line per property value that is not zero (empty, None, False); elements of\n"
         "fixed arrays read Name(i)=Value. For a class the values are its defaults.\n"
         "OBJECT is an object name, Group.Name, or the full name with the package in front.\n"
         "Standard output holds only these lines; the library's log lines go to standard error.\n"
         "With --script a class prints its script written from its bytecode instead.",
         {
             {"--script", 0, nullptr, "print a class's script written from its bytecode"},
         },
         &RunShow},
        {"export", "export PACKAGE [OBJECT...] --out DIR [--class C] [--type bmp] [--decompile]",
         "export objects of a package as files",
         "Loads the named objects, or every object of the package that has an exporter (classes,\n"
         "textures, sounds, music, levels), and writes them into DIR: classes as .uc script\n"
         "text, textures as bitmaps, sounds and music as the files they were made from, levels\n"
         "as .t3d level text. An object that sits in a group goes into a sub-folder of that\n"
         "name, so objects of one name in different groups keep their own files. Ends with the line\n"
         "  Summary: E exported, R refused, F failed, S seconds\n"
         "where refused objects are those whose exporter declined. The exit status is 1 when an\n"
         "object could not be loaded, or when a named object was not exported.",
         {
             {"--out", 'o', "DIR", "folder for the exported files (made when missing)"},
             {"--class", 0, "C", "only objects of class C (ignoring case)"},
             {"--type", 0, "TYPE", "file type for textures (default: bmp, the only one)"},
             {"--decompile", 0, nullptr, "write class scripts from their bytecode, even where source is stored"},
             {"--result-file", 0, "FILE", nullptr},
         },
         &RunExport},
        {"batch", "batch --out DIR [--jobs N] [--class C] [--type bmp]",
         "export everything of every package of the game",
         "Exports every package found along the game's search paths, as 'kestrel export' does,\n"
         "each into a sub-folder of DIR named after the package (after its file name when an\n"
         "earlier package has that name). Packages run in N worker processes at a time; a\n"
         "package that fails, or whose worker exits, is reported and the batch goes on. On a\n"
         "terminal a progress bar on standard error shows the packages done.\n"
         "Ends with the line\n"
         "  Summary: P packages, E exported, R refused, F failed, S seconds\n"
         "and the list of failed packages, if any. The exit status is 1 when anything failed.",
         {
             {"--out", 'o', "DIR", "folder for the package folders (made when missing)"},
             {"--jobs", 'j', "N", "worker processes at a time (default: the number of cores)"},
             {"--class", 0, "C", "only objects of class C (ignoring case)"},
             {"--type", 0, "TYPE", "file type for textures (default: bmp, the only one)"},
         },
         &RunBatch},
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
