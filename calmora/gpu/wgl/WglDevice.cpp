// The graphics-card device on Windows: a hidden window of our own class, its device context with
// a pixel format that OpenGL can draw on, and a WGL context. opengl32.dll is loaded at run time,
// so a machine without it only loses the graphics-card path.
#include <windows.h>

#include <mutex>

#include "calmora/gpu/GlDevice.h"
#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/SystemErrorText.h"

namespace calmora::gpu {
namespace {

using CreateContextFunction = HGLRC(WINAPI*)(HDC);
using DeleteContextFunction = BOOL(WINAPI*)(HGLRC);
using MakeCurrentFunction = BOOL(WINAPI*)(HDC, HGLRC);
using GetCurrentContextFunction = HGLRC(WINAPI*)();
using GetProcAddressFunction = PROC(WINAPI*)(LPCSTR);

struct WglLibrary {
    std::mutex mutex;
    HMODULE module = nullptr;
    CreateContextFunction createContext = nullptr;
    DeleteContextFunction deleteContext = nullptr;
    MakeCurrentFunction makeCurrent = nullptr;
    GetCurrentContextFunction getCurrentContext = nullptr;
    GetProcAddressFunction getProcAddress = nullptr;
    // Devices that count themselves as users of the window class: registered when the count
    // goes from 0 to 1, unregistered when it returns to 0.
    int iClassUsers = 0;
};

template <typename Function>
Function Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// Loaded once and kept for the process (the context functions stay valid across devices, and
// drivers keep threads that an unload would pull from under them).
WglLibrary& Library()
{
    static WglLibrary* const lib = new WglLibrary;
    return *lib;
}

std::string LastErrorText() { return SystemErrorText(LastSystemError()); }

const WglLibrary& LoadLibraryOnce(WglLibrary& lib)
{
    if (lib.module)
        return lib;
    const HMODULE module = LoadLibraryA("opengl32.dll");
    if (!module)
        throw Exception(StringPrintf("LoadLibrary opengl32.dll: %s", LastErrorText().c_str()));
    lib.createContext = Entry<CreateContextFunction>(module, "wglCreateContext");
    lib.deleteContext = Entry<DeleteContextFunction>(module, "wglDeleteContext");
    lib.makeCurrent = Entry<MakeCurrentFunction>(module, "wglMakeCurrent");
    lib.getCurrentContext = Entry<GetCurrentContextFunction>(module, "wglGetCurrentContext");
    lib.getProcAddress = Entry<GetProcAddressFunction>(module, "wglGetProcAddress");
    if (!lib.createContext || !lib.deleteContext || !lib.makeCurrent || !lib.getCurrentContext || !lib.getProcAddress)
        throw Exception("opengl32.dll lacks the WGL functions");
    lib.module = module;
    return lib;
}

// The module this code is in: the worker program, or a plug-in when the engine runs in one (a
// class registered for a DLL goes with the DLL).
HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

const char kWindowClass[] = "Calmora OpenGL window class";
const char kWindowTitle[] = "Calmora OpenGL window";

class WglDevice final : public GlDevice {
public:
    ~WglDevice() override { Release(false); }

    void Create() override
    {
        WglLibrary& lib = Library();
        std::lock_guard lock(lib.mutex);
        const WglLibrary& wgl = LoadLibraryOnce(lib);
        if (!m_bClassRegistered) {
            if (lib.iClassUsers == 0) {
                WNDCLASSA windowClass{};
                windowClass.style = CS_OWNDC | CS_BYTEALIGNCLIENT;
                windowClass.lpfnWndProc = DefWindowProcA;
                windowClass.hInstance = ThisModule();
                windowClass.lpszClassName = kWindowClass;
                // Still registered: a window destroyed from another thread than its own failed
                // and kept the class; it is ours and serves as it is.
                if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                    throw Exception(StringPrintf("RegisterClass: %s", LastErrorText().c_str()));
            }
            ++lib.iClassUsers;
            m_bClassRegistered = true;
        }
        if (!m_hWindow) {
            m_hWindow = CreateWindowA(kWindowClass, kWindowTitle, 0, 0, 0, 0, 0, nullptr, nullptr, ThisModule(),
                                      nullptr);
            if (!m_hWindow) {
                const int error = LastSystemError();
                throw Exception(StringPrintf("CreateWindow %i: %s", error, SystemErrorText(error).c_str()));
            }
            m_hDC = GetDC(m_hWindow);
            PIXELFORMATDESCRIPTOR format{};
            format.nSize = sizeof(format);
            format.nVersion = 1;
            format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
            format.iPixelType = PFD_TYPE_RGBA;
            format.cColorBits = 24;
            format.cDepthBits = 16;
            const int chosen = ChoosePixelFormat(m_hDC, &format);
            if (chosen == 0)
                throw Exception("ChoosePixelFormat");
            if (!SetPixelFormat(m_hDC, chosen, &format))
                throw Exception(StringPrintf("SetPixelFormat: %s", LastErrorText().c_str()));
        }
        if (!m_hContext) {
            m_hContext = wgl.createContext(m_hDC);
            if (!m_hContext)
                throw Exception(StringPrintf("wglCreateContext: %s", LastErrorText().c_str()));
        }
        if (!wgl.makeCurrent(m_hDC, m_hContext))
            throw Exception(StringPrintf("wglMakeCurrent: %s", LastErrorText().c_str()));
        m_bCurrent = true;
    }

    void Release(bool current) override
    {
        WglLibrary& lib = Library();
        std::lock_guard lock(lib.mutex);
        if (m_bCurrent && current && lib.getCurrentContext() == m_hContext)
            lib.makeCurrent(nullptr, nullptr);
        m_bCurrent = false;
        if (m_hWindow) {
            ReleaseDC(m_hWindow, m_hDC);
            DestroyWindow(m_hWindow);
        }
        m_hDC = nullptr;
        m_hWindow = nullptr;
        if (m_hContext)
            lib.deleteContext(m_hContext);
        m_hContext = nullptr;
        if (m_bClassRegistered) {
            m_bClassRegistered = false;
            if (--lib.iClassUsers == 0)
                UnregisterClassA(kWindowClass, ThisModule());
        }
    }

    bool HasContext() const override { return m_hContext != nullptr; }

    // Windows cannot tell before a context exists; the engine asks the context's renderer then.
    bool OnlySoftwareRenderers() override { return false; }

    // wglGetProcAddress knows only what lies beyond OpenGL 1.1; the rest is opengl32's own.
    void* GetProcAddress(const char* name) override
    {
        const WglLibrary& lib = Library();
        if (!lib.module)
            return nullptr;
        const PROC extension = lib.getProcAddress(name);
        const auto address = reinterpret_cast<intptr_t>(extension);
        if (address != 0 && address != 1 && address != 2 && address != 3 && address != -1)
            return reinterpret_cast<void*>(extension);
        return reinterpret_cast<void*>(::GetProcAddress(lib.module, name));
    }

private:
    HWND m_hWindow = nullptr;
    HDC m_hDC = nullptr;
    HGLRC m_hContext = nullptr;
    bool m_bClassRegistered = false; // this device counts among the window class's users
    bool m_bCurrent = false;
};

} // namespace

std::unique_ptr<GlDevice> MakeGlDevice() { return std::make_unique<WglDevice>(); }

} // namespace calmora::gpu
