/*
 * Prints the fixed console lines and holds no state: the values shown come in as arguments. The
 * summary goes to a stream its caller picks, while the other messages go to standard output.
 * Functions that print a prompt return at once; the waiting happens in readCheckAnswer, or in
 * abortOnWrite, which does not return.
 */
#include "varnel/setup/console.h"

#include <cinttypes>
#include <cstdlib>

#include "pointfiles/messages.h"

void msgSettingsNotOpened(const char *path) {
    printf("Could not open master input file %s\n", path);
    printf("Make sure this file is in the same directory as the program \n");
    printf("USING DEFAULT VALUES!!!!\n");
}

void printSummary(FILE *out, const Settings &s, const OutputNames &names,
                  const char *databasePath) {
    fprintf(out, "Input file Summary:  \n");
    fprintf(out, " \n");
    fprintf(out, "Scan Database file name: %s \n\n", databasePath);
    fprintf(out, " DATA PROPERTIES: \n");
    fprintf(out, "   %f < distance between scans for comparison < %f \n", s.GPSMINDIST,
            s.GPSMAXDIST);
    // Every nonzero ZEROPAD counts as on.
    if (s.ZEROPAD != 0)
        fprintf(out, "   Scan IDs will be padded with zeroes \n");
    else
        fprintf(out, "   Scan IDs will NOT be padded with zeroes \n");
    fprintf(out, "   Translation of data in X: %lf \n", s.TRANSX);
    fprintf(out, "   Translation of data in Y: %lf \n", s.TRANSY);
    fprintf(out, "   Points will be filtered to the following: \n");
    fprintf(out, "     %lf < z < %lf \n", s.ZMIN, s.ZMAX);
    fprintf(out, " \n");
    fprintf(out, " PROGRAM OPTIONS:  \n");
    fprintf(out, "   Cube Dimensions \n");
    fprintf(out, "       dx = %lf, dy = %lf, dz = %lf \n", s.dCX, s.dCY, s.dCZ);
    fprintf(out, "       Points per cube for registration: %i \n", s.NUMPPC);
    fprintf(out, "   Minimum number of points to use for RMS calculation: %i \n", s.MINNUMPTS);
    fprintf(out, "   Max distance between point clouds for comparison:  %lf \n", s.MAXDISTINITIAL);
    // A REGMODE other than 0 or 1 prints no error metric line, so the summary is then one line
    // shorter.
    if (s.REGMODE == 0)
        fprintf(out, "   Error metric regmode:  Point to Point \n");
    else if (s.REGMODE == 1)
        fprintf(out, "   Error metric regmode:  Point to Plane \n");
    fprintf(out, "   Number of iterations for rotations:  %i \n", s.MAXITER);
    fprintf(out, "   Number of Repeat Cycles:  %i \n", s.MAXREPEAT);
    // In degrees only while printSummaryAndMenu has not yet converted the field; a summary printed
    // after that shows radians, 0.017453 for 1 degree.
    fprintf(out, "   Alpha threshold = %lf \n", s.ALPHATHRESH);
    fprintf(out, "   RMS threshold = %lf \n", s.RMSTHRESH);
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
    // The choice numbers are taken from the run mode constants, so the menu follows them. Only the
    // 0 for quitting is typed into its text and has to match kQuit.
    printf("%i = Register point clouds\n", kRegister);
    printf("%i = Batch Evaluate RMS of point clouds\n", kEvaluateRms);
    printf("%i = Write Rotation and Translation Matricies for scans\n", kWriteMatrices);
    printf("%i = Export geo-referenced scans as text files\n", kExportText);
    printf("%i = Create Artificial Target CSV files \n", kWriteTargets);
    printf("%i = Options %i to %i\n", kRunOneToFive, kRegister, kWriteTargets);
    printf("%i = EXPORT ALL DATA IN ONE BOV\n", kExportMergedBov);
    printf("%i = Evalulate RMS of 2 datasets\n", kRmsOfTwoDatasets);
    printf("0 = quit and reformat your input file, \n");
}

void msgAfterMenuAnswer() { printf("\n"); }

// PRIu32 supplies the conversion that fits uint32_t on each platform.
void msgLoadingScans(uint32_t counted, const char *databasePath) {
    printf("Loading %" PRIu32 " Scans from file %s \n\n", counted, databasePath);
}

void msgFilesToBeProcessed() {
    printf("Files to be processed:  \n");
    printf("\n");
}

void msgScanFileName(const char *bovFileName) { printf("%s \n", bovFileName); }

void msgWritingUpdatedDatabase(const char *path) {
    printf("Writing updated transformation file %s \n\n", path);
}

void msgRestart() {
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n");
}

void msgDatabasePathTooShort(const char *path) {
    printf(
        "Scan database name \"%s\" is too short: output file names replace its last four characters (the extension, such as .csv).\n",
        path);
    // Repeats the text of msgRestart, so a change of wording belongs in both.
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n");
}

// The 8 is part of the text, whereas the menu prints kRmsOfTwoDatasets; renumbering that mode
// means editing this message too.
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

// The flush brings out a prompt still in the buffer before getchar blocks, which matters when
// standard output is a pipe. The result stays an int so that EOF differs from every character. One
// character is taken: after x and Enter the line end is left for the next read.
int readCheckAnswer() {
    fflush(stdout);
    return getchar();
}

// The wait keeps the message readable in a console window that closes with the process. exit
// flushes open stdio streams but does not unwind the stack, so destructors of the callers' local
// objects do not run.
void abortOnWrite(const char *path) {
    printf("Unable to write file: %s\n", path);
    printf("Please verify the location of the file and try again. ABORTING PROGRAM!!!\n");
    waitForKey();
    exit(1);
}
