// The commands of the tool with their usage, help text and options.
#include "Commands.h"

namespace kestrel_cli
{

// Holds the one table that ties a command word to its usage line, help text, accepted options and
// the function that runs it, and hands it out read-only. The rows carry data only: parsing the
// words, checking option values and printing help happen in code that reads the table. Control
// reaches a command through the Run pointer of its row, which receives the parsed FInvocation and
// returns the exit status. A new command therefore needs a row here and a Run function declared in
// Commands.h, and a new option needs an entry in the Options list of its row.
const std::vector<FCommand>& Commands()
{
    // Built on the first call and kept for later ones, so static initialisers elsewhere can call
    // this without depending on link order. Rows are filled by position (Name, Usage, Summary,
    // Help, Options, Run), so reordering the fields of FCommand or FOption means reordering every
    // row; two neighbouring strings that trade places still compile. In an option, 0 means no
    // short letter and a null value name marks a flag: {"--out", 'o', "DIR", ...} takes a value
    // and has a short form, {"--json", 0, nullptr, ...} has neither. Help may be null, as for
    // --package-folder, so test it before printing.
    static const std::vector<FCommand> Table = {
        {"info", "info PACKAGE", "print the header of a package",
         "Prints the header of a package as 'Key: value' lines: file, package name, version,\n"
         "licensee, flags, the counts and offsets of the tables, and the GUID.\n"
         "A file path needs no game; a package name is looked up along the game's search paths.",
         {},
         &RunInfo},
        {"list", "list PACKAGE [--imports] [--class C] [--json]", "list the exports or imports of a package",
         "Lists the export rows of a package, one per line: index, class, full name, serial size,\n"
         "object flags as a value and the names of their bits, joined by commas.\n"
         "With --json the rows form one JSON array of objects with the keys index, name, class,\n"
         "outer, flags, flagNames, size and offset (imports: index, name, class, classPackage,\n"
         "outer), and\n"
         "standard output holds nothing else; the library's log lines go to standard error.",
         {
             {"--imports", 0, nullptr, "list the import rows: index, class package.class, full name"},
             {"--class", 0, "C", "only the rows whose class is C, PACKAGE.C or matches a pattern"},
             {"--json", 0, nullptr, "write the rows as a JSON array"},
         },
         &RunList},
        {"show", "show PACKAGE OBJECT [--script]", "print the class and property values of one object",
         "Loads one object and prints 'Object: full name', 'Class: class' and 'Flags: value names'\n"
         "lines ('ClassFlags: value names' too for a class), then one Name=Value line per\n"
         "property value that is not zero (empty, None, False); elements of fixed arrays read\n"
         "Name(i)=Value. For a class the values are its defaults.\n"
         "OBJECT is an object name, which names the object of that name nearest the top of the\n"
         "package; Group.Name or Outer.Name, with or without the package in front; or a\n"
         "shell-style pattern, whose objects are shown one after the other.\n"
         "Standard output holds only these lines; the library's log lines go to standard error.\n"
         "With --script a class prints its script written from its bytecode instead.",
         {
             {"--script", 0, nullptr, "print a class's script written from its bytecode"},
         },
         &RunShow},
        {"export", "export PACKAGE [OBJECT...] --out DIR [--class C] [--type bmp|png] [--mips] [--flat] [--decompile]",
         "export objects of a package as files",
         "Loads the named objects, or every object of the package that has an exporter (classes,\n"
         "textures, sounds, music, levels), and writes them into DIR/PACKAGE, in the folders of\n"
         "the games' own source trees:\n"
         "  Classes/CLASS.uc        class script text\n"
         "  Textures/NAME.bmp       textures (and palettes, fonts), as bitmaps or PNG files\n"
         "  Sounds/NAME.wav         sounds, as the files they were made from\n"
         "  Music/NAME.s3m          music, as the files it was made from (.s3m, .it, ...)\n"
         "  Models/, Other/         meshes and models; any other object with an exporter\n"
         "  PACKAGE.t3d             a level, as level text\n"
         "An object that sits in a group goes into a sub-folder of that name below these, so\n"
         "objects of one name in different groups keep their own files. File extensions taken\n"
         "from a stored file type are written in lower case. With --flat every file goes into\n"
         "DIR itself, in its group's sub-folder.\n"
         "OBJECT is a name, Group.Name or Outer.Name (with or without the package in front), or\n"
         "a shell-style pattern such as 'S_*', which selects every object it matches that has an\n"
         "exporter. A name names the object of that name nearest the top of the package.\n"
         "Ends with the line\n"
         "  Summary: E exported (P with missing references), R refused, F failed, S seconds\n"
         "where P counts files that name objects kept by name only (their package, or the object\n"
         "or its class, is missing), refused objects are those whose exporter declined, and\n"
         "\"U stored values not written, \" comes before the seconds when any were left out. The\n"
         "exit status is 1 when an object could not be loaded, when a named object was not\n"
         "exported, or when a stored value could not be written.",
         {
             {"--out", 'o', "DIR", "folder for the exported files (made when missing)"},
             {"--class", 0, "C", "only objects of class C, PACKAGE.C or a pattern (ignoring case)"},
             {"--type", 0, "TYPE", "file type for textures: bmp (the default) or png"},
             {"--mips", 0, nullptr, "with --type png, write every mip map: NAME.png, NAME.mip1.png, ..."},
             {"--flat", 0, nullptr, "write into DIR with group folders only, as earlier versions did"},
             {"--package-folder", 0, "NAME", nullptr},
             {"--decompile", 0, nullptr, "write class scripts from their bytecode, even where source is stored"},
         },
         &RunExport},
        {"batch", "batch --out DIR [--jobs N] [--class C] [--type bmp|png] [--mips] [--flat]",
         "export everything of every package of the game",
         "Exports every package found along the game's search paths, as 'kestrel export' does,\n"
         "each into a sub-folder of DIR named after the package (after its file name when an\n"
         "earlier package has that name), laid out as 'kestrel export --help' shows. N worker processes, started from the game as start-up\n"
         "left it, export one package after another; a package that fails, or whose worker\n"
         "exits, is reported and the batch goes on. Each package's messages are printed on\n"
         "standard error under its name when it is done; on a terminal a progress bar below\n"
         "them shows the packages done. Ends with the line\n"
         "  Summary: P packages, E exported (M with missing references), R refused, F failed, S seconds\n"
         "(with \"U stored values not written, \" before the seconds when any were left out), the\n"
         "list of failed packages, and 'Missing packages (N):' with one line per absent package\n"
         "and the packages that needed it. The exit status is 1 when anything failed or a stored\n"
         "value could not be written.",
         {
             {"--out", 'o', "DIR", "folder for the package folders (made when missing)"},
             {"--jobs", 'j', "N", "worker processes at a time (default: the number of cores)"},
             {"--class", 0, "C", "only objects of class C, PACKAGE.C or a pattern (ignoring case)"},
             {"--type", 0, "TYPE", "file type for textures: bmp (the default) or png"},
             {"--mips", 0, nullptr, "with --type png, write every mip map"},
             {"--flat", 0, nullptr, "no category folders: each package's files in its folder"},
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
    // The reference stays valid until static objects are destroyed at exit, and the table is
    // const, so callers may keep a pointer to a row without it moving. Order is that of the rows
    // above, info first and help last, so a lookup by name walks the vector. Help texts are
    // adjacent literals joined into one string: inner lines end in their own \n, and the last line
    // of a text has none, so whoever prints it supplies the final newline. Dropping an inner \n
    // runs two lines together without a compile error.
    return Table;
}

} // namespace kestrel_cli
