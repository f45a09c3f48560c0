// Field classes: the tree of exports that makes up a script class.
#pragma once

#include <cstdint>
#include <deque>

#include "basalt/Array.h"
#include "kestrel/object/UObject.h"

class FConfig;
class UProperty;

// Class flags the library gives meaning to.
enum EClassFlags : uint32_t
{
    CLASS_Intrinsic = 0x100,    // complete natively: made by its native constructor, never read
    CLASS_NoLevelText = 0x200,  // actors of the class are left out of level text
};

// Function flags the library gives meaning to.
enum EFunctionFlags : uint32_t
{
    FUNC_Replication = 0x40,    // a replication offset follows in the package
    FUNC_Native = 0x400,        // entered in UObject::NativeFunctions when loaded
};

class UTextBuffer : public UObject
{
    DECLARE_NATIVE_CLASS(UTextBuffer, UObject)
public:
    uint32_t TextInfo1 = 0;
    uint32_t TextInfo2 = 0;

    ~UTextBuffer() override;
    void Load() override;

    // The text; null when the data held none. A text that lies in a package file held in
    // memory is made on first use: a class's source is wanted only when it is exported.
    const FString* GetText();
    // The text holds a character beyond Latin-1 and is kept as UTF-8 (it was stored as 16-bit
    // text).
    bool IsWide();
    // The text's bytes where they lie in the package file in memory, when the text is still to
    // be made from them (stored as bytes): an export can write them without a copy. False
    // otherwise; GetText then gives the text.
    bool PeekStoredBytes(const char*& Data, uint32_t& Size) const;

private:
    enum class ETextForm : uint8_t
    {
        None,       // Text is made (or there is none)
        Bytes,      // PendingCount bytes at PendingPos, cut at the first zero
        Units,      // PendingCount 16-bit units at PendingPos
    };

    FString* Text = nullptr;
    bool bWide = false;
    ETextForm PendingForm = ETextForm::None;
    uint32_t PendingPos = 0;
    uint32_t PendingCount = 0;

    void MakePendingText();
};

class UField : public UObject
{
    DECLARE_NATIVE_CLASS(UField, UObject)
public:
    UField* SuperField = nullptr;
    UField* Next = nullptr;

    // Look-ups by name remember field chains. A chain that grows at its end is noticed by
    // the look-up itself; whatever changes a Next link that was set already, or frees fields,
    // says so here, and every remembered chain is looked at afresh.
    static void NoteChainsChanged();
    static void ForgetChains();
    // Grows with every such change: what is remembered of a chain under an older value is
    // looked at afresh.
    static uint64_t ChainGeneration();

    ~UField() override;
    void Load() override;
};

class UConst : public UField
{
    DECLARE_NATIVE_CLASS(UConst, UField)
public:
    FString* ConstText = nullptr;

    ~UConst() override;
    void Load() override;
};

class UEnum : public UField
{
    DECLARE_NATIVE_CLASS(UEnum, UField)
public:
    basalt::Array<const char*> ValueNames;   // texts belong to the package's name table

    void Load() override;
};

struct FScriptLabel
{
    int32_t LabelName = 0;      // name index of the package
    uint32_t LabelOffset = 0;
};

class UStruct : public UField
{
    DECLARE_NATIVE_CLASS(UStruct, UField)
public:
    UTextBuffer* ScriptText = nullptr;
    UField* Children = nullptr;
    const char* DeclaredName = nullptr;
    int32_t SourceInfo1 = 0;
    int32_t SourceInfo2 = 0;
    uint32_t ScriptSize = 0;
    // Stream position of the first byte of the bytecode; read again by the decompiler.
    uint32_t ScriptPos = 0;
    uint32_t StructSize = 0;
    // Stream position where the struct's own data ended when it was read; for a class, where
    // its default properties ended. Lets callers check that a load consumed exactly its bytes.
    uint32_t LoadEndPos = 0;
    // The label table of the struct's code, made for the few structs that have one (states):
    // functions are among the most numerous objects.
    basalt::Array<FScriptLabel>* Labels = nullptr;
    bool bFinalized = false;
    // Set when the struct's data could not be read (malformed bytecode or counts): nothing
    // after the failure is read, and a class's default properties are not read.
    bool bLoadFailed = false;
    // The own properties have their offsets and StructSize is final.
    bool bLaidOut = false;

    ~UStruct() override;
    void Load() override;
    void FinalizeClassLoad();

    // Bytes of object data left after the stream's current position: up to the end of the
    // export's data, or of the file for an object without a row; never past the end of the
    // file.
    static uint32_t BytesLeftInData(UObject* Object);

private:
    void LayOutProperties();
    void LayOutNativeLeftovers();
    void DetachProperties();
};

