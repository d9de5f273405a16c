// The tree data file: round trips, the exact text written, the reading rules, and files
// that are cut short, malformed or hostile.
#include "vmtree/model/tree_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/repeat_text.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watchdog.h"
#include "tests/support/xml_peer.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vmx_reader.h"

namespace {

typedef boost::shared_ptr<CVEKNode> NODE_PTR;

const std::wstring SMILE = {0xD83D, 0xDE00};       // U+1F600
const std::wstring LAST_CHAR = {0xDBFF, 0xDFFF};   // U+10FFFF

NODE_PTR MakeNode(const std::wstring& title, const std::wstring& directory, bool absolute,
                  const std::wstring& vmxFile)
{
    NODE_PTR node(new CVEKNode);
    node->title = title;
    node->directory = directory;
    node->directoryAbsolute = absolute;
    node->vmxFile = vmxFile;
    return node;
}

NODE_PTR AddChild(const NODE_PTR& parent, const NODE_PTR& child)
{
    child->parent = parent.get();
    parent->children.push_back(child);
    return child;
}

void ExpectSameTree(const CVEKNode& expected, const CVEKNode& actual, const CVEKNode* parent)
{
    EXPECT_EQ(actual.title, expected.title);
    EXPECT_EQ(actual.directory, expected.directory);
    EXPECT_EQ(actual.directoryAbsolute, expected.directoryAbsolute) << actual.directory;
    EXPECT_EQ(actual.vmxFile, expected.vmxFile);
    EXPECT_EQ(actual.hardDisks, expected.hardDisks);
    EXPECT_EQ(actual.explanation, expected.explanation);
    EXPECT_EQ(actual.parent, parent);
    ASSERT_EQ(actual.children.size(), expected.children.size());
    for (size_t i = 0; i < actual.children.size(); ++i)
        ExpectSameTree(*expected.children[i], *actual.children[i], &actual);
}

std::wstring Wide(const std::string& text)
{
    return Utf8ToWide(text);
}

// Hand-made file pieces.
std::string CData(const std::string& tag, const std::string& value)
{
    return "<" + tag + "><![CDATA[" + value + "]]></" + tag + ">\n";
}

struct NODE_TEXT {
    std::string title = CData("title", "t");
    std::string directory = CData("directory", "vm");
    std::string vmxFile = CData("vmxFile", "vm.vmx");
    std::string disks = "<hardDiskList>\n</hardDiskList>\n";
    std::string explanation = CData("explanation", "");
    std::string children = "<VMwareNodeList>\n</VMwareNodeList>\n";

    std::string Xml() const
    {
        return "<VMwareNode>\n" + title + directory + vmxFile + disks + explanation + children +
               "</VMwareNode>\n";
    }
};

std::string WrappedTree(const std::string& rootNode)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<vek>\n"
           "<type>VMware</type>\n" +
           rootNode + "</vek>\n";
}

// Writes text as a tree data file and reads it back.
bool ReadText(const TempDir& dir, const std::string& text, NODE_PTR& root)
{
    std::string path = dir.File("tree.xml");
    WriteFileText(path, text);
    return ReadTreeDataFile(Wide(path), root);
}

NODE_PTR ReadOk(const TempDir& dir, const std::string& text)
{
    NODE_PTR root;
    EXPECT_TRUE(ReadText(dir, text, root));
    return root;
}

} // namespace

