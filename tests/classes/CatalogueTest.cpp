// The native class catalogue after start-up of a fixture game: the classes, their place in the
// class tree, their native property lists, their constructed values and the steps that follow
// reading an actor class's defaults.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CatalogueSupport.h"
#include "basalt/Memory.h"
#include "kestrel/classes/Classes.h"
#include "kestrel/core/USystem.h"
#include "kestrel/engine/Engine.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

constexpr uint32_t NativeClassFlags = 0x04000004;

// Engine.u of the fixture game with a few script classes of native classes: Actor, Info,
// GameInfo (LeftMessage, with a default), Light, Pawn (FootRegion, HeadRegion),
// NavigationPoint (PrunedPaths, upstreamPaths, Paths), Player (vfOut, with a default) and
// Canvas.
PackageBuilder CatalogueEngine()
{
    PackageBuilder B(69);
    CoreImports Core(B);
    const int32_t StrProperty = B.Import("Core", "Class", "StrProperty", Core.Package);
    B.Name("Engine");

    // All exports are declared before any body is written, because the bodies refer to each other
    // by these indexes: GameInfo's body needs the index of LeftMessage, and FootRegion's that of
    // HeadRegion. A class index of 0 marks the export as a class itself; properties name their
    // class and the class that holds them.
    const int32_t Actor = B.Export("Actor", 0, Core.Object, 0, NativeClassFlags);
    const int32_t Info = B.Export("Info", 0, Actor, 0, NativeClassFlags);
    const int32_t GameInfo = B.Export("GameInfo", 0, Info, 0, NativeClassFlags);
    const int32_t LeftMessage = B.Export("LeftMessage", StrProperty, 0, GameInfo);
    const int32_t Light = B.Export("Light", 0, Actor, 0, NativeClassFlags);
    const int32_t Pawn = B.Export("Pawn", 0, Actor, 0, NativeClassFlags);
    const int32_t FootRegion = B.Export("FootRegion", Core.IntProperty, 0, Pawn);
    const int32_t HeadRegion = B.Export("HeadRegion", Core.IntProperty, 0, Pawn);
    const int32_t NavigationPoint = B.Export("NavigationPoint", 0, Actor, 0, NativeClassFlags);
    const int32_t PrunedPaths = B.Export("PrunedPaths", Core.IntProperty, 0, NavigationPoint);
    const int32_t UpstreamPaths = B.Export("upstreamPaths", Core.IntProperty, 0, NavigationPoint);
    const int32_t Paths = B.Export("Paths", Core.IntProperty, 0, NavigationPoint);
    const int32_t Player = B.Export("Player", 0, Core.Object, 0, NativeClassFlags);
    const int32_t VfOut = B.Export("vfOut", Core.IntProperty, 0, Player);
    const int32_t Canvas = B.Export("Canvas", 0, Core.Object, 0, NativeClassFlags);

    // Children is the first property of the class, or 0 for none. Further properties hang on that
    // one through Next.
    auto WriteClassOf = [&](int32_t Class, int32_t Super, int32_t Children) {
        ClassBody Body;
        Body.Struct.SuperField = Super;
        Body.Struct.Children = Children;
        WriteClass(B, B.Data(Class), Body);
    };
    // Next is the following property of the same class, and 0 ends the chain.
    auto WriteInt = [&](int32_t Property, int32_t Next, uint16_t ArrayCount) {
        PropertyBody Body;
        Body.Next = Next;
        Body.ArrayCount = ArrayCount;
        WriteIntProperty(B, B.Data(Property), Body);
    };

    WriteClassOf(Actor, Core.Object, 0);
    // The default values follow the class body in the same export data, so this must come after
    // WriteClassOf. A class without defaults still needs the end mark.
    PropertyListWriter(B, B.Data(Actor)).End();
    WriteClassOf(Info, Actor, 0);
    PropertyListWriter(B, B.Data(Info)).End();
    WriteClassOf(GameInfo, Info, LeftMessage);
    PropertyListWriter(B, B.Data(GameInfo)).Str("LeftMessage", " left the game.").End();
    WritePropertyBody(B, B.Data(LeftMessage), PropertyBody());
    WriteClassOf(Light, Actor, 0);
    PropertyListWriter(B, B.Data(Light)).End();
    WriteClassOf(Pawn, Actor, FootRegion);
    PropertyListWriter(B, B.Data(Pawn)).End();
    // Pawn's chain is FootRegion, then HeadRegion, then the end.
    WriteInt(FootRegion, HeadRegion, 1);
    WriteInt(HeadRegion, 0, 1);
    WriteClassOf(NavigationPoint, Actor, PrunedPaths);
    PropertyListWriter(B, B.Data(NavigationPoint)).End();
    WriteInt(PrunedPaths, UpstreamPaths, 16);
    WriteInt(UpstreamPaths, Paths, 16);
    WriteInt(Paths, 0, 16);
    WriteClassOf(Player, Core.Object, VfOut);
    // The 7 is looked for later, in the test of internal names, to see where a value for vfOut
    // ends up.
    PropertyListWriter(B, B.Data(Player)).Int("vfOut", 7).End();
    WriteInt(VfOut, 0, 1);
    WriteClassOf(Canvas, Core.Object, 0);
    PropertyListWriter(B, B.Data(Canvas)).End();
    return B;
}

