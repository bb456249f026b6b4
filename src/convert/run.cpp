#include "convert/run.h"

#include <memory>

#include "convert/sequence_run.h"
#include "convert/string_run.h"

namespace convert {

RunResult run(const Job& job, const RunOptions& options, RunEvents& events, io::FileSystem& fs) {
    const io::NoLinksBelow confined = confine(fs, job.tdxFolder, job.dzhFolder);
    std::unique_ptr<backup::RunBackup> own;
    if (!options.sharedBackup && !options.dryRun && options.backupCount > 0)
        own = std::make_unique<backup::RunBackup>(fs, job.dzhFolder, job.dataName, job.isString, options.backupCount);
    backup::RunBackup* backup = options.dryRun ? nullptr : options.sharedBackup ? options.sharedBackup : own.get();
    RunResult result = job.isString ? runStrings(job, options, events, fs, backup)
                                    : runSequence(job, options, events, fs, backup);
    if (own)
        if (const std::string folder = own->finish(); !folder.empty()) events.log(" 原文件已备份到: " + folder);
    return result;
}

}  // namespace convert
