// One data row of the scan database.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "varnel/setup/scan_database.h"

using namespace varnel;

static bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size); // adds the NUL
    ScanRecord row{};
    // The check agrees with the parser, and a failure names a column.
    const ScanRowCheck check = checkScanRow(line.c_str());
    row.PID = -77;
    row.LID = "untouched";
    row.position = Vec3{-7, -7, -7};
    const bool parsed = parseScanRow(line.c_str(), row);
    if (parsed != check.parses || (!parsed && (check.column < 0 || check.column > 16)))
        abort();
    if (!parsed) {
        if (row.PID != -77 || row.LID != "untouched" || !sameBits(row.position.x, -7))
            abort(); // a row that fails leaves the record as it was
        return 0;
    }
    // The LID is one whole token: never empty, never holding a blank or a NUL.
    if (row.LID.empty() || strlen(row.LID.c_str()) != row.LID.size())
        abort();
    for (char c : row.LID)
        if (isspace(static_cast<unsigned char>(c)))
            abort();
    if (!sameBits(row.adjustedPosition.z, row.position.z) || !sameBits(row.loadedYaw, row.Yaw))
        abort();
    // A row that parses is whole, or names a column and the text at fault.
    const ScanRowWholeness whole = checkScanRowWhole(line.c_str());
    if (!whole.whole && (whole.column < 0 || whole.column > 16 || whole.text.empty()))
        abort();
    if (!whole.whole)
        return 0;
    // A value no scan can have names its column and its text; a LID let
    // through can stand in a file name inside the folder.
    const ScanRowValues values = checkScanRowValues(line.c_str());
    if (values.fault != ScanValueFault::None &&
        (values.column < 0 || values.column > 16 || values.text.empty()))
        abort();
    if (values.fault == ScanValueFault::None &&
        (!survey::isSafeLid(row.LID) || row.LID.find('/') != std::string::npos))
        abort();
    return 0;
}
