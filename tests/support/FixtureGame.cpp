// A small game folder for tests that need the object system started.
#include "support/FixtureGame.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "kestrel/core/USystem.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace FixtureGame
{

namespace
{

// Builds a tiny game on disk from generated packages and ini files and starts the object system on
// it, at most once per process. Start hands its work to StartOnce, which runs it for the first key
// and afterwards just repeats the result. That work makes a temporary folder, lets WriteGame fill
// it, changes into the host folder and calls KestrelInit. Result, key, log and folder stay in one
// process-wide record, which the small query functions read. InstallPackage relies on that folder,
// so Start must have succeeded before it.
constexpr uint32_t NativeClassFlags = 0x04000004;   // native, public
constexpr uint32_t PropertyFlags = 0x00001002;      // native, const

// Next is the reference of the following field in the owner's chain; 0 ends the chain.
PropertyBody NativeProperty(int32_t Next, uint16_t ArrayCount = 1)
{
    return Property(Next, ArrayCount, PropertyFlags);
}

// State of the one start-up of this process.
struct FStartRecord
{
    bool bStarted = false;
    bool bResult = false;
    std::string Key;
    std::string Log;
    std::string SystemDir;
    std::string Root;
    // The process that made the folder. A forked child inherits a copy of this record, and
    // comparing the pid keeps it from deleting its parent's folder.
    pid_t Owner = 0;
};

FStartRecord& Record()
{
    static FStartRecord* Instance = new FStartRecord;   // never destroyed: outlives every test
    return *Instance;
}

// Removes the fixture folder when the process that made it ends (not in a forked child that
// ends through exit, such as a death test).
void RemoveFixtureFolder()
{
    // Runs as an exit handler, when ordinary statics may already be destroyed; the record is on
    // the heap and still readable.
    FStartRecord& R = Record();
    if (!R.Root.empty() && R.Owner == getpid())
    {
        // With an error code remove_all reports a file system failure instead of throwing, and an
        // exception leaving an exit handler would end the process through terminate.
        std::error_code Error;
        fs::remove_all(R.Root, Error);
    }
}

// Answers KestrelInit's choice of game with an index: 0, the one entry WriteGame lists, or -1 when
// the list is empty.
int PickFirstGame(basalt::Array<char*>* Names)
{
    return Names->Size() >= 1 ? 0 : -1;
}

} // namespace

// Works in two passes: first every export is declared, so that its reference exists, then the
// bodies are written with those references. This lets Object name ObjectInternal as its first
// child, and ObjectInternal name Outer as its next field, before either has a body.
PackageBuilder CorePackage(CoreRefs* OutRefs)
{
    PackageBuilder B(69);
    CoreRefs R;
    R.CorePackage = B.Import("Core", "Package", "Core");
    const int32_t ClassClass = B.Import("Core", "Class", "Class", R.CorePackage);
    const int32_t IntProperty = B.Import("Core", "Class", "IntProperty", R.CorePackage);
    const int32_t ObjectProperty = B.Import("Core", "Class", "ObjectProperty", R.CorePackage);
    const int32_t NameProperty = B.Import("Core", "Class", "NameProperty", R.CorePackage);
    const int32_t ClassProperty = B.Import("Core", "Class", "ClassProperty", R.CorePackage);

    R.Object = B.Export("Object", 0, 0, 0, NativeClassFlags);
    R.ObjectInternal = B.Export("ObjectInternal", IntProperty, 0, R.Object, PropertyFlags);
    R.Outer = B.Export("Outer", ObjectProperty, 0, R.Object, PropertyFlags);
    R.ObjectFlags = B.Export("ObjectFlags", IntProperty, 0, R.Object, PropertyFlags);
    R.Name = B.Export("Name", NameProperty, 0, R.Object, PropertyFlags);
    R.Class = B.Export("Class", ClassProperty, 0, R.Object, PropertyFlags);
    R.Subsystem = B.Export("Subsystem", 0, R.Object, 0, NativeClassFlags);
    R.ExecVtbl = B.Export("ExecVtbl", IntProperty, 0, R.Subsystem, PropertyFlags);

    ClassBody Object;
    Object.Struct.Children = R.ObjectInternal;
    Object.ClassFlags = 0x1;
    WriteClassWithDefaults(B, B.Data(R.Object), Object);
    // The fields of Object form a chain through Next: ObjectInternal, Outer, ObjectFlags, Name,
    // Class, then 0. A field added to Object must be linked in here, as its export alone does not
    // put it in the chain. The 6 makes ObjectInternal an array of six integers.
    WriteIntProperty(B, B.Data(R.ObjectInternal), NativeProperty(R.Outer, 6));
    WriteObjectProperty(B, B.Data(R.Outer), NativeProperty(R.ObjectFlags), R.Object);
    WriteIntProperty(B, B.Data(R.ObjectFlags), NativeProperty(R.Name));
    WritePropertyBody(B, B.Data(R.Name), NativeProperty(R.Class));
    WriteClassProperty(B, B.Data(R.Class), NativeProperty(0), ClassClass, R.Object);

    ClassBody Subsystem;
    Subsystem.Struct.SuperField = R.Object;
    Subsystem.Struct.Children = R.ExecVtbl;
    Subsystem.ClassFlags = 0x1;
    WriteClassWithDefaults(B, B.Data(R.Subsystem), Subsystem);
    WriteIntProperty(B, B.Data(R.ExecVtbl), NativeProperty(0));

    if (OutRefs)
        *OutRefs = R;
    return B;
}

PackageBuilder EnginePackage()
{
    PackageBuilder B(69);
    const int32_t CorePackage = B.Import("Core", "Package", "Core");
    const int32_t Object = B.Import("Core", "Class", "Object", CorePackage);
    const int32_t Actor = B.Export("Actor", 0, Object, 0, NativeClassFlags);
    // Called for its effect on the name table; the index is not needed.
    B.Name("Engine");

    ClassBody Body;
    Body.Struct.SuperField = Object;
    Body.ClassFlags = 0x1;
    WriteClassWithDefaults(B, B.Data(Actor), Body);
    return B;
}

PackageBuilder EmptyPackage(const std::string& Name)
{
    PackageBuilder B(69);
    B.Name("None");
    B.Name(Name);
    B.Import("Core", "Package", "Core");
    return B;
}

bool WritePackages(const std::string& SystemDir)
{
    // Stops at the first file that fails, so the later ones are then not written.
    return CorePackage().WriteFile(SystemDir + "/Core.u") && EnginePackage().WriteFile(SystemDir + "/Engine.u") &&
           EmptyPackage("Fire").WriteFile(SystemDir + "/Fire.u") &&
           EmptyPackage("IpDrv").WriteFile(SystemDir + "/IpDrv.u");
}

// An empty result means that a package or ini file could not be written; Start checks for it
// before changing folder.
std::string WriteGame(const std::string& Root, const std::string& GameExec,
                      const std::function<void(const std::string& SystemDir)>& Extra)
{
    const std::string Game = Root + "/Game";
    const std::string System = Game + "/System";
    const std::string Host = Root + "/host";
    fs::create_directories(System);
    fs::create_directories(Host);
    if (!WritePackages(System))
        return std::string();
    if (!WriteFileText(System + "/Default.ini", "[Core.System]\r\nPurgeCacheDays=30\r\nSavePath=../Save\r\n"
                                                "CachePath=../Cache\r\nCacheExt=.uxx\r\nPaths=../System/*.u\r\n"))
        return std::string();
    // With Root "/tmp/x" the ini gets Path=/tmp/x/Game, and the function returns /tmp/x/host, the
    // folder this file lies in.
    if (!WriteFileText(Host + "/kestrel.ini", "[kestrel]\r\nbLogRefCntZero=false\r\n[Game]\r\nName=Fixture Game\r\n"
                                              "Exec=" + GameExec + "\r\nPath=" + Game + "\r\n"))
        return std::string();
    // Runs last so that a file it writes replaces the one made above. StartLevelGame swaps
    // Engine.u this way.
    if (Extra)
        Extra(System);
    return Host;
}

bool StartOnce(const std::string& Key, const std::function<bool()>& Starter, std::string* Why)
{
    FStartRecord& R = Record();
    if (!R.bStarted)
    {
        // Set before Starter runs, so a start-up that fails is not tried again on top of half-made
        // process state.
        R.bStarted = true;
        R.Key = Key;
        R.bResult = Starter();
        return R.bResult;
    }
    // Repeats the first result, a failure included, and leaves Why untouched; Start uses that to
    // tell a failed start-up from a refused one.
    if (R.Key == Key)
        return R.bResult;
    if (Why)
        *Why = "start-up already ran in this process as '" + R.Key + "'; '" + Key +
               "' needs a process of its own (run the test alone, as CTest does)";
    return false;
}

// Start and CanStart both build their key here, so they agree on what counts as the same game.
// "UnrealTournament" with variant "level" gives "fixture:UnrealTournament:level".
static std::string StartKey(const std::string& GameExec, const std::string& Variant)
{
    return "fixture:" + GameExec + (Variant.empty() ? std::string() : ":" + Variant);
}

bool Start(const std::string& GameExec, const std::function<void(const std::string& SystemDir)>& Extra,
           const std::string& Variant)
{
    std::string Why;
    const bool bResult = StartOnce(
        StartKey(GameExec, Variant),
        [&]() {
            FStartRecord& R = Record();
            // mkdtemp replaces the X characters in place, so this must be a writable array and not
            // a pointer to a literal.
            char Template[] = "/tmp/kestrel-fixture-XXXXXX";
            if (!mkdtemp(Template))
                return false;
            // Root and Owner are recorded before the later steps, so the folder is removed at exit
            // even when one of those fails.
            R.Root = Template;
            R.Owner = getpid();
            std::atexit(RemoveFixtureFolder);

            const std::string Host = WriteGame(R.Root, GameExec, Extra);
            // The working folder belongs to the whole process and is not restored, so relative
            // paths in later test code start from the host folder.
            if (Host.empty() || chdir(Host.c_str()) != 0)
                return false;
            R.SystemDir = R.Root + "/Game/System";
            LogCapture Log;
            const bool bStarted = KestrelInit(PickFirstGame, nullptr, false);
            // Copied out because the capture ends with this lambda, while the failure message
            // below and StartLog need the text later.
            R.Log = Log.Text();
            return bStarted;
        },
        &Why);
    if (!Why.empty())
        ADD_FAILURE() << Why;
    else if (!bResult)
        ADD_FAILURE() << "fixture start-up failed:\n" << Record().Log;
    return bResult;
}

bool CanStart(const std::string& GameExec, const std::string& Variant)
{
    const FStartRecord& R = Record();
    return !R.bStarted || R.Key == StartKey(GameExec, Variant);
}

const std::string& StartLog()
{
    return Record().Log;
}

const std::string& SystemDir()
{
    return Record().SystemDir;
}

UPackage* InstallPackage(const std::string& Name, PackageBuilder& Builder)
{
    const std::string Path = SystemDir() + "/" + Name + ".u";
    // A file already there wins and Builder is then ignored: InstallPackage("Core", B) loads the
    // fixture's own Core.u.
    if (!fs::exists(Path))
    {
        EXPECT_TRUE(Builder.WriteFile(Path));
    }
    UPackage* Pkg = UPackage::StaticLoadPackage(Name.c_str());
    EXPECT_NE(Pkg, nullptr) << Name;
    return Pkg;
}

} // namespace FixtureGame
