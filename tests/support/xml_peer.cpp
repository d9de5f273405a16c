/*
 * Runs `xmllint --noout` on a file and adds a non-fatal test failure, with xmllint's output, on a
 * nonzero exit.
 */
#include "tests/support/xml_peer.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

void ExpectXmllintAccepts(const std::string& path)
{
    std::string output;
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(path), &output), 0)
        << "xmllint rejects " << path << ":\n" << output;
}
