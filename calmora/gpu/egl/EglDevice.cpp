// The OpenGL context on EGL: libEGL.so.1 is loaded at run time and every function, core OpenGL
// included, comes through eglGetProcAddress, so the worker starts where no OpenGL is installed.
// The steps and messages follow the hidden-window creation they stand in for: loading the library
// is the class registration, the display the window, the config the pixel format, the 1 × 1
// pbuffer (only without surfaceless contexts) setting it.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "calmora/gpu/GlDevice.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora::gpu {

namespace {

// Filled once by LoadLibrary. The platform-display and two device-query pointers may stay null, so
// they are tested before use; the others are required, and loading fails without them.
struct EglFunctions {
    PFNEGLGETPROCADDRESSPROC eglGetProcAddress = nullptr;
    PFNEGLGETERRORPROC eglGetError = nullptr;
    PFNEGLQUERYSTRINGPROC eglQueryString = nullptr;
    PFNEGLGETDISPLAYPROC eglGetDisplay = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC eglGetPlatformDisplayEXT = nullptr;
    PFNEGLQUERYDEVICESEXTPROC eglQueryDevicesEXT = nullptr;
    PFNEGLQUERYDEVICESTRINGEXTPROC eglQueryDeviceStringEXT = nullptr;
    PFNEGLINITIALIZEPROC eglInitialize = nullptr;
    PFNEGLTERMINATEPROC eglTerminate = nullptr;
    PFNEGLBINDAPIPROC eglBindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC eglChooseConfig = nullptr;
    PFNEGLCREATEPBUFFERSURFACEPROC eglCreatePbufferSurface = nullptr;
    PFNEGLDESTROYSURFACEPROC eglDestroySurface = nullptr;
    PFNEGLCREATECONTEXTPROC eglCreateContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC eglDestroyContext = nullptr;
    PFNEGLMAKECURRENTPROC eglMakeCurrent = nullptr;
};

// The library stays loaded for the process's life: drivers keep threads and handlers that a
// dlclose would pull from under them.
struct EglLibrary {
    // Held by Create, Release and OnlySoftwareRenderers for their whole run, so loading and the
    // counting of display users cannot interleave between engines.
    std::mutex mutex;
    // Atomic because GetProcAddress reads it without taking the mutex.
    std::atomic<bool> bLoaded{false};
    EglFunctions egl;
    // The engines holding the display: it is initialized when the count goes from 0 to 1 and
    // terminated when it returns to 0.
    int iDisplayUsers = 0;
    // Shared by the engines counted above; each keeps a copy in m_Display while it holds its
    // share.
    EGLDisplay display = EGL_NO_DISPLAY;
};

// The local static is built on first use, and the language makes that first use thread-safe.
EglLibrary& Library()
{
    static EglLibrary library;
    return library;
}

// Returns string literals, so the pointer can go straight into a message and never needs freeing.
const char* EglErrorName(EGLint error)
{
    switch (error) {
    case EGL_SUCCESS:
        return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
        return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
        return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
        return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
        return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
        return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
        return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE:
        return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY:
        return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
        return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP:
        return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW:
        return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER:
        return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
        return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST:
        return "EGL_CONTEXT_LOST";
    default:
        return "unknown EGL error";
    }
}

// Finds word as a whole entry of a space-separated list; a plain strstr would also accept it as
// part of a longer extension name. Searching "XAB AB" for "AB" first hits index 1, which is
// rejected because an X stands before it, then index 4, which counts. A null list, as EGL returns
// when a query fails, holds no words. The word must not be empty, since the search moves on by its
// length.
bool HasWord(const char* list, const char* word)
{
    if (list == nullptr)
        return false;
    const size_t n = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' '))
            return true;
    }
    return false;
}

