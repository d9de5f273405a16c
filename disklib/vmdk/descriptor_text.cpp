/*
 * Helpers that turn short ASCII literals into views in the descriptor's encoding and use them to
 * test keys, first characters, digit runs and character sets. Each function that needs a literal
 * view builds it in a VMDK_ASCII_VIEW on its own stack, so no state is shared between calls.
 */
#include "disklib/vmdk/descriptor_text.h"

#include <cstring>

#include "disklib/base/text_view.h"

const TEXT_VIEW* VmdkAsciiView(VMDK_ASCII_VIEW* out, const char* ascii, TEXT_ENCODING enc)
{
    // The view starts empty over the storage, so a literal that is too long still gives a valid,
    // empty view rather than garbage.
    out->view.data = out->storage;
    out->view.length = 0;
    // Four bytes are reserved per ASCII character: a 32-character literal needs 128 bytes and
    // fits, while 33 characters give the empty view.
    if (strlen(ascii) * 4 <= sizeof(out->storage)) {
        TextViewFromAscii(&out->view, out->storage, ascii, enc);
    }
    return &out->view;
}

bool VmdkStartsWithAscii(const TEXT_VIEW* view, char c, TEXT_ENCODING enc)
{
    char literal[2] = {c, 0};
    VMDK_ASCII_VIEW set;
    // An empty view answers false before the set lookup is made.
    return view->length > 0 &&
           TextViewIndexInSet(view, VmdkAsciiView(&set, literal, enc), false, NULL, enc);
}

bool VmdkKeyIs(const TEXT_VIEW* key, const char* keyword, TEXT_ENCODING enc)
{
    VMDK_ASCII_VIEW word;
    return TextViewCompare(key, VmdkAsciiView(&word, keyword, enc), 0xFFFFFFFFu, true, enc) == 0;
}

bool VmdkViewHoldsAny(const TEXT_VIEW* view, const char* chars, TEXT_ENCODING enc)
{
    VMDK_ASCII_VIEW set;
    return TextViewFindAny(view, VmdkAsciiView(&set, chars, enc), enc) >= 0 ||
           TextViewFindChar(view, TextEmptyString(), enc) >= 0;
}

bool VmdkIsDecimal(const TEXT_VIEW* view, TEXT_ENCODING enc)
{
    TEXT_VIEW digits;
    TextViewTrim(view, &digits, enc);
    if (digits.length == 0) {
        return false;
    }
    u32 position = 0;
    while (position < digits.length) {
        u32 length = TextCharLengthWithin(digits.data + position, digits.length - position, enc);
        if (length == 0 || !TextCharIsDigit(digits.data + position, length, NULL, enc)) {
            return false;
        }
        position += length;
    }
    return true;
}

int VmdkKeyFind(const TEXT_VIEW* key, TEXT_ENCODING enc)
{
    // The order of this table must match the VMDK_KEY_* enum, because the index of the first match
    // is returned as the key id.
    static const char* const kKeys[VMDK_KEY_COUNT] = {
        "version",
        "encoding",
        "CID",
        "parentCID",
        "createType",
        "parentFileNameHint",
        "ddb.virtualHWVersion",
        "ddb.uuid",
        "ddb.geometry.cylinders",
        "ddb.geometry.heads",
        "ddb.geometry.sectors",
        "ddb.adapterType"};
    for (int id = 0; id < VMDK_KEY_COUNT; ++id) {
        if (VmdkKeyIs(key, kKeys[id], enc)) {
            return id;
        }
    }
    return -1;
}
