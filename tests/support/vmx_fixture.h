// Realistic .vmx texts for tests: a suspended machine with an encoding line, a hardware
// version, a scsi adapter, disks whose names hold spaces on ide, scsi and sata, an ide1:0
// CD-ROM, slots switched off, an independent disk, a state file, nvram and an escaped
// displayName.
#ifndef TESTS_SUPPORT_VMX_FIXTURE_H
#define TESTS_SUPPORT_VMX_FIXTURE_H

#include <string>
#include <vector>

// The 40 lines of the machine, without line ends.
std::vector<std::string> RealisticVmxLines();
// The lines joined, each ended by CR LF or by LF.
std::string JoinLines(const std::vector<std::string>& lines, bool crlf);

// What RealisticVmxLines holds.
struct RealisticVmx {
    // Taken disks in slot order without independent ones (ide0:0, scsi0:0, sata0:0) ...
    static std::vector<std::wstring> Disks();
    // ... and with the independent scsi0:1.
    static std::vector<std::wstring> DisksWithIndependent();
    static const wchar_t* DisplayName();   // decoded
    static const wchar_t* State();
    static const wchar_t* Nvram();
};

#endif
