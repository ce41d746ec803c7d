// Streamline smoothing of one block for one angle: the step-vector field W of the angle
// (ComputeW) and the integration along its streamlines (do_blur_anisotropic_with_vectors_angle),
// whose curve averages are added into the sum image S; then the mean over the angles
// (NormalizeSum). W holds 4 floats per pixel: (n, wx, wy, 0).
//
// Threading: every thread of the run calls each operation with its own team object; rows come
// from the team's dispenser, which the leader has reset to the block's height. W, T, I and the
// mask are only read; each thread writes only the rows of S (or I) it took. One progress step per
// row; a set abort flag prints "cancelled\n" and stops taking rows (also inside long curves).
#pragma once

#include <cstdint>

#include "algorithm/Team.h"
#include "calmora/PreparedSmoothing.h"
#include "common/CImg.h"
#include "common/CImgF.h"
#include "common/SimdPath.h"

namespace calmora {

// W from T for direction θ (degrees). W must have T's size and 4 channels. `simd` picks the
// vector width (a path the processor cannot run falls back to the baseline); every width gives the
// same bits.
void ComputeW(Team& team, const CImgF& T, CImgF& W, float theta, float dl, SimdPath simd = SimdPath::Baseline);

// Direction θ as ComputeW turns it into a unit vector, and one row of W.
struct WAngle {
    float vx = 0, vy = 0, dl = 0;
};
WAngle MakeWAngle(float theta, float dl);
void ComputeWRow(const CImgF& T, CImgF& W, int y, const WAngle& angle, SimdPath simd = SimdPath::Baseline);

// The next angle's field, computed row by row along with the integration of the current one
// (one progress step per row, as ComputeW would count it) on the integration's vector width. W must
// not be the field integrated.
struct NextW {
    const CImgF* pT;
    CImgF* pW;
    WAngle angle;
};

enum class StreamlinePath {
    Vector,    // four-channel 128-bit path, several curves followed at once
    Reference, // one curve at a time, channel by channel; also taken for other channel counts
};

// The rows of one pass when a block is integrated a band of rows at a time: rows [first, end) are
// integrated, and the next angle's field, if any, is computed for rows [fieldFirst, fieldEnd) (the
// band's rows and those its curves reach); those rows are taken from the dispenser, which is
// reset to fieldEnd − fieldFirst. Rows [countedFirst, countedEnd) count a progress step for each,
// the others none, so that the bands of a block count each of its rows once. Only these rows of S
// and of the fields need storage: a band's S and fields may be views whose other rows have none.
struct IntegrationBand {
    int first = 0, end = 0;
    int fieldFirst = 0, fieldEnd = 0;
    int countedFirst = 0, countedEnd = 0;
};

// pMask: the block mask (one byte per pixel, non-zero = selected) or null for all pixels.
// Adds the streamlines this thread followed to *pSteps (for the benchmarks). `simd` picks the
// vector width of the vector path (a path the processor cannot run falls back to the baseline);
// every width gives the same bits. pBand: null for every row of I.
void do_blur_anisotropic_with_vectors_angle(Team& team, const CImgF& I, const CImgF& W, const CImg* pMask, CImgF& S,
                                            const CurveSettings& curve, StreamlinePath path, uint64_t* pSteps,
                                            const NextW* pNext = nullptr, SimdPath simd = SimdPath::Baseline,
                                            const IntegrationBand* pBand = nullptr);

// Which path a block of I takes (the vector path needs four aligned channels).
StreamlinePath EffectivePath(const CImgF& I, const CImgF& S, StreamlinePath requested);

// Every selected pixel of I becomes S / angleCount; S is left zero over the block for the next one.
void NormalizeSum(Team& team, CImgF& S, CImgF& I, const CImg* pMask, int angleCount);

} // namespace calmora
