// GpuEngine: what the graphics-card path keeps between runs: the OpenGL context and the four
// compiled programs. Used only from the runner's thread 0, where the context is current.
//
// EnsureContext checks the context (renderer, extensions, entry points) and throws Exception with
// the failed step's message, leaving no context behind. Teardown (on thread 0, with the context
// current) deletes the programs and releases the context; the destructor may run on another thread
// and releases only what needs no current context.
#pragma once

#include <memory>
#include <string>

#include "calmora/gpu/GlDevice.h"
#include "calmora/gpu/GlFunctions.h"

namespace calmora::gpu {

class GpuEngine {
public:
    // device: null for this platform's own.
    explicit GpuEngine(std::unique_ptr<GlDevice> device = nullptr);
    ~GpuEngine();
    GpuEngine(const GpuEngine&) = delete;
    GpuEngine& operator=(const GpuEngine&) = delete;

    void EnsureContext();
    void ReleaseContext();
    bool HasContext() const { return m_bContextReady; }

    GLhandleARB BuildProgram(const std::string& source, const char* name);
    void BuildPrograms();
    void Teardown();

    // The driver's largest rectangle texture side, read once the context is ready.
    int MaxTextureSize() const { return m_iMaxTextureSize; }
    const GlFunctions& Gl() const { return m_Gl; }

    GLhandleARB m_EigenvalueProgram = 0;
    GLhandleARB m_PrepProgram = 0;
    GLhandleARB m_MainProgram = 0;
    GLhandleARB m_MultProgram = 0;
    bool m_bArcTangentWorkaround = false;

    // For tests: the entry-point lookup (the driver's by default; Mesa hands out a stub for any
    // name, so a missing one can only be shown here) and the arc-tangent probe's source.
    SymbolLookup m_Lookup;
    std::string m_sArcTangentProbe;
    // The driver's own lookup (valid once the platform context exists).
    void* DriverSymbol(const char* name) { return m_pDevice->GetProcAddress(name); }

private:
    void CheckContext();

    std::unique_ptr<GlDevice> m_pDevice;
    GlFunctions m_Gl;
    bool m_bContextReady = false;
    int m_iMaxTextureSize = 0;
};

// Throws "Unaccelerated OpenGL context received" for a software renderer (unless
// CALMORA_GL_ALLOW_SOFTWARE=1 is set) and "GPU support unavailable; missing extension %s" for the
// first required extension the extension string lacks.
void CheckRenderer(const char* renderer);
bool SoftwareAllowed();
void CheckExtensions(const char* extensions);

} // namespace calmora::gpu
