/*
 * Writes the files of a survey: a scan file per set-up in one of three formats, the scan database,
 * the settings and the truth table. Points go out in the scanner's own frame, while poses go to
 * the two tables: the database with its yaw and height errors applied, the truth with the errors
 * in columns of their own. The writers open through createFile, return false if that fails, and
 * otherwise report the result of pointfiles::closeOutputFile. File names come from scanFileStem
 * and scanFileExtension, so the names on disk and in the truth table agree.
 */
#include "tools/sample_survey/survey_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pointfiles/byte_order.h"
#include "pointfiles/files.h"
#include "pointfiles/narrow.h"

namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;

// Binary mode keeps line ends as a bare newline on Windows too, and an existing file is emptied.
// The 1 MiB buffer matters because the binary writers make one call per small record; it has to be
// set before the first write.
FILE *createFile(const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f)
        setvbuf(f, nullptr, _IOFBF, 1 << 20);
    return f;
}

// Appends the `width` bytes of `value` in little-endian order.
void putLittleEndian(unsigned char *&out, const void *value, size_t width) {
    memcpy(out, value, width);
    if (!pointfiles::kHostIsLittleEndian)
        pointfiles::swapField(out, width);
    out += width;
}

// The third column of Rz(yaw)·Ry(pitch)·Rx(roll): the scanner's vertical
// axis in survey axes, along which the antenna stands.
Vec3 verticalAxis(double rollDeg, double pitchDeg, double yawDeg) {
    const double cr = std::cos(rollDeg * kDegree), sr = std::sin(rollDeg * kDegree);
    const double cp = std::cos(pitchDeg * kDegree), sp = std::sin(pitchDeg * kDegree);
    const double cy = std::cos(yawDeg * kDegree), sy = std::sin(yawDeg * kDegree);
    // A level scanner gives (0, 0, 1). A roll of 2 degrees with no pitch or yaw gives about (0,
    // -0.035, 0.999), so the antenna leans towards negative y.
    return {(sp * cr) * cy + sy * sr, (sp * cr) * sy - sr * cy, cp * cr};
}

} // namespace

std::string scanFileStem(const std::string &databaseStem, const ScanPlan &scan) {
    char ids[64];
    // PID 7, BSID 1 and LID "A" on the stem "survey" give survey_007_001_A. ZEROPAD 1 in the
    // settings file announces this padding, so the two must change together.
    snprintf(ids, sizeof ids, "_%03i_%03i_", scan.PID, scan.BSID);
    return databaseStem + ids + scan.LID;
}

const char *scanFileExtension(ScanKind kind) {
    switch (kind) {
    case ScanKind::TextPoints:
        return ".txt";
    case ScanKind::BinaryXyz:
        return ".xyz";
    case ScanKind::ScanStream:
        return ".rxp";
    }
    return ".txt";
}

bool writeTextScan(const std::string &path, const ScanPlan &scan,
                   const std::vector<ScanPoint> &points) {
    FILE *f = createFile(path);
    if (!f)
        return false;
    fprintf(f, "# Sample survey, scan %i: returns in the scanner's own frame, metres\n", scan.PID);
    fprintf(f, "X Y Z Intensity\n");
    // Four decimals are a tenth of a millimetre, well below the range noise of 3 mm.
    for (const ScanPoint &p : points)
        fprintf(f, "%.4f %.4f %.4f %u\n", p.x, p.y, p.z, p.intensity);
    return pointfiles::closeOutputFile(f);
}

bool writeBinaryXyzScan(const std::string &path, const std::vector<ScanPoint> &points) {
    FILE *f = createFile(path);
    if (!f)
        return false;
    bool written = true;
    for (const ScanPoint &p : points) {
        // Coordinates fill 24 bytes and the intensity 4; the initialiser leaves the last 4 zero.
        // Building the record byte by byte keeps it independent of the struct's padding and the
        // host's byte order.
        unsigned char record[32] = {};
        unsigned char *at = record;
        putLittleEndian(at, &p.x, 8);
        putLittleEndian(at, &p.y, 8);
        putLittleEndian(at, &p.z, 8);
        putLittleEndian(at, &p.intensity, 4);
        // After a failed write the && skips all later ones, and the loop runs out without touching
        // the file.
        written = written && fwrite(record, sizeof record, 1, f) == 1;
    }
    // The close stands first so that it also runs after a failed write; the other way round, the
    // && would leave the file open.
    return pointfiles::closeOutputFile(f) && written;
}

bool writeScanStream(const std::string &path, const std::vector<ScanPoint> &points) {
    FILE *f = createFile(path);
    if (!f)
        return false;
    // The tag goes out without a terminating zero, followed by 12 bytes per point, so 1000 points
    // make 12008 bytes. This format carries no intensity.
    bool written = fwrite("SCANSTRM", 8, 1, f) == 1;
    for (const ScanPoint &p : points) {
        // Near 60 m neighbouring floats lie about 4 micrometres apart, so single precision loses
        // nothing that matters beside the range noise.
        const float xyz[3] = {pointfiles::narrowToFloat(p.x), pointfiles::narrowToFloat(p.y),
                              pointfiles::narrowToFloat(p.z)};
        unsigned char record[12];
        unsigned char *at = record;
        for (const float &v : xyz)
            putLittleEndian(at, &v, 4);
        written = written && fwrite(record, sizeof record, 1, f) == 1;
    }
    return pointfiles::closeOutputFile(f) && written;
}

