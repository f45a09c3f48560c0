// The game folder the benchmarks run in: a copy of the real game packages in a temporary
// folder, the large fixture packages beside them, and a host folder whose kestrel.ini lists
// the game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FBenchGame
{
public:
    // Copies the game folder Corpus (the one that holds System/, Maps/, ...) into a new folder
    // under the system's temporary folder and writes the fixtures. Ready() tells whether it
    // worked; Error() says why not.
    // Tool is the kestrel command-line tool for the batch cases (empty: no batch cases).
    FBenchGame(const std::string& Corpus, bool bKeep, const std::string& Tool);
    ~FBenchGame();
    FBenchGame(const FBenchGame&) = delete;
    FBenchGame& operator=(const FBenchGame&) = delete;

    bool Ready() const { return Error_.empty(); }
    const std::string& Error() const { return Error_; }

    const std::string& Root() const { return Root_; }
    const std::string& Host() const { return Host_; }
    const std::string& Game() const { return Game_; }
    std::string LogPath(const std::string& Name) const;
    std::string OutDir(const std::string& Name) const;

    // The package file of the copy, found by package name in System, Maps, Textures, Sounds
    // and Music; empty when there is none.
    std::string PackagePath(const std::string& Package) const;
    // Names of the copy's packages in Folder ("Maps", ...), sorted.
    std::vector<std::string> PackagesIn(const std::string& Folder) const;
    // Every package of the game copy, without the fixtures.
    std::vector<std::string> AllPackages() const;

    // The tool, a settings folder of its own, and a game folder of links to the copy's real
    // packages (the fixtures left out) for the batch cases.
    const std::string& Tool() const { return Tool_; }
    std::string ToolConfig() const { return Root_ + "/toolconfig"; }
    const std::string& BatchGame() const { return BatchGame_; }

    // The large script package written with the fixture builder.
    static constexpr const char* ScriptFixture = "BenchScript";
    uint32_t ScriptFixtureExports() const { return ScriptExports; }
    uint64_t ScriptFixtureBytes() const { return ScriptBytes; }
    // A package that imports every class of the script package.
    static constexpr const char* ImportFixture = "BenchImports";
    uint32_t ImportFixtureImports() const { return ImportCount; }
    // The music package written with the fixture builder, and its module as a file of its own.
    static constexpr const char* MusicFixture = "BenchTune";
    std::string MusicModulePath() const { return Root_ + "/BenchTune.it"; }

private:
    bool CopyCorpus(const std::string& Corpus);
    bool WriteHostIni();
    bool WriteFixtures();
    bool LinkBatchGame();

    std::string Error_;
    std::string Root_;
    std::string Host_;
    std::string Game_;
    std::string Tool_;
    std::string BatchGame_;
    uint32_t ImportCount = 0;
    bool bKeep = false;
    uint32_t ScriptExports = 0;
    uint64_t ScriptBytes = 0;
};
