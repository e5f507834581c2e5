/*
 * Looks up an EPSG code with PROJ in a context made for the one call, so its silenced logging
 * affects no other PROJ use.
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
        // The text belongs to `crs`, so it is copied before proj_destroy.
        if (text)
            wkt = text;
        proj_destroy(crs);
    }
    proj_context_destroy(context);
    return !wkt.empty();
}

} // namespace varnel