TEST(TreeFile, EveryValueSurvivesARoundTrip)
{
    TempDir dir;
    std::wstring base = Wide(dir.Path());
    std::wstring dataPath = base + L"/trees/my tree.xml";

    // The data file's own folder, written as an empty value.
    NODE_PTR root = MakeNode(L"Base <install> & \"more\" 'quoted'", base + L"/trees", false,
                             L"base.vmx");
    root->hardDisks = {L"base.vmdk", L"/abs/disks/data & more.vmdk"};
    root->explanation = L"first line\r\nsecond line";
    // A folder beside the data file's folder.
    NODE_PTR first = AddChild(root, MakeNode(L"  leading blanks", base + L"/vms/child one",
                                             false, L"child one.vmx"));
    first->hardDisks = {L"disk1.vmdk", L"../shared/d" + SMILE + L".vmdk"};
    first->explanation = L"  indented\r\n\r\nafter an empty line  ";
    NODE_PTR deep = AddChild(first, MakeNode(L"end]]>of]]]]>text]", L"/srv/vm store/gc", true,
                                             L"gc.vmx"));
    deep->explanation = L"<![CDATA[ inside ]]> & </explanation>";
    deep->hardDisks = {L"", L"x]]>y.vmdk"};
    // A leaf with empty values, under a folder below the data file's folder.
    AddChild(root, MakeNode(L"", base + L"/trees/sub/deeper", false, L"leaf.vmx"));
    AddChild(root, MakeNode(SMILE + L" smile " + LAST_CHAR, base + L"/vms/" + SMILE, false,
                            SMILE + L".vmx"));

    ASSERT_EQ(mkdir(dir.File("trees").c_str(), 0755), 0);
    ASSERT_TRUE(WriteTreeDataFile(dataPath, *root));
    std::string path = WideToUtf8(dataPath);
    ExpectXmllintAccepts(path);
    std::string text = ReadFileText(path);
    EXPECT_NE(text.find("<directory><![CDATA[]]></directory>\n"), std::string::npos);
    EXPECT_NE(text.find("<directory><![CDATA[../vms/child one]]></directory>\n"),
              std::string::npos);
    EXPECT_NE(text.find("<directory><![CDATA[sub/deeper]]></directory>\n"), std::string::npos);
    EXPECT_NE(text.find("<directory><![CDATA[/srv/vm store/gc]]></directory>\n"),
              std::string::npos);
    EXPECT_NE(text.find("first line\nsecond line"), std::string::npos);

    NODE_PTR read;
    ASSERT_TRUE(ReadTreeDataFile(dataPath, read));
    ExpectSameTree(*root, *read, nullptr);
}

// New Tree titles the root with the .vmx's displayName. One that ends in an encoded
// surrogate is shown with U+FFFD, and the tree file written for it loads back with the
// title as shown (the surrogate once ran into the "]]>" after it, and the file never loaded).
TEST(TreeFile, ADisplayNameEndingInAnEncodedSurrogateTitlesATreeThatLoadsBack)
{
    TempDir dir;
    WriteFileText(dir.File("lab.vmx"), "displayName = \"Lab \xED\xA0\x80\"\n"
                                       "scsi0:0.fileName = \"lab.vmdk\"\n");
    NODE_PTR root = MakeNode(L"", Wide(dir.Path()), false, L"lab.vmx");
    std::wstring displayName;
    ASSERT_TRUE(ReadVmxDisksFromFile(root->directory + L"/" + root->vmxFile, root->hardDisks,
                                     displayName, false));
    root->title = displayName;
    const std::wstring shown = Wide("Lab \xEF\xBF\xBD");
    EXPECT_EQ(Wide(WideToUtf8(root->title)), shown);

    const std::string path = dir.File("lab.vek");
    ASSERT_TRUE(WriteTreeDataFile(Wide(path), *root));
    ExpectXmllintAccepts(path);
    NODE_PTR readBack;
    ASSERT_TRUE(ReadTreeDataFile(Wide(path), readBack));
    EXPECT_EQ(readBack->title, shown);
    ExpectSameTree(*root, *readBack, nullptr);
}

