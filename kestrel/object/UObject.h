// The root of every engine object, and the global pools of the object system.
#pragma once

#include <cstdint>
#include <memory>

#include "basalt/Array.h"
#include "kestrel/core/FUtil.h"
#include "kestrel/object/UStaticClassInit.h"

class UClass;
class UField;
class UProperty;
class UPackage;
struct FExport;
struct FKeptReference;
class FNativePropertyList;

// Object flags that the library gives meaning to.
enum EObjectFlags : uint32_t
{
    RF_PropertySet = 0x10,          // a default-property list assigned this property a value
    RF_NoExport = 0x400,            // a native class whose package holds no export for it
    RF_HasStack = 0x2000000,        // data begins with a script state frame
    RF_Native = 0x4000000,          // binds its properties to native members
};

class FPackageFileOut;
struct FAssignedElements;

// A value that an object's property list stores under a name its class does not know (the
// class's parent lives in a missing package, or the property has no place), kept as its tag
// describes it so that it can be written from the tag alone.
struct FStoredValue
{
    FName Name;                         // the tag's name
    uint8_t Type = 0;                   // tag type code
    int32_t ArrayIndex = 0;             // element the tag sets; 0 without the array flag
    bool bBoolValue = false;            // a bool tag carries its value in place of a payload
    int32_t StructName = -1;            // name index of a struct's type in the package
    uint32_t PayloadPos = 0;            // where the payload lies in the package file
    basalt::Array<uint8_t> Payload;     // the payload as stored
};

// The stream positions an object saves while it is read, last in, first out. Nearly every
// object holds one position at a time, which lives in the stack itself; positions below the
// top, which only an object read again inside its own read has, are kept in one list shared
// by all stacks.
class FPositionStack
{
public:
    FPositionStack() = default;
    ~FPositionStack() { Clear(); }
    FPositionStack(const FPositionStack&) = delete;
    FPositionStack& operator=(const FPositionStack&) = delete;

    void Push(uint32_t Position);
    // Takes the position last pushed off into Position; false when there is none.
    bool Pop(uint32_t& Position);
    bool IsEmpty() const { return Depth == 0; }
    uint32_t Size() const { return Depth; }
    // Empties the stack.
    void Clear();
    // Empties a stack whose bytes were copied from another object's (a clone of a template),
    // leaving that object's positions to it.
    void Detach()
    {
        Top = 0;
        Depth = 0;
    }

private:
    uint32_t Top = 0;
    uint32_t Depth = 0;
};

// The stored values of one object, in the order its lists stored them.
struct FStoredValues
{
    UPackage* Pkg = nullptr;            // whose tables name the values' names and objects
    basalt::Array<FStoredValue> Values;
};

class UObject
{
public:
    FName Name;
    int32_t PoolIndex = -1;
    UPackage* Pkg = nullptr;
    FExport* Export = nullptr;
    UObject* Outer = nullptr;
    uint32_t ObjectFlags = 0;
    uint32_t MemorySize = 0;        // bytes allocated for the object; 0 when made by other means
    UClass* Class = nullptr;
    UField* Fields = nullptr;
    FPackageFileIn* PkgFile = nullptr;
    bool bLoading = false;
    bool bBadData = false;          // its data broke an invariant of the object system: not loaded
    int32_t ObjectInternal[6] = {};
    int32_t RefCnt = 1;
    FPositionStack PosStack;

    UObject();

    // Virtual operations, in slot order.
    virtual unsigned GetNativeSize();
    virtual ~UObject();
    // Writes the object into the existing folder Dir as the file it stands for, named after the
    // object: a class as NAME.uc, a texture as NAME.bmp (Type "bmp", the only texture type), a
    // sound or music as the file it was made from, a level as PACKAGE.t3d. False, after a log
    // line, when the object has no such form or cannot give a whole file; Type is ignored by
    // all but textures. Stored values that could not be written are added to UnwrittenValues.
    virtual bool ExportToFile(const char* Dir, const char* Type);
    virtual void PreLoad();
    virtual void Load();
    virtual void PostLoad();
    virtual void PostDefaultLoad();

