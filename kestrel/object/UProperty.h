// Property types and the native property lists that bind script properties to native members.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrel/object/UClass.h"

class FTextOut;

// Tag type codes of the default-property stream; PropertyType uses the same codes.
enum EPropertyType : uint8_t
{
    PROP_None = 0,
    PROP_Byte = 1,
    PROP_Int = 2,
    PROP_Bool = 3,
    PROP_Float = 4,
    PROP_Object = 5,
    PROP_Name = 6,
    PROP_String = 7,
    PROP_Class = 8,
    PROP_Array = 9,
    PROP_Struct = 10,
    PROP_Vector = 11,
    PROP_Rotator = 12,
    PROP_Str = 13,
    PROP_Map = 14,
    PROP_FixedArray = 15,
    PROP_Long = 16,
};

extern const char* PropNames[17];

// Property flags the library gives meaning to.
enum EPropertyFlags : uint32_t
{
    CPF_Edit = 0x1,
    CPF_Const = 0x2,
    CPF_ExportObject = 0x8,
    CPF_Net = 0x20,             // a replication offset follows in the package
    CPF_Native = 0x1000,        // takes no offset from the script layout, still counts its size
    CPF_NoLevelText = 0x20000,  // kept out of level text
};

// Binds one class's script property names to the positions of its native members.
class FNativePropertyList
{
public:
    struct FRow
    {
        FHash Hash;
        uint32_t Position = 0;
        uint32_t Width = 0;     // bytes of the native member; 0 when unknown
    };

    FHash ClassHash;
    uint32_t Num = 0;
    uint32_t Capacity = 0;
    FRow* Rows = nullptr;

    FNativePropertyList(FHash InClassHash, unsigned InCapacity);
    ~FNativePropertyList();
    FNativePropertyList(const FNativePropertyList&) = delete;
    FNativePropertyList& operator=(const FNativePropertyList&) = delete;

    // The first row with the name hash, or null.
    const FRow* Find(const FHash& NameHash);

    // Appends a row; a full list drops it silently.
    void AddProperty(const char* Name, unsigned Position, unsigned Width = 0);
    // The same for a name already hashed.
    void AddProperty(FHash NameHash, unsigned Position, unsigned Width = 0);
    void AppendList(FNativePropertyList* Other);

private:
    // Rows by name hash, made on the first look-up of a long list and again after rows were
    // added: row + 1 per slot, 0 for an empty one, the first row of each hash.
    uint32_t* Slots = nullptr;
    uint32_t SlotMask = 0;
    uint32_t IndexedNum = 0;
    const FRow* IndexedRows = nullptr;

    void BuildIndex();
};

class UProperty : public UField
{
    DECLARE_NATIVE_CLASS(UProperty, UField)
public:
    // Members are ordered to leave no gaps: properties are the most numerous objects.
    uint16_t ArrayCount = 0;
    uint16_t ElementSize = 0;
    // The element size as the package stores it: the length of a fixed-length string.
    uint16_t StoredElementSize = 0;
    // Set once a struct has laid the property out: a damaged chain can list a property in a
    // second struct, whose layout must not move it while values are being read into it.
    bool bPlaced = false;
    uint32_t PropertyFlags = 0;
    int32_t CategoryIndex = 0;
    uint16_t ReplicationOffset = 0;
    uint16_t PropertyType = 0;
    int32_t Offset = 0;
    FString* Description = nullptr;     // storage of the hand-made "Description" property

    // Payload sizes for tag size codes 0 to 4, then the widths of the size fields of 5 to 7.
    static const uint8_t PropertySizes[8];

    void Load() override;

