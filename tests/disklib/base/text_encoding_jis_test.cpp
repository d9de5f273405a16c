// The Japanese tables position by position against an independent converter: Python's
// shift_jis and euc_jp codecs, run at test time over every two-byte Shift_JIS and EUC-JP
// sequence, every three-byte JIS X 0212 sequence and every BMP code point.
#include "disklib/base/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Prints "<mode> <input> <output>" lines. Decoding modes S (shift_jis) and E (euc_jp):
// input = the bytes in hex, output = the code points as 4+ hex digits joined by '+', or
// '-' when the codec refuses. Encoding modes s and e: input = the code point, output =
// the bytes in hex or '-'.
const char* const kPeerScript = R"PY(
import sys
out = []
def decode(mode, codec, data):
    try:
        text = data.decode(codec)
        result = '+'.join('%04X' % ord(c) for c in text)
    except UnicodeDecodeError:
        result = '-'
    out.append('%s %s %s' % (mode, data.hex().upper(), result))
for b in range(256):
    decode('S', 'shift_jis', bytes([b]))
    decode('E', 'euc_jp', bytes([b]))
for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
    for trail in range(256):
        decode('S', 'shift_jis', bytes([lead, trail]))
for lead in [0x8E] + list(range(0xA1, 0xFF)):
    for trail in range(256):
        decode('E', 'euc_jp', bytes([lead, trail]))
for row in range(0xA1, 0xFF):
    for cell in range(256):
        decode('E', 'euc_jp', bytes([0x8F, row, cell]))
for row in range(256):
    decode('E', 'euc_jp', bytes([0x8F, row, 0xA1]))
for cp in range(1, 0x10000):
    if 0xD800 <= cp <= 0xDFFF:
        continue
    for mode, codec in (('s', 'shift_jis'), ('e', 'euc_jp')):
        try:
            result = chr(cp).encode(codec).hex().upper()
        except UnicodeEncodeError:
            result = '-'
        out.append('%s %04X %s' % (mode, cp, result))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Where the peer and this library disagree, and why. Each entry must still occur, so the
// list cannot outlive the difference it explains.
struct KNOWN_DIFFERENCE {
    const char* line;  // "<mode> <input>"
    const char* ours;
    const char* peer;
    const char* reason;
};

const KNOWN_DIFFERENCE kKnownDifferences[] = {
    {"S 815F", "005C", "FF3C", "JIS X 0208 0x2140 is U+005C as in JIS0208.TXT"},
    {"E A1C0", "005C", "FF3C", "JIS X 0208 0x2140 is U+005C as in JIS0208.TXT"},
    {"s FF3C", "-", "815F", "U+FF3C is no JIS X 0208 character here (0x2140 is U+005C)"},
    {"e FF3C", "-", "A1C0", "U+FF3C is no JIS X 0208 character here (0x2140 is U+005C)"},
    {"s 00A5", "-", "5C", "0x5C is ASCII here, not JIS X 0201 Roman YEN SIGN"},
    {"e 00A5", "-", "5C", "0x5C is ASCII here, not JIS X 0201 Roman YEN SIGN"},
    {"s 203E", "-", "7E", "0x7E is ASCII here, not JIS X 0201 Roman OVERLINE"},
    {"e 203E", "-", "7E", "0x7E is ASCII here, not JIS X 0201 Roman OVERLINE"},
};

