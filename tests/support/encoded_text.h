// Test text in any of the library's encodings, built without the library's converters so that
// expectations are stated independently. Bytes live in exact-size heap blocks, so that a read
// past the end of a view is caught by AddressSanitizer.
#ifndef TESTS_SUPPORT_ENCODED_TEXT_H
#define TESTS_SUPPORT_ENCODED_TEXT_H

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/base/text_encoding.h"

typedef std::vector<char> TEXT_BYTES;

// Code points in UTF-8, UTF-16 (surrogate pairs above U+FFFF) or UTF-32 in either byte order;
// in Shift_JIS and EUC-JP only code points below 0x80 (the test fails otherwise). Encoding 5 is
// the wide-string form: UTF-16 code units of 4 bytes each, so a pair above U+FFFF.
TEXT_BYTES EncodeText(const std::u32string& codePoints, TEXT_ENCODING enc);
// Raw bytes, for Japanese text and broken sequences.
TEXT_BYTES RawBytes(const std::string& bytes);
// The same bytes followed by the encoding's terminator.
TEXT_BYTES Terminated(const TEXT_BYTES& text, TEXT_ENCODING enc);

TEXT_VIEW ViewOf(const TEXT_BYTES& bytes);
std::string BytesOf(const TEXT_VIEW& view);
std::string BytesOf(const TEXT_BUFFER& buffer);
std::string BytesOf(const TEXT_BYTES& bytes);

// Every encoding id, for parameterised tests, and a readable name for each.
extern const TEXT_ENCODING ALL_TEXT_ENCODINGS[TEXT_ENC_COUNT];
const char* EncodingName(TEXT_ENCODING enc);

// Fixture for tests that run in every encoding: texts made from code points stay alive for the
// whole test, offsets are counted in code units.
class EncodingTest : public ::testing::TestWithParam<TEXT_ENCODING> {
protected:
    TEXT_ENCODING Enc() const { return GetParam(); }
    u32 Unit() const { return TextUnitSize(GetParam()); }
    // A view of the text in the test's encoding (ASCII only for the Japanese encodings).
    TEXT_VIEW V(const std::u32string& text) { return Keep(EncodeText(text, GetParam())); }
    // The same, terminated; for functions that take strings.
    const char* S(const std::u32string& text)
    {
        return Keep(Terminated(EncodeText(text, GetParam()), GetParam())).data;
    }
    // Bytes of the text in the test's encoding, for comparing with output.
    std::string B(const std::u32string& text) { return BytesOf(EncodeText(text, GetParam())); }
    TEXT_VIEW Keep(const TEXT_BYTES& bytes)
    {
        kept_.push_back(bytes);
        return ViewOf(kept_.back());
    }

private:
    std::deque<TEXT_BYTES> kept_;
};

std::string EncodingParamName(const ::testing::TestParamInfo<TEXT_ENCODING>& info);

#define INSTANTIATE_FOR_ALL_ENCODINGS(suite)                                                     \
    INSTANTIATE_TEST_SUITE_P(AllEncodings, suite, ::testing::ValuesIn(ALL_TEXT_ENCODINGS),       \
                             EncodingParamName)

#endif
