#include "calmora/Tensors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "calmora/Blur.h"
#include "calmora/StructureTensorPixel.h"
#include "calmora/TensorsAvx2.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

// Lines go out in small chunks: fewer dispenser round trips and blur scratch allocations, while
// the chunks stay small enough to balance the threads.
constexpr int kRowChunk = 8;
constexpr int kColumnChunk = 16;
// Rows per chunk of the structure tensors made in B's place: each chunk keeps the two rows of B
// next to it aside, an eighth of the block at this size.
constexpr int kInPlaceChunk = 16;

// Whether B can be made in G's storage, and the tensors then replace it row for row: B's rows
// and G's take the same floats.
bool TensorsInBsPlace(const CImgF& I)
{
    return I.m_iChannels == 4 && I.m_iStride == CImgF::DefaultStride(I.m_iWidth, 4);
}

int InPlaceChunks(int height) { return (height + kInPlaceChunk - 1) / kInPlaceChunk; }

void StructureTensorRow(const float* up, const float* row, const float* down, float* g, int Nx, int K, SimdPath simd)
{
    if (simd == SimdPath::Avx2 && SimdPathRuns(simd)) {
        StructureTensorRowAvx2(up, row, down, g, Nx, K);
        return;
    }
    std::fill(g, g + static_cast<ptrdiff_t>(Nx) * 4, 0.0f);
    for (int x = 0; x < Nx; ++x)
        AddStructureTensorPixel(up, row, down, g + 4 * x, x, Nx, K);
}

// Before the tensors take B's place: chunk c keeps the row of B above it in row 2c of `aside` and
// the row below it in row 2c + 1, as its neighbours overwrite them.
void KeepChunkNeighbours(const CImgF& B, CImgF& aside, int chunk)
{
    const int first = chunk * kInPlaceChunk, end = std::min(first + kInPlaceChunk, B.m_iHeight);
    const size_t bytes = static_cast<size_t>(B.m_iStride) * sizeof(float);
    if (first > 0)
        std::memcpy(aside.Row(2 * chunk), B.Row(first - 1), bytes);
    if (end < B.m_iHeight)
        std::memcpy(aside.Row(2 * chunk + 1), B.Row(end), bytes);
}

// Rows [first, first + count) of the tensors in B's place (one chunk): each row of B is copied
// into `copies` (two rows) before its tensors overwrite it, where the next row reads it as its
// row above; the chunk's first and last rows read their outside neighbours from `aside`.
void StructureTensorChunkInPlace(const CImgF& B, CImgF& G, const CImgF& aside, int first, int count, float* copies,
                                 SimdPath simd)
{
    const int Nx = B.m_iWidth, Ny = B.m_iHeight, K = B.m_iChannels, chunk = first / kInPlaceChunk;
    const size_t bytes = static_cast<size_t>(Nx) * K * sizeof(float);
    float* previous = copies;
    float* current = copies + B.m_iStride;
    const float* up = first > 0 ? aside.Row(2 * chunk) : nullptr;
    for (int y = first; y < first + count; ++y) {
        std::memcpy(current, B.Row(y), bytes);
        if (y == 0)
            up = current;
        const float* down = y + 1 < first + count ? B.Row(y + 1) : y + 1 < Ny ? aside.Row(2 * chunk + 1) : current;
        StructureTensorRow(up, current, down, G.Row(y), Nx, K, simd);
        std::swap(previous, current);
        up = previous;
    }
}

// BoxGaussian with its lines shared; leaves I as it was when the run is aborted.
void SharedBoxGaussian(Team& team, CImgF& I, CImgF& padded, float sigma, SimdPath simd)
{
    const float width = BoxGaussianWidth(sigma);
    const int pad = BoxGaussianPad(width);
    team.Sync();
    if (team.Leader())
        BoxGaussianResizePadded(I, padded, pad);
    team.Sync(); // every thread reads the padded size below
    SharedLines(team, padded.m_iHeight, kRowChunk,
                [&](int first, int count) { BoxGaussianFillPadded(I, padded, pad, first, count); });
    // The three passes of an axis run back to back on each chunk: the lines are independent.
    SharedLines(team, BlurLineCount(padded, 'x'), kRowChunk, [&](int first, int count) {
        for (int pass = 0; pass < 3; ++pass)
            BoxBlurLines(padded, 'x', width, first, count, simd);
    });
    SharedLines(team, BlurLineCount(padded, 'y'), kColumnChunk, [&](int first, int count) {
        for (int pass = 0; pass < 3; ++pass)
            BoxBlurLines(padded, 'y', width, first, count, simd);
    });
    if (team.Aborted())
        return;
    SharedLines(team, I.m_iHeight, kRowChunk,
                [&](int first, int count) { BoxGaussianCopyBack(padded, I, pad, first, count); });
}

// At the stage display of `stage` the preparation stops there, and the leader shows image × factor
// in the block image I.
bool AtStage(Team& team, const TensorSettings& settings, int stage, CImgF& image, CImgF& I, float factor = 1.0f)
{
    if (settings.stage_display != stage)
        return false;
    if (team.Leader()) {
        if (factor != 1.0f)
            image.Multiply(factor);
        I = image;
    }
    return true;
}

