// varnel/setup/console.h: every line the settings, the scan database and the
// driver print, each with its exact format, and the check pause.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "varnel/setup/run_state.h"

// The settings file is missing: three lines; the run goes on with defaults.
void msgSettingsNotOpened(const char *path);

// The settings summary, from "Input file Summary:" to the line after the
// overwrite warning, written to `out`. ALPHATHRESH is shown as it stands.
void printSummary(FILE *out, const Settings &s, const OutputNames &names, const char *databasePath);

void msgRunMenu();
void msgAfterMenuAnswer();

void msgLoadingScans(uint32_t counted, const char *databasePath);
void msgFilesToBeProcessed();
void msgScanFileName(const char *bovFileName);
void msgWritingUpdatedDatabase(const char *path);

void msgRestart();
void msgDatabasePathTooShort(const char *path);
void msgSecondPointFileMissing(const char *firstPointFile);
void msgCheckFileNames();
void msgRegistering();
void msgRegistrationComplete();
void msgEvaluating();
void msgEvaluationComplete();
void msgClosing();

// The check pause: reads one character and returns it (EOF at the end of
// input, which, like every character but 'x', lets the run go on).
int readCheckAnswer();

// A file that was opened but could not be written in full (a full disk):
// prints "Unable to write file: %s\n" and the abort line, waits for one
// character and ends the process with status 1.
[[noreturn]] void abortOnWrite(const char *path);
