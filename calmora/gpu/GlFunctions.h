// The OpenGL entry points the graphics-card engine uses, looked up at run time (no GL library is
// linked). GL/gl.h and GL/glext.h give only the types and constants here; nothing is called
// through their prototypes.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>

namespace calmora::gpu {

// Finds an entry point by name; null when the driver has none.
using SymbolLookup = std::function<void*(const char* name)>;

// Entry points the engine requires of the driver, in the order they are looked up; the first one
// missing fails the context with "Missing OpenGL symbol %s".
#define CALMORA_GL_REQUIRED(X)                                                                                         \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT)                                                               \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT)                                                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT)                                                 \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT)                                                         \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT)                                                       \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT)                                               \
    X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT)                                                     \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT)                                                     \
    X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT)                                                     \
    X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)                                                                 \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT)                                                               \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT)                                                             \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT)                       \
    X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT)                                         \
    X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT)                                                                   \
    X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT)                                                                 \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT)                                                       \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB)                                                         \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB)                                                       \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB)                                                                     \
    X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB)                                                                   \
    X(PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB)                                                     \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB)                                                     \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                                                                         \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB)                                                                     \
    X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB)                                                                     \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB)                                                                       \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB)                                                             \
    X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB)                                                                 \
    X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB)                                                                 \
    X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB)                                                                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB)                                               \
    X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB)                                             \
    X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB)                                                       \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB)                                                         \
    X(PFNGLUNIFORM1FARBPROC, glUniform1fARB)                                                                           \
    X(PFNGLUNIFORM2FARBPROC, glUniform2fARB)                                                                           \
    X(PFNGLUNIFORM3FARBPROC, glUniform3fARB)                                                                           \
    X(PFNGLUNIFORM4FARBPROC, glUniform4fARB)                                                                           \
    X(PFNGLUNIFORM1IARBPROC, glUniform1iARB)                                                                           \
    X(PFNGLUNIFORM2IARBPROC, glUniform2iARB)                                                                           \
    X(PFNGLUNIFORM3IARBPROC, glUniform3iARB)                                                                           \
    X(PFNGLUNIFORM4IARBPROC, glUniform4iARB)                                                                           \
    X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB)                                                                         \
    X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB)                                                                         \
    X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB)                                                                         \
    X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB)                                                                         \
    X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB)                                                                         \
    X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB)                                                                         \
    X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB)                                                                         \
    X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB)                                                                         \
    X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB)                                                             \
    X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB)                                                             \
    X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB)                                                                   \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                                                                         \
    X(PFNGLCLAMPCOLORARBPROC, glClampColorARB)

// The OpenGL 1.1 functions the pipeline calls; on Windows they come from the system's library, here
// through the same lookup, looked up after the required ones.
#define CALMORA_GL_CORE(X)                                                                                             \
    X(decltype(&::glGetString), glGetString)                                                                           \
    X(decltype(&::glGetError), glGetError)                                                                             \
    X(decltype(&::glGetIntegerv), glGetIntegerv)                                                                       \
    X(decltype(&::glGenTextures), glGenTextures)                                                                       \
    X(decltype(&::glDeleteTextures), glDeleteTextures)                                                                 \
    X(decltype(&::glBindTexture), glBindTexture)                                                                       \
    X(decltype(&::glTexParameteri), glTexParameteri)                                                                   \
    X(decltype(&::glTexImage2D), glTexImage2D)                                                                         \
    X(decltype(&::glPixelStorei), glPixelStorei)                                                                       \
    X(decltype(&::glGetTexLevelParameteriv), glGetTexLevelParameteriv)                                                 \
    X(decltype(&::glGetTexImage), glGetTexImage)                                                                       \
    X(decltype(&::glEnable), glEnable)                                                                                 \
    X(decltype(&::glDisable), glDisable)                                                                               \
    X(decltype(&::glMatrixMode), glMatrixMode)                                                                         \
    X(decltype(&::glLoadIdentity), glLoadIdentity)                                                                     \
    X(decltype(&::glOrtho), glOrtho)                                                                                   \
    X(decltype(&::glViewport), glViewport)                                                                             \
    X(decltype(&::glClearColor), glClearColor)                                                                         \
    X(decltype(&::glClear), glClear)                                                                                   \
    X(decltype(&::glBegin), glBegin)                                                                                   \
    X(decltype(&::glEnd), glEnd)                                                                                       \
    X(decltype(&::glTexCoord2f), glTexCoord2f)                                                                         \
    X(decltype(&::glVertex2f), glVertex2f)                                                                             \
    X(decltype(&::glBlendFunc), glBlendFunc)                                                                           \
    X(decltype(&::glFinish), glFinish)

// One table of typed function pointers, with a member for each entry of the two lists above.
// Members carry the OpenGL names, so a call reads gl.glFinish() and goes through the pointer, not
// through the prototype in the header. Each pointer is null until LoadGlFunctions has filled it,
// and calling it before then is a call through null. GpuEngine owns one table and assigns a fresh
// GlFunctions{} to it when it releases its context, so nobody may call through a reference to that
// table afterwards; the textures and framebuffers of a run keep such a reference and have to be
// gone by then.
struct GlFunctions {
// Turns one list entry into one member: X(PFNGLUNIFORM1FARBPROC, glUniform1fARB) becomes
// "PFNGLUNIFORM1FARBPROC glUniform1fARB = nullptr;". The type is pasted in front of the name, so
// it has to be a form that can stand there, such as a typedef or a decltype; a spelled-out pointer
// type like void (*)(GLenum) would not compile. The core list uses decltype(&::glEnable) for that
// reason. Its operand is not evaluated, so no reference to the library's function arises, and the
// leading :: picks the global prototype rather than the member of the same name.
#define CALMORA_GL_FIELD(type, name) type name = nullptr;
    // Both lists expand into the same struct, so a name may stand in only one of them; a second
    // entry would declare the member twice. To call a further OpenGL function through this table,
    // add it to the list that fits: the member then appears here without another edit. An entry in
    // the required list also becomes a condition for using the card, because one missing symbol
    // fails the whole context.
    CALMORA_GL_REQUIRED(CALMORA_GL_FIELD)
    CALMORA_GL_CORE(CALMORA_GL_FIELD)
#undef CALMORA_GL_FIELD
};

// Fills every entry point through lookup, required ones first; throws Exception
// "Missing OpenGL symbol %s" naming the first one not found.
void LoadGlFunctions(const SymbolLookup& lookup, GlFunctions& gl);

} // namespace calmora::gpu
