// The table of every text the program shows, read once at start from the message file
// (one UTF-8 line per text, the first line text 0) and looked up by index afterwards.
#ifndef VMTREE_UI_MESSAGE_TABLE_H
#define VMTREE_UI_MESSAGE_TABLE_H

#include <fx.h>

class CMessageTable {
public:
    enum {
        MESSAGE_COUNT = 256,   // texts kept; later lines of the file are ignored
        LINE_UNITS = 512       // decoding buffer: 511 UTF-16 units and the terminator
    };

    CMessageTable();
    CMessageTable(const CMessageTable&) = delete;
    CMessageTable& operator=(const CMessageTable&) = delete;

    // Reads the file at the UTF-8 path into the entries from count on, one line each, LF or
    // CR LF ends, up to MESSAGE_COUNT entries. 0 when read to its end, and also when it cannot
    // be opened (the table then stays empty); -2 when a line cannot be decoded.
    int Load(const char* path);
    // Decodes one UTF-8 line into out (LINE_UNITS wide characters): "\n" becomes a line feed,
    // "\t" a tab, a backslash before any other character gives that character, and a
    // backslash at the very end is dropped. The text is cut after 511 units (never inside a
    // surrogate pair) and terminated. Returns 0.
    static int DecodeLine(const char* line, wchar_t* out);
    // The text with that index; an empty text at or beyond the number of lines read.
    const FXString& GetMessage(unsigned index) const;
    int GetCount() const { return count_; }

private:
    FXString entries_[MESSAGE_COUNT];
    int count_;
};

// Filled once by the program's entry before any window exists; read-only afterwards.
extern CMessageTable g_messageTable;

#endif
