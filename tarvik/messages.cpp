/*
 * Formats the converter's dialogue, progress and failure lines, so that callers such as the point
 * sink pass only names, counts and errno values. The functions print and return: none ends the
 * program or tells its caller whether the print succeeded, so exit status and skipping a file stay
 * with the caller. Two file-level flags are the only state: `quiet` holds back two success lines
 * on stderr, and `reasonLines` lets the system's reason follow a failure to open. Both start false
 * and are read at the moment of printing, so they have to be set before the first conversion for a
 * run to report evenly.
 */
#include "tarvik/messages.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarvik {

// The whole text is one fprintf format with no arguments, so a percent sign added to it has to be
// doubled. The stream is a parameter because the same text serves as requested help and, through
// msgCommandLineError and msgRangeRefused, as the tail of an error on stderr.
void msgUsage(FILE *out) {
    fprintf(out, "Usage: tarvik [options] FILE...\n"
                 "Converts point files into BOV point files (single-precision x y z, with a BOH\n"
                 "offset header where the coordinates need one), each next to its input, and\n"
                 "BOV files back into text. The ending of each name picks the conversion:\n"
                 "  .rxp  scanner stream, read through the scanner's scan-interface library\n"
                 "  .ptx  PTX scans: one BOV file per scan (site.bov, site_2.bov, ...)\n"
                 "  .las  LAS 1.0 to 1.4 points, point formats 0 to 10\n"
                 "  .laz  LAS compressed by LASzip, point formats 0 to 3 and 6 to 8\n"
                 "  .e57  E57 scans: one BOV file per scan (project_1_NAME.bov, ...), each\n"
                 "        moved by its pose into the project's frame\n"
                 "  .txt  text points, x y z a line (blanks, tabs or commas between)\n"
                 "  .obj  OBJ vertices (v lines)\n"
                 "  .bov  BOV points back into text (.txt)\n"
                 "With any option, endings are matched in any case (.TXT, .Las); without, only\n"
                 ".ptx, .las and .laz are, and tarvik asks whether to filter by range and\n"
                 "pauses for the Enter key at the end.\n"
                 "\n"
                 "Options:\n"
                 "  --no-filter          convert every point: no range question, no closing pause\n"
                 "  --range MIN MAX      keep only points between MIN and MAX from the origin\n"
                 "                       (the scanner), both included: no question, no pause\n"
                 "  --add-offset         BOV to text: add the BOH header's offset back, giving\n"
                 "                       full coordinates (implies --no-filter without --range)\n"
                 "  --apply-pose         PTX: move each scan's points by the 4 x 4 matrix of its\n"
                 "                       header into the file's common frame (the range is still\n"
                 "                       measured from the scanner; implies --no-filter without\n"
                 "                       --range)\n"
                 "  --keep-frame         E57: leave each scan's points in its own frame\n"
                 "  --database FILE      E57: also write the scans' poses as the draft scan\n"
                 "                       database FILE, each scan's BOV file named as varnel\n"
                 "                       reads it (implies --keep-frame)\n"
                 "  --quiet              print only what went wrong: nothing on standard output,\n"
                 "                       no success lines (implies --no-filter without --range)\n"
                 "  -h, --help           print this help and exit\n"
                 "  --version            print the version and exit\n"
                 "\n"
                 "With any option, a file that is refused says why (\"Cannot convert FILE:\n"
                 "REASON\" on stderr): an unknown ending, an input that cannot be opened, a\n"
                 "varnel settings file or scan database named .txt, an output an earlier file\n"
                 "of the run writes too, or no point kept (then no file is written and an older\n"
                 "one stays as it was).\n"
                 "\n"
                 "Exit status:\n"
                 "  0  every file was converted (always, without options)\n"
                 "  1  with an option: no file was converted (none could be or kept a point)\n"
                 "  2  the command line is wrong\n"
                 "  3  with an option: some files were converted, others not\n"
                 "\n"
                 "Example:\n"
                 "  tarvik --no-filter scan.rxp points.txt  convert every point of both files\n"
                 "  tarvik --range 2 50 site.ptx            keep the points 2 to 50 m away\n"
                 "  tarvik --add-offset scan.bov            scan.txt in full coordinates\n");
}

// SURVEY_VERSION must be a C string. msgScriptedBanner prints the same macro, so the two always
// name the same version.
void msgVersion() { printf("tarvik %s\n", SURVEY_VERSION); }