    // Bytes of memory the object's values may occupy: what was allocated for it, or its native
    // size for an object made without the class constructors.
    uint32_t GetMemorySize() { return MemorySize != 0 ? MemorySize : GetNativeSize(); }

    void AddRef();
    void DelRef();

    // Class membership and look-ups.
    bool IsA(UClass* InClass);
    bool IsA(FName ClassName);
    bool ParentsIsA(UClass* InClass);
    static UClass* FindClass(FName ClassName);
    UProperty* FindProperty(FName PropertyName);
    UProperty* FindProperty(const char* PropertyName);
    UProperty* FindProperty(const FHash& PropertyHash);

    // A new object of the same class with the same field values (the object is a template).
    UObject* Clone();

    static int CalcObjRefValue(int Ref) { return Ref == 0 ? 0 : (Ref < 0 ? -Ref : Ref) - 1; }

    void ReadConfigProperties();
    // Reads one tagged property list from PkgFile at its current position into this object.
    void ReadDefaultProperties();

    // Object loading: the object of an export row of InPkg (by row, by name, or by an object
    // reference of the package, following imports into other packages). Each row's object is
    // made once and read once; later requests return the same object. ObjClass, when given,
    // is the class the object must be (or derive from); InOuter, the outer of an object made
    // anew, is left to the loader by hosts (null); bLoad reads the object's data (pass true).
    // A class comes with its fields, its parent and its defaults (UClass::DefaultObject). A
    // null result means failure; the reason has been logged. The object belongs to the
    // library and lives until the process ends.
    static UObject* StaticLoadObject(UPackage* InPkg, FExport* InExport, UClass* ObjClass, UObject* InOuter, bool bLoad);
    static UObject* StaticLoadObject(UPackage* InPkg, const char* InName, UClass* ObjClass, UObject* InOuter, bool bLoad);
    static UObject* StaticLoadObject(UPackage* InPkg, int Ref, UClass* ObjClass, UObject* InOuter, bool bLoad);
    UObject* LoadObject(int Ref, UClass* ObjClass, UObject* InOuter, bool bLoad);
    static UObject* StaticConstructObject(FName InName, UClass* InClass, UObject* InOuter, UPackage* InPkg, FExport* InExport);

    // The reference form for values that name an object (property values, polygon textures,
    // a level's actors): where the plain form fails because the object's package is absent,
    // the package lacks the object or the object's class cannot be made, the result is the
    // placeholder that keeps the stored name (one per class and path per run). Other failures (a wrong
    // type, a damaged reference) still yield null. Callers must test IsPlaceholder, or IsA,
    // before they use the result as an object of ObjClass.
    static UObject* StaticLoadObjectOrPlaceholder(UPackage* InPkg, int Ref, UClass* ObjClass, UObject* InOuter,
                                                  bool bLoad);
    // The same; when the result is a placeholder given within a load, Kept is set to the note
    // that counts the reference's uses for that load, with which StaticCountKeptReference
    // counts one more use of the same reference in the same load without looking it up again.
    static UObject* StaticLoadObjectOrPlaceholder(UPackage* InPkg, int Ref, UClass* ObjClass, UObject* InOuter,
                                                  bool bLoad, FKeptReference** Kept);
    static void StaticCountKeptReference(UPackage* InPkg, FKeptReference* Kept);

    // True for an object kept by its stored name only (UPlaceholder): its class is the class
    // Object, so it passes no IsA test of a real class, and exporting it is refused. Property
    // values hold placeholders where the stored value named one, native members too (an
    // actor's Texture, a weapon's AmmoName): test IsPlaceholder or IsA before using such a
    // member as its declared type.
    bool IsPlaceholder() const;

    // Registration of the native classes: the third start-up stage.
    static bool StaticInit();
    static UClass* StaticAllocateClass(FName InName, unsigned ClassFlags, UClass* SuperClass, unsigned InNativeSize,
                                       FNativeConstructor InNativeConstructor);

    // Global pools; created by UObject::StaticInit.
    static basalt::Array<UObject*>* ObjectPool;
    static basalt::Array<UClass*>* ClassPool;
    static basalt::Array<FNativePropertyList*>* NativePropertyLists;
    static basalt::Array<UObject*>* NativeFunctions;
    static basalt::Array<FNameEntry*>* NameTable;
    static bool bStaticBootstrapped;

