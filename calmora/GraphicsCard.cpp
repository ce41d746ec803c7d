#include "calmora/GraphicsCard.h"

#include <cmath>

#include "calmora/Streamline.h"
#include "calmora/gpu/GpuPrograms.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"

namespace calmora {

namespace {

class TeamControl final : public gpu::GpuRunControl {
public:
    explicit TeamControl(Team& team) : m_Team(team) {}
    bool Aborted() const override { return m_Team.Aborted(); }
    void AddProgress(uint32_t n) override { m_Team.AddProgress(n); }

private:
    Team& m_Team;
};

} // namespace

double CurveSamplesAtMost(const CurveSettings& curve)
{
    return std::floor(double(curve.gauss_prec) * double(curve.s) / double(curve.dl)) + 1.0;
}

bool GraphicsCard::UseGraphicsCard(const PluginSettings& settings, const CurveSettings& curve)
{
    if (!settings.gpu || m_bUnavailable)
        return false;
    // The same for every block: the bound does not depend on the pixels. The card would cut such
    // curves short; with a tiny dl its samples would not even leave their pixel.
    const double samples = CurveSamplesAtMost(curve);
    if (samples > gpu::kMainProgramSamples) {
        Log("Curves of up to %.0f samples (dl %g), more than the graphics card's %d; running on the processor\n",
            samples, double(curve.dl), gpu::kMainProgramSamples);
        return false;
    }
    if (!m_pEngine)
        m_pEngine = std::make_unique<gpu::GpuEngine>();
    try {
        m_pEngine->EnsureContext();
        return true;
    } catch (const Exception& e) {
        Log("%s; running on the processor\n", e.what());
        m_bUnavailable = true;
        return false;
    }
}

gpu::GpuSmoothing GpuSettings(const SmoothingParameters& p, const CurveSettings& curve, bool sixteenBit)
{
    gpu::GpuSmoothing s;
    for (float theta : AngleSequence(p.da)) {
        const WAngle a = MakeWAngle(theta, curve.dl);
        s.directions.push_back({a.vx, a.vy});
    }
    s.sqrt2amplitude = curve.s;
    s.dl = curve.dl;
    s.gauss_prec = curve.gauss_prec;
    s.sharpness = p.sharpness;
    s.anisotropy = p.anisotropy;
    s.interpolation = curve.interpolation;
    s.fast_approx = curve.fast_approx;
    s.alt_amplitude = curve.alt_amplitude;
    s.bSixteenBit = sixteenBit;
    return s;
}

void GraphicsCard::SmoothBlock(Team& team, CImgF& I, CImgF& G, const SmoothingParameters& p, const CurveSettings& curve,
                               bool sixteenBit)
{
    TeamControl control(team);
    gpu::SmoothOnGpu(*m_pEngine, I, G, control, GpuSettings(p, curve, sixteenBit));
}

void GraphicsCard::ThreadZeroExit()
{
    if (m_pEngine)
        m_pEngine->Teardown();
}

} // namespace calmora
