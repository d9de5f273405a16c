// XML files judged by an independent reader: libxml2's xmllint.
#ifndef TESTS_SUPPORT_XML_PEER_H
#define TESTS_SUPPORT_XML_PEER_H

#include <string>

// Adds a test failure, with xmllint's message, unless `xmllint --noout` accepts the file.
void ExpectXmllintAccepts(const std::string& path);

#endif
