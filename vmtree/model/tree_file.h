// The tree data file as a whole: finding the root node's element in a loaded document,
// reading a file into a node tree, and writing a node tree into a file.
//
// The file: UTF-8, lines ending in LF, no indentation:
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <vek>
//   <type>VMware</type>
//   the root's VMwareNode element (CVEKNode::Write)
//   </vek>
#ifndef VMTREE_MODEL_TREE_FILE_H
#define VMTREE_MODEL_TREE_FILE_H

#include <string>

#include <boost/shared_ptr.hpp>
#include <tinyxml.h>

#include "vmtree/model/file_replacing_write.h"
#include "vmtree/model/vek_node.h"

// The root node's element: the first VMwareNode child of a top-level "vek" whose "type"
// text is exactly "VMware"; without a "vek" element, the first top-level VMwareNode. Null
// when the document is not a tree data file.
const TiXmlElement* FindTreeRootElement(const TiXmlDocument& document);

// Loads the file at path (LoadXmlFile), finds the root's element and reads the tree
// (CVEKNode::Read, base directory = path's folder with its trailing '/'). True with root
// set to the new tree; false, root unchanged and the partial tree dropped, when the file
// is not a readable tree data file.
bool ReadTreeDataFile(const std::wstring& path, boost::shared_ptr<CVEKNode>& root);

// The whole text of the tree data file at dataFilePath for the tree under root.
std::string FormatTreeDataFile(const CVEKNode& root, const std::wstring& dataFilePath);

// Whether the tree data file at dataFilePath can store every path and file name (folder,
// .vmx, disk) of the subtree under node exactly (IsStoredExactly), each as it is written
// there: a folder stored relative to the file's own folder is checked in that form. False
// when it can; otherwise true with path set to the whole path of the first that it cannot,
// the node's own first (a .vmx or a disk named relative to the node's folder is joined to
// that folder).
bool FindUnstorablePath(const CVEKNode& node, const std::wstring& dataFilePath,
                        std::wstring& path);

// Saves the tree under root as the tree data file at dataFilePath (WriteFileReplacing):
// true on success. A tree of more than TREE_MAX_LEVELS levels is not written (it could not
// be read back), nor one holding a path the file cannot store exactly (FindUnstorablePath):
// it would be read back as another name. On false the caller reports the failure (caption 59, text 63); the old
// file is then as it was, except where it had to be written in place.
// check, when given, may still refuse the replace; written, when given, receives what fstat
// tells of the new file (WriteFileReplacing).
bool WriteTreeDataFile(const std::wstring& dataFilePath, const CVEKNode& root,
                       const REPLACE_CHECK& check = REPLACE_CHECK(),
                       struct stat64* written = nullptr);

#endif
