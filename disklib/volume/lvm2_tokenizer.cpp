// Tokens of the LVM2 metadata text.
#include "disklib/volume/lvm2.h"

void LvmSkipBlanks(TEXT_VIEW*) {}
void LvmReadName(TEXT_VIEW* text, TEXT_VIEW* name) { name->data = text->data; name->length = 0; }
bool LvmReadQuotedValue(TEXT_VIEW*, TEXT_VIEW*) { return false; }
bool LvmReadBareValue(TEXT_VIEW*, const char*, TEXT_VIEW*) { return false; }
bool LvmReadValue(TEXT_VIEW*, TEXT_VIEW*) { return false; }