// The callback is given the fixture's system directory and puts the package built above there as
// Engine.u. The label matches the one that SetUp passes to CanStart.
bool StartGame(const std::string& GameExec)
{
    return FixtureGame::Start(
        GameExec, [](const std::string& SystemDir) { CatalogueEngine().WriteFile(SystemDir + "/Engine.u"); },
        "catalogue");
}

// Goes through the package, where Catalogue::FindClass just looks a class up, so tests that need
// default values read from the fixture use this one. The result is null when the package or the
// object cannot be loaded, or when the object is not a class; the IsA check has to come before the
// cast.
UClass* LoadEngineClass(const char* Name)
{
    UPackage* Engine = UPackage::StaticLoadPackage("Engine");
    if (!Engine)
        return nullptr;
    UObject* Obj = UObject::StaticLoadObject(Engine, Name, UClass::ObjectClass, nullptr, true);
    return Obj && Obj->IsA(UClass::ObjectClass) ? static_cast<UClass*>(Obj) : nullptr;
}

class CatalogueTest : public ::testing::Test
{
protected:
    // Runs before each test, though start-up can happen once per process. Tests in one process
    // therefore share the class objects and their default objects, and one that changes them has
    // to put them back.
    void SetUp() override
    {
        if (!FixtureGame::CanStart("UnrealTournament", "catalogue"))
            GTEST_SKIP() << "this process started another game; run the test on its own";
        ASSERT_TRUE(StartGame("UnrealTournament"));
    }
};

TEST_F(CatalogueTest, StartsWithoutFailures)
{
    // "[!]" marks a failure in the log. The whole log is printed when one is found, as the mark
    // alone would not say what went wrong.
    const std::string& Log = FixtureGame::StartLog();
    EXPECT_EQ(Log.find("[!]"), std::string::npos) << Log;
}

TEST_F(CatalogueTest, EveryClassOfTheTablesHasItsPlaceInTheTree)
{
    // The place in the class pool stands for the order of registration, which is compared further
    // down.
    std::map<UClass*, uint32_t> PoolIndex;
    for (uint32_t i = 0; i < UObject::ClassPool->Size(); ++i)
        PoolIndex[(*UObject::ClassPool)[i]] = i;

    for (const Catalogue::FClassRow& Row : Catalogue::RegisteredClasses())
    {
        SCOPED_TRACE(Row.ScriptName);
        UClass* Class = Catalogue::FindClass(Row.ScriptName);
        // This call also checks that a class of another game is absent, so it must see Class even
        // when that is null, and it must come before the null check below.
        if (Catalogue::IsGameSpecific(Row, Class))
            continue;
        ASSERT_NE(Class, nullptr);
        // Looking the class up by its own name must lead back to the same object, which rules out
        // a second class under that name.
        EXPECT_EQ(UObject::FindClass(Class->Name), Class);
        // A class read from its package has the package's flags instead.
        if (Class->bPendingLoad)
        {
            EXPECT_EQ(Class->ClassFlags, Row.ClassFlags);
        }
        EXPECT_TRUE(Class->ClassIsA(UObject::ObjectClass));
        ASSERT_NE(Class->SuperClass, nullptr);
        // Compared by name with the table row, so a class attached to the wrong parent fails even
        // if that parent also descends from Object.
        EXPECT_STREQ(Class->SuperClass->Name.Data(), Row.SuperName);
        // The super class was registered first.
        EXPECT_LT(PoolIndex[Class->SuperClass], PoolIndex[Class]);
        ASSERT_NE(Class->DefaultObject, nullptr);
        EXPECT_EQ(Class->DefaultObject->Class, Class);
    }

    // A few relations across families.
    EXPECT_TRUE(Catalogue::FindClass("WetTexture")->ClassIsA(Catalogue::FindClass("Texture")));
    EXPECT_TRUE(Catalogue::FindClass("Camera")->ClassIsA(Catalogue::FindClass("Pawn")));
    EXPECT_TRUE(Catalogue::FindClass("UdpLink")->ClassIsA(Catalogue::FindClass("Info")));
    EXPECT_TRUE(Catalogue::FindClass("Viewport")->ClassIsA(Catalogue::FindClass("Player")));
    EXPECT_TRUE(Catalogue::FindClass("SkeletalMesh")->ClassIsA(Catalogue::FindClass("Primitive")));
    // These two guard against a ClassIsA that answers yes to everything.
    EXPECT_FALSE(Catalogue::FindClass("Mover")->ClassIsA(Catalogue::FindClass("Pawn")));
    EXPECT_FALSE(Catalogue::FindClass("Texture")->ClassIsA(Catalogue::FindClass("Palette")));
}

