#include "ui/win32/ActivationContext.h"

namespace {

using CreateFunction = HANDLE(WINAPI*)(const ACTCTXA*);
using ActivateFunction = BOOL(WINAPI*)(HANDLE, ULONG_PTR*);
using DeactivateFunction = BOOL(WINAPI*)(DWORD, ULONG_PTR);
using ReleaseFunction = void(WINAPI*)(HANDLE);

// Looked up at run time: a system without them has no activation contexts at all.
struct ActivationFunctions {
    CreateFunction create = nullptr;
    ActivateFunction activate = nullptr;
    DeactivateFunction deactivate = nullptr;
    ReleaseFunction release = nullptr;
};

template <typename Function>
Function Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const ActivationFunctions& Functions()
{
    static const ActivationFunctions functions = [] {
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        ActivationFunctions f;
        if (!kernel)
            return f;
        f.create = Entry<CreateFunction>(kernel, "CreateActCtxA");
        f.activate = Entry<ActivateFunction>(kernel, "ActivateActCtx");
        f.deactivate = Entry<DeactivateFunction>(kernel, "DeactivateActCtx");
        f.release = Entry<ReleaseFunction>(kernel, "ReleaseActCtx");
        if (!f.create || !f.activate || !f.deactivate || !f.release)
            f = ActivationFunctions{};
        return f;
    }();
    return functions;
}

} // namespace

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

ScopedActivationContext::ScopedActivationContext(HMODULE module)
{
    const ActivationFunctions& f = Functions();
    if (!f.create)
        return;
    ACTCTXA context{};
    context.cbSize = sizeof(context);
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.hModule = module;
    context.lpResourceName = MAKEINTRESOURCEA(2);
    m_hContext = f.create(&context);
    if (m_hContext == INVALID_HANDLE_VALUE)
        return;
    if (!f.activate(m_hContext, &m_iCookie))
        m_iCookie = 0;
}

ScopedActivationContext::~ScopedActivationContext()
{
    const ActivationFunctions& f = Functions();
    if (m_iCookie != 0)
        f.deactivate(0, m_iCookie);
    if (m_hContext != INVALID_HANDLE_VALUE)
        f.release(m_hContext);
}
