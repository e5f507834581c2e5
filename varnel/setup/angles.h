// varnel/setup/angles.h: angles are degrees in files and on the console,
// radians in memory.
#pragma once

namespace varnel {

constexpr double kRadiansPerDegree = 0.017453292519943295; // on reading
constexpr double kDegreesPerRadian = 57.29577951308232;    // on writing

} // namespace varnel