void NotePeak(const TensorScratch& scratch, const CImgF& I, const CImgF& G)
{
    if (!scratch.pPeakBytes)
        return;
    const size_t floats = I.FloatCount() + G.FloatCount() + scratch.pScratch->FloatCount() +
                          scratch.pPadded->FloatCount();
    *scratch.pPeakBytes = std::max(*scratch.pPeakBytes, floats * sizeof(float));
}

bool StopOnAbort(Team& team)
{
    if (!team.Aborted())
        return false;
    if (team.Leader())
        Log("cancelled\n");
    return true;
}

inline float Atan2(float y, float x)
{
    if (y == 0.0f && x == 0.0f)
        return 0.0f;
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

} // namespace

size_t TensorScratchFloats(int width, int height, int channels)
{
    const size_t rows = channels == 4 ? 2 * static_cast<size_t>(InPlaceChunks(height)) : static_cast<size_t>(height);
    return rows * static_cast<size_t>(CImgF::DefaultStride(width, channels));
}

void PrepareTensors(Team& team, CImgF& I, CImgF& G, const TensorScratch& scratch, const TensorSettings& settings)
{
    if (I.Empty())
        return;
    const float alpha = std::max(settings.alpha, 0.0f);
    const float sigma = std::max(settings.sigma, 0.0f);
    const bool leader = team.Leader();
    double start = SecondsNow();

    if (settings.initial_gaussian > 0.0f) {
        SharedBoxGaussian(team, I, *scratch.pPadded, settings.initial_gaussian, settings.simd);
        if (leader) {
            NotePeak(scratch, I, G);
            scratch.pPadded->Free();
            Log("Timing (prep): gaussian took %f\n", SecondsNow() - start);
        }
    }
    if (settings.stage_display == STAGE_INITIAL_BLUR)
        return;
    if (StopOnAbort(team))
        return;

    // Passes over whole images are bound by memory traffic when all threads run them, so a pass
    // whose lines are independent runs on each chunk right after the one before it, while the
    // chunk is still in the cache: the copy with the row blur, the geometry factor with the column
    // blur, the structure tensors with their row blur. A stage display that shows the image
    // between two such passes keeps them apart.
    start = SecondsNow();
    const bool inPlace = TensorsInBsPlace(I);
    CImgF inGsPlace; // B as a view of G's storage
    CImgF& B = inPlace ? inGsPlace : *scratch.pScratch;
    team.Sync();
    if (leader) {
        if (inPlace) {
            G.Resize(I.m_iWidth, I.m_iHeight, 4);
            scratch.pScratch->Resize(I.m_iWidth, 2 * InPlaceChunks(I.m_iHeight), 4);
        } else {
            B.Resize(I.m_iWidth, I.m_iHeight, I.m_iChannels, I.m_iStride);
        }
        NotePeak(scratch, I, G);
    }
    team.Sync(); // every thread reads G's storage below
    if (inPlace)
        B.Wrap(G.m_pData, I.m_iWidth, I.m_iHeight, I.m_iChannels, I.m_iStride);
    SharedLines(team, I.m_iHeight, kRowChunk, [&](int first, int count) {
        std::memcpy(B.Row(first), I.Row(first), static_cast<size_t>(count) * I.m_iStride * sizeof(float));
        RecursiveGaussianLines(B, 'x', alpha, first, count, settings.simd);
    });
    const float g = settings.geometry;
    const bool scaleWithBlur = g > 0.0f && settings.stage_display != STAGE_PRE_TENSOR_BLUR;
    SharedLines(team, BlurLineCount(B, 'y'), kColumnChunk, [&](int first, int count) {
        RecursiveGaussianLines(B, 'y', alpha, first, count, settings.simd);
        if (scaleWithBlur)
            ColumnsView(B, first, count).Multiply(g);
    });
    if (leader)
        Log("Timing (prep): alpha blur %f\n", SecondsNow() - start);
    if (AtStage(team, settings, STAGE_PRE_TENSOR_BLUR, B, I) || StopOnAbort(team))
        return;

    start = SecondsNow();
    if (g > 0.0f) {
        if (!scaleWithBlur)
            SharedLines(team, B.m_iHeight, kRowChunk,
                        [&](int first, int count) { RowsView(B, first, count).Multiply(g); });
    } else if (leader) {
        B.Normalize(0.0f, -g); // needs the whole image's range: one thread
    }
    team.Sync();
    if (leader)
        Log("Timing (prep): geom_factor %f\n", SecondsNow() - start);
    if (AtStage(team, settings, STAGE_SCALED_PRE_TENSOR_BLUR, B, I) || StopOnAbort(team))
        return;

    start = SecondsNow();
    team.Sync();
    if (leader && !inPlace)
        G.Resize(B.m_iWidth, B.m_iHeight, 4);
    const bool blurWithTensors = sigma > 0.0f && settings.stage_display != STAGE_STRUCTURE_TENSORS;
    if (inPlace) {
        CImgF& aside = *scratch.pScratch;
        const int chunks = InPlaceChunks(B.m_iHeight);
        // Whole, even when the run is aborted: the tensors below read every kept row.
        SharedLines(
            team, chunks, 1, [&](int first, int) { KeepChunkNeighbours(B, aside, first); }, kNeverStop);
        std::vector<float> copies(2 * static_cast<size_t>(B.m_iStride));
        SharedLines(team, B.m_iHeight, kInPlaceChunk, [&](int first, int count) {
            StructureTensorChunkInPlace(B, G, aside, first, count, copies.data(), settings.simd);
            if (blurWithTensors)
                RecursiveGaussianLines(G, 'x', sigma, first, count, settings.simd);
        });
    } else {
        SharedLines(team, B.m_iHeight, kRowChunk, [&](int first, int count) {
            StructureTensorRows(B, G, first, count, settings.simd);
            if (blurWithTensors)
                RecursiveGaussianLines(G, 'x', sigma, first, count, settings.simd);
        });
    }
    if (leader)
        Log("Timing (prep): get_structure_tensorXY %f\n", SecondsNow() - start);
    if (AtStage(team, settings, STAGE_STRUCTURE_TENSORS, G, I, 0.05f) || StopOnAbort(team))
        return;

    start = SecondsNow();
    if (blurWithTensors)
        SharedLines(team, BlurLineCount(G, 'y'), kColumnChunk,
                    [&](int first, int count) { RecursiveGaussianLines(G, 'y', sigma, first, count, settings.simd); });
    if (leader)
        Log("Timing (prep): sigma %f\n", SecondsNow() - start);
    if (!StopOnAbort(team))
        AtStage(team, settings, STAGE_SMOOTHED_STRUCTURE_TENSORS, G, I, 1e-4f);
}