TEST_F(CatalogueTest, ClassesBelongToTheirPackages)
{
    // Music is a class of Core, Sound one of Engine; both are only created at start-up, and
    // binding them on request finds the packages they belong to.
    UClass* Music = Catalogue::FindClass("Music");
    UClass* Sound = Catalogue::FindClass("Sound");
    // The look-up by script name and the C++ class's own static pointer must be one object; the
    // checks below use both.
    ASSERT_EQ(Music, UMusic::ObjectClass);
    ASSERT_EQ(Sound, USound::ObjectClass);
    // Must come before the two calls below, which bind the classes and so give them a package.
    EXPECT_EQ(Music->Pkg, nullptr);
    ASSERT_TRUE(UMusic::StaticSetPackageProperties());
    ASSERT_TRUE(USound::StaticSetPackageProperties());
    EXPECT_EQ(Catalogue::PackageOf(Music), "Core");
    EXPECT_EQ(Catalogue::PackageOf(Sound), "Engine");

    // Classes bound at start-up: to the export of their package, or marked as having none.
    for (const char* Name : {"Actor", "Pawn", "Player", "Canvas"})
    {
        UClass* Class = Catalogue::FindClass(Name);
        ASSERT_NE(Class, nullptr) << Name;
        EXPECT_EQ(Catalogue::PackageOf(Class), "Engine") << Name;
        // These four have exports in the fixture's Engine.u, so binding found them there.
        EXPECT_NE(Class->Export, nullptr) << Name;
    }
    const std::pair<const char*, const char*> Unbound[] = {
        {"Commandlet", "Core"}, {"FireTexture", "Fire"}, {"TcpLink", "IpDrv"}, {"Weapon", "Engine"}};
    // The fixture's Engine.u holds no Weapon, for example. Such a class still learns its package,
    // but its Export stays null and its object flags are exactly RF_NoExport.
    for (const auto& [Name, Package] : Unbound)
    {
        UClass* Class = Catalogue::FindClass(Name);
        ASSERT_NE(Class, nullptr) << Name;
        EXPECT_EQ(Catalogue::PackageOf(Class), Package) << Name;
        EXPECT_EQ(Class->Export, nullptr) << Name;
        EXPECT_EQ(Class->ObjectFlags, static_cast<uint32_t>(RF_NoExport)) << Name;
    }
}

TEST_F(CatalogueTest, NativeListsBindInListOrderWithoutOverlaps)
{
    int Lists = 0;
    for (const Catalogue::FClassRow& Row : Catalogue::RegisteredClasses())
    {
        FNativePropertyList* List = Catalogue::FindList(Row.ScriptName);
        if (!List)
            continue;
        SCOPED_TRACE(Row.ScriptName);
        // Classes without a list are skipped, so the number of lists is kept and checked at the
        // end; otherwise the test would pass if no list were found at all.
        ++Lists;
        UClass* Class = Catalogue::FindClass(Row.ScriptName);
        ASSERT_NE(Class, nullptr);
        // Asked of the default object, so the answer comes from the native C++ class; the script
        // side must have recorded the same size.
        const unsigned NativeSize = Class->DefaultObject->GetNativeSize();
        EXPECT_EQ(NativeSize, Class->StructSize);
        // A list that is not full would mean that fewer properties were added than it was made
        // for.
        EXPECT_EQ(List->Num, List->Capacity);

        // The fields of the class and of its ancestors: each within the object, in list order,
        // and apart from every other field. Rows that share a position are one field.
        std::map<uint32_t, uint32_t> Fields;
        // Names without a field of their own are bound to this slot of the base object. Several
        // rows may share it, so it is left out of the order and overlap checks.
        const uint32_t Internal = static_cast<uint32_t>(offsetof(UObject, ObjectInternal));
        // Climbs from the class to just below Object. Fields is shared by all levels, which is how
        // overlaps between a class and its ancestors are found, while Last starts again for each
        // list because the order holds within one list.
        for (UClass* C = Class; C && C != UObject::ObjectClass; C = C->SuperClass)
        {
            FNativePropertyList* Own = Catalogue::FindList(C->Name.Data());
            if (!Own)
                continue;
            uint32_t Last = 0;
            for (uint32_t i = 0; i < Own->Num; ++i)
            {
                const FNativePropertyList::FRow& R = Own->Rows[i];
                EXPECT_GT(R.Width, 0u);
                EXPECT_LE(R.Position + R.Width, NativeSize);
                // A position already seen is a second name for the same field and not an overlap,
                // so the first row's width stands.
                if (R.Position == Internal || Fields.count(R.Position))
                    continue;
                EXPECT_GT(R.Position, Last) << C->Name.Data() << " row " << i;
                Last = R.Position;
                Fields[R.Position] = R.Width;
            }
        }
        // The map is sorted by position, so one pass is enough: each field must begin at or after
        // the end of the one before. After a field at 200 of width 12, the next may begin at 212
        // but not at 208. The first must lie past the base object.
        uint32_t End = sizeof(UObject);
        uint64_t Sum = 0;
        for (const auto& [Position, Width] : Fields)
        {
            EXPECT_GE(Position, End);
            End = Position + Width;
            Sum += Width;
        }
        // The size may exceed the sum because of padding and fields without a script name, but it
        // cannot be smaller.
        EXPECT_GE(NativeSize, sizeof(UObject) + Sum);
    }
    // 21 object classes and the 59 actor classes that every game registers.
    EXPECT_GE(Lists, 80);
}

