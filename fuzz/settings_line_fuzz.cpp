// One line of the settings file.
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
    if (!applySettingLine(s, line.c_str()) && memcmp(&before, &s, sizeof s) != 0)
        abort(); // a line without a key changes nothing
    return 0;
}
