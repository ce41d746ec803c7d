/*
 * Smooths one block by drawing full-viewport quads with fragment programs, so a pass computes one
 * result per pixel into a texture. SmoothOnGpu uploads the image and hands it to RunPipeline,
 * which turns the tensors into T, then for each direction fills W from T and adds a pass over the
 * image and W into Sum. The last pass scales Sum by the number of directions and writes it into
 * the image texture, which SmoothOnGpu reads back into the caller's block. The passes share the
 * context's program, framebuffer, texture units and blending state, so the order of calls matters.
 */
#include "calmora/gpu/SmoothOnGpu.h"

#include <algorithm>
#include <optional>

#include "calmora/gpu/GpuResources.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora::gpu {

namespace {

// Seconds since the last reading, for the timing lines.
class Stopwatch {
public:
    // Each call closes one interval and opens the next, so laps taken in a row cover the time
    // since construction without gaps.
    double Lap()
    {
        const double now = SecondsNow();
        const double lap = now - m_dLast;
        m_dLast = now;
        return lap;
    }

private:
    double m_dLast = SecondsNow();
};

// Used for both the upload and the readback, so the samples return in the order they were sent.
// Counts other than 1 to 3 fall back to four channels, as in ImageStorage.
GLenum PixelFormat(int channels)
{
    switch (channels) {
    case 1:
        return GL_LUMINANCE;
    case 2:
        return GL_LUMINANCE_ALPHA;
    case 3:
        return GL_RGB;
    default:
        return GL_RGBA;
    }
}

GLint ImageStorage(int channels, bool wide)
{
    switch (channels) {
    case 1:
        return wide ? GL_LUMINANCE32F_ARB : GL_LUMINANCE16F_ARB;
    case 2:
        return wide ? GL_LUMINANCE_ALPHA32F_ARB : GL_LUMINANCE_ALPHA16F_ARB;
    case 3:
        return wide ? GL_RGB32F_ARB : GL_RGB16F_ARB;
    default:
        return wide ? GL_RGBA32F_ARB : GL_RGBA16F_ARB;
    }
}

// The location is looked up in program, but the value goes to the program currently in use, so
// glUseProgramObjectARB(program) must come first. A uniform that is not active in the linked
// program has location -1 and is skipped.
void Uniform1f(const GlFunctions& gl, GLhandleARB program, const char* name, float value)
{
    const GLint location = gl.glGetUniformLocationARB(program, name);
    if (location != -1)
        gl.glUniform1fARB(location, value);
}

void Uniform2f(const GlFunctions& gl, GLhandleARB program, const char* name, float x, float y)
{
    const GLint location = gl.glGetUniformLocationARB(program, name);
    if (location != -1)
        gl.glUniform2fARB(location, x, y);
}

void Uniform1i(const GlFunctions& gl, GLhandleARB program, const char* name, int value)
{
    const GLint location = gl.glGetUniformLocationARB(program, name);
    if (location != -1)
        gl.glUniform1iARB(location, value);
}

// One quad over the viewport; every pixel (x, y) gets texture coordinate (x + 0.5, y + 0.5).
void DrawQuad(const GlFunctions& gl, int Nx, int Ny)
{
    const float w = static_cast<float>(Nx), h = static_cast<float>(Ny);
    gl.glBegin(GL_QUADS);
    gl.glTexCoord2f(0, 0);
    gl.glVertex2f(0, 0);
    gl.glTexCoord2f(w, 0);
    gl.glVertex2f(1, 0);
    gl.glTexCoord2f(w, h);
    gl.glVertex2f(1, 1);
    gl.glTexCoord2f(0, h);
    gl.glVertex2f(0, 1);
    gl.glEnd();
}

// A set error flag ends the run: a driver error must not come back as a result.
void ThrowOnGlError(const GlFunctions& gl, const char* format)
{
    const GLenum error = gl.glGetError();
    if (error != GL_NO_ERROR) {
        Log(format, static_cast<int>(error));
        // The format must end in a line break: the log line needs it, and the exception text loses
        // its last character below.
        std::string text = StringPrintf(format, static_cast<int>(error));
        text.pop_back(); // the line break
        throw Exception(text);
    }
}

// Walks width × channels floats per row, so any padding up to the stride stays untouched.
void ClampToHalf(CImgF& G)
{
    for (int y = 0; y < G.m_iHeight; ++y) {
        float* row = G.Row(y);
        for (int i = 0; i < G.m_iWidth * G.m_iChannels; ++i)
            row[i] = std::clamp(row[i], -kHalfMax, kHalfMax);
    }
}

// Returns false when the run was aborted in the angle loop (the image texture is as uploaded).
bool RunPipeline(GpuEngine& engine, const GlTexture& image, CImgF& G, GpuRunControl& control, const GpuSmoothing& s,
                 Stopwatch& watch)
{
    const GlFunctions& gl = engine.Gl();
    const int Nx = G.m_iWidth, Ny = G.m_iHeight;
    const GLint filter = s.interpolation == 0 ? GL_NEAREST : GL_LINEAR;

    engine.BuildPrograms();
    gl.glEnable(GL_TEXTURE_RECTANGLE_ARB);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    // Maps the unit square that DrawQuad draws onto the whole viewport, giving one fragment per
    // pixel of the block.
    gl.glOrtho(0, 1, 0, 1, -1, 1);
    gl.glViewport(0, 0, Nx, Ny);
    gl.glClearColor(0, 0, 0, 0);

    // Held in an optional so that this upload can be freed as soon as T is computed, before Sum
    // and W take their memory.
    std::optional<GlTexture> tensors;
    tensors.emplace(gl, GL_RGBA16F_ARB, Nx, Ny, GL_RGBA, G.m_pData, G.m_iStride / 4, filter);
    Log("Timing (GPU): texture load %f\n", watch.Lap());

    // Diffusion tensors.
    GlTexture T(gl, GL_RGBA16F_ARB, Nx, Ny, GL_RGBA, nullptr, 0, filter);
    {
        GlFramebuffer G2FrameBuffer(gl, "G2FrameBuffer", T);
        // The comparison turns a negative or NaN sharpness into 0, and the floor of 1e-5 keeps the
        // exponent above zero.
        const float power1 = 0.5f * std::max(s.sharpness > 0.0f ? s.sharpness : 0.0f, 1e-5f);
        const float anisotropy = std::clamp(s.anisotropy, 0.0f, 1.0f);
        // The added 2^-23 keeps the divisor above zero at full anisotropy. With sharpness 0.8,
        // power1 is 0.4; anisotropy 0.5 then gives a power2 of about 0.8, and anisotropy 1 gives
        // about 3.4 million instead of infinity.
        const float power2 = power1 / ((1.0f + 0x1p-23f) - anisotropy);
        gl.glUseProgramObjectARB(engine.m_EigenvalueProgram);
        Uniform1i(gl, engine.m_EigenvalueProgram, "G", 0);
        Uniform1f(gl, engine.m_EigenvalueProgram, "power1", power1);
        Uniform1f(gl, engine.m_EigenvalueProgram, "power2", power2);
        tensors->Bind(0);
        DrawQuad(gl, Nx, Ny);
        gl.glUseProgramObjectARB(0);
        UnbindUnits(gl, 0, 0);
    }
    tensors.reset();
    Log("Timing (GPU): G2 %f\n", watch.Lap());

    // Above 256 angles, bright sums pass the 16-bit float range.
    const bool wideSum = s.bSixteenBit || s.directions.size() > 256;
    GlTexture Sum(gl, wideSum ? GL_RGBA32F_ARB : GL_RGBA16F_ARB, Nx, Ny, GL_RGBA, nullptr, 0, filter);
    GlFramebuffer SumFrameBuffer(gl, "SumFrameBuffer", Sum);
    // The angle loop only adds to this texture, so it has to start at zero.
    gl.glClear(GL_COLOR_BUFFER_BIT);
    GlTexture W(gl, GL_RGBA16F_ARB, Nx, Ny, GL_RGBA, nullptr, 0, filter);
    GlFramebuffer WFrameBuffer(gl, "WFrameBuffer", W);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glFinish();
    Log("Timing (GPU): setup %f\n", watch.Lap());

    const GLhandleARB main = engine.m_MainProgram, prep = engine.m_PrepProgram;
    // Uniform values stay with their program object, so those that are the same for all angles are
    // set once, before the loop switches between the two programs.
    gl.glUseProgramObjectARB(main);
    Uniform1f(gl, main, "sqrt2amplitude", s.sqrt2amplitude);
    Uniform1f(gl, main, "dl", s.dl);
    Uniform1f(gl, main, "gauss_prec", s.gauss_prec);
    Uniform1i(gl, main, "fast_approx", s.fast_approx ? 1 : 0);
    Uniform1i(gl, main, "alt_amplitude", s.alt_amplitude ? 1 : 0);
    Uniform2f(gl, main, "dimensions", static_cast<float>(Nx), static_cast<float>(Ny));
    Uniform1i(gl, main, "source_image", 0);
    Uniform1i(gl, main, "W", 1);

    int N = 0;
    for (const GpuDirection& direction : s.directions) {
        ++N;
        WFrameBuffer.Bind();
        gl.glUseProgramObjectARB(prep);
        Uniform1i(gl, prep, "source", 0);
        Uniform1f(gl, prep, "vx", direction.vx);
        Uniform1f(gl, prep, "vy", direction.vy);
        Uniform1f(gl, prep, "dl", s.dl);
        T.Bind(0);
        // Unit 1 still holds W from the previous angle. W is the target of this pass, and sampling
        // a texture while drawing into it gives undefined results.
        UnbindUnits(gl, 1, 3);
        DrawQuad(gl, Nx, Ny);
        gl.glFinish();

        SumFrameBuffer.Bind();
        gl.glUseProgramObjectARB(main);
        gl.glEnable(GL_BLEND);
        // One times the source plus one times the target: each angle's result is added to what Sum
        // already holds.
        gl.glBlendFunc(GL_ONE, GL_ONE);
        image.Bind(0);
        W.Bind(1);
        UnbindUnits(gl, 2, 3);
        DrawQuad(gl, Nx, Ny);
        gl.glBlendFunc(GL_ONE, GL_ZERO);
        // Blending must be off again before the next angle, whose field has to replace the old
        // content of W, not add to it.
        gl.glDisable(GL_BLEND);
        // Waits until the angle is really drawn, so the abort check and the progress count follow
        // finished work, not queued commands.
        gl.glFinish();

        if (control.Aborted()) {
            Log("cancelled\n");
            gl.glUseProgramObjectARB(0);
            gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            UnbindUnits(gl, 0, 3);
            return false;
        }
        control.AddProgress(1);
    }
    Log("Timing (GPU): main %f\n", watch.Lap());

    // The image becomes a render target only here, because the angle loop reads it as its source.
    // An abort before this point therefore leaves it unchanged.
    GlFramebuffer OutputFrameBuffer(gl, "OutputFrameBuffer", image);
    const GLhandleARB mult = engine.m_MultProgram;
    gl.glUseProgramObjectARB(mult);
    // N is at least 1, since SmoothOnGpu returns early when there are no directions. With 32
    // angles the factor is 0.03125.
    Uniform1f(gl, mult, "c", static_cast<float>(1.0 / N));
    Uniform1i(gl, mult, "source", 0);
    UnbindUnits(gl, 1, 3);
    Sum.Bind(0);
    DrawQuad(gl, Nx, Ny);
    gl.glUseProgramObjectARB(0);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    UnbindUnits(gl, 0, 3);
    gl.glFinish();
    Log("Timing (GPU): finalize %f\n", watch.Lap());
    ThrowOnGlError(gl, "OpenGL error 5 %i\n");
    return true;
}

} // namespace