TEST_F(CatalogueTest, AliasesAndInternalNamesShareTheirFields)
{
    const int Internal = static_cast<int>(offsetof(UObject, ObjectInternal));
    const std::pair<const char*, const char*> InternalNames[] = {
        {"Player", "vfOut"}, {"Player", "vfExec"}, {"ScriptedTexture", "Junk1"},
        {"ScriptedTexture", "Junk2"}, {"ScriptedTexture", "Junk3"},
    };
    for (const auto& [Class, Name] : InternalNames)
        EXPECT_EQ(Catalogue::NativePosition(Class, Name), Internal) << Class << "." << Name;

    const char* const Aliases[][3] = {
        {"PlayerStart", "bTeamOnly", "bTeamOnlyStart"},
        {"Texture", "CompFormat", "DecompFormat"},
    };
    for (const auto& Alias : Aliases)
    {
        unsigned AliasWidth = 0;
        unsigned TargetWidth = 0;
        const int Position = Catalogue::NativePosition(Alias[0], Alias[1], &AliasWidth);
        // Checked first, because two unknown names would both give -1 and then pass as equal.
        EXPECT_GE(Position, 0) << Alias[1];
        EXPECT_EQ(Position, Catalogue::NativePosition(Alias[0], Alias[2], &TargetWidth)) << Alias[1];
        EXPECT_EQ(AliasWidth, TargetWidth) << Alias[1];
    }

    // The default properties of Player that set vfOut change no field of the player.
    UClass* Player = LoadEngineClass("Player");
    ASSERT_NE(Player, nullptr);
    UPlayer* Defaults = static_cast<UPlayer*>(Player->DefaultObject);
    // The fixture's default of 7 for vfOut landed in the shared slot of the base object.
    EXPECT_EQ(Defaults->ObjectInternal[0], 7);
    // Copies the bytes that UPlayer adds after the UObject part. All of them must still be zero,
    // which shows that the value above spilled into no real field.
    const std::vector<uint8_t> Own(reinterpret_cast<uint8_t*>(Defaults) + sizeof(UObject),
                                   reinterpret_cast<uint8_t*>(Defaults) + sizeof(UPlayer));
    EXPECT_EQ(Own, std::vector<uint8_t>(sizeof(UPlayer) - sizeof(UObject), 0));
}

