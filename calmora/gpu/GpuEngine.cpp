/*
 * Creates and checks an OpenGL context, compiles the fragment programs in it and takes both down
 * again. EnsureContext comes first: it fills the function table that BuildProgram and
 * BuildPrograms call through. A failure on the way is thrown as an exception after the context has
 * been released, so the ready flag, the table and the program handles stay in step. A handle of 0
 * means not built, which lets BuildPrograms be called again at little cost.
 */
#include "calmora/gpu/GpuEngine.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "calmora/gpu/GpuPrograms.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora::gpu {

namespace {

// CheckExtensions goes through these in order, so the order decides which name the message gives
// when several are missing.
const char* const kRequiredExtensions[] = {"GL_EXT_framebuffer_object", "GL_ARB_shader_objects",
                                           "GL_ARB_fragment_program", "GL_ARB_multitexture"};

// glGetString returns null on an error. An empty string in its place can be logged and searched;
// as the extension list it makes CheckExtensions report the first required name.
const char* Text(const GLubyte* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Returns the compile or link log of a shader or program object, empty when there is none. The
// object must still exist, so callers read the log before deleting it.
std::string InfoLog(const GlFunctions& gl, GLhandleARB object)
{
    // Stays 0 if the query fails, which then counts as no log.
    GLint length = 0;
    gl.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length <= 0)
        return {};
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    GLsizei written = 0;
    gl.glGetInfoLogARB(object, length, &written, log.data());
    // The reported length includes the terminating null and written does not: a length of 120
    // normally gives 119 characters. Clamping to 0 … length keeps the copy inside the buffer
    // whatever the driver reports.
    return std::string(log.data(), static_cast<size_t>(std::max(0, std::min(written, length))));
}

} // namespace

// Only the exact value "1" allows it; unset, empty or "true" do not.
bool SoftwareAllowed()
{
    const char* allow = std::getenv("CALMORA_GL_ALLOW_SOFTWARE");
    return allow != nullptr && std::strcmp(allow, "1") == 0;
}

void CheckRenderer(const char* renderer)
{
    if (SoftwareAllowed())
        return;
    // The Mesa names are matched by prefix because details such as the LLVM version follow them in
    // the renderer string.
    const std::string_view r(renderer);
    if (r == "GDI Generic" || r.starts_with("llvmpipe") || r.starts_with("softpipe") || r.starts_with("swrast"))
        throw Exception("Unaccelerated OpenGL context received");
}

void CheckExtensions(const char* extensions)
{
    for (const char* name : kRequiredExtensions) {
        if (std::strstr(extensions, name) == nullptr)
            throw Exception(StringPrintf("GPU support unavailable; missing extension %s", name));
    }
}

GpuEngine::GpuEngine(std::unique_ptr<GlDevice> device)
    : m_sArcTangentProbe(kArcTangentProbe), m_pDevice(device ? std::move(device) : MakeGlDevice())
{
}

GpuEngine::~GpuEngine()
{
    // Not on the context's thread: the programs go with the context.
    m_pDevice->Release(false);
}

// Does nothing while a context is ready, so it can be called before every run. The flag is set
// only after all checks have passed.
void GpuEngine::EnsureContext()
{
    if (m_bContextReady)
        return;
    try {
        // Where the platform already knows the answer, no driver is loaded to hear it: on a
        // machine without a graphics card that is most of the cost of every worker's first run.
        if (!SoftwareAllowed() && m_pDevice->OnlySoftwareRenderers())
            throw Exception("Unaccelerated OpenGL context received");
        m_pDevice->Create();
        CheckContext();
    } catch (...) {
        // Reached also when Create failed or was never called, so the device's Release has to cope
        // with a context that does not exist.
        ReleaseContext();
        throw;
    }
    m_bContextReady = true;
}

