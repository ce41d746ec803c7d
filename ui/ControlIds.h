// Control and command numbers of both filter dialogs' templates.
#pragma once

#include <cstdint>

namespace control {
constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr int32_t kPreview = 5;
constexpr int32_t kCompare = 205;
constexpr int32_t kStageDisplay = 214;
constexpr int32_t kProgress = 216;
constexpr int32_t kFastApprox = 217;
constexpr int32_t kInterpolation = 218;
constexpr int32_t kAltAmplitude = 219;
constexpr int32_t kSaveByKeyboard = 220; // a command without a control (Alt+Enter)
constexpr int32_t kThreads = 221;
constexpr int32_t kGpu = 226;
constexpr int32_t kCopy = 228;
constexpr int32_t kDisplayMode = 229;
constexpr int32_t kZoomFactor = 230; // the zoom factor shown beside the preview
} // namespace control

constexpr int32_t kAboutCommand = 0; // system menu item
constexpr int32_t kTimerId = 1;
constexpr int32_t kTimerMilliseconds = 50;

// The preview area's client size: fixed, so the visible region at zoom 1 is 398 × 398 image pixels.
constexpr int32_t kPreviewClientSize = 400;
