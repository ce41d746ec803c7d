/*
 * Fills the table of OpenGL entry points through the caller's lookup, name by name, and throws at
 * the first one not found.
 */
#include "calmora/gpu/GlFunctions.h"

#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora::gpu {

void LoadGlFunctions(const SymbolLookup& lookup, GlFunctions& gl)
{
// Entries loaded before a throw stay set, so gl is then only partly filled.
#define CALMORA_GL_LOAD(type, name)                                                                                    \
    gl.name = reinterpret_cast<type>(lookup(#name));                                                                   \
    if (gl.name == nullptr)                                                                                            \
        throw Exception(StringPrintf("Missing OpenGL symbol %s", #name));
    CALMORA_GL_REQUIRED(CALMORA_GL_LOAD)
    CALMORA_GL_CORE(CALMORA_GL_LOAD)
#undef CALMORA_GL_LOAD
}

} // namespace calmora::gpu