bool writeScanDatabase(const std::string &path, const SurveyPlan &plan) {
    FILE *f = createFile(path);
    if (!f)
        return false;
    fprintf(f, "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n");
    for (const ScanPlan &s : plan.scans) {
        // From here on the row uses the erroneous yaw, both in its column and for the lever arm.
        const double yaw = s.Yaw + s.yawError;
        // The lever arm is taken with the database's own angles, so that
        // placing the scan from its GPS record lands on its true position.
        const Vec3 up = verticalAxis(s.Roll, s.Pitch, yaw);
        const double GX = s.X + s.antennaHeight * up.x, GY = s.Y + s.antennaHeight * up.y;
        // The height error enters here alone, and through GZ also the Z column. For a level
        // scanner at Z = 100 with a 1.5 m antenna and an error of 0.02, GZ is 101.52 and the Z
        // column 100.02.
        const double GZ = s.Z + s.heightError + s.antennaHeight * up.z;
        // X, Y, Z: the crew's rough position; the GPS placement replaces it.
        fprintf(f, "%.4f,%.4f,%.4f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.3f,%.3f,%.3f,%.3f,%i,%i,%i,%s\n",
                GX, GY, GZ - s.antennaHeight, s.Roll, s.Pitch, yaw, GX, GY, GZ, s.antennaHeight,
                0.01, 0.01, 0.02, 2, s.PID, s.BSID, s.LID.c_str());
    }
    return pointfiles::closeOutputFile(f);
}

bool writeSettingsFile(const std::string &path, const SurveyPlan &plan) {
    FILE *f = createFile(path);
    if (!f)
        return false;
    const SurveySettings &s = plan.settings;
    // Records the options because equal options give an equal survey, so the folder can be
    // generated again from this line.
    fprintf(f, "# varnel settings for the sample survey (seed %llu, %i scans of about %u points)\n",
            static_cast<unsigned long long>(plan.options.seed), plan.options.scans,
            plan.options.pointsPerScan);
    fprintf(f, "# pairs of set-ups up to GPSMAXDIST metres apart are registered\n");
    fprintf(f, "GPSMINDIST 0\nGPSMAXDIST %g\n", s.GPSMAXDIST);
    fprintf(f,
            "# scan files carry PID and BSID as three digits: survey_001_001_A.bov\nZEROPAD 1\n");
    fprintf(f, "# cubes over the overlap of a pair, and the sample points taken in each\n");
    // One cubeSize fills all three edges, so the cells stay cubic.
    fprintf(f, "dCX %g\ndCY %g\ndCZ %g\nNUMPPC %i\n", s.cubeSize, s.cubeSize, s.cubeSize, s.NUMPPC);
    fprintf(f, "# correspondences up to MAXDISTFINAL metres: more than the largest misfit the\n");
    fprintf(f, "# database's yaw and height errors cause between two scans\n");
    // MAXDISTFINAL comes from the plan, while the two initial distances are fixed text; a plan
    // with other needs has to change them here.
    fprintf(f, "MINDISTINITIAL 0\nMAXDISTINITIAL 0.5\nMAXDISTFINAL %g\n", s.MAXDISTFINAL);
    fprintf(f, "# point to plane: the scene is walls and ground\nREGMODE 1\n");
    fprintf(f, "MAXITER %i\nALPHATHRESH 0.0000175\n", s.MAXITER);
    fprintf(
        f,
        "# a pair enters the adjustment with more than MINNUMPTS points and an RMS below RMSTHRESH\n");
    fprintf(f, "MINNUMPTS %i\nRMSTHRESH %g\n", s.MINNUMPTS, s.RMSTHRESH);
    return pointfiles::closeOutputFile(f);
}

bool writeTruthFile(const std::string &path, const SurveyPlan &plan,
                    const std::string &databaseStem, const std::vector<size_t> &pointCounts) {
    FILE *f = createFile(path);
    if (!f)
        return false;
    fprintf(f, "PID,BSID,LID,file,X,Y,Z,Roll,Pitch,Yaw,yawError,heightError,points\n");
    for (size_t i = 0; i < plan.scans.size(); ++i) {
        const ScanPlan &s = plan.scans[i];
        const std::string file = scanFileStem(databaseStem, s) + scanFileExtension(s.kind);
        // Yaw is the true angle, so the database's yaw is Yaw + yawError. Counts are matched by
        // index, and a list shorter than the scans gives 0 rather than a read past its end.
        fprintf(f, "%i,%i,%s,%s,%.4f,%.4f,%.4f,%.6f,%.6f,%.6f,%.4f,%.4f,%zu\n", s.PID, s.BSID,
                s.LID.c_str(), file.c_str(), s.X, s.Y, s.Z, s.Roll, s.Pitch, s.Yaw, s.yawError,
                s.heightError, i < pointCounts.size() ? pointCounts[i] : 0);
    }
    return pointfiles::closeOutputFile(f);
}
