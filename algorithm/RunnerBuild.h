#pragma once

// The two builds of the runner differ in a few observable points (thread names, when Finished is
// called, the finished flag, the "Timing: took" line); the concrete algorithm names its build.
enum class RunnerBuild {
    Worker,     // the smoothing inside Calmora-helper
    Sharpening, // the sharpening inside Acutix.8bf
};