// A path or file name is stored exactly or not at all: a name the file cannot hold makes the
// save fail and leaves the old file as it was, wherever in the tree it stands.
TEST(TreeFile, PathsAreStoredExactlyOrTheSaveIsRefused)
{
    const struct {
        const char* name;
        std::wstring character;
        bool stored;
    } cases[] = {
        {"U+0001", std::wstring(1, 0x01), false},
        {"U+001F", std::wstring(1, 0x1F), false},
        {"zero", std::wstring(1, 0), false},
        {"CR", L"\r", false},
        {"U+FFFE", std::wstring(1, 0xFFFE), false},
        {"U+FFFF", std::wstring(1, 0xFFFF), false},
        {"lone surrogate", std::wstring(1, 0xD800), false},
        {"DEL", std::wstring(1, 0x7F), true},
        {"tab", L"\t", true},
        {"LF", L"\n", true},
        {"U+FFFD", std::wstring(1, 0xFFFD), true},
        {"pair", SMILE, true},
    };
    enum PLACE { FOLDER, ABSOLUTE_FOLDER, VMX, DISK, CHILD_DISK };
    TempDir dir;
    const std::wstring base = Wide(dir.Path());
    const std::wstring dataPath = base + L"/tree.xml";
    const std::string path = dir.File("tree.xml");
    for (const auto& c : cases) {
        for (PLACE place : {FOLDER, ABSOLUTE_FOLDER, VMX, DISK, CHILD_DISK}) {
            SCOPED_TRACE(std::string(c.name) + " at place " + std::to_string(place));
            const std::wstring name = L"a" + c.character + L"b";
            NODE_PTR root = MakeNode(L"root", base + L"/vms", false, L"root.vmx");
            root->hardDisks = {L"root.vmdk"};
            NODE_PTR child = AddChild(root, MakeNode(L"child", base + L"/vms/c", false, L"c.vmx"));
            child->hardDisks = {L"c.vmdk"};
            WriteFileText(path, "old");
            if (place == FOLDER)
                child->directory = base + L"/vms/" + name;
            if (place == ABSOLUTE_FOLDER) {
                child->directory = L"/srv/" + name;
                child->directoryAbsolute = true;
            }
            if (place == VMX)
                root->vmxFile = name + L".vmx";
            if (place == DISK)
                root->hardDisks.push_back(L"../" + name + L".vmdk");
            if (place == CHILD_DISK)
                child->hardDisks = {name + L".vmdk"};

            std::wstring found;
            EXPECT_EQ(FindUnstorablePath(*root, dataPath, found), !c.stored);
            if (!c.stored) {
                EXPECT_NE(found.find(c.character), std::wstring::npos);
                EXPECT_TRUE(IsAbsolutePath(found)) << "the whole path is named";
                EXPECT_FALSE(WriteTreeDataFile(dataPath, *root));
                EXPECT_EQ(ReadFileText(path), "old");
                continue;
            }
            ASSERT_TRUE(WriteTreeDataFile(dataPath, *root));
            ExpectXmllintAccepts(path);
            NODE_PTR read;
            ASSERT_TRUE(ReadTreeDataFile(dataPath, read));
            ExpectSameTree(*root, *read, nullptr);
        }
    }
}

TEST(TreeFile, WritesTheExactText)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("t").c_str(), 0755), 0);
    std::wstring base = Wide(dir.Path());
    NODE_PTR root = MakeNode(L"Windows 10", base + L"/t", false, L"Windows 10.vmx");
    root->hardDisks = {L"Windows 10.vmdk", L"data.vmdk"};
    root->explanation = L"Clean install\r\nwith updates";
    NODE_PTR child = AddChild(root, MakeNode(L"Office", base + L"/vms/office", false,
                                             L"Windows 10_VEK20261214093000.vmx"));
    child->hardDisks = {L"Windows 10_VEK20261214093000.vmdk"};
    AddChild(child, MakeNode(L"a]]>b", L"/srv/vms/test", true, L"test.vmx"));

    std::wstring dataPath = base + L"/t/tree.xml";
    ASSERT_TRUE(WriteTreeDataFile(dataPath, *root));
    const std::string golden =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<vek>\n"
        "<type>VMware</type>\n"
        "<VMwareNode>\n"
        "<title><![CDATA[Windows 10]]></title>\n"
        "<directory><![CDATA[]]></directory>\n"
        "<vmxFile><![CDATA[Windows 10.vmx]]></vmxFile>\n"
        "<hardDiskList>\n"
        "<hardDisk><![CDATA[Windows 10.vmdk]]></hardDisk>\n"
        "<hardDisk><![CDATA[data.vmdk]]></hardDisk>\n"
        "</hardDiskList>\n"
        "<explanation><![CDATA[Clean install\nwith updates]]></explanation>\n"
        "<VMwareNodeList>\n"
        "<VMwareNode>\n"
        "<title><![CDATA[Office]]></title>\n"
        "<directory><![CDATA[../vms/office]]></directory>\n"
        "<vmxFile><![CDATA[Windows 10_VEK20261214093000.vmx]]></vmxFile>\n"
        "<hardDiskList>\n"
        "<hardDisk><![CDATA[Windows 10_VEK20261214093000.vmdk]]></hardDisk>\n"
        "</hardDiskList>\n"
        "<explanation><![CDATA[]]></explanation>\n"
        "<VMwareNodeList>\n"
        "<VMwareNode>\n"
        "<title><![CDATA[a]]]]><![CDATA[>b]]></title>\n"
        "<directory><![CDATA[/srv/vms/test]]></directory>\n"
        "<vmxFile><![CDATA[test.vmx]]></vmxFile>\n"
        "<hardDiskList>\n"
        "</hardDiskList>\n"
        "<explanation><![CDATA[]]></explanation>\n"
        "<VMwareNodeList>\n"
        "</VMwareNodeList>\n"
        "</VMwareNode>\n"
        "</VMwareNodeList>\n"
        "</VMwareNode>\n"
        "</VMwareNodeList>\n"
        "</VMwareNode>\n"
        "</vek>\n";
    EXPECT_EQ(ReadFileText(dir.File("t/tree.xml")), golden);
    ExpectXmllintAccepts(dir.File("t/tree.xml"));
}

