// Control and command numbers every filter dialog's template has; a plug-in's own controls take
// their ids from its parameter tables.
#pragma once

#include <cstdint>

namespace control {
constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr int32_t kPreview = 5;
constexpr int32_t kCompare = 205;
constexpr int32_t kProgress = 216;
constexpr int32_t kSaveByKeyboard = 220; // a command without a control (Alt+Enter)
constexpr int32_t kCopy = 228;
constexpr int32_t kDisplayMode = 229;
constexpr int32_t kZoomFactor = 230; // the zoom factor shown beside the preview
constexpr int32_t kAuto = 231;       // settings suggested from the image (a plug-in that has a suggestion)
} // namespace control

constexpr int32_t kAboutCommand = 0; // system menu item
constexpr int32_t kTimerId = 1;
constexpr int32_t kTimerMilliseconds = 50;

// The preview area's client size: fixed, so the visible region at zoom 1 is 398 × 398 image pixels.
constexpr int32_t kPreviewClientSize = 400;
