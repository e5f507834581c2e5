// varnel/setup/settings.h: the options of ipcreg.txt with their defaults.
// A record header: standard library only, so every part of varnel may use it.
#pragma once

#include <cstdint>

// One value per key of the settings file; a key found in the file replaces
// its default. Fixed after the settings are read, except ALPHATHRESH, which
// is turned from degrees into radians once the run mode is taken.
struct Settings {
    double GPSMINDIST = 0;        // pairs closer than this are not compared
    double GPSMAXDIST = 100;      // pairs farther apart than this are not compared
    double TRANSX = 0;            // taken off the matrix export's x translation
    double TRANSY = 0;            // taken off the matrix export's y translation
    int32_t ZEROPAD = 1;          // 1: PID and BSID padded to three digits in file names
    double ZMIN = -1e10;          // lower end of the z band
    double ZMAX = 1e10;           // upper end of the z band
    double dCX = 1.0;             // cube edge along x
    double dCY = 1.0;             // cube edge along y
    double dCZ = 1.0;             // cube edge along z
    int32_t NUMPPC = 10;          // sample points per cube
    int32_t MINNUMPTS = 1000;     // a pair result must exceed this count to adjust a scan
    double MINDISTINITIAL = 0;    // smallest correspondence distance registration uses
    double MINDISTFINAL = 0;      // read; nothing uses it
    double MAXDISTINITIAL = 0.5;  // shown in the summary only
    double MAXDISTFINAL = 0.1;    // largest correspondence distance
    int32_t REGMODE = 1;          // 0 point to point, 1 point to plane
    int32_t MAXREPEAT = 3;        // shown in the summary only
    int32_t MAXITER = 5;          // iterations of the per-pair registration loop
    double ALPHATHRESH = 1.75e-5; // mean yaw change that ends iterating (degrees, then radians)
    double RMSTHRESH = 0.04;      // a pair result must be below this rms to adjust a scan
};
