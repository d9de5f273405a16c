// The parent link as the user edits it: its two forms against the disk's folder, a browsed
// file in the form in use, and which links may be written.
#include <gtest/gtest.h>

#include <string>

#include "vmtree/support/parent_link_form.h"

namespace {

// Every case is resolved against this disk; its folder, /vms/child/, is the base for relative
// links.
const std::wstring kDisk = L"/vms/child/disk.vmdk";

struct FormCase {
    const char* name;
    std::wstring link;
    bool changed;
    // The output is compared only when the function accepted the link.
    std::wstring shown;   // when changed
};

// This is the shared signature of both conversions: disk path, link, and output. The result says
// whether the output was written.
typedef bool (*FORM_FUNCTION)(const std::wstring&, const std::wstring&, std::wstring&);

template <size_t N>
void ExpectForms(FORM_FUNCTION form, const FormCase (&cases)[N])
{
    for (const FormCase& c : cases) {
        // The output is prefilled, so a refused conversion can be seen to leave it untouched.
        std::wstring out = L"untouched";
        EXPECT_EQ(c.changed, form(kDisk, c.link, out)) << c.name;
        EXPECT_EQ(c.changed ? c.shown : L"untouched", out) << c.name;
    }
}

TEST(ParentLinkForm, ToAbsolute)
{
    // Absolute links pass through as typed, even with "..". Relative ones resolve from
    // /vms/child/: "../base/base.vmdk" gives /vms/base/base.vmdk. Three ".." climb past the root,
    // so that link is refused.
    const FormCase cases[] = {
        {"absolute stays", L"/store/base.vmdk", true, L"/store/base.vmdk"},
        {"absolute with .. stays as typed", L"/a/../b.vmdk", true, L"/a/../b.vmdk"},
        {"name beside the disk", L"base.vmdk", true, L"/vms/child/base.vmdk"},
        {"up one folder", L"../base/base.vmdk", true, L"/vms/base/base.vmdk"},
        {"dot folders fold", L"./x/../base.vmdk", true, L"/vms/child/base.vmdk"},
        {"empty gives the disk's folder", L"", true, L"/vms/child/"},
        {"climbing above the root", L"../../../base.vmdk", false, L""},
        {"invalid character", L"C:\\vms\\base.vmdk", false, L""},
        {"double slash", L"a//b.vmdk", false, L""},
    };
    ExpectForms(ParentLinkToAbsolute, cases);
}

TEST(ParentLinkForm, ToRelative)
{
    // The relative form climbs from /vms/child/ to the nearest shared folder. For
    // /store/disks/base.vmdk only / is shared, so two ".." come before the rest.
    const FormCase cases[] = {
        {"beside the disk", L"/vms/child/base.vmdk", true, L"base.vmdk"},
        {"another folder", L"/vms/base/base.vmdk", true, L"../base/base.vmdk"},
        {"far away", L"/store/disks/base.vmdk", true, L"../../store/disks/base.vmdk"},
        {"relative stays", L"../base.vmdk", true, L"../base.vmdk"},
        {"empty stays empty", L"", true, L""},
        {"invalid character", L"/vms/a*b.vmdk", false, L""},
    };
    ExpectForms(ParentLinkToRelative, cases);
}

// Both forms lead back to the same file.
TEST(ParentLinkForm, FormsRoundTrip)
{
    // A file in a subfolder and one at the root also round-trip. For example, /b.vmdk becomes
    // "../../b.vmdk" and resolves back to /b.vmdk.
    for (const std::wstring link : {L"/vms/base/base.vmdk", L"/vms/child/sub/b.vmdk", L"/b.vmdk"}) {
        std::wstring relative, absolute;
        ASSERT_TRUE(ParentLinkToRelative(kDisk, link, relative));
        ASSERT_TRUE(ParentLinkToAbsolute(kDisk, relative, absolute));
        EXPECT_EQ(link, absolute);
    }
}

TEST(ParentLinkForm, StartingForm)
{
    EXPECT_TRUE(ParentLinkStartsAbsolute(L"/vms/base.vmdk"));
    EXPECT_FALSE(ParentLinkStartsAbsolute(L"base.vmdk"));
    EXPECT_FALSE(ParentLinkStartsAbsolute(L"../base/base.vmdk"));
    // A link that is no valid path (a Windows path from another host) starts absolute.
    EXPECT_TRUE(ParentLinkStartsAbsolute(L"C:\\vms\\base.vmdk"));
    // An empty link starts in the relative form.
    EXPECT_FALSE(ParentLinkStartsAbsolute(L""));
}

TEST(ParentLinkForm, BrowsedFile)
{
    struct Case {
        const char* name;
        std::wstring chosen;
        // This is the form in use before the browse. BrowsedParentLink reads it and may update it
        // through its reference argument.
        bool absoluteBefore;
        bool changed;
        std::wstring link;
        bool absoluteAfter;
    } cases[] = {
        {"absolute form", L"/vms/base/base.vmdk", true, true, L"/vms/base/base.vmdk", true},
        {"relative form", L"/vms/base/base.vmdk", false, true, L"../base/base.vmdk", false},
        {"beside the disk", L"/vms/child/other.vmdk", false, true, L"other.vmdk", false},
        {"the disk itself", kDisk, false, false, L"kept", false},
        {"the disk itself, absolute", kDisk, true, false, L"kept", true},
    };
    for (const Case& c : cases) {
        bool absolute = c.absoluteBefore;
        std::wstring link = L"kept";
        EXPECT_EQ(c.changed, BrowsedParentLink(kDisk, c.chosen, absolute, link)) << c.name;
        EXPECT_EQ(c.link, link) << c.name;
        EXPECT_EQ(c.absoluteAfter, absolute) << c.name;
    }
    // Two browses in a row in relative form both give relative links.
    bool absolute = false;
    std::wstring link;
    ASSERT_TRUE(BrowsedParentLink(kDisk, L"/vms/a/a.vmdk", absolute, link));
    ASSERT_TRUE(BrowsedParentLink(kDisk, L"/vms/b/b.vmdk", absolute, link));
    EXPECT_EQ(L"../b/b.vmdk", link);
    EXPECT_FALSE(absolute);
}

TEST(ParentLinkForm, WritableLinks)
{
    struct Case {
        std::wstring link;
        bool writable;
    } cases[] = {
        {L"base.vmdk", true},       {L"../base/base.vmdk", true}, {L"/store/base.vmdk", true},
        {L"name with spaces.vmdk", true},
        {L"", false},               {L"a:b.vmdk", false},         {L"a,b.vmdk", false},
        {L"a;b.vmdk", false},       {L"a*.vmdk", false},          {L"a?.vmdk", false},
        {L"a\"b.vmdk", false},      {L"a<b.vmdk", false},         {L"a>b.vmdk", false},
        {L"a|b.vmdk", false},       {L"/vms//base.vmdk", false},
    };
    // Spaces are allowed. An empty link, the listed punctuation and a doubled slash make a link
    // unwritable.
    for (const Case& c : cases)
        EXPECT_EQ(c.writable, IsWritableParentLink(c.link)) << std::string(c.link.begin(), c.link.end());
}

}  // namespace
