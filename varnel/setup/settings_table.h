// varnel/setup/settings_table.h: the one table of the settings keys: each
// key's name, type, default, field and the summary line that shows it.
// Adding a key means adding its field to Settings and its row here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnel/setup/settings.h"

namespace varnel {

enum class SettingType { Real, Integer };

// A fixed text the summary shows for an integer key that holds `value`.
struct SettingChoice {
    int32_t value;
    const char *text;
};

// How the summary shows a key. Rows are shown in table order: first the
// heading lines, then for a key with choices the text of the choice that
// matches its value (or `otherwise`, or nothing when that is null), and for
// any other key `before`, the value ("%lf" or "%i"), `after`. A key whose
// `before` and `choices` are both null is not shown.
struct SummaryShape {
    const char *heading;          // lines printed before this key's part, or null
    const char *before;           // text before the value, or null
    const char *after;            // text after the value
    const SettingChoice *choices; // for keys shown by their value's text, or null
    size_t choiceCount;
    const char *otherwise; // a choice key's text when no choice matches, or null
};

// The values a key may take for the run to do what the key is for. A value
// outside is named before the run starts (an error under --mode).
struct SettingRange {
    enum Kind {
        Any,     // every value the key's type holds
        Above,   // greater than `bound` (not-a-number is outside)
        AtLeast, // at least `bound`
        OneOf,   // one of `choices`
        Within,  // from `bound` to `upper`, both included
    };
    Kind kind = Any;
    double bound = 0;
    const int32_t *choices = nullptr;
    size_t choiceCount = 0;
    double upper = 0;           // Within: the largest value taken
    const char *text = nullptr; // how a message states the range, when not from the bounds
    // A value outside is one no run can take: at the menu the key takes its
    // default instead of being kept with a warning.
    bool refused = false;
};

struct SettingRow {
    const char *key;  // with its trailing blank, as it must start the line
    SettingType type; // picks the scan format and the summary's conversion
    double byDefault; // the value before any file is read
    double Settings::*real;
    int32_t Settings::*integer; // exactly one of real and integer is set, after type
    SummaryShape summary;
    SettingRange range = {};
};

// The table, in summary order. No key with its trailing blank begins another,
// so the order in which keys are tried against a line does not matter.
extern const SettingRow kSettingRows[];
extern const size_t kSettingRowCount;

// One line on what the key `key` (as in the table, with its trailing blank)
// does, for --help-settings and the man page; null for a key without one
// (a test keeps every key described).
const char *settingDescription(const char *key);

// Two keys that bound a window of values together: `low` must not be above
// `high` (nor equal to it, when `strict`), or the window holds nothing.
struct SettingWindow {
    const char *low, *high; // the keys without their trailing blank
    bool strict;
    const char *emptyMeans; // what an empty window does to the run
};

extern const SettingWindow kSettingWindows[];
extern const size_t kSettingWindowCount;

} // namespace varnel
