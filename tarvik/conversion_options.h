// tarvik/conversion_options.h: what the command-line options change in the
// conversions. A run with the start-up dialogue keeps every default.
#pragma once

#include <string>

namespace tarvik {

struct ConversionOptions {
    // A point file is created only when its first point is kept, so a file
    // that keeps no point writes nothing and leaves an older output as it
    // was; the refusal is reported. Set by any option.
    bool keepOnlyFilled = false;
    bool applyPose = false; // --apply-pose: PTX points moved by their scan's matrix
    bool addOffset = false; // --add-offset: BOV to text adds the BOH offset back
    bool keepFrame = false; // --keep-frame: E57 points stay in their scan's frame
    // --database FILE: an E57 file's scans also become the draft scan
    // database FILE, their BOV files named as varnel reads them; implies keepFrame.
    std::string database;
};

} // namespace tarvik
