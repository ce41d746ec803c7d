/*
 * Wraps OpenGL textures and framebuffers in objects that delete them in their destructors. Each
 * object keeps a reference to the function table, so it must be destroyed while the context is
 * current and before the table is cleared. Constructors and Bind change the global OpenGL bindings
 * and do not restore them.
 */
#include "calmora/gpu/GpuResources.h"

#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora::gpu {

// Leaves the new texture bound to unit 0, with unit 0 active, in place of what was bound there.
GlTexture::GlTexture(const GlFunctions& gl, GLint internalFormat, int Nx, int Ny, GLenum format, const float* data,
                     int rowLength, GLint filter)
    : m_Gl(gl)
{
    gl.glGenTextures(1, &m_Id);
    gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_Id);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, filter);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Counted in pixels, not floats or bytes. It lets a block 100 wide be read out of rows 256
    // long; 0 means rows of exactly Nx pixels.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, data ? rowLength : 0);
    gl.glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, internalFormat, Nx, Ny, 0, format, GL_FLOAT, data);
    // The setting is global, so a later upload would otherwise read its rows with this stride.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

GlTexture::~GlTexture() { m_Gl.glDeleteTextures(1, &m_Id); }

// The unit stays active, so later texture calls act on it.
void GlTexture::Bind(int unit) const
{
    m_Gl.glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
    m_Gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_Id);
}

GlFramebuffer::GlFramebuffer(const GlFunctions& gl, const char* name, const GlTexture& texture) : m_Gl(gl)
{
    gl.glGenFramebuffersEXT(1, &m_Id);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_Id);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, texture.Id(),
                                 0);
    const GLenum status = gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        // A constructor that throws gets no destructor call, so the framebuffer has to be unbound
        // and deleted here.
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl.glDeleteFramebuffersEXT(1, &m_Id);
        throw Exception(StringPrintf("FBO: incomplete framebuffer for %s: %04x", name, status));
    }
}

GlFramebuffer::~GlFramebuffer() { m_Gl.glDeleteFramebuffersEXT(1, &m_Id); }

void GlFramebuffer::Bind() const { m_Gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_Id); }

// Both ends are included, and first > last unbinds nothing. Unit 0 is active afterwards in either
// case.
void UnbindUnits(const GlFunctions& gl, int first, int last)
{
    for (int unit = first; unit <= last; ++unit) {
        gl.glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
        gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    }
    gl.glActiveTextureARB(GL_TEXTURE0_ARB);
}

} // namespace calmora::gpu