TEST(TreeFile, AppliesTheReadingRules)
{
    TempDir dir;
    std::wstring base = Wide(dir.Path());

    // The data file's folder, without a trailing '/'; a relative folder normalised; an
    // absolute one kept as it stands.
    NODE_TEXT node;
    node.directory = CData("directory", "");
    EXPECT_EQ(ReadOk(dir, WrappedTree(node.Xml()))->directory, base);
    node.directory = CData("directory", "../x/./y/../vm");
    NODE_PTR root = ReadOk(dir, WrappedTree(node.Xml()));
    std::wstring parentFolder = base.substr(0, base.rfind(L'/'));
    EXPECT_EQ(root->directory, parentFolder + L"/x/vm");
    EXPECT_FALSE(root->directoryAbsolute);
    node.directory = CData("directory", "sub/./");
    EXPECT_EQ(ReadOk(dir, WrappedTree(node.Xml()))->directory, base + L"/sub");
    node.directory = CData("directory", "a//b///");
    EXPECT_EQ(ReadOk(dir, WrappedTree(node.Xml()))->directory, base + L"/a/b");
    node.directory = CData("directory", "/a/../b");
    root = ReadOk(dir, WrappedTree(node.Xml()));
    EXPECT_EQ(root->directory, L"/a/../b");
    EXPECT_TRUE(root->directoryAbsolute);

    // A bare VMwareNode without the vek wrapper.
    EXPECT_EQ(ReadOk(dir, NODE_TEXT().Xml())->title, L"t");

    // Every element from the first hardDisk on is a disk, whatever its name; elements
    // before it are skipped, an element without text is an empty entry.
    node = NODE_TEXT();
    node.disks = "<hardDiskList>\n" + CData("note", "skipped") + CData("hardDisk", "a.vmdk") +
                 CData("other", "b.vmdk") + "<hardDisk/>\n</hardDiskList>\n";
    EXPECT_EQ(ReadOk(dir, WrappedTree(node.Xml()))->hardDisks,
              (std::vector<std::wstring>{L"a.vmdk", L"b.vmdk", L""}));

    // The same for child nodes; an empty CDATA title is an empty title.
    node = NODE_TEXT();
    NODE_TEXT child;
    child.title = CData("title", "");
    node.children = "<VMwareNodeList>\n<note/>\n" + child.Xml() + "</VMwareNodeList>\n";
    root = ReadOk(dir, WrappedTree(node.Xml()));
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->title, L"");
    EXPECT_EQ(root->children[0]->parent, root.get());
    EXPECT_EQ(root->parent, nullptr);

    // Explanation lines come back with CR LF; references in plain text are decoded.
    node = NODE_TEXT();
    node.explanation = "<explanation>one\ntwo &amp; &#x1F600;</explanation>\n";
    EXPECT_EQ(ReadOk(dir, WrappedTree(node.Xml()))->explanation,
              L"one\r\ntwo & " + SMILE);
}

