#include "varnel/setup/settings_file.h"

#include <cstdio>
#include <cstring>

#include "pointfiles/files.h"
#include "pointfiles/text_points.h"

namespace {

enum class SettingType { Real, Integer };

// One key of the settings file. Exactly one of `real` and `integer` is set,
// matching `type`.
struct SettingRow {
    const char *key;  // with its trailing blank, as it must start the line
    SettingType type; // picks the scan format
    double byDefault; // the value before any file is read
    double Settings::*real;
    int32_t Settings::*integer;
};

constexpr SettingType kReal = SettingType::Real;
constexpr SettingType kInt = SettingType::Integer;

// The order in which keys are tried against a line.
const SettingRow kSettingRows[] = {
    {"GPSMINDIST ", kReal, 0, &Settings::GPSMINDIST, nullptr},
    {"GPSMAXDIST ", kReal, 100, &Settings::GPSMAXDIST, nullptr},
    {"TRANSX ", kReal, 0, &Settings::TRANSX, nullptr},
    {"TRANSY ", kReal, 0, &Settings::TRANSY, nullptr},
    {"ZEROPAD ", kInt, 1, nullptr, &Settings::ZEROPAD},
    {"ZMIN ", kReal, -1e10, &Settings::ZMIN, nullptr},
    {"ZMAX ", kReal, 1e10, &Settings::ZMAX, nullptr},
    {"dCX ", kReal, 1.0, &Settings::dCX, nullptr},
    {"dCY ", kReal, 1.0, &Settings::dCY, nullptr},
    {"dCZ ", kReal, 1.0, &Settings::dCZ, nullptr},
    {"NUMPPC ", kInt, 10, nullptr, &Settings::NUMPPC},
    {"MINNUMPTS ", kInt, 1000, nullptr, &Settings::MINNUMPTS},
    {"MINDISTINITIAL ", kReal, 0, &Settings::MINDISTINITIAL, nullptr},
    {"MINDISTFINAL ", kReal, 0, &Settings::MINDISTFINAL, nullptr},
    {"MAXDISTINITIAL ", kReal, 0.5, &Settings::MAXDISTINITIAL, nullptr},
    {"MAXDISTFINAL ", kReal, 0.1, &Settings::MAXDISTFINAL, nullptr},
    {"REGMODE ", kInt, 1, nullptr, &Settings::REGMODE},
    {"MAXREPEAT ", kInt, 3, nullptr, &Settings::MAXREPEAT},
    {"MAXITER ", kInt, 5, nullptr, &Settings::MAXITER},
    {"ALPHATHRESH ", kReal, 1.75e-5, &Settings::ALPHATHRESH, nullptr},
    {"RMSTHRESH ", kReal, 0.04, &Settings::RMSTHRESH, nullptr},
};

} // namespace

std::string settingsPathFor(const char *programPath) {
    const char *lastSeparator = nullptr;
    for (const char *p = programPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            lastSeparator = p;
    if (!lastSeparator)
        return "ipcreg.txt";
    return std::string(programPath, lastSeparator + 1) + "ipcreg.txt";
}

void applySettingDefaults(Settings &s) {
    for (const SettingRow &row : kSettingRows) {
        if (row.type == kReal)
            s.*row.real = row.byDefault;
        else
            s.*row.integer = static_cast<int32_t>(row.byDefault);
    }
}

bool applySettingLine(Settings &s, const char *line) {
    for (const SettingRow &row : kSettingRows) {
        if (strncmp(line, row.key, strlen(row.key)) != 0)
            continue;
        // "%*s" skips the key without copying it anywhere.
        if (row.type == kReal) {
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
    FILE *in = openInputFile(path.c_str(), "r");
    if (!in)
        return false;
    char line[kLinePieceChars + 1];
    while (fgets(line, sizeof line, in))
        if (line[0] != '#')
            applySettingLine(s, line);
    fclose(in);
    return true;
}
