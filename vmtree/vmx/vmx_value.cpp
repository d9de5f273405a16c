/*
 * Decodes and encodes the "|" escapes of quoted .vmx values. Encoding escapes only "|", '"' and
 * '#', always with upper-case digits, so decoding an encoded value gives the original back.
 */
#include "vmtree/vmx/vmx_value.h"

namespace {

// The value of an upper-case hexadecimal digit, -1 for any other unit.
int HexDigit(wchar_t unit)
{
    // Lower-case digits return -1, so "|7c" is an invalid escape.
    if (unit >= L'0' && unit <= L'9')
        return unit - L'0';
    if (unit >= L'A' && unit <= L'F')
        return unit - L'A' + 10;
    return -1;
}

}  // namespace

bool DecodeVmxValue(const std::wstring& in, std::wstring& out)
{
    std::wstring decoded;
    decoded.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != L'|') {
            decoded += in[i];
            continue;
        }
        // For "a|7" (size 3) at i = 1, 1 + 2 >= 3, so the cut-off escape is rejected.
        if (i + 2 >= in.size())   // a "|" needs two digits after it
            return false;
        int high = HexDigit(in[i + 1]);
        int low = HexDigit(in[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // "|7C" gives 7 * 16 + 12 = 124, the code of "|"; a decoded unit is always below 256.
        decoded += static_cast<wchar_t>(high * 16 + low);
        i += 2;
    }
    // The result is built separately and swapped in, so out stays unchanged on failure and may be
    // the same string as in.
    out.swap(decoded);
    return true;
}

std::wstring EncodeVmxValue(const std::wstring& value)
{
    std::wstring encoded;
    encoded.reserve(value.size());
    for (wchar_t unit : value) {
        switch (unit) {
        case L'|': encoded += L"|7C"; break;
        case L'"': encoded += L"|22"; break;
        case L'#': encoded += L"|23"; break;
        default: encoded += unit; break;
        }
    }
    return encoded;
}
