// varnel/export/export_messages.h: every line the exports print, each with
// its exact format.
#pragma once

#include <cstdint>
#include <string>

namespace varnel {

void msgWritingMatrices(int32_t scans);
void msgPreparingExport();
void msgMergedOffset(double x, double y, double z);
void msgLoadedPoints(std::string &out, uint32_t count);
void msgNoScansToMerge();
void msgWritingTargets(int32_t scans);

// A per-scan output that could not be created ("Unable to open file: %s\n")
// or written in full ("Unable to write file: %s\n"), for standard error; the
// export goes on with the next scan. Appended to `err`, since scans exported
// side by side print in scan order.
void msgOutputNotOpened(std::string &err, const char *path);
void msgOutputNotWritten(std::string &err, const char *path);

} // namespace varnel
