// Paths as counted text in any encoding: '/' is the only separator and a path starting with '/'
// is absolute. Nothing here touches the file system.
#ifndef DISKLIB_BASE_PATH_H
#define DISKLIB_BASE_PATH_H

#include "disklib/base/text_encoding.h"

// True when the first character is '/' (false for an empty path).
bool PathIsAbsolute(const TEXT_VIEW* path, TEXT_ENCODING enc);
// True when the path is empty, or holds none of the characters : , ; * ? " < > | and no "//".
bool PathIsValid(const TEXT_VIEW* path, TEXT_ENCODING enc);
// Always true: every absolute path shares the one root.
bool PathSameRoot(const TEXT_VIEW* a, const TEXT_VIEW* b);
// Appends the normalised path to out: repeated '/' count as one, "." dropped, ".." removes the
// component before it (kept in front of a relative path, an error above the root of an absolute
// one). A relative path stays relative: one whose components all cancel gives the empty path.
// A final '/' stays. False (out as it was) when ".." climbs above the root or the result does
// not fit.
bool PathNormalize(const TEXT_VIEW* path, TEXT_BUFFER* out, TEXT_ENCODING enc);
// Replaces out's content by the target relative to the folder of the base (text after the base's
// last '/' is ignored, so the base may be a folder ending in '/' or a file in it). Both paths are
// absolute; repeated '/' and "." folders count as nothing, but ".." is not resolved here: callers
// normalise paths that may hold it. False when the result does not fit.
bool PathMakeRelative(const TEXT_VIEW* base, const TEXT_VIEW* target, TEXT_BUFFER* out,
                      TEXT_ENCODING enc);
// PathResolveConvert with all three encodings equal.
bool PathResolve(const TEXT_VIEW* path, const TEXT_VIEW* base, TEXT_BUFFER* work,
                 TEXT_BUFFER* result, TEXT_ENCODING enc);
// result = the path resolved against the folder of the base, converted to outEnc and normalised
// (not terminated); work is scratch and is left empty. False when a conversion, an append or the
// normalisation fails.
bool PathResolveConvert(const TEXT_VIEW* path, TEXT_ENCODING pathEnc, const TEXT_VIEW* base,
                        TEXT_ENCODING baseEnc, TEXT_BUFFER* work, TEXT_BUFFER* result,
                        TEXT_ENCODING outEnc);

#endif
