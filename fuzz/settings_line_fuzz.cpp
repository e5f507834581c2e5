// One line of the settings file, and the same text as a --set assignment.
#include <cstdlib>
#include <cstring>
#include <string>

#include "varnel/setup/settings_file.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size); // adds the NUL
    Settings s;
    applySettingDefaults(s);
    Settings before;
    memcpy(&before, &s, sizeof s); // bytewise, so the comparison below is too
    const bool applied = applySettingLine(s, line.c_str());
    if (!applied && memcmp(&before, &s, sizeof s) != 0)
        abort(); // a line without a key changes nothing
    // The check says what the line did: a key (with or without a value) exactly when applied.
    const SettingLineCheck check = checkSettingLine(line.c_str());
    const bool named = check.kind == SettingLineCheck::Applied ||
                       check.kind == SettingLineCheck::NoValue ||
                       check.kind == SettingLineCheck::NotWhole;
    if (named != applied && line[0] != '#')
        abort();
    if (check.kind == SettingLineCheck::NoValue && memcmp(&before, &s, sizeof s) != 0)
        abort(); // a value that does not convert leaves the setting as it was
    if (check.kind != SettingLineCheck::Unused && check.key.empty())
        abort(); // every problem names a key, known or nearest

    // An assignment that is refused changes nothing.
    Settings assigned;
    memcpy(&assigned, &before, sizeof before);
    if (applySettingAssignment(assigned, line) != AssignmentResult::Applied &&
        memcmp(&before, &assigned, sizeof before) != 0)
        abort();
    return 0;
}
