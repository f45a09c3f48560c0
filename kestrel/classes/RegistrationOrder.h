// The native classes registered after the core classes, in registration order. Every class
// follows its super class. Columns:
//   NativeClass  the C++ class
//   Kind         NATIVE_FULL: created, its native property list linked and bound to its class
//                export; NATIVE_CREATE_ONLY: created only
//   Games        0 for every game, else the USystem::GameFlags bits that add the class
//   AfterCreate  a function run right after the class is created, or nullptr
#pragma once

// The headers that declare the listed classes.
#include "kestrel/core/USystem.h"

#define KESTREL_REGISTRATION_ORDER(X)                                                          \
    X(USubsystem, NATIVE_FULL, 0, nullptr)                                                     \
    X(USystem, NATIVE_CREATE_ONLY, 0, nullptr)