TEST(TreeFile, RefusesFilesThatAreNotTreeDataFiles)
{
    TempDir dir;
    NODE_TEXT sound;
    auto with = [](NODE_TEXT node, std::string NODE_TEXT::*field, const std::string& value) {
        node.*field = value;
        return WrappedTree(node.Xml());
    };
    NODE_TEXT badChild;
    badChild.vmxFile = "";
    NODE_TEXT goodChild;
    const std::string children = "<VMwareNodeList>\n" + goodChild.Xml() + badChild.Xml() +
                                 goodChild.Xml() + "</VMwareNodeList>\n";
    struct CASE {
        const char* name;
        std::string text;
    };
    const std::vector<CASE> cases = {
        {"not XML", "just text"},
        {"malformed", "<vek><type>VMware</type><VMwareNode></vek></VMwareNode>"},
        {"another root", "<tree>" + sound.Xml() + "</tree>"},
        {"no node in vek", "<vek><type>VMware</type></vek>"},
        {"type in another case", "<vek><type>vmware</type>" + sound.Xml() + "</vek>"},
        {"type with a blank", "<vek><type>VMware </type>" + sound.Xml() + "</vek>"},
        {"no type", "<vek>" + sound.Xml() + "</vek>"},
        {"no title", with(sound, &NODE_TEXT::title, "")},
        {"title without text", with(sound, &NODE_TEXT::title, "<title></title>\n")},
        {"no directory", with(sound, &NODE_TEXT::directory, "")},
        {"no vmxFile", with(sound, &NODE_TEXT::vmxFile, "")},
        {"no hardDiskList", with(sound, &NODE_TEXT::disks, "")},
        {"no explanation", with(sound, &NODE_TEXT::explanation, "")},
        {"no VMwareNodeList", with(sound, &NODE_TEXT::children, "")},
        {"a child that fails", with(sound, &NODE_TEXT::children, children)},
        {"a folder above the root",
         with(sound, &NODE_TEXT::directory, CData("directory", RepeatText("../", 200) + "x"))},
        // Nothing that no path may hold reaches a path: a zero or an unpaired surrogate
        // (from references), or a .vmx name that leaves its folder.
        {"zero in a folder",
         with(sound, &NODE_TEXT::directory, "<directory>/vms/a&#0;b</directory>\n")},
        {"surrogate in a disk",
         with(sound, &NODE_TEXT::disks,
              "<hardDiskList>\n<hardDisk>&#xD800;.vmdk</hardDisk>\n</hardDiskList>\n")},
        {"zero in a .vmx name", with(sound, &NODE_TEXT::vmxFile, "<vmxFile>a&#0;</vmxFile>\n")},
        // Nor a character the writer would never store: it would be read as another name.
        {"control character in a disk",
         with(sound, &NODE_TEXT::disks,
              "<hardDiskList>\n<hardDisk>a&#1;b.vmdk</hardDisk>\n</hardDiskList>\n")},
        {"control character in a folder", with(sound, &NODE_TEXT::directory,
                                               CData("directory", "/vms/a\x1f"))},
        {"CR in a .vmx name", with(sound, &NODE_TEXT::vmxFile, "<vmxFile>m&#13;.vmx</vmxFile>\n")},
        {"U+FFFE in a .vmx name",
         with(sound, &NODE_TEXT::vmxFile, "<vmxFile>m&#xFFFE;.vmx</vmxFile>\n")},
        {".vmx name with a folder", with(sound, &NODE_TEXT::vmxFile, CData("vmxFile", "../x.vmx"))},
        {".vmx name in a subfolder", with(sound, &NODE_TEXT::vmxFile, CData("vmxFile", "a/x.vmx"))},
        {"empty .vmx name", with(sound, &NODE_TEXT::vmxFile, CData("vmxFile", ""))},
        {".vmx name ..", with(sound, &NODE_TEXT::vmxFile, CData("vmxFile", ".."))},
        {"invalid UTF-8 in a title", with(sound, &NODE_TEXT::title, CData("title", "caf\xE9"))},
        {"100,000 levels",
         WrappedTree(RepeatText("<VMwareNode><VMwareNodeList>", 50000))},
    };
    for (const CASE& c : cases) {
        NODE_PTR root(new CVEKNode);
        CVEKNode* before = root.get();
        EXPECT_FALSE(ReadText(dir, c.text, root)) << c.name;
        EXPECT_EQ(root.get(), before) << c.name;
    }
    // A zero in a title is no path: shown as it is.
    NODE_PTR root;
    EXPECT_TRUE(ReadText(dir, with(sound, &NODE_TEXT::title, "<title>a&#0;</title>\n"), root));
}

// A tree data file in a folder whose name holds a control character: the nodes stored
// relative to it never write that name, so the tree is saved and read back; a node stored
// by its absolute folder would write it, and the save is refused naming that folder.
TEST(TreeFile, TreeInAFolderNamedWithAControlCharacter)
{
    TempDir dir;
    const std::string folder = dir.File("trees\x01of the team");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::wstring dataPath = Wide(folder) + L"/tree.vek";
    NODE_PTR root = MakeNode(L"root", Wide(folder), false, L"root.vmx");
    root->hardDisks = {L"root.vmdk"};
    NODE_PTR child = AddChild(root, MakeNode(L"child", Wide(folder) + L"/c", false, L"c.vmx"));
    child->hardDisks = {L"c.vmdk"};

    std::wstring found;
    EXPECT_FALSE(FindUnstorablePath(*root, dataPath, found)) << WideToUtf8(found);
    ASSERT_TRUE(WriteTreeDataFile(dataPath, *root));
    NODE_PTR read;
    ASSERT_TRUE(ReadTreeDataFile(dataPath, read));
    ExpectSameTree(*root, *read, nullptr);

    const std::string saved = ReadFileText(folder + "/tree.vek");
    child->directoryAbsolute = true;
    EXPECT_TRUE(FindUnstorablePath(*root, dataPath, found));
    EXPECT_EQ(found, child->directory);
    EXPECT_FALSE(WriteTreeDataFile(dataPath, *root));
    EXPECT_EQ(ReadFileText(folder + "/tree.vek"), saved);
}