    virtual bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index);
    virtual bool LoadDefaultPropertySafe(void* Base, FPackageFileIn& In, unsigned char TagType, int Size, int Index);
    virtual void GetText(FString& Out, UObject* Obj, UObject* Default, int Index);
    // The text of element Index whatever it equals: GetText against no base, or for a zero
    // value the text of its type's zero (a struct names every member, as a stored struct of
    // zeros is written). False where no text is known (a dynamic array, a struct that cannot
    // be read, an object value that is not an object).
    bool GetWholeText(FString& Out, UObject* Obj, int Index);
    // Writes the text GetText gives for element Index as a level-text line straight into Out:
    // "\t<LineName>=<text>\r\n", with "(<LineIndex>)" after the name for a LineIndex of 0 or
    // more, and nothing for an empty text; bWritten tells which. False, writing nothing, for
    // the types whose text only GetText makes (all but numbers, names and structs).
    bool WriteTextLine(FTextOut& Out, const char* LineName, int LineIndex, UObject* Obj, UObject* Default, int Index,
                       bool& bWritten);
    // The same with the length of LineName known.
    bool WriteTextLine(FTextOut& Out, const char* LineName, size_t LineNameSize, int LineIndex, UObject* Obj,
                       UObject* Default, int Index, bool& bWritten);

    // The native position registered for (class, property), or -1.
    static int GetNativeOffset(FName ClassName, FName PropertyName);
    // As GetNativeOffset, and also the width of the native member (0 when unknown).
    static int GetNativeBinding(FName ClassName, FName PropertyName, unsigned* Width);
    // String and array values are followed only at addresses that a default-property list
    // made (a damaged layout can leave other bytes in a value slot); a value made by hand is
    // announced here first.
    static void AddValueBlock(const void* Block);
    // Whether a string value holds a character beyond Latin-1 (and is kept as UTF-8), and how
    // many such values text forms have written so far: a writer compares the count before and
    // after asking for a text to learn whether that text is UTF-8.
    static bool IsWideText(const FString* Text);
    static uint64_t WideTextsWritten;
    // Marks the property as given a value by a default-property list (RF_PropertySet), the
    // one way the flag is set once loaded; MarksSet counts the properties marked so, so that
    // a writer that keeps lists of marked properties learns when they change.
    void MarkSet();
    static uint64_t MarksSet;
    static void SkipDefaultProperty(FPackageFileIn& In, int Size);

    // Sets the type code and element size of the subclass, then binds the native field. Every
    // subclass calls it at the end of its Load, once ElementSize is final.
    void FinishLoad(uint16_t Type, uint16_t Size);
    // Offset of a property of a native class: its native position, or -1 when the class has
    // none for it or the native field is too small. A property with CPF_Native in a class that
    // is not native gets -1 too; other properties keep their offset for the layout.
    void BindNativeField();
    // Address of element Index of the value in the memory at Base; null when the property has
    // no place (Offset -1) or Index is negative.
    uint8_t* ElementAt(void* Base, int Index);
    const uint8_t* ElementAt(const void* Base, int Index);
    // Whether every element of the property lies inside the memory of Object (true for no
    // object). Exporters and copies ask before they read or write an object's values: a
    // damaged layout can place a property past the end of an object.
    bool FitsObject(UObject* Object);
    // Whether the property has a place in objects: a laid-out offset, and for a native one a
    // native binding (a native property that nothing bound has no place of its own).
    bool HasPlace() const;
    // Whether element Element may take a stored value in Object, whose values must end within
    // ObjectSize bytes: a place of its own, inside the object, not over the root object's own
    // members, inside the native part only when bound natively, and for a struct one no larger
    // than its element. What a default-property list may write, others write too.
    bool CanTakeValue(UObject* Object, int Element, uint64_t ObjectSize) const;
};

class UByteProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UByteProperty, UProperty)
public:
    UEnum* Enum = nullptr;
    // The reference to the enumeration as the package stores it, kept where the enumeration
    // cannot be loaded; so are the references of the other property types below.
    int32_t TypeRef = 0;

    void Load() override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UIntProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UIntProperty, UProperty)
public:
    void Load() override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UBoolProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UBoolProperty, UProperty)
public:
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UFloatProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UFloatProperty, UProperty)
public:
    void Load() override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UObjectProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UObjectProperty, UProperty)
public:
    UClass* PropertyClass = nullptr;
    int32_t TypeRef = 0;

    ~UObjectProperty() override;
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
    // Whether element Index holds another object than its default's (or null), checked to be
    // an object, so that GetText's text is not empty; Value is that object.
    bool GetChangedValue(UObject* Obj, UObject* Default, int Index, UObject*& Value);
    // GetText's text of such a value, for an object property (not a subclass), as a level-text
    // line (see UProperty::WriteTextLine), written in place.
    void WriteReferenceLine(FTextOut& Out, const char* LineName, int LineIndex, UObject* Value);

    // Reads the reference to PropertyClass; shared with UClassProperty.
    void ReadPropertyClass();
};

class UClassProperty : public UObjectProperty
{
    DECLARE_NATIVE_CLASS(UClassProperty, UObjectProperty)
public:
    UClass* MetaClass = nullptr;
    int32_t MetaClassRef = 0;

    void Load() override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UNameProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UNameProperty, UProperty)
public:
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

// Fixed-length string: its tag carries the byte size, the value is a heap FString.
class UStringProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UStringProperty, UProperty)
public:
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UArrayProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UArrayProperty, UProperty)
public:
    UProperty* Inner = nullptr;

    ~UArrayProperty() override;
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UStructProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UStructProperty, UProperty)
public:
    UStruct* Struct = nullptr;
    int32_t TypeRef = 0;

    ~UStructProperty() override;
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    bool LoadDefaultPropertySafe(void* Base, FPackageFileIn& In, unsigned char TagType, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;

    static void SkipDefaultProperty(FPackageFileIn& In, int Info);

    // Reads what follows the info byte of a struct tag: the struct's name index, the size and
    // the array index (0 without the array flag).
    static void ReadTagHeader(FPackageFileIn& In, int Info, int32_t& NameIndex, uint32_t& Size, int& Index);
    // Reads the value of a struct tag whose header has been read (the struct's name index and
    // the array index), after the checks of LoadDefaultPropertySafe on the struct's name.
    bool LoadTaggedValue(void* Base, FPackageFileIn& In, int32_t NameIndex, int Index);
};

// Dynamic string: counted in the stream (or raw with a tag size), a heap FString in memory.
class UStrProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UStrProperty, UProperty)
public:
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    bool LoadDefaultPropertySafe(void* Base, FPackageFileIn& In, unsigned char TagType, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UMapProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UMapProperty, UProperty)
public:
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};

class UFixedArrayProperty : public UProperty
{
    DECLARE_NATIVE_CLASS(UFixedArrayProperty, UProperty)
public:
    void Load() override;
    bool LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index) override;
    void GetText(FString& Out, UObject* Obj, UObject* Default, int Index) override;
};
