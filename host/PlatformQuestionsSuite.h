/* A suite of ours, beside Photoshop's: the platform questions behind the plug-ins' debug console
 * (is the host's foreground window ours, is a key held down). Our hosts offer it through the basic
 * suite on platforms where a plug-in cannot ask the system itself; other hosts do not know it, and
 * the plug-ins then take every answer as "no". Plain C, like the host interface.
 *
 * Threading: called from the host's thread during a PluginMain call.
 */
#ifndef CALMORA_HOST_PLATFORM_QUESTIONS_SUITE_H
#define CALMORA_HOST_PLATFORM_QUESTIONS_SUITE_H

#include "host/HostInterface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPlatformQuestionsSuite "com.calmora.platform-questions"
#define kPlatformQuestionsSuiteVersion1 1

enum { platformKeyLeftControl = 0, platformKeyLeftShift = 1, platformKeyRightControl = 2, platformKeyRightShift = 3 };

typedef struct PlatformQuestionsSuite {
    /* Whether the host's foreground window belongs to the calling process. */
    Boolean (*IsForegroundProcess)(void);
    /* Whether the key (platformKey...) is held down at this moment. */
    Boolean (*IsKeyDown)(int32_t key);
} PlatformQuestionsSuite;

#ifdef __cplusplus
}
#endif

#endif
