// Sources of the graphics-card path's fragment programs. Each reads rectangle textures at its own
// texture coordinate, the centre of the pixel it writes.
#pragma once

#include <string>

namespace calmora::gpu {

// Only evaluates the driver's two-argument arc tangent (GLSL's atan(y, x)); a compiler that
// rejects it gets the replacement below in the eigenvalue program.
extern const char* const kArcTangentProbe;

// G → T. workaround: the coarse replacement arc tangent instead of the driver's.
std::string EigenvalueProgramSource(bool workaround);
extern const char* const kPrepProgram; // T → W for the direction (vx, vy)
extern const char* const kMainProgram; // the streamline average for one angle
// The main program's cap on the samples of one curve (its loop bound).
constexpr int kMainProgramSamples = 32;
extern const char* const kMultProgram; // source × c

} // namespace calmora::gpu