    // The per-class statics of the root class.
    static UClass* ObjectClass;
    static unsigned NativeSize;
    static FNativePropertyList* StaticNativePropList;
    static UObject* NativeConstructor(unsigned Size);
    static const FNativeClassDesc& StaticDesc();
    static bool StaticCreateClass();
    static bool StaticLinkNativeProperties();
    static bool StaticSetPackageProperties();
    static bool StaticClassInit();

    // Creates the global name table (with "None" at index 0) if it does not exist yet.
    static void StaticInitNames();

    // Forgetting what was opened and loaded after a point, for fuzzers and tests that open
    // many packages in one process (the library itself never frees). StaticMark records the
    // sizes of the registry, the object pool, the name table and the native-function list;
    // StaticReleaseSince(Mark) closes and frees every package that the registry opened after
    // the mark, frees the objects made since then that belong to none of the packages opened
    // before it (with the default objects of freed classes, and every default object replaced
    // when its class grew), takes them out of the pools, the
    // default-property queue and the deferred class list, clears references that remaining
    // objects hold to them, and cuts the name table back to its size at the mark. Packages
    // opened after the mark must have been opened through the registry.
    //
    // A whole mark (StaticMark(true)) also records the objects and the export rows of the
    // packages open at the mark, so that a release takes back what loads since did to them as
    // well: it frees every object made since the mark, whatever its package, makes the rows of
    // those objects loadable again, and sets back the flags (a property that some list set) and
    // reference counts of the objects that existed. A class registered natively whose row was
    // still unread at the mark is put back as it was then, with its default object, when a load
    // read it since. It returns true when those objects and rows are then as they were at the
    // mark, in their references and layouts; false when a load changed them in a way no release
    // can take back (another object that existed at the mark was read since), and always for a
    // mark that is not whole.
    struct FMarkState;
    struct FMark
    {
        uint32_t Packages = 0;
        uint32_t Objects = 0;
        uint32_t Names = 0;
        uint32_t Placeholders = 0;
        uint32_t MissingPackages = 0;
        uint32_t LoggedMisses = 0;
        std::shared_ptr<const FMarkState> State;    // a whole mark only
    };
    static FMark StaticMark(bool bWhole = false);
    static bool StaticReleaseSince(const FMark& Mark);
    // Objects of missing packages are logged once; a release forgets those logged since its
    // mark, so that a later load logs them again as a fresh process would.
    static uint32_t StaticLoggedMisses();
    static void StaticForgetLoggedMissesSince(uint32_t Count);

    // Every constructed object, so that a pointer read from object memory (which damaged
    // layouts can fill with other values) is checked before it is followed.
    static bool StaticIsLive(const void* Address);
    static void StaticAddLive(UObject* Object);
    static void StaticRemoveLive(UObject* Object);

    // Nesting of object loads: a request made while another object is being read counts one
    // deeper. Requests beyond MaxLoadDepth fail with a line instead of exhausting the stack.
    static constexpr int MaxLoadDepth = 256;
    static int LoadDepth;
    static int DeepestLoadDepth;    // the deepest nesting reached so far
    // How many outermost loads have begun: what is taken to hold for the length of one load
    // (the state of the search folders) is kept for the current value.
    static uint64_t OutermostLoads;
    // Counts one level of nested loads for as long as it lives; the outermost one begins a
    // load. Work that is not itself a load but makes many (the writing of a level) runs inside
    // one, so that what holds for one load serves all of it.
    class FLoadScope
    {
    public:
        FLoadScope()
        {
            if (LoadDepth == 0)
                ++OutermostLoads;
            ++LoadDepth;
            if (LoadDepth > DeepestLoadDepth)
                DeepestLoadDepth = LoadDepth;
        }
        ~FLoadScope() { --LoadDepth; }
        FLoadScope(const FLoadScope&) = delete;
        FLoadScope& operator=(const FLoadScope&) = delete;
    };

