#include "tarvik/ptx_conversion.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "tarvik/messages.h"
#include "tarvik/output_files.h"
#include "tarvik/point_sink.h"
#include "tarvik/text_conversion.h"

namespace tarvik {

// Alternates between skipping blanks and reading one number until the line ends; an empty line
// gives 0. strtod also takes "nan" and "inf", which isCount and ptxPoseFault turn away later.
int parsePtxNumbers(const char *line, double *out, int most) {
    int n = 0;
    const char *p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || *p == '\n' || (*p == '\r' && (p[1] == '\n' || p[1] == '\0')))
            return n;
        // Tested before the next number is stored, so a longer line is refused, not cut: "1 2 3"
        // with `most` 2 gives -1.
        if (n == most)
            return -1;
        char *end;
        const double v = strtod(p, &end);
        // A number must stop at a separator or the line's end: in "1.5x" strtod stops at the x,
        // which gives -1.
        if (end == p ||
            !(*end == ' ' || *end == '\t' || *end == '\0' || *end == '\n' || *end == '\r'))
            return -1;
        out[n++] = v;
        p = end;
    }
}

std::string ptxScanName(const std::string &path, uint32_t scan) {
    if (scan <= 1)
        return replaceLastThree(path, "bov");
    // The length test keeps size() - 4 from wrapping below zero; for a shorter path the base is
    // empty and scan 2 becomes "_2.bov".
    const std::string base = path.size() >= 4 ? path.substr(0, path.size() - 4) : "";
    return base + "_" + std::to_string(scan) + ".bov";
}

namespace {

// One PTX file being read line by line, with the number of the last line read.
struct PtxReader {
    FILE *in = nullptr;
    const char *path = nullptr;
    uint64_t line = 0;
    char text[kConverterPieceChars];
};

// Reads the next line; false at the end of the file.
bool nextLine(PtxReader &r) {
    if (!fgets(r.text, sizeof r.text, r.in))
        return false;
    ++r.line;
    return true;
}

// Reads a header line of exactly `count` numbers into `out`; reports the fault otherwise.
bool headerLine(PtxReader &r, int count, double *out, const char *what) {
    if (!nextLine(r)) {
        msgPtxFault(r.path, r.line + 1, "the file ends inside a scan header");
        return false;
    }
    if (parsePtxNumbers(r.text, out, count) != count) {
        msgPtxFault(r.path, r.line, what);
        return false;
    }
    return true;
}

// What is wrong with a count of columns or rows, a whole number from 0 to
// 2^31; nullptr when nothing is.
const char *countFault(double v, bool columns) {
    if (v >= 0 && v <= 2147483648.0 && std::floor(v) == v)
        return nullptr;
    if (v > 2147483648.0 && std::floor(v) == v) // whole, but past what a scan can hold
        return columns ? "the column count is too large (at most 2147483648)"
                       : "the row count is too large (at most 2147483648)";
    return columns ? "the column count is not a whole number"
                   : "the row count is not a whole number";
}

// Reads one scan header; its point count goes to `points`, its matrix to `pose`.
bool readScanHeader(PtxReader &r, uint64_t &points, PtxPose &pose) {
    double cols, rows, numbers[4];
    if (!headerLine(r, 1, &cols, "expected the column count"))
        return false;
    if (const char *fault = countFault(cols, true)) {
        msgPtxFault(r.path, r.line, fault);
        return false;
    }
    if (!headerLine(r, 1, &rows, "expected the row count"))
        return false;
    if (const char *fault = countFault(rows, false)) {
        msgPtxFault(r.path, r.line, fault);
        return false;
    }
    for (int i = 0; i < 4; ++i)
        if (!headerLine(r, 3, numbers, "expected three numbers (scanner position or axis)"))
            return false;
    for (int i = 0; i < 4; ++i)
        if (!headerLine(r, 4, pose.lines[i], "expected four numbers (a row of the 4 x 4 matrix)"))
            return false;
    points = static_cast<uint64_t>(cols) * static_cast<uint64_t>(rows);
    return true;
}

// The attributes of a point line of `n` numbers: its intensity, 0 to 1,
// and its colour, 0 to 255 a channel, both as 16-bit values.
pointfiles::PointAttributes ptxAttributesOf(const double v[7], int n) {
    const auto scaled = [](double value, double most) {
        const double clamped = value > 0 ? (value < most ? value : most) : 0;
        return static_cast<uint16_t>(std::lround(clamped / most * 65535.0));
    };
    pointfiles::PointAttributes a;
    a.intensity = scaled(v[3], 1.0);
    if (n == 7) {
        a.red = scaled(v[4], 255.0);
        a.green = scaled(v[5], 255.0);
        a.blue = scaled(v[6], 255.0);
    }
    return a;
}

// Streams `points` point lines into `sink`, moved by `pose` when it is given.
// Returns false after reporting a fault.
bool readScanPoints(PtxReader &r, uint64_t points, const PtxPose *pose, PointSink &sink) {
    for (uint64_t i = 0; i < points; ++i) {
        if (!nextLine(r)) {
            msgPtxFault(r.path, r.line + 1, "the file ends before the scan's last point");
            return false;
        }
        double v[7];
        const int n = parsePtxNumbers(r.text, v, 7);
        if (n != 4 && n != 7) {
            msgPtxFault(r.path, r.line, "expected x y z intensity, optionally r g b");
            return false;
        }
        if (v[0] == 0 && v[1] == 0 && v[2] == 0) // a missing return
            continue;
        const pointfiles::PointAttributes attributes = ptxAttributesOf(v, n);
        if (n == 7) // the header says so once the file is whole
            sink.attributeFields |= pointfiles::kAttributeColour;
        double placed[3];
        if (pose)
            applyPtxPose(*pose, v, placed);
        if (!(pose ? acceptPlacedPoint(sink, placed, v, &attributes)
                   : acceptPoint(sink, v, 0, &attributes)))
            return false;
    }
    return true;
}

} // namespace

