/*
 * Turns an opened E57 file into one point file per scan and, on request, a scan database whose
 * rows match those files by number. convertE57Scans drives the run: it opens the input once, then
 * for each scan picks a name, opens a sink, streams the points through convertScan and closes the
 * sink. Indices count from 0 inside the loops and from 1 in names, messages and rows. The database
 * comes last, and only when no scan failed.
 */
#include "tarvik/e57_conversion.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "pointfiles/output_file.h"
#include "tarvik/messages.h"
#include "tarvik/output_files.h"
#include "tarvik/point_sink.h"

namespace tarvik {

// The index goes in before the scan's name, so two scans of the same name still get different
// files. Replacement works byte by byte: a character of two UTF-8 bytes becomes two underscores.
std::string e57ScanName(const std::string &path, size_t index, const std::string &scanName) {
    std::string name = path.size() >= 4 ? path.substr(0, path.size() - 4) : "";
    name += "_" + std::to_string(index);
    if (!scanName.empty()) {
        name += "_";
        for (size_t i = 0; i < scanName.size() && i < 48; ++i) {
            const char c = scanName[i];
            const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '.';
            name += kept ? c : '_';
        }
    }
    return name + ".bov";
}

std::string e57DatabaseScanName(const std::string &database, size_t index) {
    const size_t slash = database.rfind('/');
    const size_t dot = database.rfind('.');
    // A dot counts as the start of an ending only after the last slash: "v1.2/survey" keeps its
    // whole name, while "v1.2/survey.csv" loses ".csv".
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? database.substr(0, dot)
                                 : database;
    char ids[48];
    // Three digits are the least, not the most: index 7 gives "_007_001_A.bov" and 1000 gives
    // "_1000_001_A.bov".
    snprintf(ids, sizeof ids, "_%03zu_001_A.bov", index);
    return base + ids;
}

std::string e57DatabaseRow(const pointfiles::E57Pose &pose, size_t index) {
    double angles[3];
    pointfiles::e57RollPitchYaw(pose, angles);
    char row[512];
    // The 17 values stand in the order of kDatabaseHeader's columns, so a change to one needs the
    // same change in the other. The translation fills both X, Y, Z and GX, GY, GZ.
    snprintf(row, sizeof row,
             "%.4f,%.4f,%.4f,%.6f,%.6f,%.6f,%.4f,%.4f,%.4f,0,0.02,0.02,0.02,0,%zu,1,A\n", pose.tx,
             pose.ty, pose.tz, angles[0], angles[1], angles[2], pose.tx, pose.ty, pose.tz, index);
    return row;
}

static const char kDatabaseHeader[] =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";

// Writes the draft scan database of every scan of `file`.
static bool writeDatabase(const pointfiles::E57File &file, const std::string &database,
                          const char *input) {
    pointfiles::OutputFile out = createOutputFile(database, input, "w");
    if (!out.file)
        return false;
    bool written = fputs(kDatabaseHeader, out.file) >= 0;
    // i + 1 is also the index e57DatabaseScanName was given, which ties each row's PID to its BOV
    // file.
    for (size_t i = 0; i < file.scans.size() && written; ++i)
        written = fputs(e57DatabaseRow(file.scans[i].pose, i + 1).c_str(), out.file) >= 0;
    if (!written) {
        // errno is read before the file is discarded, as the calls made in discarding may
        // overwrite it.
        msgWriteFailed(database.c_str(), errno);
        pointfiles::discardOutputFile(out);
        return false;
    }
    // fputs may only have filled a buffer, so success is announced after the file has been
    // finished.
    if (!finishOutputFile(out, database))
        return false;
    msgE57Database(database.c_str(), file.scans.size());
    return true;
}

// The range of the values a scan's field of `role` holds, which maps onto
// 0 to 65535 in the attribute file: an integer field's minimum to maximum,
// a float field's 0 to 1 (intensity) or 0 to 255 (colour).
struct ValueRange {
    double lowest = 0, highest = 1;
};

// Float fields, and roles the scan lacks, keep the default of 0 to `floatHighest`. A scaled
// integer's limits are converted as its values are: 0 to 1000 with scale 0.001 and offset 0 gives
// 0 to 1.
static ValueRange rangeOf(const pointfiles::E57Scan &scan, pointfiles::E57Role role,
                          double floatHighest) {
    ValueRange r{0, floatHighest};
    for (const pointfiles::E57Field &f : scan.fields) {
        if (f.role != role)
            continue;
        if (f.encoding == pointfiles::E57Encoding::Integer)
            r = {static_cast<double>(f.minimum), static_cast<double>(f.maximum)};
        else if (f.encoding == pointfiles::E57Encoding::ScaledInteger)
            r = {f.minimum * f.scale + f.offset, f.maximum * f.scale + f.offset};
    }
    // Written as a negation so that NaN limits fall back too. It also catches a minimum equal to
    // the maximum, which would make sixteenBits divide by zero.
    if (!(r.highest > r.lowest))
        r = {0, floatHighest};
    return r;
}

// Maps linearly and clamps values outside the range: 128 in 0 to 255 gives 32896, and 300 gives
// 65535.
static uint16_t sixteenBits(double value, const ValueRange &range) {
    const double t = (value - range.lowest) / (range.highest - range.lowest);
    const double clamped = t > 0 ? (t < 1 ? t : 1) : 0; // NaN gives 0
    return static_cast<uint16_t>(std::lround(clamped * 65535.0));
}

// How a scan's intensity and colour become the attribute file's values.
struct AttributeScales {
    ValueRange intensity, red, green, blue;
};

static AttributeScales attributeScalesOf(const pointfiles::E57Scan &scan) {
    using pointfiles::E57Role;
    // The order must follow the members of AttributeScales, which are filled by position.
    return {rangeOf(scan, E57Role::Intensity, 1), rangeOf(scan, E57Role::ColorRed, 255),
            rangeOf(scan, E57Role::ColorGreen, 255), rangeOf(scan, E57Role::ColorBlue, 255)};
}

// The attributes of scan `s`'s fields: intensity and colour where it has them.
static uint32_t attributeFieldsOf(const pointfiles::E57Scan &s) {
    return (s.hasIntensity ? pointfiles::kAttributeIntensity : 0) |
           (s.hasColour ? pointfiles::kAttributeColour : 0);
}

// Streams one scan's points into `sink`. False after a fault, reported here.
static bool convertScan(pointfiles::E57File &file, size_t index, const char *path,
                        const ConversionOptions &options, PointSink &sink) {
    const AttributeScales scales = attributeScalesOf(file.scans[index]);
    pointfiles::E57PointReader reader;
    pointfiles::startE57Points(file, index, reader);
    double r[3][3];
    const pointfiles::E57Pose &pose = file.scans[index].pose;
    pointfiles::e57RotationMatrix(pose, r);
    std::vector<pointfiles::E57Point> points;
    bool done = false;
    std::string fault;
    // `done` may be set together with a last block of points, so it is tested only after that
    // block has been passed on.
    while (!done) {
        if (!pointfiles::nextE57Points(reader, points, done, fault)) {
            msgE57ScanFault(path, index + 1, fault.c_str());
            return false;
        }
        for (const pointfiles::E57Point &p : points) {
            pointfiles::PointAttributes a;
            a.intensity = sixteenBits(p.intensity, scales.intensity);
            a.red = sixteenBits(p.rgb[0], scales.red);
            a.green = sixteenBits(p.rgb[1], scales.green);
            a.blue = sixteenBits(p.rgb[2], scales.blue);
            bool kept;
            if (options.keepFrame) {
                // In the scan's own frame the scanner is the origin, so the one set of coordinates
                // serves for both output and range.
                kept = acceptPoint(sink, p.xyz, 0, &a);
            } else {
                // Rotation first, then translation: with a quarter turn about Z and a translation
                // of (100, 0, 0), the point (1, 0, 0) lands at (100, 1, 0).
                const double placed[3] = {
                    r[0][0] * p.xyz[0] + r[0][1] * p.xyz[1] + r[0][2] * p.xyz[2] + pose.tx,
                    r[1][0] * p.xyz[0] + r[1][1] * p.xyz[1] + r[1][2] * p.xyz[2] + pose.ty,
                    r[2][0] * p.xyz[0] + r[2][1] * p.xyz[1] + r[2][2] * p.xyz[2] + pose.tz};
                // The unplaced coordinates go along for the range filter: a point 5 from its
                // scanner counts as 5, however far the pose moves it.
                kept = acceptPlacedPoint(sink, placed, p.xyz, &a);
            }
            if (!kept)
                return true; // the sink reported its failed write
        }
    }
    return true;
}

bool convertE57Scans(const char *path, const RangeFilter &filter, const ConversionOptions &options,
                     const ConversionStreams *streams) {
    FILE *in = openConversionInput(path, "rb", streams);
    if (!in)
        return false;
    pointfiles::E57File file;
    std::string fault;
    const bool opened = pointfiles::openE57(in, file, fault);
    if (!opened)
        msgE57Fault(path, fault.c_str());
    else if (file.scans.empty())
        msgE57Fault(path, "it holds no scan (its data3D is empty)");
    // A file without scans skips the loop below, so it has to count as failed from the start.
    bool whole = opened && !file.scans.empty();
    // The database does not itself keep the points in the scan's frame: the caller sets
    // `keepFrame` with it, as main() does, or the pose would be in both the points and the rows.
    const bool withDatabase = !options.database.empty() && !streams;
    for (size_t i = 0; opened && i < file.scans.size(); ++i) {
        const std::string name = withDatabase ? e57DatabaseScanName(options.database, i + 1)
                                              : e57ScanName(path, i + 1, file.scans[i].name);
        msgE57Scan(i + 1, file.scans[i].name.c_str(), path, name.c_str());
        PointSink sink;
        sink.attributeFields = attributeFieldsOf(file.scans[i]);
        if (!openPointSink(sink, name, path, filter, Flush::EachRecord, options.keepOnlyFilled,
                           streams)) {
            // An output that cannot be opened costs only its own scan; the later ones are still
            // converted, but the run no longer counts as whole.
            whole = false;
            continue;
        }
        const bool read = convertScan(file, i, path, options, sink);
        // closePointSink stands first so that it runs for each opened sink; after `whole` or
        // `read`, the && would skip it once something had failed.
        whole = closePointSink(sink, read) && read && whole;
        if (!read)
            break; // the file changed under us: the later scans would fail alike
    }
    if (whole && withDatabase)
        whole = writeDatabase(file, options.database, path);
    // Streams belong to the caller; only a file opened here is closed, and not before the last
    // scan, since the points are read from it throughout.
    if (!streams)
        fclose(in);
    return whole;
}

} // namespace tarvik