// The reason comes before the usage text, which is long, and the function then returns: ending the
// run with the status for a wrong command line is left to the caller.
void msgCommandLineError(const char *reason) {
    fprintf(stderr, "tarvik: %s\n", reason);
    msgUsage(stderr);
}

// Echoes the two numbers as they were parsed, so the user sees how the arguments were read: 50 and
// 2 give "--range 50 2: give 0 <= MIN <= MAX". The check itself is the caller's; nothing is
// compared here.
void msgRangeRefused(double minRange, double maxRange) {
    fprintf(stderr, "tarvik: --range %g %g: give 0 <= MIN <= MAX\n", minRange, maxRange);
    msgUsage(stderr);
}

// The lines both banners end with: what the program writes.
static void bannerTail() {
    // Shared by msgBanner and msgScriptedBanner, so a change here shows in both kinds of run. It
    // ends with a blank line that sets the banner off from what follows.
    printf("Writes single-precision BOV point files, with a BOH offset header where needed\n");
    printf("Keeps only points within a band of ranges around the scanner, if asked\n");
    printf("Turns BOV point files back into text\n");
    printf("\n");
    printf("This program will output a bov file (floating point x,y,z)\n");
    printf(
        "In addition, a header file will be output with an X,Y,Z translation, if the coordinates exceed floating point precision\n");
    printf("\n");
}

// The version here is fixed text and does not follow SURVEY_VERSION, unlike the one in
// msgScriptedBanner.
void msgBanner() {
    printf("A simple binary converter\n");
    printf("RXP,txt,obj to binary object vertex file (.bov) converter\n");
    printf("Version 1.2\n");
    printf("tarvik, the scan converter of the survey tool chain\n");
    printf("Reads scanner streams, text point files and OBJ vertices\n");
    bannerTail();
}

void msgScriptedBanner() {
    printf("A simple binary converter\n");
    printf("RXP,PTX,LAS,txt,obj to binary object vertex file (.bov) converter\n");
    printf("Version %s\n", SURVEY_VERSION);
    printf("tarvik, the scan converter of the survey tool chain\n");
    printf("Reads scanner streams (.rxp), PTX and LAS scans, text points (.txt), OBJ vertices\n");
    bannerTail();
}

// With no line end, the text can wait in stdout's buffer until a flush; on a terminal, many C
// libraries flush it when standard input is read.
void msgFilterQuestion() {
    printf("Do you want to filter your scans by range (from 0,0,0)....0 = no, 1 = yes");
}

void msgRangeFilterParameters() { printf("Range Filter Parameters:  \n"); }

void msgEnterMinimumRange() { printf("Enter minimum range from scanner\n"); }

void msgEnterMaximumRange() { printf("Enter maximum range from scanner\n"); }

void msgCannotConvert(const char *arg) { printf("Cannot Convert file %s\n", arg); }

void msgRefused(const char *arg, const char *reason) {
    fprintf(stderr, "Cannot convert %s: %s\n", arg, reason);
}

// Called by closePointSink when no BOV file was created, nothing failed and the input was read
// whole. The text promises that nothing was written, so it does not fit a sink that has already
// opened its output; msgFilterKeptNone covers that case.
void msgNothingKept(const char *path, uint32_t scan, const RangeFilter &filter, uint64_t parsed) {
    // The filter holds squared limits, so the roots bring back the distances to show: 4 and 2500
    // print as 2 and 50. With %g a limit shows at most six significant digits.
    const double minRange = sqrt(filter.minRangeSquared), maxRange = sqrt(filter.maxRangeSquared);
    // An input without points is told apart first, so that the range is not blamed for it. With
    // `parsed` 0 and `scan` 3 the line says that scan 3 holds no point; with `parsed` 500 and
    // `scan` 0 it says that none of the 500 points lies within the range.
    if (parsed == 0 && scan == 0)
        fprintf(stderr, "Cannot convert %s: it holds no point; nothing was written\n", path);
    else if (parsed == 0)
        fprintf(stderr,
                "Cannot convert %s: scan %" PRIu32 " holds no point; nothing was written for it\n",
                path, scan);
    else if (scan == 0)
        fprintf(stderr,
                "Cannot convert %s: none of its %" PRIu64
                " points lies within the range %g to %g; nothing was written\n",
                path, parsed, minRange, maxRange);
    else
        fprintf(stderr,
                "Cannot convert %s: none of the %" PRIu64 " points of scan %" PRIu32
                " lies within the range %g to %g; nothing was written for it\n",
                path, parsed, scan, minRange, maxRange);
}

