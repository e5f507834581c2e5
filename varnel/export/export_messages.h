// varnel/export/export_messages.h: every line the exports print, each with
// its exact format.
#pragma once

#include <cstdint>

void msgWritingMatrices(int32_t scans);
void msgPreparingExport();
void msgMergedOffset(double x, double y, double z);
void msgLoadedPoints(uint32_t count);
void msgNoScansToMerge();
void msgWritingTargets(int32_t scans);

// A per-scan output that could not be created or written, on stderr; the
// export goes on with the next scan.
void msgOutputNotWritten(const char *path);