// Loads the library and its functions once; throws "RegisterClass: %s".
const EglFunctions& LoadLibrary(EglLibrary& lib)
{
    // The caller holds lib.mutex. After a failed attempt bLoaded is still false, so the next call
    // starts again from the beginning.
    if (lib.bLoaded)
        return lib.egl;
    // RTLD_NOW brings unresolved symbols to light here, where they become an exception, and not at
    // a later call. RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded
    // afterwards.
    void* handle = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        throw Exception(StringPrintf("RegisterClass: %s", error ? error : "libEGL.so.1 not loaded"));
    }
    EglFunctions& egl = lib.egl;
    // The one function taken with dlsym; the rest are looked up through it.
    egl.eglGetProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(handle, "eglGetProcAddress"));
    if (egl.eglGetProcAddress == nullptr)
        throw Exception("RegisterClass: libEGL.so.1 has no eglGetProcAddress");
    // Takes the table field by reference and casts the address to that field's own type, so a name
    // and its pointer type are paired in one call. A missing optional function leaves the field
    // null.
    auto get = [&](auto& function, const char* name, bool required) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(egl.eglGetProcAddress(name));
        if (function == nullptr && required)
            throw Exception(StringPrintf("RegisterClass: libEGL.so.1 has no %s", name));
    };
    get(egl.eglGetError, "eglGetError", true);
    get(egl.eglQueryString, "eglQueryString", true);
    get(egl.eglGetDisplay, "eglGetDisplay", true);
    get(egl.eglGetPlatformDisplayEXT, "eglGetPlatformDisplayEXT", false);
    get(egl.eglQueryDevicesEXT, "eglQueryDevicesEXT", false);
    get(egl.eglQueryDeviceStringEXT, "eglQueryDeviceStringEXT", false);
    get(egl.eglInitialize, "eglInitialize", true);
    get(egl.eglTerminate, "eglTerminate", true);
    get(egl.eglBindAPI, "eglBindAPI", true);
    get(egl.eglChooseConfig, "eglChooseConfig", true);
    get(egl.eglCreatePbufferSurface, "eglCreatePbufferSurface", true);
    get(egl.eglDestroySurface, "eglDestroySurface", true);
    get(egl.eglCreateContext, "eglCreateContext", true);
    get(egl.eglDestroyContext, "eglDestroyContext", true);
    get(egl.eglMakeCurrent, "eglMakeCurrent", true);
    // Set last, after the table is complete: a thread that sees true without holding the mutex may
    // use the pointers at once.
    lib.bLoaded = true;
    return egl;
}

