/*
 * Four exports with empty bodies: a call writes no file and prints nothing.
 */
#include "varnel/export/exports.h"

// Placeholders until the exports land.
void writeScanMatrices(const RunState &, const Vec3 &) {}
void exportScansAsText(const RunState &, const Vec3 &) {}
void exportAllInOneBov(const RunState &, const Vec3 &) {}
void writeArtificialTargets(const RunState &, const Vec3 &) {}