TEST_F(CatalogueTest, FieldsAreWideEnoughForTheirScriptValues)
{
    // References are pointer-sized; fixed arrays and structs hold their packed 64-bit values.
    struct FWidthCase
    {
        const char* Class;
        const char* Name;
        // A lower bound, since the native field may be larger than the script value. Location's 12
        // is three 4-byte floats, and DrawColor's 4 is one byte for each of R, G, B and A.
        unsigned AtLeast;
    };
    const FWidthCase Cases[] = {
        {"Actor", "Owner", 8},          {"Actor", "Tag", 4},           {"Actor", "bHidden", 1},
        {"Actor", "Location", 12},      {"Actor", "Region", 13},       {"Actor", "Touching", 32},
        {"Actor", "MultiSkins", 64},    {"Actor", "SkelGroupSkins", 128}, {"Pawn", "FootRegion", 13},
        {"Pawn", "RouteCache", 128},    {"GameInfo", "LeftMessage", 8}, {"GameInfo", "IPPolicies", 2048},
        {"Canvas", "DrawColor", 4},     {"Console", "MsgText", 512},   {"Console", "MsgPlayer", 512},
        {"Commandlet", "HelpParm", 128}, {"Bitmap", "Format", 4},
        {"Texture", "FootstepSound", 48}, {"TcpLink", "SendFIFO", 8},  {"Decal", "SurfList", 8},
        {"Mover", "KeyPos", 192},       {"PlayerPawn", "ProgressMessage", 64}, {"ZoneInfo", "LensFlare", 96},
    };
    for (const FWidthCase& Case : Cases)
    {
        // Reset for each case, so a property that is not found cannot pass with the width of the
        // one before.
        unsigned Width = 0;
        EXPECT_GE(Catalogue::NativePosition(Case.Class, Case.Name, &Width), 0) << Case.Class << "." << Case.Name;
        EXPECT_GE(Width, Case.AtLeast) << Case.Class << "." << Case.Name;
    }
    unsigned Width = 0;
    // The table gives just a minimum. A flag must be exactly one byte wide, or writing it would
    // reach into its neighbour.
    Catalogue::NativePosition("Actor", "bHidden", &Width);
    EXPECT_EQ(Width, 1u);

    // Dynamic arrays hold a pointer to script values: the native records that texture and
    // palette loading fill are never bound to them.
    for (const auto& [Class, Name] : {std::pair<const char*, const char*>{"Texture", "Mips"},
                                      {"Texture", "CompMips"}, {"Texture", "DecompMips"}, {"Palette", "Colors"}})
        EXPECT_EQ(Catalogue::NativePosition(Class, Name), -1) << Class << "." << Name;
}

// Objects made by a native constructor live in memory from basalt::Malloc: destroyed in place
// and given back there.
static void DestroyNative(UObject* Object)
{
    // The destructor must run first, because it releases what the object owns, such as a decal's
    // surface list. A plain delete would hand the memory to the C++ runtime's heap, which did not
    // allocate it.
    Object->~UObject();
    basalt::Free(Object);
}

TEST_F(CatalogueTest, ConstructedValues)
{
    // The constructor takes the number of bytes to allocate, here just the native part.
    UCanvas* Canvas = static_cast<UCanvas*>(UCanvas::NativeConstructor(UCanvas::NativeSize));
    ASSERT_NE(Canvas, nullptr);
    // The channels are compared as ints in one go, so a failure prints all four as numbers.
    EXPECT_EQ(std::vector<int>({Canvas->DrawColor.R, Canvas->DrawColor.G, Canvas->DrawColor.B, Canvas->DrawColor.A}),
              std::vector<int>({255, 255, 255, 255}));
    EXPECT_EQ(Canvas->Font, nullptr);
    EXPECT_EQ(Canvas->ClipX, 0.0f);
    DestroyNative(Canvas);

    URenderIterator* Iterator = static_cast<URenderIterator*>(URenderIterator::NativeConstructor(URenderIterator::NativeSize));
    ASSERT_NE(Iterator, nullptr);
    // Both start at -1 and not at the zero that fresh memory would give, so the constructor must
    // have set them.
    EXPECT_EQ(Iterator->MaxItems, -1);
    EXPECT_EQ(Iterator->Index, -1);
    EXPECT_EQ(Iterator->Observer, nullptr);
    DestroyNative(Iterator);

    UViewport* Viewport = static_cast<UViewport*>(UViewport::NativeConstructor(UViewport::NativeSize));
    ASSERT_NE(Viewport, nullptr);
    EXPECT_EQ(std::vector<int>({Viewport->ViewportInfo1, Viewport->ViewportInfo2, Viewport->ViewportInfo3,
                                Viewport->ViewportInfo4}),
              std::vector<int>({0, 0, 32, 60}));
    EXPECT_EQ(Viewport->Actor, nullptr);
    DestroyNative(Viewport);

    // A script subclass asks for more room than the native part; the rest is zero.
    const unsigned Larger = ADecal::NativeSize + 64;
    ADecal* Decal = static_cast<ADecal*>(ADecal::NativeConstructor(Larger));
    ASSERT_NE(Decal, nullptr);
    ASSERT_NE(Decal->SurfList, nullptr);
    EXPECT_TRUE(Decal->SurfList->IsEmpty());
    // Elements of 4 bytes, even though the pointer to the list itself takes 8.
    EXPECT_EQ(Decal->SurfList->ElementSize, 4u);
    // The 64 extra bytes start right behind the native part. Script variables of a subclass would
    // lie there and must start as zero.
    const uint8_t* Tail = reinterpret_cast<const uint8_t*>(Decal) + ADecal::NativeSize;
    EXPECT_EQ(std::vector<uint8_t>(Tail, Tail + 64), std::vector<uint8_t>(64, 0));
    // An element makes the list take storage, so destroying the decal has something to release.
    // The projector and the mover below are given elements for the same reason.
    Decal->SurfList->PushBack(12);
    DestroyNative(Decal);

    AProjector* Projector = static_cast<AProjector*>(AProjector::NativeConstructor(AProjector::NativeSize));
    ASSERT_NE(Projector, nullptr);
    EXPECT_TRUE(Projector->DecalActors.IsEmpty());
    EXPECT_TRUE(Projector->DecalNodes.IsEmpty());
    Projector->DecalActors.PushBack(1);
    Projector->DecalNodes.PushBack(2);
    DestroyNative(Projector);

    AMover* Mover = static_cast<AMover*>(AMover::NativeConstructor(AMover::NativeSize));
    ASSERT_NE(Mover, nullptr);
    EXPECT_TRUE(Mover->NotifyLightMaps.IsEmpty());
    Mover->NotifyLightMaps.PushBack(3);
    DestroyNative(Mover);

    // The registered default objects start the same way.
    EXPECT_EQ(static_cast<URenderIterator*>(URenderIterator::ObjectClass->DefaultObject)->Index, -1);
    // The default object needs its own list as well, since it is the template for new decals.
    EXPECT_NE(static_cast<ADecal*>(ADecal::ObjectClass->DefaultObject)->SurfList, nullptr);
}

