// pointfiles/e57_write.h: writing E57 files: one data3D scan per scan given,
// its points in its own frame with its pose, coordinates as doubles or as
// scaled integers, intensity and colour when given, the CRS's WKT in
// coordinateMetadata. Every byte follows from the input: the same scans give
// the same file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pointfiles/e57.h"

namespace pointfiles {

struct E57WriteScan {
    std::string name, guid;
    E57Pose pose;
    std::vector<double> xyz;      // x y z per point, in the scan's frame
    std::vector<float> intensity; // empty or one per point, 0 to 1
    std::vector<uint16_t> rgb;    // empty or three per point, 0 to 255
    // Coordinates as ScaledInteger of `scale` (0: as floats).
    double scale = 0;
    bool singlePrecision = false; // floats of 32 bits, not 64
    bool spherical = false;       // sphericalRange, sphericalAzimuth, sphericalElevation
    // Empty, or one cartesianInvalidState (sphericalInvalidState) per point: 0 valid, 1 or 2 not.
    std::vector<uint8_t> invalidState;
};

// An E57 file written scan by scan: each scan's section goes out as it is
// added (the pages with their checksums as they fill), the XML section and
// the header at the end, so a writer holds one scan at a time. `out` must be
// seekable: the first page is written again with the header.
struct E57WriterXml; // the XML section being built (pugixml)
struct E57Writer {
    std::unique_ptr<E57WriterXml> xml;
    E57Writer();
    ~E57Writer();
};

// Starts the file on `out` (open for writing, at its start); `wkt` goes into
// coordinateMetadata unless it is empty.
void startE57(E57Writer &writer, FILE *out, const std::string &wkt);

// Writes one scan's section. Returns false once a write has failed.
bool addE57Scan(E57Writer &writer, const E57WriteScan &scan);

// Writes the XML section, the last page and the header, the file named by
// `guid` (which may be made from what the scans hold). Returns false when
// any write failed.
bool finishE57(E57Writer &writer, const std::string &guid);

// The bytes of an E57 file holding `scans`, `wkt` as its coordinateMetadata
// (left out when empty) and `guid` as the file's guid.
std::string e57FileBytes(const std::vector<E57WriteScan> &scans, const std::string &guid,
                         const std::string &wkt);

// A guid-shaped text ("{8-4-4-4-12 hex digits}") derived from `content`:
// the same content gives the same guid.
std::string e57GuidOf(const std::string &content);

} // namespace pointfiles
