// varnel/setup/settings.h: the options of ipcreg.txt, and the values the run
// works out from them once they are read.
// A record header: standard library only, so every part of varnel may use it.
#pragma once

#include <cstdint>
#include <string>

namespace varnel {

// One value per key of the settings file; a key found in the file replaces
// its default. The keys, their types, defaults and summary lines live in one
// table (settings_table.h): a new Settings starts with the table's defaults
// and the derived values worked out from them.
struct Settings {
    double GPSMINDIST;     // pairs closer than this are not compared
    double GPSMAXDIST;     // pairs farther apart than this are not compared
    double TRANSX;         // taken off the matrix export's x translation
    double TRANSY;         // taken off the matrix export's y translation
    int32_t ZEROPAD;       // 1: PID and BSID padded to three digits in file names
    double ZMIN;           // lower end of the z band
    double ZMAX;           // upper end of the z band
    double dCX;            // cube edge along x
    double dCY;            // cube edge along y
    double dCZ;            // cube edge along z
    int32_t NUMPPC;        // sample points per cube
    int32_t MINNUMPTS;     // a pair result must exceed this count to adjust a scan
    double MINDISTINITIAL; // smallest correspondence distance registration uses
    double MINDISTFINAL;   // read; nothing uses it
    double MAXDISTINITIAL; // shown in the summary only
    double MAXDISTFINAL;   // largest correspondence distance
    int32_t REGMODE;       // 0 point to point, 1 point to plane
    int32_t MAXREPEAT;     // shown in the summary only
    int32_t MAXITER;       // iterations of the per-pair registration loop
    double ALPHATHRESH;    // mean yaw change that ends iterating, degrees as read
    double RMSTHRESH;      // a pair result must be below this rms to adjust a scan
    int32_t THREADS;       // workers for pairs and scans side by side; 0: one per core
    double MAXMEMORY;      // MiB that the pairs in flight may hold; 0: half the physical memory
    int32_t SOLVER;        // 0 the circle-target registration and mean adjustment, 1 plane fits
                           // solved jointly per pair and one least-squares survey adjustment
    int32_t LASEXPORT;     // 1: run modes 4 and 7 also write LAS 1.4 files; 2: LAZ files
    int32_t PLYEXPORT;     // 1: run modes 4 and 7 also write binary PLY files
    int32_t E57EXPORT;     // 1: run modes 4 and 7 also write the survey as one E57 file
    int32_t EPSG;          // the coordinate system the LAS files name; 0: none
    int32_t ADJUSTXY;      // 1: SOLVER 1 also solves horizontal shifts, per pair and per scan
    double VOXELSIZE;      // SOLVER 1: one point per voxel of this edge takes part; 0: every
                           // point up to 700 000 a scan, an even draw of 700 000 beyond
    int32_t MAXPASSES;     // SOLVER 1: passes per pair at most (MAXITER is SOLVER 0's)
    double SDYAW;          // SOLVER 1: standard deviation of each database yaw as a prior,
                           // degrees as read; 0 (or not finite): no yaw prior
    int32_t PERCENTLINES;  // 1: percent lines only for the pairs in the GPS window and for
                           // each scan's last pair; 0: one per pair, as documented

    // Not keys: worked out from the keys by deriveSettingValues, so that no
    // reader converts on its own and the summary shows the keys as read.
    double cubeSize[3];    // dCX, dCY, dCZ: the edges of the pair grid's cubes
    double alphaRadians;   // ALPHATHRESH in radians, as the convergence test takes it
    uint32_t workers;      // THREADS, with 0 (or less) read as the machine's cores
    uint64_t memoryBudget; // MAXMEMORY in bytes, 0 read as half the physical memory

    Settings(); // every key at its default, the derived values from them
};

// Where a key's value came from: its default, a line of the settings file,
// or a --set assignment (the last one that set it).
struct SettingOrigin {
    enum Kind { Default, File, Assignment };
    Kind kind = Default;
    uint32_t line = 0;      // File: the line that set it, 1 for the first
    std::string assignment; // Assignment: KEY=VALUE as given
};

// Works out the derived values from the keys as they stand now: after the
// settings file is read, or after a key is changed by hand.
void deriveSettingValues(Settings &s);

} // namespace varnel
