// Objects kept by the name their package stores for them, where the object itself cannot be
// loaded: its package is absent, the package lacks it, or its class cannot be made.
#pragma once

#include "basalt/String.h"
#include "kestrel/object/UObject.h"

class UPlaceholder : public UObject
{
public:
    basalt::String StoredClass;         // the class name as stored ("Texture", "Class", "CTFFlag")
    basalt::String StoredClassPackage;  // the package of that class as stored, or empty
    basalt::String StoredPath;          // "Botpack.Icons.I_TeamR"
    basalt::String StoredPackage;       // the package that should hold it ("Botpack")
    basalt::String Missing;             // what is missing, for messages: "package 'Botpack' is missing"

    // Refused, with a line that names what is missing.
    bool ExportToFile(const char* Dir, const char* Type) override;

    // The full path as a property writes it: through the export row when the object is an
    // export of a loaded package (so a level's own objects read "MyLevel.X" while it exports),
    // else the stored path.
    basalt::String FullPath();

    // The placeholder of a reference of Pkg, made on first request: an import keeps the path,
    // class and package its row names (one placeholder per class and path), an export of Pkg keeps its
    // row. bMade tells whether this call made it.
    static UPlaceholder* ForReference(UPackage* Pkg, int Ref, const char* InMissing, bool& bMade);
    // The placeholder of an export row, or null.
    static UPlaceholder* FindForExport(const FExport* Row);

    // How many placeholders exist; those made after the first Count are freed by ReleaseSince.
    static uint32_t Count();
    static void ReleaseSince(uint32_t Count);
};