// Needs the context created and current. The renderer and extensions are checked before the table
// is loaded, so an unsuitable driver is reported as such and not as a missing symbol.
void GpuEngine::CheckContext()
{
    const SymbolLookup lookup = m_Lookup ? m_Lookup : [this](const char* name) { return DriverSymbol(name); };
    // Fetched on its own because the table is still empty here. APIENTRYP carries the calling
    // convention, which matters on 32-bit Windows.
    auto getString = reinterpret_cast<const GLubyte*(APIENTRYP)(GLenum)>(lookup("glGetString"));
    if (getString == nullptr)
        throw Exception("Missing OpenGL symbol glGetString");
    Log("OpenGL vendor: %s\n", Text(getString(GL_VENDOR)));
    const char* renderer = Text(getString(GL_RENDERER));
    Log("Renderer: %s\n", renderer);
    CheckRenderer(renderer);
    CheckExtensions(Text(getString(GL_EXTENSIONS)));
    LoadGlFunctions(lookup, m_Gl);
    GLint size = 0;
    m_Gl.glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &size);
    m_iMaxTextureSize = size;
}

// Unlike Teardown it deletes no programs, only forgets their handles. A stale handle would make
// BuildPrograms skip a program that the next context does not have.
void GpuEngine::ReleaseContext()
{
    m_pDevice->Release(true);
    m_bContextReady = false;
    m_Gl = GlFunctions{};
    // Programs belong to the context.
    m_EigenvalueProgram = m_PrepProgram = m_MainProgram = m_MultProgram = 0;
}

// Compiles one fragment shader and links it into a program that the caller then owns. On failure
// the object at hand is deleted before the throw, so nothing is left in the context; name serves
// only the messages.
GLhandleARB GpuEngine::BuildProgram(const std::string& source, const char* name)
{
    const GlFunctions& gl = m_Gl;
    const GLhandleARB shader = gl.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    const GLcharARB* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    gl.glShaderSourceARB(shader, 1, &text, &length);
    gl.glCompileShaderARB(shader);
    GLint compiled = 0;
    gl.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    const std::string log = InfoLog(gl, shader);
    if (!compiled) {
        Log("Error compiling %s:\n%s", name, log.c_str());
        gl.glDeleteObjectARB(shader);
        throw Exception(StringPrintf("Error compiling %s: %s", name, log.c_str()));
    }
    if (!log.empty())
        Log("Message compiling %s:\n%s", name, log.c_str());

    const GLhandleARB program = gl.glCreateProgramObjectARB();
    gl.glAttachObjectARB(program, shader);
    gl.glDeleteObjectARB(shader); // lives on in the program
    gl.glLinkProgramARB(program);
    GLint linked = 0;
    gl.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked) {
        const std::string programLog = InfoLog(gl, program);
        Log("Error linking %s: %s", name, programLog.c_str());
        gl.glDeleteObjectARB(program);
        throw Exception(StringPrintf("Error compiling shader: %s", programLog.c_str()));
    }
    return program;
}

// Builds whatever is missing. If one build throws, the programs already built keep their handles
// and a later call continues from there.
void GpuEngine::BuildPrograms()
{
    if (m_EigenvalueProgram == 0) {
        // The probe is compiled and linked only to see whether the driver accepts it, and its
        // program is deleted at once. An exception here is an answer, not a failure; it selects
        // the replacement arc tangent.
        try {
            m_Gl.glDeleteObjectARB(BuildProgram(m_sArcTangentProbe, "atan2 test"));
            m_bArcTangentWorkaround = false;
        } catch (const Exception&) {
            Log("Enabling ATI atan2 workaround\n");
            m_bArcTangentWorkaround = true;
        }
        m_EigenvalueProgram = BuildProgram(EigenvalueProgramSource(m_bArcTangentWorkaround), "eigenvalue shader");
    }
    if (m_PrepProgram == 0)
        m_PrepProgram = BuildProgram(kPrepProgram, "prep shader");
    if (m_MainProgram == 0)
        m_MainProgram = BuildProgram(kMainProgram, "main shader");
    if (m_MultProgram == 0)
        m_MultProgram = BuildProgram(kMultProgram, "mult shader");
}

// Programs are deleted while the table still holds its pointers; ReleaseContext clears them.
// Without a ready context the pointers are null, hence the guard, and only the release remains.
void GpuEngine::Teardown()
{
    if (m_bContextReady) {
        for (GLhandleARB* program : {&m_EigenvalueProgram, &m_PrepProgram, &m_MainProgram, &m_MultProgram}) {
            if (*program != 0)
                m_Gl.glDeleteObjectARB(*program);
            *program = 0;
        }
    }
    ReleaseContext();
}

} // namespace calmora::gpu
