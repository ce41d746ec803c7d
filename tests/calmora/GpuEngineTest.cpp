// The graphics-card engine's context and programs on Mesa's llvmpipe, and its failure messages
// (prepared driver strings and symbol lookups where the real driver has everything).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GpuTestSupport.h"
#include "calmora/gpu/GpuEngine.h"
#include "calmora/gpu/GpuResources.h"
#include "common/Exception.h"

namespace calmora::test {
namespace {

using gpu::GpuEngine;

// Runs the engine through prepared driver strings first, then through real contexts: creation,
// refusal, retry, program building and framebuffer errors. Expected failures go through ErrorOf,
// which returns the message of an Exception, or an empty string when nothing was thrown, so one
// comparison covers both success and failure; other exception types pass through it and fail the
// test. Tests that make a context allow the software renderer first and call Teardown at the end,
// while the recorded log shows how often a step really ran.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// The space that ends the first literal is needed: the two literals are joined, and without it two
// extension names would fuse into one.
const std::string kAllExtensions = "GL_ARB_multitexture GL_EXT_framebuffer_object GL_ARB_fragment_program "
                                   "GL_ARB_shader_objects";

TEST(GpuChecks, ExtensionsAreRequiredInOrder)
{
    struct Case {
        std::string without;
        const char* missing; // the message's name, or null for none
    };
    // An empty name removes nothing, and its null message stands for a complete list that must
    // pass.
    const Case cases[] = {
        {"", nullptr},
        {"GL_ARB_multitexture", "GL_ARB_multitexture"},
        {"GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object"},
        {"GL_ARB_shader_objects", "GL_ARB_shader_objects"},
        {"GL_ARB_fragment_program", "GL_ARB_fragment_program"},
    };
    for (const Case& c : cases) {
        std::string extensions = kAllExtensions;
        // Only the name is cut out and its spaces stay, so a list without
        // GL_EXT_framebuffer_object has two spaces in a row, and one without GL_ARB_multitexture
        // begins with a space.
        if (!c.without.empty())
            extensions.erase(extensions.find(c.without), c.without.size());
        const std::string expected = c.missing ? std::string("GPU support unavailable; missing extension ") + c.missing
                                               : "";
        EXPECT_EQ(ErrorOf([&] { gpu::CheckExtensions(extensions.c_str()); }), expected) << extensions;
    }
    // Two missing: the first in the required order is named.
    EXPECT_EQ(ErrorOf([] { gpu::CheckExtensions("GL_ARB_multitexture"); }),
              "GPU support unavailable; missing extension GL_EXT_framebuffer_object");
}

TEST(GpuChecks, SoftwareRenderersAreUnacceleratedUnlessAllowed)
{
    struct Case {
        const char* renderer;
        bool unaccelerated;
    };
    // llvmpipe must be recognised with its version text behind it, while "GDI Generic 2" shows
    // that this name counts only as a whole. The AMD string contains "LLVM" too, which alone must
    // not mark a renderer as software.
    const Case cases[] = {
        {"GDI Generic", true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"swrast", true},
        {"GDI Generic 2", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
    };
    // The switch is an environment variable that changes between the two passes, so a check that
    // kept the value of the first pass would fail the second.
    for (bool allowed : {false, true}) {
        SoftwareRenderer software(allowed);
        for (const Case& c : cases) {
            const std::string expected = c.unaccelerated && !allowed ? "Unaccelerated OpenGL context received" : "";
            EXPECT_EQ(ErrorOf([&] { gpu::CheckRenderer(c.renderer); }), expected) << c.renderer << " " << allowed;
        }
    }
}

// A lookup that answers like the driver, except for the names a test changes.
struct PreparedDriver {
    // Static, because an OpenGL entry point is a plain function with no object to carry state.
    // GetString hands out a pointer into this string, so it holds only until the next assignment.
    static inline std::string extensions;
    // Must be set before GetString is asked for anything but the extensions; the test's lookup
    // does so when it hands out the replacement.
    static inline const GLubyte*(APIENTRYP realGetString)(GLenum) = nullptr;
    static const GLubyte* APIENTRY GetString(GLenum name)
    {
        // Vendor and renderer still come from the driver, so just the extension list differs from
        // a real context.
        if (name == GL_EXTENSIONS)
            return reinterpret_cast<const GLubyte*>(extensions.c_str());
        return realGetString(name);
    }
};

class GpuEngineTest : public ::testing::Test {
protected:
    // As fixture members, the switch and the recorder exist before a test makes its local engine
    // and outlive it.
    SoftwareRenderer m_Software{true};
    LogRecorder m_Log;
};

TEST_F(GpuEngineTest, ContextOnLlvmpipePrintsVendorAndRendererOnce)
{
    GpuEngine engine;
    engine.EnsureContext();
    // The repeated call must find the context in place; making another would print the vendor and
    // renderer lines again.
    engine.EnsureContext();
    EXPECT_TRUE(engine.HasContext());
    EXPECT_EQ(m_Log.Count("OpenGL vendor: "), 1);
    EXPECT_EQ(m_Log.Count("Renderer: llvmpipe"), 1);
    EXPECT_GE(engine.MaxTextureSize(), 4096);
    engine.Teardown();
    EXPECT_FALSE(engine.HasContext());
    engine.EnsureContext(); // a new context after the teardown
    // The recorder is never reset, so this is one line from before the teardown and one from after
    // it.
    EXPECT_EQ(m_Log.Count("Renderer: "), 2);
    engine.Teardown();
}

// This platform's device, except that it never knows the renderers before a context is made.
class UninformedDevice final : public gpu::GlDevice {
public:
    void Create() override { m_pReal->Create(); }
    void Release(bool current) override { m_pReal->Release(current); }
    bool HasContext() const override { return m_pReal->HasContext(); }
    // Claiming that there is more than software keeps the engine from refusing early, so the
    // context gets made and its renderer string decides.
    bool OnlySoftwareRenderers() override { return false; }
    void* GetProcAddress(const char* name) override { return m_pReal->GetProcAddress(name); }

private:
    std::unique_ptr<gpu::GlDevice> m_pReal = gpu::MakeGlDevice();
};

TEST(GpuEngineContext, UnacceleratedContextFailsAndTheNextAttemptStartsAfresh)
{
    SoftwareRenderer allowed(true);
    // Told by the device list (no driver loaded, nothing printed), or by the renderer string of
    // a context made for it (printed first).
    for (bool listed : {true, false}) {
        if (listed && !gpu::MakeGlDevice()->OnlySoftwareRenderers())
            continue; // this platform cannot tell before a context exists
        GpuEngine engine(listed ? nullptr : std::make_unique<UninformedDevice>());
        LogRecorder log;
        {
            SoftwareRenderer forbidden(false);
            EXPECT_EQ(ErrorOf([&] { engine.EnsureContext(); }), "Unaccelerated OpenGL context received");
        }
        EXPECT_FALSE(engine.HasContext());
        EXPECT_EQ(log.Count("OpenGL vendor: "), listed ? 0 : 1);
        EXPECT_EQ(log.Count("Renderer: llvmpipe"), listed ? 0 : 1);
        engine.EnsureContext();
        EXPECT_TRUE(engine.HasContext());
        EXPECT_EQ(log.Count("Renderer: llvmpipe"), listed ? 1 : 2);
        engine.Teardown();
    }
}

TEST_F(GpuEngineTest, DriverShortcomingsFailTheContextWithTheirNames)
{
    struct Case {
        const char* missingSymbol; // null: every symbol found
        std::string extensions;
        std::string error;
    };
    const Case cases[] = {
        {"glClampColorARB", kAllExtensions, "Missing OpenGL symbol glClampColorARB"},
        {"glBindFramebufferEXT", kAllExtensions, "Missing OpenGL symbol glBindFramebufferEXT"},
        {"glGetTexImage", kAllExtensions, "Missing OpenGL symbol glGetTexImage"},
        {nullptr, "GL_EXT_framebuffer_object GL_ARB_shader_objects GL_ARB_fragment_program",
         "GPU support unavailable; missing extension GL_ARB_multitexture"},
    };
    for (const Case& c : cases) {
        GpuEngine engine;
        // Set before EnsureContext, which reads the extension list through the lookup below.
        PreparedDriver::extensions = c.extensions;
        engine.m_Lookup = [&](const char* name) -> void* {
            if (c.missingSymbol && std::strcmp(name, c.missingSymbol) == 0)
                return nullptr;
            // Asks the driver itself, so the replaced lookup is not entered again.
            void* real = engine.DriverSymbol(name);
            // The real function is remembered before the replacement is returned, since the
            // replacement forwards to it.
            if (std::strcmp(name, "glGetString") == 0) {
                PreparedDriver::realGetString = reinterpret_cast<const GLubyte*(APIENTRYP)(GLenum)>(real);
                return reinterpret_cast<void*>(&PreparedDriver::GetString);
            }
            return real;
        };
        EXPECT_EQ(ErrorOf([&] { engine.EnsureContext(); }), c.error);
        EXPECT_FALSE(engine.HasContext());
        // The failure released everything: the next attempt (with the real driver) starts afresh.
        engine.m_Lookup = nullptr;
        engine.EnsureContext();
        EXPECT_TRUE(engine.HasContext());
        engine.Teardown();
    }
}

TEST_F(GpuEngineTest, ProgramsAreBuiltOnceWithTheDriversArcTangent)
{
    GpuEngine engine;
    engine.EnsureContext();
    engine.BuildPrograms();
    EXPECT_FALSE(engine.m_bArcTangentWorkaround);
    EXPECT_EQ(m_Log.Count("Enabling ATI atan2 workaround"), 0);
    const GLhandleARB built[] = {engine.m_EigenvalueProgram, engine.m_PrepProgram, engine.m_MainProgram,
                                 engine.m_MultProgram};
    for (GLhandleARB program : built)
        EXPECT_NE(program, 0u);
    // The second build must add no line and keep the four handles; the count is taken after the
    // first build so that its own messages do not matter.
    const size_t lines = m_Log.Lines().size();
    engine.BuildPrograms();
    EXPECT_EQ(m_Log.Lines().size(), lines);
    const GLhandleARB again[] = {engine.m_EigenvalueProgram, engine.m_PrepProgram, engine.m_MainProgram,
                                 engine.m_MultProgram};
    EXPECT_TRUE(std::equal(std::begin(built), std::end(built), std::begin(again)));
    engine.Teardown();
    // Teardown also clears the handles, so a later context cannot take up programs that belonged
    // to the old one.
    EXPECT_EQ(engine.m_EigenvalueProgram, 0u);
    EXPECT_EQ(engine.m_MultProgram, 0u);
}

TEST_F(GpuEngineTest, RejectedProbeEnablesTheReplacementArcTangent)
{
    GpuEngine engine;
    engine.EnsureContext();
    // The two-argument arc tangent as some drivers' compilers spell it: GLSL has no atan2.
    engine.m_sArcTangentProbe = "void main()\n{\n    gl_FragColor = vec4(atan2(1.0, 1.0));\n}\n";
    // Compiles the probe, which therefore has to be replaced before this call. Its rejection is no
    // failure: it is logged, the workaround is switched on and the programs are still built.
    engine.BuildPrograms();
    EXPECT_TRUE(engine.m_bArcTangentWorkaround);
    EXPECT_EQ(m_Log.Count("Error compiling atan2 test:\n"), 1);
    EXPECT_EQ(m_Log.Count("Enabling ATI atan2 workaround\n"), 1);
    EXPECT_NE(engine.m_EigenvalueProgram, 0u);
    engine.Teardown();
}

TEST_F(GpuEngineTest, CompileErrorsAndWarningsAreReported)
{
    GpuEngine engine;
    engine.EnsureContext();
    const std::string error = ErrorOf(
        [&] { engine.BuildProgram("void main() { gl_FragColor = nothing; }", "bad shader"); });
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix; the rest of the text depends on the driver.
    EXPECT_EQ(error.rfind("Error compiling bad shader: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::strlen("Error compiling bad shader: ")); // the compiler's log follows
    // In the log the heading is a line of its own, while the exception puts the compiler's text
    // right behind it.
    EXPECT_EQ(m_Log.Count("Error compiling bad shader:\n"), 1);

    // A variable read before it is written compiles with a warning.
    const GLhandleARB program = engine.BuildProgram("void main() { float x; gl_FragColor = vec4(x); }\n",
                                                    "warned shader");
    EXPECT_NE(program, 0u);
    EXPECT_EQ(m_Log.Count("Message compiling warned shader:\n"), 1);
    // A program from BuildProgram belongs to the caller here, and is deleted while the context
    // still exists.
    engine.Gl().glDeleteObjectARB(program);
    engine.Teardown();
}

TEST_F(GpuEngineTest, IncompleteFramebufferNamesItselfAndItsStatus)
{
    GpuEngine engine;
    engine.EnsureContext();
    // Refers to the engine's own function table; the inner blocks make sure that the textures
    // using it are gone before the teardown.
    const gpu::GlFunctions& gl = engine.Gl();
    {
        // A texture without storage cannot be rendered to.
        const gpu::GlTexture empty(gl, GL_RGBA32F_ARB, 0, 0, GL_RGBA, nullptr, 0, GL_NEAREST);
        // The constructor throws, so the framebuffer object never comes to life and its destructor
        // does not run. The message gives the status in hexadecimal without a 0x.
        const std::string error = ErrorOf([&] { gpu::GlFramebuffer fbo(gl, "SumFrameBuffer", empty); });
        EXPECT_EQ(error, "FBO: incomplete framebuffer for SumFrameBuffer: 8cd6");
    }
    {
        const gpu::GlTexture texture(gl, GL_RGBA16F_ARB, 4, 4, GL_RGBA, nullptr, 0, GL_NEAREST);
        // The counterpart with storage: a 4 x 4 texture makes a complete framebuffer, so the check
        // does not simply refuse everything.
        EXPECT_EQ(ErrorOf([&] { gpu::GlFramebuffer fbo(gl, "WFrameBuffer", texture); }), "");
    }
    // Asked after both blocks, so neither the failed attempt nor the release of the textures may
    // leave an error flag behind.
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    engine.Teardown();
}

} // namespace
} // namespace calmora::test
