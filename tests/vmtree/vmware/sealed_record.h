// A record (commit marker, move journal) written as this user's program writes it: sealed with
// the user's own key, so that a test reaches the checks behind the seal.
#ifndef TESTS_VMTREE_VMWARE_SEALED_RECORD_H
#define TESTS_VMTREE_VMWARE_SEALED_RECORD_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "vmtree/durable/record_seal.h"

inline void WriteSealedRecord(const std::string& path, const std::string& text)
{
    std::string sealed;
    ASSERT_TRUE(SealRecord(text, &sealed));
    WriteFileText(path, sealed);
}

#endif
