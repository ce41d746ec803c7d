// The "PROGRESS" dialog of every plug-in (its caption the plug-in's own), as a template a dialog toolkit builds its
// window from: sizes and positions in dialog units, controls with their ids. The console view needs only the caption.
#pragma once

#include <array>
#include <cstdint>

struct DialogControlTemplate {
    enum class Kind : uint8_t { PushButton, ProgressBar };
    Kind kind;
    int32_t id;
    const char* text; // button text; empty for the bar
    int16_t x, y, width, height;
    bool smooth; // progress bar drawn as one smooth bar
};

struct ProgressDialogTemplate {
    const char* caption;
    int16_t x, y, width, height; // centred on the screen by the system
    const char* font;
    int16_t pointSize;
    // Pop-up window with caption and modal frame.
    std::array<DialogControlTemplate, 2> controls;
};

constexpr int32_t kProgressCancelId = 2;
constexpr int32_t kProgressBarId = 216;

constexpr ProgressDialogTemplate MakeProgressDialogTemplate(const char* caption)
{
    return {caption,
            0,
            0,
            202,
            24,
            "MS Shell Dlg",
            8,
            {{{DialogControlTemplate::Kind::PushButton, kProgressCancelId, "Cancel", 145, 6, 44, 12, false},
              {DialogControlTemplate::Kind::ProgressBar, kProgressBarId, "", 10, 7, 128, 10, true}}}};
}
