/*
 * Writes a setup description to a file, loads it into the collection and checks what comes back.
 * The attributes of the root element become fields of the collection, each accepted lang element
 * becomes one item with its texts and messages, and items are then found by a hexadecimal language
 * id.
 */
#include "LxSetupLanguageCollection.h"

#include "FolvaneTest.h"

#include <gtest/gtest.h>

namespace {

class SetupLanguageTest : public FolvaneTest {};

TEST_F(SetupLanguageTest, SetupDescriptionGivesTheFilesTextsAndMessagesOfEachLanguage)
{
    const QString file = Root() + QStringLiteral("/setup.dat");
    // The third lang element has neither clcd nor lgcd, so it is not taken: the count below is 2,
    // and 0009 finds nothing.
    WriteFile(file, "\xEF\xBB\xBF<language exefile=\"setup\" install=\"in&amp;st\" silent=\"/s\" trans=\"TRANSFORMS\" "
                    "logout=\"/l\" logfile=\"setup.log\">\r\n"
                    "<lang clcd=\"de-DE\" lgcd=\"de\" langid=\"0007\">\r\n"
                    "  <item name=\"File\" value=\"de.msi\"/><item name=\"TRANS\" value=\"de.mst\"/>\r\n"
                    "  <item name=\"title\" value=\"Einrichtung\"/><item name=\" 107 \" value=\"eins\\nzwei\"/>\r\n"
                    "  <item name=\"108\" value=\"never\"/><item name=\"other\" value=\"x\"/>\r\n"
                    "</lang>\r\n"
                    "<lang clcd=\"xx-XX\" lgcd=\"xx\" langid=\"F001\"><item name=\"file\" value=\"custom.msi\"/></lang>\r\n"
                    "<lang langid=\"0009\"><item name=\"file\" value=\"no codes: not a language\"/></lang>\r\n"
                    "</language>\r\n");
    TLxSetupLanguageCollection setup;
    ASSERT_TRUE(setup.LoadFromFile(file, QStringLiteral("language")));
    EXPECT_EQ(setup.ExeFile, QStringLiteral("setup"));
    EXPECT_EQ(setup.Install, QStringLiteral("in&st"));
    EXPECT_EQ(setup.Trans, QStringLiteral("TRANSFORMS"));
    EXPECT_EQ(setup.LogFile, QStringLiteral("setup.log"));
    ASSERT_EQ(setup.GetCount(), 2);

    const TLxSetupLanguageItem* german = setup.FindLanguage(QStringLiteral("0007"));
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->File, QStringLiteral("de.msi"));
    EXPECT_EQ(german->Trans, QStringLiteral("de.mst"));
    EXPECT_EQ(german->Title, QStringLiteral("Einrichtung"));
    // The name " 107 " is read without its spaces, and the backslash and n in the file come out as
    // a line break.
    EXPECT_EQ(german->GetMessage(107), QStringLiteral("eins\nzwei"));
    EXPECT_TRUE(german->GetMessage(108).isEmpty());
    // Custom ids find each other; a text that is no nonzero hexadecimal number finds nothing.
    ASSERT_NE(setup.FindLanguage(QStringLiteral("F0A3")), nullptr);
    EXPECT_EQ(setup.FindLanguage(QStringLiteral("F0A3"))->File, QStringLiteral("custom.msi"));
    // 0411 is a proper hexadecimal number but no item carries it, and only custom ids stand in for
    // each other.
    for (const char* text : {"0009", "0", "", "zz", "0411"})
        EXPECT_EQ(setup.FindLanguage(QLatin1String(text)), nullptr) << text;
}

} // namespace
