// GlDevice: the platform's part of the graphics-card engine: the hidden drawable and an OpenGL
// context made current on the calling thread, and the lookup of entry points. The engine itself
// needs no platform header; the implementations live in egl/ and wgl/.
#pragma once

#include <memory>

namespace calmora::gpu {

class GlDevice {
public:
    virtual ~GlDevice() = default;

    // Creates the drawable and the context and makes it current on the calling thread; throws
    // Exception with the failed step's message, leaving held whatever it got (Release frees it).
    virtual void Create() = 0;
    // Frees everything held; the context is made not current first when it is current on the
    // calling thread (current = false: the caller holds no current context, only what needs none
    // is released). Safe to call at any time, also twice.
    virtual void Release(bool current) = 0;
    virtual bool HasContext() const = 0;
    // True when the platform can tell before making a context that every renderer it has is a
    // software one (then no driver need be loaded to learn it).
    virtual bool OnlySoftwareRenderers() = 0;
    // An entry point by name (core OpenGL included); null when not found.
    virtual void* GetProcAddress(const char* name) = 0;
};

// This platform's device (EGL or WGL, its library loaded at run time).
std::unique_ptr<GlDevice> MakeGlDevice();

} // namespace calmora::gpu
