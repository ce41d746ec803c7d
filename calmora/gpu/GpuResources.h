// Textures and framebuffers of one pipeline run, deleted when they go out of scope (also when an
// exception leaves the pipeline). All textures are rectangle textures addressed in pixels.
#pragma once

#include "calmora/gpu/GlFunctions.h"

namespace calmora::gpu {

class GlTexture {
public:
    // Storage internalFormat, Nx × Ny; data (format, single-precision floats, rows of rowLength
    // pixels) or null for none. filter: GL_NEAREST or GL_LINEAR.
    GlTexture(const GlFunctions& gl, GLint internalFormat, int Nx, int Ny, GLenum format, const float* data,
              int rowLength, GLint filter);
    ~GlTexture();
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    GLuint Id() const { return m_Id; }
    void Bind(int unit) const;

private:
    const GlFunctions& m_Gl;
    GLuint m_Id = 0;
};

class GlFramebuffer {
public:
    // Bound, with texture as its colour attachment; throws
    // "FBO: incomplete framebuffer for %s: %04x" when it is not complete.
    GlFramebuffer(const GlFunctions& gl, const char* name, const GlTexture& texture);
    ~GlFramebuffer();
    GlFramebuffer(const GlFramebuffer&) = delete;
    GlFramebuffer& operator=(const GlFramebuffer&) = delete;

    void Bind() const;

private:
    const GlFunctions& m_Gl;
    GLuint m_Id = 0;
};

// Unbinds the texture of units first … last.
void UnbindUnits(const GlFunctions& gl, int first, int last);

} // namespace calmora::gpu
