// A host that loads every export of one package in a chosen order before it exports the
// package's classes, as a program that walks the export table itself would: every row in
// table order or in reverse, or every name in alphabetical order, asked for by name. The
// load-order test runs it once per package and order, each in a fresh process.
//
//     kestrel_load_order_host HOST_DIR PACKAGE table|reverse|name OUT_DIR
//
// HOST_DIR holds the kestrel.ini that names the game; the log goes to standard output.
#include <algorithm>
#include <cstdio>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"

namespace
{

int PickOnlyGame(basalt::Array<char*>* Names)
{
    return Names->Size() == 1 ? 0 : -1;
}

bool IsNone(const char* Text)
{
    return Text == nullptr || strcasecmp(Text, "None") == 0;
}

// The rows in the order asked for: table order, its reverse, or sorted by object name.
bool OrderRows(UPackage* Pkg, const std::string& Order, std::vector<FExport*>& Rows)
{
    for (FExport& Row : Pkg->Exports)
        Rows.push_back(&Row);
    if (Order == "reverse")
        std::reverse(Rows.begin(), Rows.end());
    else if (Order == "name")
        std::stable_sort(Rows.begin(), Rows.end(), [Pkg](FExport* A, FExport* B) {
            return strcasecmp(Pkg->ResolveNameFromIdx(A->ObjectName), Pkg->ResolveNameFromIdx(B->ObjectName)) < 0;
        });
    else if (Order != "table")
        return false;
    return true;
}

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 5)
    {
        std::fprintf(stderr, "Usage: kestrel_load_order_host HOST_DIR PACKAGE table|reverse|name OUT_DIR\n");
        return 2;
    }
    const std::string PackageName = Argv[2];
    const std::string Order = Argv[3];
    const std::string OutDir = Argv[4];
    if (chdir(Argv[1]) != 0 || !KestrelInit(PickOnlyGame, nullptr, false))
    {
        std::fprintf(stderr, "kestrel_load_order_host: cannot start the game of '%s'\n", Argv[1]);
        return 1;
    }
    UPackage* Pkg = UPackage::StaticLoadPackage(PackageName.c_str());
    if (!Pkg)
    {
        std::fprintf(stderr, "kestrel_load_order_host: cannot open the package '%s'\n", PackageName.c_str());
        return 1;
    }
    std::vector<FExport*> Rows;
    if (!OrderRows(Pkg, Order, Rows))
    {
        std::fprintf(stderr, "kestrel_load_order_host: unknown order '%s'\n", Order.c_str());
        return 2;
    }

    for (FExport* Row : Rows)
    {
        const char* Name = Pkg->ResolveNameFromIdx(Row->ObjectName);
        if (IsNone(Name))
            continue;
        if (Order == "name")
            UObject::StaticLoadObject(Pkg, Name, nullptr, nullptr, true);
        else
            UObject::StaticLoadObject(Pkg, Row, nullptr, nullptr, true);
    }

    int Exported = 0;
    int Failed = 0;
    for (FExport& Row : Pkg->Exports)
    {
        if (Row.Class != 0 || IsNone(Pkg->ResolveNameFromIdx(Row.ObjectName)))
            continue;
        UObject* Class = UObject::StaticLoadObject(Pkg, &Row, UClass::ObjectClass, nullptr, true);
        if (Class && Class->ExportToFile(OutDir.c_str(), "uc"))
            ++Exported;
        else
            ++Failed;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%d classes exported, %d failed\n", Exported, Failed);
    return Failed == 0 ? 0 : 1;
}
