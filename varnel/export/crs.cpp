/*
 * Looks EPSG codes up in PROJ's database and turns the answer into text for export headers: a WKT
 * string, or the names that plyCrsComment joins into one line. Each lookup creates its own PROJ
 * context and destroys it after the objects made in it, so calls share no PROJ state. A code of
 * zero or below is refused without asking PROJ, with the outputs already cleared.
 */
#include "varnel/export/crs.h"

#include <proj.h>
#include <string>

namespace varnel {

bool wktOfEpsg(int32_t code, std::string &wkt) {
    wkt.clear();
    if (code <= 0)
        return false;
    PJ_CONTEXT *context = proj_context_create();
    proj_log_level(context, PJ_LOG_NONE); // the caller words its own message
    PJ *crs = proj_create_from_database(context, "EPSG", std::to_string(code).c_str(),
                                        PJ_CATEGORY_CRS, 0, nullptr);
    if (crs) {
        const char *text = proj_as_wkt(context, crs, PJ_WKT1_GDAL, nullptr);
        if (!text)
            text = proj_as_wkt(context, crs, PJ_WKT2_2019, nullptr);
        // The text belongs to `crs` and goes with it, so it is copied before proj_destroy.
        if (text)
            wkt = text;
        proj_destroy(crs);
    }
    proj_context_destroy(context);
    // An empty string covers both failures: an unknown code, and a system that neither WKT form
    // could express.
    return !wkt.empty();
}

namespace {
// The name of the datum of the vertical system `crs` ("" when it has none).
std::string verticalDatumOf(PJ_CONTEXT *context, PJ *crs) {
    std::string name;
    PJ *datum = proj_crs_get_datum(context, crs);
    if (datum) {
        const char *text = proj_get_name(datum);
        name = text ? text : "";
        proj_destroy(datum);
    }
    return name;
}
} // namespace

bool namesOfEpsg(int32_t code, CrsNames &names) {
    names = CrsNames();
    if (code <= 0)
        return false;
    PJ_CONTEXT *context = proj_context_create();
    proj_log_level(context, PJ_LOG_NONE);
    PJ *crs = proj_create_from_database(context, "EPSG", std::to_string(code).c_str(),
                                        PJ_CATEGORY_CRS, 0, nullptr);
    if (crs) {
        const char *name = proj_get_name(crs);
        names.name = name ? name : "";
        const PJ_TYPE type = proj_get_type(crs);
        if (type == PJ_TYPE_VERTICAL_CRS) {
            names.verticalDatum = verticalDatumOf(context, crs);
        } else if (type == PJ_TYPE_COMPOUND_CRS) {
            // The heights' system is the second part of a compound one.
            PJ *vertical = proj_crs_get_sub_crs(context, crs, 1);
            if (vertical) {
                if (proj_get_type(vertical) == PJ_TYPE_VERTICAL_CRS)
                    names.verticalDatum = verticalDatumOf(context, vertical);
                proj_destroy(vertical);
            }
        }
        proj_destroy(crs);
    }
    proj_context_destroy(context);
    // The system's name alone decides success; a purely horizontal system returns true with
    // verticalDatum empty.
    return !names.name.empty();
}

std::string plyCrsComment(int32_t code) {
    CrsNames names;
    if (!namesOfEpsg(code, names))
        return "";
    std::string line = "comment crs EPSG:" + std::to_string(code) + " " + names.name;
    if (!names.verticalDatum.empty())
        line += ", heights " + names.verticalDatum;
    // A PLY header line holds no line break.
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    // The closing line break is added after the loop, which would have turned it into a space.
    return line + "\n";
}

} // namespace varnel