const char *ptxPoseFault(const PtxPose &pose) {
    if (pose.lines[0][3] != 0 || pose.lines[1][3] != 0 || pose.lines[2][3] != 0 ||
        pose.lines[3][3] != 1)
        return "the matrix is no pose: its lines must end in 0, 0, 0 and 1";
    // Each rotation line dotted with itself must give 1, with another 0. A line scaled by 1.0001
    // gives about 1.0002, which is off by 2e-4 and refused.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            double dot = 0;
            for (int j = 0; j < 3; ++j)
                dot += pose.lines[i][j] * pose.lines[k][j];
            // `!(<)`: a NaN in the matrix fails too
            if (!(std::fabs(dot - (i == k ? 1.0 : 0.0)) < 1e-4))
                return "the matrix is no pose: its rotation is not orthonormal";
        }
    // The loops above never touch the translation line, so NaN and infinity in it are caught here.
    for (int j = 0; j < 3; ++j)
        if (!std::isfinite(pose.lines[3][j]))
            return "the matrix is no pose: its translation is not a number";
    return nullptr;
}

void applyPtxPose(const PtxPose &pose, const double scanner[3], double placed[3]) {
    // Lines (0 1 0), (-1 0 0), (0 0 1) with translation (10 20 0) take (1, 2, 3) to (8, 21, 3).
    // `placed` must not overlap `scanner`, which is read again for each j.
    for (int j = 0; j < 3; ++j)
        placed[j] = pose.lines[0][j] * scanner[0] + pose.lines[1][j] * scanner[1] +
                    pose.lines[2][j] * scanner[2] + pose.lines[3][j];
}

bool convertPtxScans(const char *path, const RangeFilter &filter, const ConversionOptions &options,
                     const ConversionStreams *streams) {
    msgDataStructureSize();
    FILE *in = openConversionInput(path, "r", streams);
    if (!in)
        return false;
    PtxReader r;
    r.in = in;
    r.path = path;
    bool converted = true;
    for (uint32_t scan = 1;; ++scan) {
        // Blank lines between scans and at the end are passed over.
        int c;
        while ((c = fgetc(in)) == '\n' || c == '\r')
            r.line += c == '\n';
        if (c == EOF) {
            if (scan == 1) {
                msgPtxFault(path, r.line + 1, "the file holds no scan");
                converted = false;
            }
            break;
        }
        ungetc(c, in);
        uint64_t points = 0;
        PtxPose pose;
        if (!readScanHeader(r, points, pose)) {
            converted = false;
            break;
        }
        const char *poseFault = options.applyPose ? ptxPoseFault(pose) : nullptr;
        if (poseFault) {
            msgPtxFault(path, r.line, poseFault);
            converted = false;
            break;
        }
        const std::string name = ptxScanName(path, scan);
        msgPtxScan(scan, path, name.c_str());
        PointSink sink;
        sink.scan = scan;
        sink.attributeFields = pointfiles::kAttributeIntensity;
        if (!openPointSink(sink, name, path, filter, Flush::EachRecord, options.keepOnlyFilled,
                           streams)) {
            converted = false;
            break;
        }
        const bool whole = readScanPoints(r, points, options.applyPose ? &pose : nullptr, sink);
        const bool createdNothing = sink.createWhenKept && !sink.bov && !sink.failed;
        const bool written = closePointSink(sink, whole);
        if (createdNothing && whole) { // a scan that kept no point: the next one may
            converted = false;
            continue;
        }
        if (!whole || !written) {
            converted = false;
            break;
        }
    }
    if (ferror(in)) {
        msgErrorReading(path);
        converted = false;
    }
    if (!streams)
        fclose(in);
    return converted;
}

} // namespace tarvik
