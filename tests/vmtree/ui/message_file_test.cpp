// The shipped message file: every text the program looks up is there and reads as intended.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/temp_dir.h"
#include "vmtree/ui/message_table.h"
#include "vmtree/ui/text_index.h"

namespace {

// One place in the program and the message indices it looks up; the place is printed when one of
// them is blank.
struct UsedTexts {
    const char* place;
    std::set<unsigned> indices;
};

// Every index the program uses, by the place that uses it.
const UsedTexts kUsedTexts[] = {
    {"buttons OK, Cancel, Yes, No", {0, 1, 2, 3}},
    {"main window menus", {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"new and open tree file dialogs, overwrite question", {16, 17, 18, 19, 20, 58}},
    {"program start failure", {21}},
    {"virtual disk property errors", {22, 23, 122}},
    {"absolute and relative path radio buttons", {24, 25}},
    {"node property dialog and its popup", {26, 27, 28, 29, 30, 31, 33}},
    {"general options dialog", {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46}},
    {"path options dialog", {47, 48, 49, 50, 51, 52, 53, 54, 55}},
    {"new name dialog", {56, 57}},
    {"message box captions", {TEXT_CAPTION_ERROR, TEXT_CAPTION_QUESTION}},
    {".vmx, state file and tree file errors", {61, 62, 63, 64}},
    {"tree page popup", {65, 66, 67, 68, 69, 70, 71, 72, 73, 74}},
    {"tab popup", {75, 76}},
    {"create child and copy node", {77, 78, 79, 80, 81, 82, 90, 92}},
    {"delete and merge", {83, 84, 85, 86, 87, 88, 91}},
    {"reload disks question", {89}},
    {"cancel confirmation and progress", {93, 94, 95}},
    {"tab edit dialog", {96, 97, 98}},
    {"disk tool options dialog", {99, 100, 101, 102, 103, 104, 105, 106, 107}},
    {"virtual disk property dialog", {108, 109, 110, 111, 112, 119}},
    {"preview window and about box", {113, 114, 115, 116, 117, 118}},
    {"node operations: refused destinations and names", {120, 121}},
    {"node operations: a commit cut short, read-only and unmergeable disks", {123, 124, 125, 126, 133, 134}},
    {"create child and copy node: a folder that does not exist", {127}},
    {"node operations: a disk of 2 TiB or more", {128}},
    {"node operations: refused markers, changed and swapped files, files that are no files",
     {129, 130, 131, 132}},
    {"node operations: a new file of a commit cut short is gone", {135}},
    {"delete and merge: the node's folder is a link, its files kept", {136}},
    {"create child cut short and undone", {140}},
    {".vmx readers: a file too large for a .vmx", {137}},
    {"node operations: a marker that cannot be read", {138}},
    {"tree page: the tree data file changed since the page read or saved it", {139}},
    {"node operations: a file beside the disks that no record of this user names", {141}},
    {"node operations: the state folder of the records cannot be used", {142}},
    {"node operations and looks: a link someone else could have planted on the way", {143}},
    {"tree data file: a path or name it cannot store exactly", {144}},
    {"tree page: the changed tree data file cannot be read again", {145}},
    {"delete and merge: the parent's .vmx keeps its \"_VEK\" name", {146, 147}},
    {"looks: a merged or deleted node kept for what was made since", {148, 149, 150}},
    {"delete, merge and copy: a disk of the tree hangs from one the operation changes", {151}},
    {"looks: a replaced disk written since, a change undone, a record that no longer applies",
     {152, 153, 154, 155}},
    {"copy node: a folder others can change where the copy cannot be held", {156}},
    {"main window: a settings file that cannot be read, kept or left in place", {157, 158}},
};

// Texts into which the caller puts an argument.
const std::set<unsigned> kTextsWithArgument = {22,  64,  78,  79,  120, 121, 123, 124, 125,
                                               126, 127, 128, 129, 130, 131, 132, 133, 134,
                                               135, 136, 137, 138, 139, 140, 141, 142, 143,
                                               144, 145, 146, 147, 148, 149, 150, 151,
                                               152, 153, 154, 155, 156, 157, 158};
// Texts that name a second thing: the node of a change cut short, the node's folder beside
// the chosen one.
const std::set<unsigned> kTextsWithSecondArgument = {78,  79,  130, 135, 142, 148,
                                                     149, 150, 151, 152, 157, 158};

// Each test loads the shipped file afresh and stops at once if Load returns nonzero.
class MessageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(table_.Load(VEK_SOURCE_DIR "/resources/vekmsg.txt"), 0);
    }
    // A blank entry gives an empty string, which the tests below read as unused.
    std::string Text(unsigned index) const { return table_.GetMessage(index).text(); }
    CMessageTable table_;
};

TEST_F(MessageFileTest, EveryUsedTextIsPresent)
{
    // 159 entries cover indices 0 to 158, and 158 is the highest index listed as used.
    EXPECT_EQ(table_.GetCount(), 159);
    for (const UsedTexts& used : kUsedTexts)
        for (unsigned index : used.indices)
            EXPECT_FALSE(Text(index).empty()) << "text " << index << " (" << used.place << ")";
}

TEST_F(MessageFileTest, UnusedIndicesAreBlank)
{
    std::set<unsigned> used;
    // The union of all indices in use; an index may appear under more than one place.
    for (const UsedTexts& texts : kUsedTexts)
        used.insert(texts.indices.begin(), texts.indices.end());
    for (unsigned index = 0; index < unsigned(table_.GetCount()); ++index) {
        if (used.count(index) == 0) {
            // A text added to the file but not listed in kUsedTexts fails here.
            EXPECT_TRUE(Text(index).empty()) << "text " << index;
        }
    }
}

TEST_F(MessageFileTest, PlaceholdersOnlyWhereAnArgumentIsGiven)
{
    for (unsigned index = 0; index < unsigned(table_.GetCount()); ++index) {
        // Both directions are checked: a "%0" the caller never fills fails, and so does an
        // argument with no "%0" to receive it. "%1" is checked the same way against the second
        // set.
        bool hasPlaceholder = Text(index).find("%0") != std::string::npos;
        EXPECT_EQ(hasPlaceholder, kTextsWithArgument.count(index) == 1) << "text " << index;
        bool hasSecond = Text(index).find("%1") != std::string::npos;
        EXPECT_EQ(hasSecond, kTextsWithSecondArgument.count(index) == 1) << "text " << index;
    }
}

// Escapes were decoded: no backslash and no tab is left over, and labels stay on one line.
TEST_F(MessageFileTest, EscapesDecoded)
{
    for (unsigned index = 0; index < unsigned(table_.GetCount()); ++index) {
        // A backslash or tab left over means an escape was not decoded.
        EXPECT_EQ(Text(index).find('\\'), std::string::npos) << "text " << index;
        EXPECT_EQ(Text(index).find('\t'), std::string::npos) << "text " << index;
    }
    // Text 18 must keep a decoded line break, while the error caption must stay on one line.
    EXPECT_NE(Text(18).find('\n'), std::string::npos);
    EXPECT_EQ(Text(TEXT_CAPTION_ERROR).find('\n'), std::string::npos);
}

// The build puts a copy beside the program.
TEST(MessageFileCopy, BesideTheProgram)
{
    // The copy under shell/ in the build folder must hold the same text as the source file.
    std::string copy = std::string(VEK_BINARY_DIR) + "/shell/vekmsg.txt";
    ASSERT_TRUE(PathExists(copy));
    EXPECT_EQ(ReadFileText(copy), ReadFileText(VEK_SOURCE_DIR "/resources/vekmsg.txt"));
}

}  // namespace
