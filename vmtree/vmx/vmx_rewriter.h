// Rewriting a machine's configuration for a new child or copy: the disk files, the snapshot
// state file, the nvram file and optionally the displayName get new values; nothing else of a
// line changes, and a line that does not change keeps its bytes.
//
// Every hard disk of the configuration that a child takes (present; independent ones only with
// includeIndependent) must be named in oldDisks; its value becomes the newDisks entry at the
// same position. A line whose key ends in ".fileName" with a ".vmdk" value that is not such a
// slot of a known hard-disk type (nvme0:0, scsi0:10, an unknown deviceType) fails the rewrite:
// left as it is, the child would run on its parent's disk.
#ifndef VMTREE_VMX_VMX_REWRITER_H
#define VMTREE_VMX_VMX_REWRITER_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// Rewrites the lines of in (LF or CR LF) to out, each ending in LF. checkpoint.vmState and
// nvram values become newState and newNvram; with setDisplayName the displayName value becomes
// title (a displayName line is appended when there is none). hwVersionIndex (may be null): the
// disk library's virtualHWVersion index of the virtualHW.version line, -1 without one.
// adapterKinds (may be null, as long as oldDisks): the disk library's adapter index of each
// renamed disk's slot. Nothing is written to out unless the whole rewrite succeeds.
bool RewriteVmxStream(std::istream& in, const std::vector<std::wstring>& oldDisks,
                      std::ostream& out, const std::vector<std::wstring>& newDisks,
                      const std::wstring& newState, const std::wstring& newNvram,
                      bool setDisplayName, const std::wstring& title, bool includeIndependent,
                      int* hwVersionIndex, std::vector<int>* adapterKinds);

// RewriteVmxStream from the file at sourcePath into the file at destinationPath. Refuses a
// destination that is the source (same normalised path or same file). The destination is
// created or truncated only after the rewrite succeeded in memory; on a failure after that it
// is removed when this call created it. The source is never written.
bool RewriteVmxFile(const std::wstring& sourcePath, const std::vector<std::wstring>& oldDisks,
                    const std::wstring& destinationPath, const std::vector<std::wstring>& newDisks,
                    const std::wstring& newState, const std::wstring& newNvram,
                    bool setDisplayName, const std::wstring& title, bool includeIndependent,
                    int* hwVersionIndex, std::vector<int>* adapterKinds);

// Rewrites in place the lines of a configuration stored in a snapshot state file (UTF-8, each
// with its own line break, the last possibly without): disk files and nvram only. Changed
// lines keep their line breaks; a line without a break is never changed. On false some lines
// may have changed: the caller discards them all.
bool RewriteVmxLines(std::vector<std::string>& lines, const std::vector<std::wstring>& oldDisks,
                     const std::vector<std::wstring>& newDisks, const std::wstring& newNvram,
                     bool includeIndependent);

#endif
