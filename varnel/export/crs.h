// varnel/export/crs.h: the coordinate reference system the LAS exports name,
// made by PROJ from an EPSG code.
#pragma once

#include <cstdint>
#include <string>

namespace varnel {

// The WKT (OGC 01-009, as LAS 1.4 asks; WKT2 for a system WKT1 cannot
// express) of EPSG `code`, from PROJ's database. Returns false when PROJ
// knows no such system; `wkt` is then left empty.
bool wktOfEpsg(int32_t code, std::string &wkt);

} // namespace varnel