    // Objects that are not fields, asked for deeper than ReadNowDepth (actors that name the
    // next actor, and so on through a whole level), are made at once but read when the
    // outermost load is done, so that nesting stays bounded however long such a chain is.
    // Fields are always read at once: their owners need their layout right away.
    static constexpr int ReadNowDepth = 64;
    static basalt::Array<UObject*> PendingReads;

    // Values kept from the object's property lists under names its class does not know;
    // null when there are none.
    const FStoredValues* GetStoredValues() const;
    FStoredValues& AddStoredValues();
    // The values (and the assigned elements) of From now belong to To (a default object
    // replaced by a larger copy).
    static void MoveStoredValues(const UObject* From, const UObject* To);
    static void ForgetStoredValues(const UObject* Object);
    // Whether values are kept for the object at Address (which need not be live any more).
    static bool StaticHasStoredValues(const void* Address);
    // The property elements that the object's own property lists assigned, so that a class
    // export writes what its own list set even where that equals its parent's value (and
    // nothing that only a parent's list set). Kept for default objects only.
    void NoteListAssigned(const UProperty* Property, int32_t Element);
    bool WasListAssigned(const UProperty* Property, int32_t Element) const;
    // The same for many questions about one object: its elements looked up once (null when
    // its lists assigned none).
    const FAssignedElements* GetListAssigned() const;
    static bool WasListAssigned(const FAssignedElements* Assigned, const UProperty* Property, int32_t Element);
    // Appends one line per stored value, in the order stored: Indent, the name, "(i)" when the
    // values hold more than element 0 of that name, "=", the value and "\r\n", in the text
    // forms of known properties of the same type. A value that its tag cannot describe (a
    // struct no loaded package declares, a dynamic array) is counted with NoteUnwrittenValues
    // and named once per object in the log. Returns true when the lines are UTF-8 because one
    // of them holds a wide text; else they are Latin-1 bytes as stored.
    bool WriteStoredValueLines(FString& Out, const char* Indent);
    // The text of one stored value of Pkg, as WriteStoredValueLines writes it; false when its
    // tag does not tell enough. bWide is set when the text is UTF-8 for a wide text.
    static bool AppendStoredValueText(FString& Out, UPackage* Pkg, const FStoredValue& Value, bool& bWide);

    // Stored values that an exporter could not write (a value whose type no loaded package
    // declares, a property that does not fit its object, ...). Each exporter adds what it drops
    // and names the cause in the log once; a host compares the total before and after an
    // export to learn whether that export is whole.
    static uint64_t UnwrittenValues;
    static void NoteUnwrittenValues(uint64_t Count = 1) { UnwrittenValues += Count; }

    // Texts that exporters wrote for placeholders (a reference whose object is kept by name):
    // a host compares the total before and after an export to learn whether that export
    // names objects that were not loaded.
    static uint64_t PlaceholderReferencesWritten;
    static void NotePlaceholderWritten(uint64_t Count = 1) { PlaceholderReferencesWritten += Count; }

    // Export files whose bytes did not all reach the system (a full disk, a write error). The
    // exporter logs the file, counts it here and returns false; a host compares the total
    // before and after an export to tell a failed write from an exporter's refusal.
    static uint64_t FailedWrites;
    static void NoteFailedWrite() { ++FailedWrites; }

    // Package data that breaks an invariant of the object system (a class chain holding
    // something that is not a class, an object value that is not an object, a polygon of too
    // few or too many vertices, ...) never ends the process. It fails the object whose data is
    // being read, and its outers as far as they are being read too (a property fails its
    // class); an object that only refers to a failed one gets null for it, as for any object
    // that cannot be loaded. The loader gives a failed object to nobody. The site logs its
    // line and calls NoteDataFault; a host compares the count before and after a load or an
    // export to learn of it.
    static uint64_t DataFaults;
    static void NoteDataFault();
    // PreLoad, Load and PostLoad, with the object among those being read.
    void ReadNow();
};

class ULanguage : public UObject
{
    DECLARE_NATIVE_CLASS(ULanguage, UObject)
};

// Objects are never written to packages: writes nothing and returns the stream.
FPackageFileOut& operator<<(FPackageFileOut& Out, UObject& Object);
