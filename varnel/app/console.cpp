#include "varnel/app/console.h"

#include <cstdlib>

#include "varnel/app/run_menu.h"
#include "varnel/setup/settings_table.h"

namespace varnel {

void msgSettingsNotOpened(const char *path) {
    printf("Could not open master input file %s\n", path);
    printf("Make sure this file is in the same directory as the program \n");
    printf("USING DEFAULT VALUES!!!!\n");
}

// One key's part of the summary, as its row shapes it.
static void printSettingPart(FILE *out, const SettingRow &row, const Settings &s) {
    const SummaryShape &shape = row.summary;
    if (shape.heading)
        fputs(shape.heading, out);
    if (shape.choices) {
        const int32_t value = s.*row.integer;
        const char *text = shape.otherwise;
        for (size_t c = 0; c < shape.choiceCount; ++c)
            if (shape.choices[c].value == value)
                text = shape.choices[c].text;
        if (text)
            fputs(text, out);
        return;
    }
    if (!shape.before)
        return;
    fputs(shape.before, out);
    if (row.type == SettingType::Real)
        fprintf(out, "%lf", s.*row.real);
    else
        fprintf(out, "%i", s.*row.integer);
    fputs(shape.after, out);
}

void printSummary(FILE *out, const Settings &s, const OutputNames &names,
                  const char *databasePath) {
    fprintf(out, "Input file Summary:  \n");
    fprintf(out, " \n");
    fprintf(out, "Scan Database file name: %s \n\n", databasePath);
    for (size_t r = 0; r < kSettingRowCount; ++r)
        printSettingPart(out, kSettingRows[r], s);
    fprintf(out, " \n");
    fprintf(out, " OUTPUT DATAFILES \n");
    fprintf(out, "   Varnel output file name: %s \n", names.registrationTable.c_str());
    fprintf(out, "   Scan Rotate output file name: %s \n", names.rotationTable.c_str());
    fprintf(out, "   RMSCheck output file name: %s \n", names.rmsTable.c_str());
    fprintf(out, "   Log output file name: %s \n", names.runLog.c_str());
    fprintf(out, " \n");
    fprintf(out, " \n");
    fprintf(out, "OUTPUT FILES WILL BE OVERWRITTEN IF THEY EXIST! \n");
    fprintf(out, " \n");
}

void msgRunMenu() {
    printf("Please verify that options are correct \n");
    printf("and enter regmode of operation\n");
    for (size_t e = 0; e < kRunMenuSize; ++e)
        printf("%i = %s", kRunMenu[e].mode, kRunMenu[e].label);
}

void msgAfterMenuAnswer() { printf("\n"); }

void msgAdjustmentLeftScans(const AdjustmentSummary &summary, const Settings &settings) {
    fprintf(stderr, "Adjustment: %u of %u scans adjusted; the others keep their pose\n",
            summary.adjusted, summary.scans);
    const AdjustmentSummary::Rejected &rms = summary.byRms, &count = summary.byCount;
    fprintf(stderr, "  %u pairs rejected by RMSTHRESH %lf", rms.pairs, settings.RMSTHRESH);
    if (rms.pairs > 0)
        fprintf(stderr, ": rms %lf to %lf, points %u to %u", rms.rmsLow, rms.rmsHigh, rms.pointsLow,
                rms.pointsHigh);
    fprintf(stderr, "\n");
    fprintf(stderr, "  %u pairs rejected by MINNUMPTS %i", count.pairs, settings.MINNUMPTS);
    if (count.pairs > 0)
        fprintf(stderr, ": rms %lf to %lf, points %u to %u", count.rmsLow, count.rmsHigh,
                count.pointsLow, count.pointsHigh);
    fprintf(stderr, "\n");
}

void msgRestart() {
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n");
}

void msgDatabasePathTooShort(const char *path) {
    printf(
        "Scan database name \"%s\" is too short: output file names replace its last four characters (the extension, such as .csv).\n",
        path);
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n");
}

void msgSecondPointFileMissing(const char *firstPointFile) {
    printf(
        "Run mode 8 compares two text point files, but only %s was given: the second point file (dataset B) is missing.\n",
        firstPointFile);
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING BOTH POINT FILES INTO EXE!!!\n");
}

void msgCheckFileNames() {
    printf(
        " Please check that all filenames are correct and that the program has correctly matched up scans correctly \n");
    printf(" and press Enter to continue.  \n");
    printf(" \n");
}

void msgRegistering() { printf("REGISTERING SCANS\n"); }

void msgRegistrationComplete() {
    printf("REGISTRATION OF SCANS COMPLETE\n");
    printf("\n");
}

void msgEvaluating() { printf("EVALUATING RMS OF SCANS\n"); }

void msgEvaluationComplete() {
    printf("EVALUATION OF RMS COMPLETE\n");
    printf("\n");
}

void msgClosing() {
    printf("100 percent complete \n");
    printf("Press ENTER to close the program  \n");
}

int readCheckAnswer() {
    fflush(stdout);
    return getchar();
}

void waitForKey() {
    fflush(stdout);
    (void)getchar(); // EOF goes on: unattended runs never hang
}

void msgRunAborted(const Outcome &failure) {
    if (failure.kind == Outcome::NotOpened)
        printf("Unable to open file: %s\n", failure.path.c_str());
    else if (failure.kind == Outcome::NotWritten)
        printf("Unable to write file: %s\n", failure.path.c_str());
    else
        return;
    printf("Please verify the location of the file and try again. ABORTING PROGRAM!!!\n");
}

void abortRun(const Outcome &failure) {
    msgRunAborted(failure);
    waitForKey();
    exit(1);
}

} // namespace varnel