// An actor is made as a copy of its class's default object; a decal's surface list is its own
// block, so a copy that took the template's pointer would free it with itself.
TEST_F(CatalogueTest, CopiesOfADecalKeepTheirOwnSurfaceList)
{
    ADecal* Template = static_cast<ADecal*>(ADecal::ObjectClass->DefaultObject);
    ASSERT_NE(Template, nullptr);
    ASSERT_NE(Template->SurfList, nullptr);
    // Two copies are made, so they can be compared with each other and not just with the template.
    ADecal* First = static_cast<ADecal*>(Template->Clone());
    ADecal* Second = static_cast<ADecal*>(Template->Clone());
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    for (ADecal* Copy : {First, Second})
    {
        ASSERT_NE(Copy->SurfList, nullptr);
        EXPECT_NE(Copy->SurfList, Template->SurfList);
        EXPECT_TRUE(Copy->SurfList->IsEmpty());
    }
    EXPECT_NE(First->SurfList, Second->SurfList);
    // Adding to one copy would show up in the template if the two shared storage under different
    // list pointers.
    First->SurfList->PushBack(7);
    EXPECT_TRUE(Template->SurfList->IsEmpty());
    // If the copies shared one list, the second of these calls would free it again.
    DestroyNative(First);
    DestroyNative(Second);
    // The template's list outlives its copies.
    Template->SurfList->PushBack(1);
    EXPECT_EQ(Template->SurfList->Size(), 1u);
    // The default object lives on after this test, so the element is taken out again; a later copy
    // is expected to start empty.
    Template->SurfList->Resize(0);
}

// The native Main gives 0 with parameters and also with a null pointer.
TEST_F(CatalogueTest, CommandletMainReturnsZero)
{
    UCommandlet* Commandlet = static_cast<UCommandlet*>(UCommandlet::NativeConstructor(UCommandlet::NativeSize));
    ASSERT_NE(Commandlet, nullptr);
    FString Parms("-help");
    EXPECT_EQ(Commandlet->Main(&Parms), 0);
    EXPECT_EQ(Commandlet->Main(nullptr), 0);
    DestroyNative(Commandlet);
}

TEST_F(CatalogueTest, MeshHasTheHandMadeCurvyMeshProperty)
{
    UClass* Mesh = UMesh::ObjectClass;
    ASSERT_NE(Mesh, nullptr);
    ASSERT_NE(Mesh->Children, nullptr);
    // The cast is unchecked; the name and class comparisons right below confirm that the first
    // child is the expected property.
    UProperty* Curvy = static_cast<UProperty*>(Mesh->Children);
    EXPECT_STREQ(Curvy->Name.Data(), "bCurvyMesh");
    EXPECT_EQ(Curvy->Class, UBoolProperty::ObjectClass);
    EXPECT_EQ(Curvy->Outer, Mesh);
    // This property is made in code and not read from a package, so its offset must be that of the
    // C++ member itself.
    EXPECT_EQ(Curvy->Offset, static_cast<int>(offsetof(UMesh, bCurvyMesh)));
    EXPECT_EQ(Curvy->ElementSize, 1);
    EXPECT_EQ(Curvy->PropertyType, PROP_Bool);
    EXPECT_EQ(Curvy->PropertyFlags, static_cast<uint32_t>(CPF_Native));
    // The default object's field list must begin with the same property, since FindProperty is
    // asked of default objects further down.
    EXPECT_EQ(Mesh->DefaultObject->Fields, Curvy);
    // The property's pool index must lead back to it, which shows that it was entered in the
    // object pool like any other object.
    EXPECT_EQ((*UObject::ObjectPool)[static_cast<uint32_t>(Curvy->PoolIndex)], Curvy);

    // The mesh classes created after it inherit it.
    for (UClass* Sub : {ULodMesh::ObjectClass, USkeletalMesh::ObjectClass, UStaticMesh::ObjectClass})
    {
        ASSERT_NE(Sub, nullptr);
        // The lower-case spelling shows that the look-up ignores case. The result is the very
        // property of Mesh, not a copy for each class.
        EXPECT_EQ(Sub->DefaultObject->FindProperty("bcurvymesh"), Curvy) << Sub->Name.Data();
    }
}

