// The graphics-card tests run on Mesa's llvmpipe with two threads, without the shader cache (a
// cached program shows no compiler messages), wherever they are started from.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // Mesa unloads its driver when the last engine lets go of the display; the leak check at exit
    // would then miss the driver's own references to what it keeps and report them as leaks. Held
    // here, the driver stays mapped to the end (a missing file changes nothing).
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