void SmoothOnGpu(GpuEngine& engine, CImgF& I, CImgF& G, GpuRunControl& control, const GpuSmoothing& settings)
{
    Stopwatch watch;
    engine.EnsureContext();
    Log("Timing (GPU): init %f\n", watch.Lap());
    control.AddProgress(1); // the preparation
    if (settings.directions.empty())
        return; // no angle: the processor path leaves the block alone too
    ClampToHalf(G);

    const GlFunctions& gl = engine.Gl();
    const int channels = I.m_iChannels;
    const GlTexture image(gl, ImageStorage(channels, settings.bSixteenBit), I.m_iWidth, I.m_iHeight,
                          PixelFormat(channels), I.m_pData, I.m_iStride / channels,
                          settings.interpolation == 0 ? GL_NEAREST : GL_LINEAR);
    try {
        // The result can be ignored: after an abort the texture still holds the uploaded image,
        // and the readback below puts that into I.
        RunPipeline(engine, image, G, control, settings, watch);
    } catch (...) {
        // The context outlives this block, so the program and framebuffer bindings are reset
        // before the exception goes on.
        gl.glUseProgramObjectARB(0);
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl.glGetError(); // the next block starts with a clear flag
        throw;
    }

    image.Bind(0);
    GLint width = 0, height = 0;
    gl.glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_WIDTH, &width);
    gl.glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_HEIGHT, &height);
    Log("Copying out (%ix%i) -> (%ix%i)\n", width, height, I.m_iWidth, I.m_iHeight);
    // glGetTexImage writes as many pixels as the texture has, whatever the size of I, so a
    // mismatch must stop here before memory is written.
    if (width != I.m_iWidth || height != I.m_iHeight) {
        gl.glGetError();
        throw Exception(StringPrintf("Graphics-card texture %ix%i does not match the block %ix%i", width, height,
                                     I.m_iWidth, I.m_iHeight));
    }
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The row length counts pixels and the stride counts floats: a stride of 408 with 4 channels
    // gives 102 pixels per row, even when the block is only 101 wide.
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, I.m_iStride / channels);
    gl.glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, PixelFormat(channels), GL_FLOAT, I.m_pData);
    // Zero is the default, meaning rows as long as the image. Left set, this block's stride would
    // shape later readbacks in the same context.
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    ThrowOnGlError(gl, "OpenGL error %i\n");
    Log("Timing (GPU): finish %f\n", watch.Lap());
}

} // namespace calmora::gpu