void get_structure_tensorXY(Team& team, const CImgF& B, CImgF& G)
{
    int32_t y;
    while (team.Rows().Take(y)) {
        if (team.Aborted()) {
            Log("cancelled\n");
            break;
        }
        StructureTensorRows(B, G, y, 1);
    }
}

void StructureTensorRows(const CImgF& B, CImgF& G, int firstRow, int rowCount, SimdPath simd)
{
    const int Ny = B.m_iHeight;
    for (int y = firstRow; y < firstRow + rowCount; ++y)
        StructureTensorRow(B.Row(std::max(y - 1, 0)), B.Row(y), B.Row(std::min(y + 1, Ny - 1)), G.Row(y), B.m_iWidth,
                           B.m_iChannels, simd);
}

float DiffusionTensors(Team& team, const CImgF& G, CImgF& T, float sharpness, float anisotropy)
{
    float s = sharpness > 0.0f ? sharpness : 0.0f;
    s = std::max(s, 1e-5f);
    const float power1 = 0.5f * s;
    const float a = std::clamp(anisotropy, 0.0f, 1.0f);
    const float power2 = power1 / ((1.0f + 0x1p-23f) - a);
    const double exponent1 = -static_cast<double>(power1), exponent2 = -static_cast<double>(power2);

    const int Nx = G.m_iWidth;
    float largest = 0.0f;
    ForEachRow(team, [&](int y) {
        const float* g = G.Row(y);
        float* t = T.Row(y);
        for (int x = 0; x < Nx; ++x, g += 4, t += 4) {
            const float g11 = g[0], g12 = g[1], g22 = g[2];
            const float tr = g11 + g22;
            float D = tr * tr - 4.0f * (g11 * g22 - g12 * g12);
            // Nearly equal eigenvalues can round D below 0; its root would make T not a number.
            if (D < 0.0f)
                D = 0.0f;
            const float r = static_cast<float>(std::sqrt(static_cast<double>(D)));
            const float lambda1 = (tr + r) * 0.5f, lambda2 = (tr - r) * 0.5f;
            const float theta1 = Atan2(lambda1 - g11, g12), theta2 = Atan2(lambda2 - g11, g12);
            const float N = (lambda2 + 1.0f) + lambda1;
            const float n1 = static_cast<float>(std::pow(static_cast<double>(N), exponent1));
            const float n2 = static_cast<float>(std::pow(static_cast<double>(N), exponent2));
            const float c1 = static_cast<float>(std::cos(static_cast<double>(theta1)));
            const float s1 = static_cast<float>(std::sin(static_cast<double>(theta1)));
            const float c2 = static_cast<float>(std::cos(static_cast<double>(theta2)));
            const float s2 = static_cast<float>(std::sin(static_cast<double>(theta2)));
            const float t11 = n1 * c2 * c2 + n2 * c1 * c1;
            const float t12 = n1 * c2 * s2 + n2 * c1 * s1;
            const float t22 = n1 * s2 * s2 + n2 * s1 * s1;
            // After every read of g: T may take G's place.
            t[0] = t11;
            t[1] = t12;
            t[2] = t22;
            t[3] = 0.0f;
            const float norm = t11 * t11 + 2.0f * (t12 * t12) + t22 * t22;
            if (norm > largest) // a NaN is left out
                largest = norm;
        }
        return true;
    });
    return largest;
}

} // namespace calmora
