// The WGL device's own window and class: one class for every device of the process, a hidden
// window per device, and nothing left behind when the last one lets go.
#include <windows.h>

#include <gtest/gtest.h>

#include "calmora/gpu/GlDevice.h"
#include "support/ProcessWindows.h"

namespace calmora::test {
namespace {

const char kClass[] = "Calmora OpenGL window class";
const char kTitle[] = "Calmora OpenGL window";

bool ClassRegistered()
{
    WNDCLASSA windowClass{};
    return GetClassInfoA(GetModuleHandleA(nullptr), kClass, &windowClass) != 0;
}

TEST(WglDevice, TheClassLivesWhileAnyDeviceHoldsItAndTheWindowsStayHidden)
{
    auto first = gpu::MakeGlDevice();
    auto second = gpu::MakeGlDevice();
    first->Create();
    second->Create();
    ASSERT_TRUE(first->HasContext());
    ASSERT_TRUE(second->HasContext());
    EXPECT_TRUE(ClassRegistered());
    const HWND window = FindProcessWindow(kClass, kTitle);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE, 0);
    // The core 1.1 functions come from opengl32, the rest from the driver.
    EXPECT_NE(first->GetProcAddress("glGetString"), nullptr);
    EXPECT_NE(first->GetProcAddress("glCreateShaderObjectARB"), nullptr);
    EXPECT_EQ(first->GetProcAddress("glNoSuchFunction"), nullptr);

    first->Release(false); // second is current on this thread, not first
    EXPECT_FALSE(first->HasContext());
    EXPECT_TRUE(ClassRegistered());
    second->Release(true);
    EXPECT_FALSE(ClassRegistered());
    EXPECT_EQ(FindProcessWindow(kClass, kTitle), nullptr);

    // Everything is made anew after a full release, and Release twice is harmless.
    first->Create();
    EXPECT_TRUE(ClassRegistered());
    first->Release(true);
    first->Release(true);
    EXPECT_FALSE(ClassRegistered());
}

} // namespace
} // namespace calmora::test