TEST(TreeFile, RefusesEveryCutOffFile)
{
    TempDir dir;
    NODE_PTR root = MakeNode(L"root", Wide(dir.Path()), false, L"root.vmx");
    root->hardDisks = {L"root.vmdk"};
    root->explanation = L"one\r\ntwo";
    AddChild(root, MakeNode(L"a]]>b", L"/srv/child", true, L"child.vmx"));
    std::string text = FormatTreeDataFile(*root, Wide(dir.File("tree.xml")));
    size_t complete = text.rfind("</vek>") + 6;
    for (size_t length = 0; length < complete; ++length) {
        NODE_PTR read;
        ASSERT_FALSE(ReadText(dir, text.substr(0, length), read)) << text.substr(0, length);
    }
    NODE_PTR read;
    EXPECT_TRUE(ReadText(dir, text.substr(0, complete), read));
}

// The nodes of a chain of the given number of levels, as the text between the file's head
// and tail; the deepest node has one disk.
std::string NodeChain(size_t levels)
{
    NODE_TEXT node;
    node.children = "";
    NODE_TEXT leaf;
    leaf.disks = "<hardDiskList>\n" + CData("hardDisk", "d.vmdk") + "</hardDiskList>\n";
    std::string open = "<VMwareNode>\n" + node.title + node.directory + node.vmxFile +
                       node.disks + node.explanation + "<VMwareNodeList>\n";
    std::string close = "</VMwareNodeList>\n</VMwareNode>\n";
    return RepeatText(open, levels - 1) + leaf.Xml() + RepeatText(close, levels - 1);
}

TEST(TreeFile, ReadsAndWritesTheDeepestAllowedTree)
{
    // Two elements a level, and two more for the disks of the deepest node.
    TempDir dir;
    NODE_PTR root;
    ASSERT_TRUE(ReadText(dir, WrappedTree(NodeChain(TREE_MAX_LEVELS)), root));
    EXPECT_EQ(root->CountLevels(), TREE_MAX_LEVELS);

    std::wstring copy = Wide(dir.File("copy.xml"));
    ASSERT_TRUE(WriteTreeDataFile(copy, *root));
    NODE_PTR again;
    ASSERT_TRUE(ReadTreeDataFile(copy, again));
    ExpectSameTree(*root, *again, nullptr);

    // One level more is refused, also where the loader would take it (a bare root takes one
    // element level less), and is not written: it could not be read back.
    NODE_PTR deeper;
    EXPECT_FALSE(ReadText(dir, WrappedTree(NodeChain(TREE_MAX_LEVELS + 1)), deeper));
    EXPECT_FALSE(ReadText(dir, NodeChain(TREE_MAX_LEVELS + 1), deeper));
    CVEKNode* deepest = root.get();
    while (!deepest->children.empty())
        deepest = deepest->children[0].get();
    NODE_PTR extra = MakeNode(L"extra", L"/srv/extra", true, L"extra.vmx");
    extra->parent = deepest;
    deepest->children.push_back(extra);
    std::string before = ReadFileText(dir.File("copy.xml"));
    EXPECT_FALSE(WriteTreeDataFile(copy, *root));
    EXPECT_EQ(ReadFileText(dir.File("copy.xml")), before);
}

TEST(TreeFile, ReadsTensOfMegabytesOfText)
{
    TempDir dir;
    NODE_TEXT node;
    const size_t length = 20u * 1024u * 1024u;
    node.explanation = CData("explanation", std::string(length, 'x'));
    NODE_PTR root = ReadOk(dir, WrappedTree(node.Xml()));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->explanation.size(), length);
}

// A FIFO, device or folder under the tree data file's name fails to load at once.
TEST(TreeFile, FilesThatAreNoRegularFilesFailAtOnce)
{
    TempDir dir;
    ExpectFinishesWithin(20, [&] {
        for (const std::string& path : MakeNotRegularFiles(dir)) {
            NODE_PTR root;
            EXPECT_FALSE(ReadTreeDataFile(Utf8ToWide(path), root)) << path;
            EXPECT_FALSE(root) << path;
        }
    });
}
