// Start-up registration of the native classes against the fixture game.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/TestSupport.h"

namespace
{

class RegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }
};

TEST_F(RegistrationTest, StartsWithoutFailures)
{
    // Only the settings files of stage 1 report anything.
    const std::string& Log = FixtureGame::StartLog();
    EXPECT_EQ(Log.find("[!]"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Can't load"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Native class"), std::string::npos) << Log;
    EXPECT_TRUE(UObject::bStaticBootstrapped);
}

TEST_F(RegistrationTest, BootstrapShape)
{
    // "None" is name 0, the class of classes comes first and is its own class.
    EXPECT_STREQ(FName(0).Data(), "None");
    ASSERT_FALSE(UObject::ClassPool->IsEmpty());
    EXPECT_EQ((*UObject::ClassPool)[0], UClass::ObjectClass);
    EXPECT_EQ(UClass::ObjectClass->Class, UClass::ObjectClass);
    EXPECT_STREQ(UClass::ObjectClass->Name.Data(), "Class");
    EXPECT_EQ(UClass::ObjectClass->SuperClass, UState::ObjectClass);

    // Object has no super class and was read from Core.
    ASSERT_NE(UObject::ObjectClass, nullptr);
    EXPECT_EQ(UObject::ObjectClass->SuperClass, nullptr);
    EXPECT_EQ((*UObject::ClassPool)[1], UObject::ObjectClass);
    ASSERT_NE(UObject::ObjectClass->Export, nullptr);
    EXPECT_FALSE(UObject::ObjectClass->Export->bNeedsLoad);
    EXPECT_FALSE(UObject::ObjectClass->bPendingLoad);
    EXPECT_EQ(UObject::ObjectClass->Pkg, UPackage::StaticLoadPackage("Core"));

    // The core classes follow in their order, each with its super class.
    const char* const CoreOrder[] = {"Language", "Package", "TextBuffer", "Field", "Const", "Enum", "Property"};
    for (unsigned i = 0; i < sizeof(CoreOrder) / sizeof(CoreOrder[0]); ++i)
        EXPECT_STREQ((*UObject::ClassPool)[i + 2]->Name.Data(), CoreOrder[i]);
    EXPECT_EQ(UProperty::ObjectClass->SuperClass, UField::ObjectClass);
    EXPECT_EQ(UClassProperty::ObjectClass->SuperClass, UObjectProperty::ObjectClass);
    EXPECT_EQ(UPackage::ObjectClass->SuperClass, UObject::ObjectClass);
}

TEST_F(RegistrationTest, CreatingTwiceCreatesNothing)
{
    const uint32_t Classes = UObject::ClassPool->Size();
    EXPECT_TRUE(UObject::StaticCreateClass());
    EXPECT_TRUE(UPackage::StaticCreateClass());
    EXPECT_TRUE(USubsystem::StaticCreateClass());
    EXPECT_TRUE(USubsystem::StaticLinkNativeProperties());
    EXPECT_EQ(UObject::ClassPool->Size(), Classes);
}

} // namespace
