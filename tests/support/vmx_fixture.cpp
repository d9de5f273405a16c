/*
 * Supplies one .vmx text as lines, together with the values a parser of it must produce. The
 * RealisticVmx answers depend on exactly these lines, so editing a line means updating the
 * matching answer.
 */
#include "tests/support/vmx_fixture.h"

std::vector<std::string> RealisticVmxLines()
{
    // The traps are deliberate: a trailing "#" comment, leading spaces and tabs, an unquoted
    // value, a blank line, a comment line, a slot marked present FALSE, a CD-ROM image and an
    // independent disk.
    return {
        ".encoding = \"UTF-8\"",
        "config.version = \"8\"",
        "virtualHW.version = \"9\"",
        "displayName = \"Build |22box|22 |7C W10 |23 2\"",
        "guestOS = \"windows9-64\"",
        "memsize = \"4096\"",
        "numvcpus = 2",
        "nvram = \"Windows 10 x64.nvram\"",
        "checkpoint.vmState = \"Windows 10 x64-1a2b3c4d.vmss\"",
        "pciBridge0.present = \"TRUE\"",
        "sata0:0.present = \"TRUE\"",
        "sata0:0.fileName = \"Scratch space.vmdk\"",
        "scsi0.present = \"TRUE\"",
        "scsi0.virtualDev = \"lsisas1068\"",
        "scsi0:0.present = \"TRUE\"",
        "scsi0:0.fileName = \"Windows 10 x64.vmdk\"   # system",
        "scsi0:1.present = \"TRUE\"",
        "scsi0:1.fileName = \"Data disk.vmdk\"",
        "scsi0:1.mode = \"independent-persistent\"",
        "scsi0:2.present = \"FALSE\"",
        "scsi0:2.fileName = \"Old disk.vmdk\"",
        "sata0.present = \"TRUE\"",
        "ide1:0.present = \"TRUE\"",
        "ide1:0.deviceType = \"cdrom-image\"",
        "ide1:0.fileName = \"/isos/Win10 x64.iso\"",
        "  ide0:0.fileName\t=\t\"Boot disk.vmdk\"",
        "ide0:0.present = \"TRUE\"",
        "ethernet0.present = \"TRUE\"",
        "ethernet0.connectionType = \"nat\"",
        "ethernet0.virtualDev = \"e1000e\"",
        "usb.present = \"TRUE\"",
        "sound.present = \"TRUE\"",
        "floppy0.present = \"FALSE\"",
        "",
        "# Tools and checkpoints",
        "tools.syncTime = \"FALSE\"",
        "uuid.bios = \"56 4d 12 34 56 78 9a bc-de f0 12 34 56 78 9a bc\"",
        "extendedConfigFile = \"Windows 10 x64.vmxf\"",
        "vmotion.checkpointFBSize = \"4194304\"",
        "cleanShutdown = \"FALSE\"",
    };
}

// Every line, including the last, gets a line end; an empty list gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines, bool crlf)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + (crlf ? "\r\n" : "\n");
    return text;
}

// Sorted by slot (ide0:0, scsi0:0, sata0:0) rather than file order. Old disk (present FALSE), the
// ISO and the independent Data disk are left out.
std::vector<std::wstring> RealisticVmx::Disks()
{
    return {L"Boot disk.vmdk", L"Windows 10 x64.vmdk", L"Scratch space.vmdk"};
}

std::vector<std::wstring> RealisticVmx::DisksWithIndependent()
{
    return {L"Boot disk.vmdk", L"Windows 10 x64.vmdk", L"Data disk.vmdk", L"Scratch space.vmdk"};
}

// The |22, |7C and |23 escapes of the displayName line give the quote, bar and hash seen here.
const wchar_t* RealisticVmx::DisplayName() { return L"Build \"box\" | W10 # 2"; }
const wchar_t* RealisticVmx::State() { return L"Windows 10 x64-1a2b3c4d.vmss"; }
const wchar_t* RealisticVmx::Nvram() { return L"Windows 10 x64.nvram"; }
