// Large packages for the benchmarks, written with the fixture builder of the tests.
#pragma once

#include <cstdint>
#include <string>

namespace Fixtures
{

// Shape of the script package: Classes classes, each with its script text, properties,
// functions and default properties. Classes form chains of ChainLength, the first of each
// chain extending Core.Object.
struct FScriptPackageShape
{
    int Classes = 1000;
    int PropertiesPerClass = 40;
    int FunctionsPerClass = 8;
    int StatementsPerFunction = 24;
    int ScriptTextBytes = 16000;
    int ChainLength = 10;
};

// What a written package holds.
struct FWritten
{
    uint64_t FileBytes = 0;
    uint32_t Exports = 0;
};

// Writes a version 69 script package that imports only from Core. Returns false when the
// file cannot be written.
bool WriteScriptPackage(const std::string& Path, const FScriptPackageShape& Shape, FWritten* Out = nullptr);

// Writes a version 69 package that imports every class of the script package of that shape
// (written as Target), and nothing else. Imports gives the number of object imports.
bool WriteImportPackage(const std::string& Path, const std::string& Target, const FScriptPackageShape& Shape,
                        uint32_t* Imports = nullptr);

// Writes a version 69 music package whose one Music export Name stores an Impulse Tracker
// module of about ModuleBytes bytes (file type "it"), and the module alone to ModulePath.
bool WriteMusicPackage(const std::string& Path, const std::string& Name, uint32_t ModuleBytes,
                       const std::string& ModulePath);

} // namespace Fixtures
