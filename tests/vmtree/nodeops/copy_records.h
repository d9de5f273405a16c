// The user's records of copies under way, as a test sees them: the staging folder each names.
#ifndef TESTS_VMTREE_NODEOPS_COPY_RECORDS_H
#define TESTS_VMTREE_NODEOPS_COPY_RECORDS_H

#include <dirent.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vmtree/durable/copy_record.h"
#include "vmtree/durable/move_journal.h"
#include "vmtree/durable/state_folder.h"

// The staging folder of every record file ("?" for one that does not read as a journal).
inline std::vector<std::string> RecordedStages()
{
    std::vector<std::string> stages;
    const std::string folder = StateSubfolderPath(COPY_RECORDS_FOLDER);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return stages;
    while (dirent* item = readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        MOVE_JOURNAL journal;
        const bool read = ParseMoveJournal(ReadFileText(folder + "/" + name), &journal);
        stages.push_back(read ? journal.stage : "?");
    }
    closedir(listing);
    return stages;
}

// The records whose staging folder is in folder.
inline int RecordsInto(const std::string& folder)
{
    int count = 0;
    for (const std::string& stage : RecordedStages())
        count += stage.compare(0, folder.size() + 1, folder + "/") == 0 ? 1 : 0;
    return count;
}

#endif
