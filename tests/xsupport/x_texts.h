// The program's own UI texts for window tests, so screenshots show what a user reads.
#ifndef TESTS_XSUPPORT_X_TEXTS_H
#define TESTS_XSUPPORT_X_TEXTS_H

// Loads resources/vekmsg.txt into the message table once per process; true when loaded.
bool LoadMessageTexts();

#endif
