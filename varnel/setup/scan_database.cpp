#include "varnel/setup/scan_database.h"

// Placeholders until the scan database lands.
std::string buildScanFileName(const std::string &, int32_t, int32_t, const std::string &, int32_t) {
    return std::string();
}
void loadScanDatabase(RunState &, const std::string &) {}
void writeUpdatedDatabase(const RunState &, const Vec3 &) {}
