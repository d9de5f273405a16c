// The records of changes under way that the program keeps in the test program's own state
// folder (XDG_STATE_HOME): what a test reads or leaves there instead of a file beside a tree.
#ifndef TESTS_VMTREE_NODEOPS_CHANGE_RECORD_FILES_H
#define TESTS_VMTREE_NODEOPS_CHANGE_RECORD_FILES_H

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/private_state.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/support/wide_text.h"

// Every record of the tree at dataFile, oldest name first.
inline std::vector<std::string> TreeRecords(const std::wstring& dataFile)
{
    std::vector<std::string> records;
    for (const std::wstring& record : ChangeRecordsOf(dataFile))
        records.push_back(WideToUtf8(record));
    return records;
}

// The tree's only record; empty when there is none (PathExists then says false).
inline std::string TreeRecord(const std::wstring& dataFile)
{
    const std::vector<std::string> records = TreeRecords(dataFile);
    EXPECT_LE(records.size(), 1u) << "more than one change under way";
    return records.empty() ? std::string() : records.front();
}

// Writes marker as a run cut short leaves its record (a commit under way unless marker says
// otherwise); the record's path.
inline std::string WriteTreeRecord(const std::wstring& dataFile, const CHANGE_RECORD_TEXT& marker)
{
    CHANGE_RECORD_TEXT record = marker;
    std::wstring path;
    std::wstring folder;
    std::string problem;
    EXPECT_TRUE(CreateChangeRecord(dataFile, &record, &path, &folder, &problem)) << problem;
    // With the identities of the files as they are now.
    EXPECT_TRUE(WriteChangeRecord(path, record));
    return WideToUtf8(path);
}

#endif