// For a BOV file that was created before any point was kept. closePointSink still goes on to
// complete the file, so a "Completed converting 0 of N points" line follows this one.
void msgFilterKeptNone(const char *path, const char *bovName, const RangeFilter &filter) {
    fprintf(stderr, "No point of %s lies within the range %g to %g: %s holds no point\n", path,
            sqrt(filter.minRangeSquared), sqrt(filter.maxRangeSquared), bovName);
}

// PRId64 supplies the right printf length for int64_t, whose underlying type differs between
// platforms; a plain %ld would not fit them all.
void msgFileTime(int64_t seconds, const char *arg) {
    printf("%" PRId64 " s to Convert %s:\n", seconds, arg);
}

void msgTotalTime(int64_t seconds) { printf("Total Time: %" PRId64 " s\n", seconds); }

void msgFinished() { printf("Finished!!!! Press Enter to close..."); }

// The size is a literal, not a sizeof, so it does not follow a change to any record type.
void msgDataStructureSize() { printf("Data Structure Size = %i\n", 16); }

// openConversionInput prints this only once it has a stream, so the line also tells that the input
// was opened.
void msgLoadingFile(const char *path) { printf("Loading file %s \n", path); }

// The point sink prints this after the header has been written, so the line does not appear for a
// header that failed. Six decimals are shown; the header file is not affected by that rounding.
void msgOffsetBy(double x, double y, double z) { printf(" Offset by %lf %lf %lf\n", x, y, z); }

// `written` comes before `parsed`, and as both have the same type the compiler does not notice a
// swap: 120 and 500 print "120 of 500". closePointSink also prints this after a conversion that
// stopped early, unless the header failed, so the line gives counts and is no sign of success.
void msgCompleted(uint64_t written, uint64_t parsed, const char *path) {
    printf("Completed converting %" PRIu64 " of %" PRIu64 " points in file %s\n", written, parsed,
           path);
}

void msgCannotOpenStream(const char *path) { fprintf(stderr, "Cannot open: %s\n", path); }

// The message goes through "%s" rather than serving as the format, so a percent sign in the
// library's text is printed as it is.
void msgLibraryError(const char *message) { printf("%s\n", message); }

void msgErrorReading(const char *path) { fprintf(stderr, "Error reading %s\n", path); }

void msgErrorClosing(const char *path) { fprintf(stderr, "Error, closing %s\n", path); }

// The format adds the full stop, so `fault` comes without one. The closing sentence holds only if
// the caller reports the fault before any output has replaced a file.
void msgLasFault(const char *path, const char *fault) {
    fprintf(stderr, "Cannot convert LAS file %s: %s. Nothing was written.\n", path, fault);
}

void msgLazFault(const char *path, uint64_t point, const char *fault) {
    fprintf(stderr, "Error in LAZ file %s at point %" PRIu64 ": %s\n", path, point, fault);
}

void msgLazColourLeftOut(const char *path) {
    fprintf(
        stderr,
        "Warning: LAZ file %s: points on a scanner channel new in their chunk carry colour that "
        "LASzip may decode otherwise; its colour is left out of the attribute file.\n",
        path);
}

void msgPtxScan(uint32_t scan, const char *path, const char *bovName) {
    printf("Scan %" PRIu32 " of %s into %s\n", scan, path, bovName);
}

void msgPtxFault(const char *path, uint64_t line, const char *fault) {
    fprintf(stderr, "Error in PTX file %s line %" PRIu64 ": %s\n", path, line, fault);
}

void msgE57Fault(const char *path, const char *fault) {
    fprintf(stderr, "Cannot convert E57 file %s: %s. Nothing was written.\n", path, fault);
}

void msgE57ScanFault(const char *path, size_t scan, const char *fault) {
    fprintf(stderr, "Error in E57 file %s scan %zu: %s\n", path, scan, fault);
}

void msgE57Scan(size_t scan, const char *name, const char *path, const char *bovName) {
    // An empty name drops the parentheses instead of printing "()". The first character is read
    // without a test for null, so an unnamed scan has to be passed as an empty string.
    if (name[0] != '\0')
        printf("Scan %zu (%s) of %s into %s\n", scan, name, path, bovName);
    else
        printf("Scan %zu of %s into %s\n", scan, path, bovName);
}

