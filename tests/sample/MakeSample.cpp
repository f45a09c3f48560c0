// Writes a small sample package with the fixture builder, for the demo.
#include <cstdio>
#include <string>

#include "support/PackageBuilder.h"

int main(int Argc, char** Argv)
{
    if (Argc != 2)
    {
        std::fprintf(stderr, "Usage: kestrel_make_sample DIR\n");
        return 2;
    }
    const std::string Dir = Argv[1];

    PackageBuilder Sample(69);
    Sample.Name("None");
    const int32_t CorePackage = Sample.Import("Core", "Package", "Core");
    const int32_t ObjectClass = Sample.Import("Core", "Class", "Object", CorePackage);
    const int32_t TextBufferClass = Sample.Import("Core", "Class", "TextBuffer", CorePackage);
    const int32_t IntPropertyClass = Sample.Import("Core", "Class", "IntProperty", CorePackage);

    const int32_t Lamp = Sample.Export("Lamp", 0, ObjectClass);
    const int32_t Script = Sample.Export("ScriptText", TextBufferClass, 0, Lamp);
    const int32_t Brightness = Sample.Export("Brightness", IntPropertyClass, 0, Lamp);

    const std::string Source = "class Lamp extends Object;\r\n\r\nvar() int Brightness;\r\n";
    Sample.Data(Script).Compact(Sample.Name("None")).U32(0).U32(0).Compact(
        static_cast<int32_t>(Source.size() + 1)).Raw(Source.data(), Source.size()).U8(0);
    Sample.Data(Brightness).Compact(Sample.Name("None")).Compact(0).Compact(0)
        .U16(1).U16(4).U32(0x1).Compact(Sample.Name("Lamp"));
    Sample.Data(Lamp).Compact(0).Compact(0).U32(0);

    const std::string Path = Dir + "/Sample.u";
    if (!Sample.WriteFile(Path))
    {
        std::fprintf(stderr, "kestrel_make_sample: cannot write '%s'\n", Path.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", Path.c_str());
    return 0;
}