TEST_F(CatalogueTest, SkeletalMeshClassInitOnlyCreates)
{
    ASSERT_NE(USkeletalMesh::ObjectClass, nullptr);
    EXPECT_TRUE(USkeletalMesh::StaticClassInit());
    // After a successful init there is still no list and no package, so for this class the later
    // two steps were left out.
    EXPECT_EQ(USkeletalMesh::StaticNativePropList, nullptr);
    EXPECT_EQ(USkeletalMesh::ObjectClass->Pkg, nullptr);

    // Another create-only class's StaticClassInit runs all three steps: an empty list of its
    // own, and its package, which holds no export for it.
    ASSERT_EQ(UViewport::StaticNativePropList, nullptr);
    // The null check above must precede this call, because it creates the list.
    EXPECT_TRUE(UViewport::StaticClassInit());
    ASSERT_NE(UViewport::StaticNativePropList, nullptr);
    // No rows, yet not null: the list was made, just with nothing in it.
    EXPECT_EQ(UViewport::StaticNativePropList->Capacity, 0u);
    EXPECT_EQ(Catalogue::PackageOf(UViewport::ObjectClass), "Engine");
    EXPECT_EQ(UViewport::ObjectClass->ObjectFlags, static_cast<uint32_t>(RF_NoExport));
}

// The fixture gives none of these classes a default for Tag, so the value must come from the step
// that follows reading the defaults. Light, Pawn and NavigationPoint descend from Actor, so each
// must also have replaced any tag taken over from its parent.
TEST_F(CatalogueTest, ActorDefaultsTakeTheClassNameAsTag)
{
    for (const char* Name : {"Light", "Pawn", "NavigationPoint", "Actor"})
    {
        UClass* Class = LoadEngineClass(Name);
        ASSERT_NE(Class, nullptr) << Name;
        AActor* Defaults = static_cast<AActor*>(Class->DefaultObject);
        EXPECT_STREQ(Defaults->Tag.Data(), Name);
        // Compared as names too, since equal text alone would not prove that the two name values
        // are the same.
        EXPECT_EQ(Defaults->Tag, Class->Name) << Name;
    }
}

TEST_F(CatalogueTest, PathAndRegionPropertiesAreKeptOutOfLevelText)
{
    UClass* Pawn = LoadEngineClass("Pawn");
    ASSERT_NE(Pawn, nullptr);
    for (const char* Name : {"FootRegion", "HeadRegion"})
    {
        UProperty* Property = Pawn->DefaultObject->FindProperty(Name);
        ASSERT_NE(Property, nullptr) << Name;
        // Compared for equality and not with a mask, so any other flag set on the property would
        // fail too.
        EXPECT_EQ(Property->PropertyFlags, static_cast<uint32_t>(CPF_NoLevelText)) << Name;
        // The property read from the package must point at the native field of that name, or
        // script and native code would use different memory.
        EXPECT_EQ(Property->Offset, Catalogue::NativePosition("Pawn", Name)) << Name;
    }
    UClass* NavigationPoint = LoadEngineClass("NavigationPoint");
    ASSERT_NE(NavigationPoint, nullptr);
    // One property in upper and one in lower case at the start, named as the fixture exports them;
    // all three are arrays of 16.
    for (const char* Name : {"PrunedPaths", "upstreamPaths", "Paths"})
    {
        UProperty* Property = NavigationPoint->DefaultObject->FindProperty(Name);
        ASSERT_NE(Property, nullptr) << Name;
        EXPECT_EQ(Property->PropertyFlags, static_cast<uint32_t>(CPF_NoLevelText)) << Name;
    }
    // A class without such properties is left as it is.
    UClass* Light = LoadEngineClass("Light");
    ASSERT_NE(Light, nullptr);
    // FootRegion belongs to Pawn. Light is its sibling under Actor and must not have gained it.
    EXPECT_EQ(Light->DefaultObject->FindProperty("FootRegion"), nullptr);
}

