// A small game folder for tests that need the object system started: System/ holds Core.u,
// Engine.u, Fire.u and IpDrv.u written with the fixture builder, and Default.ini with the
// search path "../System/*.u"; a host folder beside it holds kestrel.ini listing the game.
//
//     TEST(Thing, Works)
//     {
//         ASSERT_TRUE(FixtureGame::Start());          // or Start("DeusEx"), Start("Tessera")
//         UPackage* Core = UPackage::StaticLoadPackage("Core");
//         ...
//     }
//
// Start-up sets process-wide state and runs once per process: the first Start decides the
// game, and a later request for another game (or for the corpus) fails and tells why.
// CTest runs every test in a process of its own, so each test may pick its game.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace FixtureGame
{

// What Core.u holds: the class Object with its five native properties and the class Subsystem
// with ExecVtbl. Refs are the builder's object references.
struct CoreRefs
{
    int32_t CorePackage = 0;    // import of the package itself
    int32_t Object = 0;         // exports
    int32_t ObjectInternal = 0;
    int32_t Outer = 0;
    int32_t ObjectFlags = 0;
    int32_t Name = 0;
    int32_t Class = 0;
    int32_t Subsystem = 0;
    int32_t ExecVtbl = 0;
};

// The package builders, for tests that add exports before writing a package of their own.
PackageBuilder CorePackage(CoreRefs* Refs = nullptr);
// Engine.u: the class Actor (native, extends Core.Object, no fields of its own).
PackageBuilder EnginePackage();
// A package with no exports, named Name (Fire, IpDrv).
PackageBuilder EmptyPackage(const std::string& Name);

// Writes the four packages into SystemDir; false when a file cannot be written.
bool WritePackages(const std::string& SystemDir);

// Writes a whole game: Root/Game/System/ with the packages and Default.ini, and Root/host/
// with kestrel.ini naming the game GameExec. Extra, when set, runs with the System folder
// after the packages are written (to add or replace files). Returns the host folder.
std::string WriteGame(const std::string& Root, const std::string& GameExec,
                      const std::function<void(const std::string& SystemDir)>& Extra = nullptr);

// Writes a fixture game for GameExec into a folder that lives until the process ends and
// runs KestrelInit from its host folder, once per process. True when start-up succeeded for
// this game; false (with a test failure that says why) when it failed or when this process
// started something else before.
// Variant names a start-up whose Extra changes the files, so that it does not pass for the
// plain one of the same game.
bool Start(const std::string& GameExec = "UnrealTournament",
           const std::function<void(const std::string& SystemDir)>& Extra = nullptr,
           const std::string& Variant = std::string());

// Whether Start(GameExec) can still succeed in this process: nothing started yet, or this game.
bool CanStart(const std::string& GameExec, const std::string& Variant = std::string());

// The log that start-up wrote, and the fixture's System folder (empty before Start).
const std::string& StartLog();
const std::string& SystemDir();

// Runs Starter once per process under the name Key and returns its result; a later call with
// the same key returns that result again, one with another key returns false and sets Why.
// Start uses the key "fixture:<GameExec>" (and ":<Variant>"); corpus tests use their own.
bool StartOnce(const std::string& Key, const std::function<bool()>& Starter, std::string* Why = nullptr);

// Writes the package as Name.u into the fixture's System folder, unless a file of that name is
// there already, and loads it by name through the registry; null, with a test failure, when it
// does not load.
UPackage* InstallPackage(const std::string& Name, PackageBuilder& Builder);

// A global environment that starts the fixture game before the first test.
class Environment : public ::testing::Environment
{
public:
    explicit Environment(std::string InGameExec = "UnrealTournament") : GameExec(std::move(InGameExec)) {}
    void SetUp() override { ASSERT_TRUE(Start(GameExec)); }

private:
    std::string GameExec;
};

} // namespace FixtureGame

// A test that starts the fixture game and opens packages it writes into a folder of its own,
// as files with the given extension.
class FixturePackageTest : public ::testing::Test
{
protected:
    explicit FixturePackageTest(std::string InExtension = ".u") : Extension(std::move(InExtension)) {}

    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }

    // Writes the package under a name of its own and opens it.
    UPackage* Open(PackageBuilder& Builder, const std::string& FileName)
    {
        const std::string Path = Dir.File(FileName + Extension);
        EXPECT_TRUE(Builder.WriteFile(Path));
        return OpenPackage(Path);
    }

    template <typename T>
    static T* Load(UPackage* Pkg, const char* Name)
    {
        return static_cast<T*>(UObject::StaticLoadObject(Pkg, Name, T::ObjectClass, nullptr, true));
    }

    static UClass* LoadClass(UPackage* Pkg, const char* Name) { return Load<UClass>(Pkg, Name); }

    TempDir Dir;

private:
    std::string Extension;
};

// A fixture test around one package that SetUp writes and opens as Pkg, with a folder for what
// the test exports.
class OpenedPackageTest : public FixturePackageTest
{
protected:
    UClass* LoadClass(const char* Name) const { return FixturePackageTest::LoadClass(Pkg, Name); }

    // The export folder; made by the test's SetUp.
    std::string Out() const { return Dir.File("out"); }

    UPackage* Pkg = nullptr;
};
