#include "varnel/setup/settings_file.h"

#include <cstdio>
#include <cstring>

#include "pointfiles/files.h"
#include "pointfiles/text_points.h"
#include "varnel/setup/settings_table.h"

namespace varnel {

std::string settingsPathFor(const char *programPath) {
    const char *lastSeparator = nullptr;
    for (const char *p = programPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            lastSeparator = p;
    if (!lastSeparator)
        return "ipcreg.txt";
    return std::string(programPath, lastSeparator + 1) + "ipcreg.txt";
}

void applySettingDefaults(Settings &s) { s = Settings(); }

bool applySettingLine(Settings &s, const char *line) {
    for (size_t r = 0; r < kSettingRowCount; ++r) {
        const SettingRow &row = kSettingRows[r];
        if (strncmp(line, row.key, strlen(row.key)) != 0)
            continue;
        // "%*s" skips the key without copying it anywhere.
        if (row.type == SettingType::Real) {
            double value;
            if (sscanf(line, "%*s %lf", &value) == 1)
                s.*row.real = value;
        } else {
            int value;
            if (sscanf(line, "%*s %i", &value) == 1)
                s.*row.integer = value;
        }
        return true;
    }
    return false;
}

bool readSettingsFile(Settings &s, const std::string &path) {
    FILE *in = pointfiles::openInputFile(path.c_str(), "r");
    if (!in)
        return false;
    char line[pointfiles::kLinePieceChars + 1];
    while (fgets(line, sizeof line, in))
        if (line[0] != '#')
            applySettingLine(s, line);
    fclose(in);
    return true;
}

} // namespace varnel
