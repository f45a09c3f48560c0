// Writes the sample game folder of the demo with the fixture builder.
#include <cstdio>
#include <string>

#include "sample/SampleGame.h"

int main(int Argc, char** Argv)
{
    if (Argc != 2)
    {
        std::fprintf(stderr, "Usage: kestrel_make_sample DIR\n");
        return 2;
    }
    const std::string Dir = Argv[1];
    std::string Error;
    if (!sample_game::WriteSampleGame(Dir, Error, "UnrealTournament"))
    {
        std::fprintf(stderr, "kestrel_make_sample: cannot write '%s'\n", Error.c_str());
        return 1;
    }
    std::printf("Wrote the sample game folder %s\n", Dir.c_str());
    return 0;
}
