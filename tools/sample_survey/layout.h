// tools/sample_survey/layout.h: the plan of a sample survey: where the
// scanners stand and how they are turned (the truth), the errors that the
// scan database carries, the site they see, and the settings that suit it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_survey/scene.h"

// What the user chooses on the command line.
struct SurveyOptions {
    int scans = 4;                    // scanner positions, 1 to 99
    uint32_t pointsPerScan = 1000000; // aimed at; each scan comes within a few percent
    uint64_t seed = 1;
};

// The three input kinds a scan is delivered in, one converter each.
enum class ScanKind { TextPoints, BinaryXyz, ScanStream };

// One scanner set-up. Angles in degrees; survey coordinates in metres.
struct ScanPlan {
    int PID = 0, BSID = 1;
    std::string LID = "A";
    ScanKind kind = ScanKind::TextPoints;
    double X = 0, Y = 0, Z = 0;          // true scanner origin, survey coordinates
    double Roll = 0, Pitch = 0, Yaw = 0; // true attitude in the survey frame
    double yawError = 0;                 // the database's yaw less the true yaw
    double heightError = 0;              // the GPS height less the true antenna height
    double antennaHeight = 0;            // GH: antenna above the scanner origin
    Vec3 sceneOrigin{0, 0, 0};           // the scanner origin in the scene's frame
    double sceneYaw = 0;                 // the true yaw in the scene's frame
};

// Settings written to ipcreg.txt for this survey.
struct SurveySettings {
    double GPSMAXDIST = 50;
    double cubeSize = 1.0;
    int NUMPPC = 10;
    int MINNUMPTS = 1000;
    double MAXDISTFINAL = 0.2;
    int MAXITER = 30;
    double RMSTHRESH = 0.05;
};

// Everything the generator writes, decided before any point is sampled.
struct SurveyPlan {
    SurveyOptions options;
    Scene scene;
    std::vector<ScanPlan> scans;
    double siteEasting = 0, siteNorthing = 0, siteHeight = 0; // scene origin in survey coordinates
    double siteRotation = 0; // degrees from the scene's x axis to the survey's x (east) axis
    SurveySettings settings;
};

// The scanner's angular pattern and range window, shared by every scan.
constexpr double kElevationMin = -45.0; // degrees
constexpr double kElevationMax = 60.0;
constexpr double kMinRange = 1.0; // metres
constexpr double kMaxRange = 60.0;
constexpr double kRangeNoise = 0.003; // standard deviation of a range, metres

// The plan for `options`: equal options give equal plans. Cannot fail for
// options within their documented ranges.
SurveyPlan planSurvey(const SurveyOptions &options);

// Moves a scene-frame point into survey coordinates.
Vec3 sceneToSurvey(const SurveyPlan &plan, const Vec3 &p);