class UFunction : public UStruct
{
    DECLARE_NATIVE_CLASS(UFunction, UStruct)
public:
    // Ordered to fill the space the struct's members leave at their end.
    uint8_t FunctionByte = 0;
    uint16_t FunctionWord = 0;
    uint16_t ReplicationOffset = 0;
    int32_t OldCompact1 = 0;
    int32_t OldCompact2 = 0;
    int32_t OldCompact3 = 0;
    uint32_t FunctionFlags = 0;

    void Load() override;
};

class UState : public UStruct
{
    DECLARE_NATIVE_CLASS(UState, UStruct)
public:
    uint64_t StateQword1 = 0;
    uint64_t StateQword2 = 0;
    uint16_t StateWord = 0;
    uint32_t StateDword = 0;

    void Load() override;
};

struct FDependency
{
    int32_t DependencyClass = 0;
    uint32_t DependencyWord1 = 0;
    uint32_t DependencyWord2 = 0;
};

typedef UObject* (*FNativeConstructor)(unsigned Size);

class UClass : public UState
{
    DECLARE_NATIVE_CLASS(UClass, UState)
public:
    uint32_t ClassFlags = 0;
    uint8_t ClassGuid[16] = {};
    basalt::Array<FDependency> Dependencies;
    basalt::Array<int32_t> ImportedNames;
    UClass* RelatedClass = nullptr;
    const char* ConfigName = nullptr;
    UObject* DefaultObject = nullptr;
    FNativeConstructor ClassConstructor = nullptr;   // makes a zero-filled object of the native type
    // Set on a registered native class: makes an object of its type as a copy of another.
    FNativeCopyConstructor ClassCopyConstructor = nullptr;
    UClass* SuperClass = nullptr;
    FConfig* Config = nullptr;
    bool bPendingLoad = false;
    bool bChildrenLinked = false;
    int32_t DefaultPropertiesPos = 0;
    // Bytes the default object was made with; StructSize may grow after it was made.
    uint32_t DefaultObjectSize = 0;
    // The last field of the whole chain from Children and the fields in it, as they were under
    // ChainEndGeneration with the same Children; ChainEnd null when unknown. Linking a child
    // class asks for it instead of walking all the fields its parents gave it.
    UField* ChainHead = nullptr;
    UField* ChainEnd = nullptr;
    uint32_t ChainLength = 0;
    uint64_t ChainEndGeneration = 0;

    // When set, class export writes every class's script from its bytecode, even where the
    // package stores the source text.
    static bool bExportDecompiled;

    // Classes whose default properties wait to be read, parents before children.
    static std::deque<UClass*> DefPropQueue;

    UClass();
    UClass(FName InName, unsigned Flags, UClass* Super, unsigned InNativeSize, FNativeConstructor Ctor);
    ~UClass() override;

    void Load() override;
    void PostLoad() override;
    bool ExportToFile(const char* Dir, const char* Type) override;

    void LinkSuperClassChildren();
    void SetSuperClassProperties();
    bool ClassIsA(UClass* Other);
    bool IsNative() const { return (ObjectFlags & RF_Native) != 0; }
    bool IsIntrinsic() const { return (ClassFlags & CLASS_Intrinsic) != 0; }
    UObject* CreateObject();
    UObject* CreateDefaultObject();
    // Replaces DefaultObject by one of StructSize bytes holding the old one's first OldSize
    // bytes; for a native class whose script properties were given room after its native part.
    bool GrowDefaultObject(uint32_t OldSize);
    // Grows the default object to StructSize when the class got larger after it was made, so
    // that copies of it and values read into it stay inside it. False when it cannot grow.
    bool FitDefaultObject();

    static void BootstrapStage1();
    static void BootstrapStage2();

    // Longest super-class chain that ClassIsA follows before it gives up.
    static constexpr unsigned MaxClassDepth = 1024;

    // Classes whose loading FinalizeClassLoad put off because a class they extend was still
    // being read; tried again after every later class finalize.
    static basalt::Array<UClass*> DeferredLoads;
    // Default objects replaced by larger ones when their class grew. They stay allocated (a
    // load further up may still hold one) until a release frees them.
    static basalt::Array<UObject*>& RetiredDefaultObjects();

    // Whether the class can be read now: no class it extends within its package has been
    // half read, which would leave it without its parent's layout.
    bool CanLoadNow();
    // Largest StructSize among the registered classes that derive from this one; 0 for none.
    uint32_t LargestNativeSubclassSize();
    static void LoadDeferredClasses();

private:
    bool ReadClassData();
    static void ReadQueuedDefaultProperties();
};