void msgE57Database(const char *database, size_t scans) {
    printf("Scan database %s written: %zu scans placed by their E57 poses\n", database, scans);
}

void msgAddingOffset(const char *bohName, double x, double y, double z) {
    printf("Adding the offset %lf %lf %lf of %s\n", x, y, z, bohName);
}

void msgNoOffsetHeader(const char *bohName) {
    printf("No offset header %s: the coordinates are written as stored\n", bohName);
}

void msgFileSize(uint64_t bytes) { printf("file size: %" PRIu64 "\n", bytes); }

void msgNumberOfPoints(uint64_t count) { printf("numpts: %" PRIu64 "\n", count); }

// Read only by msgPointsLoaded and msgPointsWritten. Failure lines do not test it, and neither do
// the functions that print to standard output.
static bool quiet = false; // set once by main, before any file is converted

void setQuiet(bool on) { quiet = on; }

void msgPointsLoaded(uint64_t count) {
    if (!quiet)
        fprintf(stderr, "%" PRIu64 " points successfully loaded! \n", count);
}

// The arguments are given to fprintf in the order of the sentence, count before path, which is the
// reverse of the parameters.
void msgNotEnoughMemory(const char *path, uint64_t count) {
    fprintf(stderr,
            "Not enough memory to load the %" PRIu64 " points of %s.  Skipping to next! \n\n",
            count, path);
}

void msgWritingPoints(uint64_t count, const char *path) {
    printf("Writing %" PRIu64 " points to file %s \n", count, path);
}

void msgPointsWritten(uint64_t count) {
    if (!quiet)
        fprintf(stderr, "%" PRIu64 " points successfully written! \n", count);
}

void msgOutputNotCreated(const char *path, int error) {
    // This line is printed with or without options. `error` arrives as a value because printing
    // may itself change errno before the reason is looked up.
    fprintf(stderr, "Could not open output file %s.  Skipping to next! \n\n", path);
    msgReason(path, error);
}

// No errno value is taken, since no system call failed: the output was refused because both names
// lead to one file. The promise that it is unchanged needs the check to come before the file is
// opened for writing.
void msgOutputIsInput(const char *output, const char *input) {
    fprintf(
        stderr,
        "Output file %s is the input file %s itself and is left unchanged.  Skipping to next! \n\n",
        output, input);
}

// Unlike msgReason, this puts nothing in place of an `error` of 0; writeHeaderFile passes EIO
// itself when errno was left at 0.
void msgWriteFailed(const char *path, int error) {
    fprintf(stderr, "Error writing output file %s: %s\n", path, strerror(error));
}

// A warning, because the BOV file goes on without its attributes. leaveAttributesOut prints it
// once per sink, guarded by `attributesFailed`, and passes EEXIST when the attribute file's name
// turned out to be the input.
void msgAttributesNotWritten(const char *path, const char *bov, int error) {
    fprintf(stderr,
            "Warning: attribute file %s could not be written (%s); %s is converted without "
            "attributes.\n",
            path, strerror(error), bov);
}

// `arg` fills two places in the sentence, so the arguments follow the text and not the parameter
// list.
void msgSharedOutput(const char *arg, const char *output, const char *earlier) {
    fprintf(stderr,
            "Output file %s of %s is also the output of %s; %s is not converted.  Skipping to "
            "next! \n\n",
            output, arg, earlier, arg);
}

// Follows a failed write, when keepWholeRecords has saved what it could. `path` is the final name,
// which still holds its earlier content, and `partial` is where the new records are.
void msgPartialKept(const char *path, const char *partial) {
    fprintf(stderr, "%s is left as it was; the whole records written are kept in %s\n", path,
            partial);
}

static bool reasonLines = false; // set once by main, before any file is converted

void setReasonLines(bool on) { reasonLines = on; }

// openConversionInput copies errno before its first message and passes the copy here, as the
// printing in between could overwrite it.
void msgReason(const char *path, int error) {
    // An `error` of 0 means that the failing call left no reason; strerror(0) would describe
    // success, so the general input/output error stands in. ENOENT for scan.txt gives "scan.txt:
    // No such file or directory" on a system with the usual English texts.
    if (reasonLines)
        fprintf(stderr, "%s: %s\n", path, strerror(error != 0 ? error : EIO));
}

} // namespace tarvik