TEST_F(CatalogueTest, StringDefaultsLandInTheirFields)
{
    UClass* GameInfo = LoadEngineClass("GameInfo");
    ASSERT_NE(GameInfo, nullptr);
    AGameInfo* Defaults = static_cast<AGameInfo*>(GameInfo->DefaultObject);
    // A string default is held through a pointer. The fixture sets LeftMessage, so this one points
    // at a string, while FemLeftMessage was given nothing and stays null.
    ASSERT_NE(Defaults->LeftMessage, nullptr);
    // The leading space is part of the value and must survive reading.
    EXPECT_EQ(*Defaults->LeftMessage, " left the game.");
    EXPECT_EQ(Defaults->FemLeftMessage, nullptr);

    // The canvas class was read without defaults and stays white.
    UClass* Canvas = LoadEngineClass("Canvas");
    ASSERT_NE(Canvas, nullptr);
    // The fixture's Canvas has an empty list of defaults, so the 255 set at construction must
    // still be there after loading.
    EXPECT_EQ(static_cast<UCanvas*>(Canvas->DefaultObject)->DrawColor.A, 255);
}

// The game-specific sets, in a process of their own: start-up for one game can run once per
// process. The child reports what it found wrong on standard error.
std::string CheckGameSets(const char* GameExec, uint32_t GameFlags)
{
    // Findings are gathered as text because this runs in a child process: the parent sees its exit
    // code and output, not its test assertions.
    std::string Problems;
    // Without a started game none of the later look-ups make sense, so the start log is the whole
    // answer.
    if (!StartGame(GameExec))
        return "start-up failed\n" + FixtureGame::StartLog();
    if (FixtureGame::StartLog().find("[!]") != std::string::npos)
        Problems += "start-up logged failures:\n" + FixtureGame::StartLog();
    for (const Catalogue::FClassRow& Row : Catalogue::RegisteredClasses())
    {
        // A row with no game flags belongs to all games; any other is wanted when it shares at
        // least one bit with the game being checked.
        const bool bWanted = Row.Games == 0 || (Row.Games & GameFlags) != 0;
        const bool bFound = Catalogue::FindClass(Row.ScriptName) != nullptr;
        // Wrong in both directions: a wanted class that is missing, and a class of another game
        // that was registered all the same.
        if (bWanted != bFound)
            Problems += std::string(Row.ScriptName) + (bWanted ? " missing\n" : " registered\n");
    }
    if ((GameFlags & GAME_DeusEx) && ACameraPoint::StaticNativePropList == nullptr)
        Problems += "CameraPoint has no native list\n";
    // The event manager is expected to be created without a native list, unlike the camera point
    // above.
    if ((GameFlags & GAME_DeusEx) && UEventManager::StaticNativePropList != nullptr)
        Problems += "EventManager was linked\n";

    // Outside UnrealTournament's kind of game, Tessera leaves the pawn's regions alone.
    UClass* Pawn = LoadEngineClass("Pawn");
    // The flag must be set exactly when the game is not Tessera. The check below therefore
    // compares the two truth values and reports a problem when they are equal: flag set in
    // Tessera, or flag clear elsewhere.
    UProperty* FootRegion = Pawn ? Pawn->DefaultObject->FindProperty("FootRegion") : nullptr;
    if (!FootRegion)
        Problems += "no Pawn.FootRegion\n";
    else if (((FootRegion->PropertyFlags & CPF_NoLevelText) != 0) == (GSystem->bTesseraGame))
        Problems += "FootRegion flags " + std::to_string(FootRegion->PropertyFlags) + "\n";
    return Problems;
}

void RunGameSetCheck(const char* GameExec, uint32_t GameFlags)
{
    const std::string Problems = CheckGameSets(GameExec, GameFlags);
    fprintf(stderr, "%s", Problems.c_str());
    // _Exit does not flush the C streams, so the text is pushed out by hand first.
    fflush(stderr);
    // Leaves without running static destructors or exit handlers of the started game. Code 0 means
    // that nothing was found wrong, which is what the parent expects.
    std::_Exit(Problems.empty() ? 0 : 1);
}

// A plain test without the fixture, so the parent starts no game for it.
TEST(CatalogueGameSetTest, DeusExAddsTheEventManagerAndCameraPoint)
{
    // The threadsafe style runs the test program afresh for the child. A plain fork would copy a
    // parent in which UnrealTournament may already have been started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunGameSetCheck("DeusEx", GAME_DeusEx), ::testing::ExitedWithCode(0), "");
}

TEST(CatalogueGameSetTest, RuneAddsItsNineClasses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The Rune mask also makes the child report any class that belongs just to other games.
    EXPECT_EXIT(RunGameSetCheck("Rune", GAME_Rune), ::testing::ExitedWithCode(0), "");
}

TEST(CatalogueGameSetTest, TesseraAddsBothSets)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The combined mask asks for the classes of both game sets in one process.
    EXPECT_EXIT(RunGameSetCheck("Tessera", GAME_All), ::testing::ExitedWithCode(0), "");
}

} // namespace