// Writes each byte as two upper-case hex digits with no separator, the form the script gets from
// data.hex().upper(). For example, bytes 0x8F 0xB0 give "8FB0". digits holds two digits plus the
// terminating NUL.
std::string HexOf(const std::string& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char b : bytes) {
        snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// Turns HexOf's notation back into bytes, two digits at a time. A trailing odd digit is dropped
// because the loop needs both characters of a pair.
std::string BytesOf(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back((char)std::stoul(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Our decoding of one sequence, in the peer's notation.
std::string OurDecoding(const std::string& bytes, TEXT_ENCODING encoding)
{
    std::vector<char> exact(bytes.begin(), bytes.end());  // AddressSanitizer sees overruns
    TEXT_VIEW view = {exact.data(), (u32)exact.size()};
    // Room for 16 UTF-32 values. The script never sends more than three input bytes.
    char storage[64];
    TEXT_BUFFER buffer = {storage, 0, sizeof storage};
    // Any negative result counts as a refusal and is written as '-', the same mark the peer prints
    // for UnicodeDecodeError.
    if (TextConvert(&view, encoding, &buffer, TEXT_ENC_UTF32BE) < 0)
        return "-";
    std::string result;
    char digits[16];
    // Each 4-byte big-endian group is one code point. Bytes 00 00 30 42 give 0x3042, printed
    // "3042". A second character follows a '+', as in "3042+0041". %04X pads to four digits and
    // prints more when the value needs them, as the script's '%04X' does.
    for (u32 i = 0; i + 3 < buffer.length; i += 4) {
        u32 cp = (u32)(u8)storage[i] << 24 | (u32)(u8)storage[i + 1] << 16 |
                 (u32)(u8)storage[i + 2] << 8 | (u8)storage[i + 3];
        snprintf(digits, sizeof digits, "%s%04X", result.empty() ? "" : "+", cp);
        result += digits;
    }
    return result;
}

std::string OurEncoding(u32 codePoint, TEXT_ENCODING encoding)
{
    // Lays the code point out big-endian so TextConvert can read it as one UTF-32BE character.
    // U+3042 becomes 00 00 30 42.
    char in[4] = {(char)(codePoint >> 24), (char)(codePoint >> 16), (char)(codePoint >> 8),
                  (char)codePoint};
    TEXT_VIEW view = {in, 4};
    char storage[16];
    TEXT_BUFFER buffer = {storage, 0, sizeof storage};
    if (TextConvert(&view, TEXT_ENC_UTF32BE, &buffer, encoding) < 0)
        return "-";
    // On success, the upper-case unseparated hex matches the peer's encoded bytes.
    return HexOf(std::string(storage, buffer.length));
}

// Dispatches on the script's mode letter: an upper-case mode decodes hex bytes, a lower-case one
// encodes a hex code point. An unknown letter yields "?". The peer only prints hex or '-', so "?"
// always shows up as a mismatch.
std::string OurResult(char mode, const std::string& input)
{
    switch (mode) {
    case 'S': return OurDecoding(BytesOf(input), TEXT_ENC_SHIFT_JIS);
    case 'E': return OurDecoding(BytesOf(input), TEXT_ENC_EUC_JP);
    case 's': return OurEncoding((u32)std::stoul(input, nullptr, 16), TEXT_ENC_SHIFT_JIS);
    case 'e': return OurEncoding((u32)std::stoul(input, nullptr, 16), TEXT_ENC_EUC_JP);
    }
    return "?";
}

TEST(JisTablesTest, EveryPositionAgreesWithPythonCodecs)
{
    // The comparison depends on an external interpreter. Without it the test stops here instead of
    // passing.
    ASSERT_TRUE(HaveTool("python3"));
    TempDir dir;
    WriteFileText(dir.File("peer.py"), kPeerScript);
    std::string output;
    // On failure only the first 2000 characters of the script's output are reported.
    ASSERT_EQ(0, RunCommand("python3 " + ShellQuote(dir.File("peer.py")), &output))
        << output.substr(0, 2000);

    // Keyed by "<mode> <input>", the same form built from each output line below.
    std::map<std::string, const KNOWN_DIFFERENCE*> known;
    for (const KNOWN_DIFFERENCE& d : kKnownDifferences)
        known[d.line] = &d;
    std::set<std::string> seen;
    std::istringstream lines(output);
    std::string mode, input, peer;
    size_t compared = 0, mismatches = 0;
    // Each line is three whitespace-separated tokens. A result with several code points is joined
    // with '+', so it never splits into extra tokens.
    while (lines >> mode >> input >> peer) {
        ++compared;
        std::string ours = OurResult(mode[0], input);
        if (ours == peer)
            continue;
        std::string key = mode + " " + input;
        auto it = known.find(key);
        // A known entry excuses a line only when both results are exactly the recorded ones. Any
        // other disagreement at the same key still counts as a mismatch.
        if (it != known.end() && ours == it->second->ours && peer == it->second->peer) {
            seen.insert(key);
            continue;
        }
        // Every mismatch is counted, but only the first 20 are reported one by one.
        if (++mismatches <= 20)
            ADD_FAILURE() << key << ": ours " << ours << ", python " << peer;
    }
    EXPECT_EQ(0u, mismatches);
    // 2 x 256 single bytes, 60 x 256 Shift_JIS pairs, 95 x 256 EUC-JP pairs,
    // 94 x 256 + 256 JIS X 0212 triples, 2 x 63,487 BMP code points (U+0001-U+FFFF less surrogates).
    EXPECT_EQ(512u + 60 * 256 + 95 * 256 + 94 * 256 + 256 + 2 * 63487u, compared);
    // Each known difference must have been seen. An entry that stops disagreeing fails, with its
    // reason printed.
    for (const KNOWN_DIFFERENCE& d : kKnownDifferences)
        EXPECT_EQ(1u, seen.count(d.line)) << "no longer differs: " << d.line << " (" << d.reason << ")";
}

// The shape of the tables: counts, empty rows, telling entries, exact inverses.
TEST(JisTablesTest, TablesAreExactInverses)
{
    // Walks the 94 x 94 square of rows and cells 0x21-0x7E. A zero from a look-up means the
    // position is unassigned.
    u32 count0208 = 0, count0212 = 0;
    for (u32 row = 0x21; row <= 0x7E; ++row) {
        for (u32 cell = 0x21; cell <= 0x7E; ++cell) {
            // Row in the high byte, cell in the low byte: row 0x21, cell 0x40 gives 0x2140.
            u16 jis = (u16)(row << 8 | cell);
            u16 a = Jis0208ToUnicode(jis);
            if (a != 0) {
                ++count0208;
                EXPECT_EQ(jis, UnicodeToJis0208(a)) << std::hex << jis;
                // Assigned JIS X 0208 positions must lie outside rows 0x29-0x2F and outside rows
                // 0x75 and above.
                EXPECT_FALSE((row >= 0x29 && row <= 0x2F) || row >= 0x75) << std::hex << jis;
            }
            u16 b = Jis0212ToUnicode(jis);
            if (b != 0) {
                ++count0212;
                EXPECT_EQ(jis, UnicodeToJis0212(b)) << std::hex << jis;
            }
        }
    }
    // Exact counts catch a missing or extra entry that the per-entry inverse checks alone would
    // not notice.
    EXPECT_EQ(6879u, count0208);
    EXPECT_EQ(6067u, count0212);
    std::set<u32> pages0208, pages0212;
    // The reverse pass tries every 16-bit value. Together with the forward pass, it shows that
    // each table direction is the exact inverse of the other on all mapped values.
    for (u32 cp = 0; cp <= 0xFFFF; ++cp) {
        u16 a = UnicodeToJis0208((u16)cp);
        if (a != 0) {
            EXPECT_EQ(cp, Jis0208ToUnicode(a)) << std::hex << cp;
            // Counts the distinct 256-code-point pages (high bytes) that hold mapped characters.
            pages0208.insert(cp >> 8);
        }
        u16 b = UnicodeToJis0212((u16)cp);
        if (b != 0) {
            EXPECT_EQ(cp, Jis0212ToUnicode(b)) << std::hex << cp;
            pages0212.insert(cp >> 8);
        }
    }
    EXPECT_EQ(93u, pages0208.size());
    EXPECT_EQ(88u, pages0212.size());

    // Fixed positions are checked by value. One of them is 0x2140 as U+005C, the mapping that the
    // known differences against the peer rely on.
    const struct {
        u16 jis;
        u16 unicode;
    } telling[] = {{0x2140, 0x005C}, {0x2141, 0x301C}, {0x2142, 0x2016}, {0x215D, 0x2212},
                   {0x2171, 0x00A2}, {0x2172, 0x00A3}, {0x224C, 0x00AC}, {0x5F21, 0x6F3E}};
    for (const auto& t : telling)
        EXPECT_EQ(t.unicode, Jis0208ToUnicode(t.jis)) << std::hex << t.jis;
    // U+007E also sits in JIS X 0212 at 0x2237. The EUC-JP encoder still writes it as the single
    // ASCII byte.
    EXPECT_EQ(0x007E, Jis0212ToUnicode(0x2237));
    EXPECT_EQ(0x4E02, Jis0212ToUnicode(0x3021));
}

// Look-ups outside the 94 x 94 square find nothing instead of reading beyond a table.
TEST(JisTablesTest, LookupsAreRangeChecked)
{
    // Each value has a row or cell byte below 0x21 or above 0x7E, so it falls outside the square.
    const u16 outside[] = {0x0000, 0x2020, 0x207F, 0x2120, 0x217F, 0x7F21, 0x8080,
                           0xFFFF, 0x0021, 0x2100, 0x7E7F, 0xA1A1};
    for (u16 jis : outside) {
        EXPECT_EQ(0, Jis0208ToUnicode(jis)) << std::hex << jis;
        EXPECT_EQ(0, Jis0212ToUnicode(jis)) << std::hex << jis;
    }
    // 0xFFFF and the surrogate 0xD800 have no mapping and give zero.
    EXPECT_EQ(0, UnicodeToJis0208(0xFFFF));
    EXPECT_EQ(0, UnicodeToJis0212(0xD800));
    // 0x41 maps to itself, and 0xA1-0xDF map to U+FF61-U+FF9F. 0x80 and 0xE0 are outside those
    // ranges and give zero.
    EXPECT_EQ(0x0041, Jis0201ToUnicode(0x41));
    EXPECT_EQ(0xFF61, Jis0201ToUnicode(0xA1));
    EXPECT_EQ(0xFF9F, Jis0201ToUnicode(0xDF));
    EXPECT_EQ(0, Jis0201ToUnicode(0x80));
    EXPECT_EQ(0, Jis0201ToUnicode(0xE0));
    EXPECT_EQ(0xDF, UnicodeToJis0201(0xFF9F));
    EXPECT_EQ(0, UnicodeToJis0201(0xFF60));
    // U+00A5 is not taken back to 0x5C, which matches the "s 00A5" known difference.
    EXPECT_EQ(0, UnicodeToJis0201(0x00A5));
}

}  // namespace