// First a device that is not a software renderer, else the surfaceless platform, else the
// default display.
EGLDisplay FindDisplay(const EglFunctions& egl)
{
    // Asked without a display, this gives the client extensions. An EGL without that feature
    // returns null, which HasWord treats as an empty list.
    const char* client = egl.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (egl.eglGetPlatformDisplayEXT != nullptr && HasWord(client, "EGL_EXT_platform_device") &&
        egl.eglQueryDevicesEXT != nullptr && egl.eglQueryDeviceStringEXT != nullptr) {
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (egl.eglQueryDevicesEXT(16, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                // A device whose extension string is null does not count as software and is tried
                // like a hardware device.
                if (HasWord(egl.eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software"))
                    continue;
                // The first device that yields a display wins. The display is not initialized
                // here; Create does that and reports a failure without trying the next device.
                EGLDisplay display = egl.eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display != EGL_NO_DISPLAY)
                    return display;
            }
        }
    }
    if (egl.eglGetPlatformDisplayEXT != nullptr && HasWord(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = egl.eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY)
            return display;
    }
    // This may be EGL_NO_DISPLAY too, which Create checks for.
    return egl.eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// Checks the extension names as well as the pointers, because eglGetProcAddress may return an
// address for a function that the implementation does not support. Either name will do:
// EGL_EXT_device_base is the older extension that includes the enumeration.
bool CanEnumerateDevices(const EglFunctions& egl)
{
    const char* client = egl.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return egl.eglQueryDevicesEXT != nullptr && egl.eglQueryDeviceStringEXT != nullptr &&
           (HasWord(client, "EGL_EXT_device_enumeration") || HasWord(client, "EGL_EXT_device_base"));
}

// One engine's context and, where needed, its surface, plus a share in the display that all
// engines use together. Create acquires them in order and records each in a member, so Release can
// undo a creation that stopped halfway.
class EglDevice final : public GlDevice {
public:
    // Passing false leaves the calling thread's current context alone. EGL puts off destroying a
    // context that is still current on a thread until it no longer is.
    ~EglDevice() override { Release(false); }

    // Can be called again: a display share, surface or context already held is kept, and only the
    // missing ones are made before the context is made current. On a throw, what was acquired so
    // far stays in the members until Release.
    void Create() override
    {
        EglLibrary& lib = Library();
        std::lock_guard lock(lib.mutex);
        const EglFunctions& egl = LoadLibrary(lib);
        if (!m_bDisplayHeld) {
            if (lib.iDisplayUsers == 0) {
                EGLDisplay display = FindDisplay(egl);
                // A failure here leaves the user count at 0 and m_bDisplayHeld false, so there is
                // no share to give back.
                if (display == EGL_NO_DISPLAY || !egl.eglInitialize(display, nullptr, nullptr)) {
                    const EGLint error = egl.eglGetError();
                    throw Exception(StringPrintf("CreateWindow %i: %s", error, EglErrorName(error)));
                }
                lib.display = display;
            }
            ++lib.iDisplayUsers;
            // Set together with the count, so that Release gives back exactly one share even if a
            // later step throws.
            m_bDisplayHeld = true;
            m_Display = lib.display;
        }
        // The bound API is a per-thread setting that starts as OpenGL ES. Without this call
        // eglCreateContext would not make a desktop OpenGL context.
        if (!egl.eglBindAPI(EGL_OPENGL_API))
            throw Exception(StringPrintf("wglCreateContext: %s", EglErrorName(egl.eglGetError())));
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configs = 0;
        // eglChooseConfig also succeeds when no config matches, so the count must be checked as
        // well.
        if (!egl.eglChooseConfig(m_Display, configAttributes, &config, 1, &configs) || configs < 1)
            throw Exception("ChoosePixelFormat");
        // With the extension, m_Surface stays EGL_NO_SURFACE and eglMakeCurrent accepts that.
        // Otherwise one pixel is enough, since the smoothing passes draw into framebuffer objects
        // and not into this surface.
        if (m_Surface == EGL_NO_SURFACE &&
            !HasWord(egl.eglQueryString(m_Display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
            const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            m_Surface = egl.eglCreatePbufferSurface(m_Display, config, size);
            if (m_Surface == EGL_NO_SURFACE)
                throw Exception(StringPrintf("SetPixelFormat: %s", EglErrorName(egl.eglGetError())));
        }
        if (m_Context == EGL_NO_CONTEXT) {
            // No profile attributes: the pipeline needs the compatibility profile (matrix stack,
            // immediate-mode quads).
            const EGLint contextAttributes[] = {EGL_NONE};
            m_Context = egl.eglCreateContext(m_Display, config, EGL_NO_CONTEXT, contextAttributes);
            if (m_Context == EGL_NO_CONTEXT)
                throw Exception(StringPrintf("wglCreateContext: %s", EglErrorName(egl.eglGetError())));
        }
        // Binds the context to the calling thread only, so the OpenGL calls have to come from that
        // same thread.
        if (!egl.eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context))
            throw Exception(StringPrintf("wglMakeCurrent: %s", EglErrorName(egl.eglGetError())));
        m_bCurrent = true;
    }

    // Gives everything back in reverse: first the binding, then surface and context, and the
    // display last, because they belong to it. Each member is reset along the way, so a second
    // call finds nothing left to do.
    void Release(bool current) override
    {
        EglLibrary& lib = Library();
        std::lock_guard lock(lib.mutex);
        if (!lib.bLoaded)
            return;
        const EglFunctions& egl = lib.egl;
        if (m_bCurrent && current)
            egl.eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        m_bCurrent = false;
        if (m_Surface != EGL_NO_SURFACE)
            egl.eglDestroySurface(m_Display, m_Surface);
        m_Surface = EGL_NO_SURFACE;
        if (m_Context != EGL_NO_CONTEXT)
            egl.eglDestroyContext(m_Display, m_Context);
        m_Context = EGL_NO_CONTEXT;
        if (m_bDisplayHeld) {
            m_bDisplayHeld = false;
            // With two engines the first Release takes the count from 2 to 1 and leaves the
            // display running for the other; the second reaches 0 and terminates it.
            if (--lib.iDisplayUsers == 0) {
                egl.eglTerminate(lib.display);
                lib.display = EGL_NO_DISPLAY;
            }
        }
        m_Display = EGL_NO_DISPLAY;
    }

    // Tells that a context exists, not that it is current: it is also true when eglMakeCurrent
    // failed after the creation.
    bool HasContext() const override { return m_Context != EGL_NO_CONTEXT; }

    // The device list comes from the system's device nodes; the drivers are loaded only for a
    // display. Mesa marks its software rasterizer's device EGL_MESA_device_software.
    bool OnlySoftwareRenderers() override
    {
        EglLibrary& lib = Library();
        std::lock_guard lock(lib.mutex);
        const EglFunctions& egl = LoadLibrary(lib);
        // When the devices cannot be listed, or the list is empty, the answer is false: software
        // rendering is reported only when it is certain.
        if (!CanEnumerateDevices(egl))
            return false;
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (!egl.eglQueryDevicesEXT(16, devices, &count) || count < 1)
            return false;
        for (EGLint i = 0; i < count; ++i) {
            // A single device without the software mark settles the answer.
            if (!HasWord(egl.eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software"))
                return false;
        }
        return true;
    }

    // Returns null until Create or OnlySoftwareRenderers has loaded the library. A non-null
    // address does not prove that the driver supports the function.
    void* GetProcAddress(const char* name) override
    {
        const EglLibrary& lib = Library();
        if (!lib.bLoaded)
            return nullptr;
        return reinterpret_cast<void*>(lib.egl.eglGetProcAddress(name));
    }

private:
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLSurface m_Surface = EGL_NO_SURFACE; // 1 × 1 pbuffer, only without surfaceless contexts
    EGLContext m_Context = EGL_NO_CONTEXT;
    bool m_bDisplayHeld = false; // this engine counts among the display's users
    // Set once eglMakeCurrent has succeeded and cleared by Release, which unbinds only if this is
    // set and its caller passes true.
    bool m_bCurrent = false;
};

} // namespace

// Builds only the object; the library is loaded on the first Create or OnlySoftwareRenderers.
std::unique_ptr<GlDevice> MakeGlDevice() { return std::make_unique<EglDevice>(); }

} // namespace calmora::gpu
