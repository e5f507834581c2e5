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

// The names PROJ's database gives EPSG `code`: the system's ("ETRS89 / UTM
// zone 32N") and, for a system with heights on a vertical datum (a compound
// or a vertical system), that datum's ("Deutsches Haupthoehennetz 2016");
// "" for a system without one. Returns false, both left empty, when PROJ
// knows no such system.
struct CrsNames {
    std::string name, verticalDatum;
};
bool namesOfEpsg(int32_t code, CrsNames &names);

// The PLY header's comment line naming EPSG `code` ("comment crs EPSG:25832
// ETRS89 / UTM zone 32N, heights Deutsches Haupthoehennetz 2016\n"); "" for
// code 0 or a system PROJ does not know.
std::string plyCrsComment(int32_t code);

} // namespace varnel
