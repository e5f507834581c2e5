/*
 * Lists the names a run will write and the names it reads, and finds where the two meet on disk.
 * runOutputs derives its names from the operation bits, the export settings and the scans, while
 * runInputs joins the given files, the settings file and the scans' point files. findCollisions
 * then compares both lists by file identity instead of spelling. The name lists must follow the
 * code that writes the files: an output left out here is not checked.
 */
#include "varnel/app/run_files.h"

#include <sys/stat.h>

#include "varnel/app/run_menu.h"
#include "varnel/export/export_files.h"
#include "varnel/registration/adjustment.h"
#include "varnel/setup/output_names.h"

namespace varnel {

// The export files of `operations` whose names carry `part`.
static void appendExportOutputs(std::vector<std::string> &out, const RunState &run,
                                uint32_t operations, const std::string &part) {
    if (operations & kOpTargets)
        out.push_back(controlPointsName(part));
    // LASEXPORT 0 lists neither format, 2 gives the .laz names and any other value the .las names,
    // whereas PLYEXPORT counts only at 1.
    const bool las = run.settings.LASEXPORT != 0, ply = run.settings.PLYEXPORT == 1;
    const bool laz = run.settings.LASEXPORT == 2;
    for (const ScanRecord &scan : run.scans) {
        const std::string &bov = scan.bovFileName;
        if (operations & kOpMatrices)
            out.push_back(exportName(bov, part, "_sop.dat"));
        if (operations & kOpTextExport) {
            out.push_back(exportName(bov, part, "_adj.txt"));
            if (las)
                out.push_back(exportName(bov, part, laz ? "_adj.laz" : "_adj.las"));
            if (ply)
                out.push_back(exportName(bov, part, "_adj.ply"));
        }
        if (operations & kOpTargets)
            out.push_back(exportName(bov, part, "_t.csv"));
    }
    // The merged files are named after the first scan, so the list must not be empty when front()
    // is called.
    if ((operations & kOpMergedBov) && !run.scans.empty()) {
        const std::string &first = run.scans.front().bovFileName;
        for (const char *ending : {"ALL.bov", "ALL.boh"})
            out.push_back(exportName(first, part, ending));
        if (las)
            out.push_back(exportName(first, part, laz ? "ALL.laz" : "ALL.las"));
        if (ply)
            out.push_back(exportName(first, part, "ALL.ply"));
        if (run.settings.E57EXPORT == 1)
            out.push_back(exportName(first, part, "ALL.e57"));
    }
    // One E57 file serves all scans, so it is added once, outside the loop.
    if ((operations & kOpTextExport) && !run.scans.empty() && run.settings.E57EXPORT == 1)
        out.push_back(exportName(run.scans.front().bovFileName, part, "ALL_adj.e57"));
}

std::vector<std::string> runOutputs(const RunState &run, uint32_t operations) {
    const OutputNames &n = run.names;
    // The steps after the registration in a list name their tables after the updated database
    // and their exports with its part.
    OutputNames followed = n;
    // Works on a copy, because `n` refers to the run's own names and both sets are needed below.
    followUpdatedDatabase(followed);
    std::vector<std::string> out{n.runLog, n.runRecord};
    if (operations & kOpRegister)
        out.push_back(n.registrationTable);
    if (operations & kOpAdjust) {
        out.push_back(kAdjustmentReportName);
        out.push_back(n.updatedDatabase);
        out.push_back(n.sigmaTable);
        // Listed with every adjustment, whether or not a later step that writes these tables was
        // asked for.
        out.push_back(followed.registrationTable);
        out.push_back(followed.rmsTable);
    }
    if (operations & kOpEvaluate)
        out.push_back(n.rmsTable);
    appendExportOutputs(out, run, operations, n.exportPart);
    // The exports are listed a second time under the updated part, since an export may carry
    // either name when an adjustment is in the list.
    if (operations & kOpAdjust)
        appendExportOutputs(out, run, operations, followed.exportPart);
    return out;
}

std::vector<std::string> runInputs(const RunState &run, const std::vector<std::string> &files,
                                   const std::string &settingsFile) {
    std::vector<std::string> in(files.begin(), files.end());
    in.push_back(settingsFile);
    for (const ScanRecord &scan : run.scans)
        in.push_back(scan.bovFileName);
    return in;
}

std::vector<NameCollision> findCollisions(const std::vector<std::string> &outputs,
                                          const std::vector<std::string> &inputs) {
    // `name` points into `inputs`, which is not changed while these records are in use.
    struct Known {
        const std::string *name;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Known> known;
    for (const std::string &name : inputs) {
        struct stat st;
        // An input that cannot be examined is left out, so it cannot match an output.
        if (stat(name.c_str(), &st) == 0)
            known.push_back(Known{&name, st.st_dev, st.st_ino});
    }
    std::vector<NameCollision> found;
    for (const std::string &output : outputs) {
        struct stat st;
        if (stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // nothing there yet, or a device written as it is
        // Both numbers are needed, since an inode number is unique only within its device. The
        // first matching input ends the search, so an output is reported once per entry in
        // `outputs`, even if several inputs are the same file.
        for (const Known &k : known)
            if (k.dev == st.st_dev && k.ino == st.st_ino) {
                found.push_back(NameCollision{output, *k.name});
                break;
            }
    }
    return found;
}

} // namespace varnel
