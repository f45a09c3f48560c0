// Starting the real corpus game (KESTREL_CORPUS) in a test process.
//
//     TEST(Something, OnRealData)
//     {
//         START_CORPUS_GAME();      // skips without a corpus; starts the game once per process
//         UPackage* Engine = UPackage::StaticLoadPackage("Engine");
//         ...
//     }
//
// The corpus is read-only, and start-up writes the game's settings files into its System
// folder: the game runs from a temporary copy whose folders are real and whose files are
// links to the corpus files (settings files are copied), so nothing a test writes there can
// reach the corpus.
#pragma once

#include <string>

class UPackage;

namespace CorpusGame
{

// Builds the writable copy of the game folder Corpus under Root (Root/<game folder name>) and
// a host folder Root/host whose kestrel.ini lists it under the Exec id GameExec. Returns the
// host folder, or an empty string when something could not be made.
std::string MakeGameFolder(const std::string& Corpus, const std::string& Root,
                           const std::string& GameExec = "UnrealTournament");

// Starts the corpus game once per process: changes into the host folder and runs KestrelInit.
// Returns whether start-up succeeded; Why is set (and the result false) when another game was
// started first in this process.
bool Start(std::string* Why);

// What start-up logged, and the writable game folder (empty before Start).
const std::string& StartLog();
const std::string& GameDir();

// The package of that name, through the registry; null, with a test failure that names it,
// when it does not load.
UPackage* LoadPackage(const char* Name);

} // namespace CorpusGame

#define START_CORPUS_GAME()                                                                        \
    REQUIRE_CORPUS();                                                                              \
    {                                                                                              \
        std::string CorpusWhy;                                                                     \
        const bool bCorpusStarted = CorpusGame::Start(&CorpusWhy);                                 \
        if (!CorpusWhy.empty())                                                                    \
            GTEST_SKIP() << CorpusWhy;                                                             \
        ASSERT_TRUE(bCorpusStarted) << CorpusGame::StartLog();                                     \
    }
