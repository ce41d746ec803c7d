// The seam between the start flow and the filter dialog. The flow hands the dialog the host's
// images and the parameter block and gets back a DialogOutcome; everything else (the preview
// renderer, its runner, the controls) is the dialog's own. A dialog toolkit implements
// FilterDialog<Block>; NoDisplayFilterDialog is the form for a host without a display.
//
// Threading: Show runs on the host's thread, inside the start selector, and returns when the
// dialog has ended. It may throw; the flow shows the text and takes the outcome as 0.
#pragma once

#include <string>

#include "common/CImg.h"
#include "common/MessageBox.h"
#include "host/HostImage.h"
#include "host/HostInterface.h"

enum DialogOutcome : int {
    kDialogCancelled = 0, // nothing is remembered or recorded, the flow ends with userCanceledErr
    kDialogStore = 1,     // the values are remembered and recorded, the image is not filtered
    kDialogFilter = 2,    // the values are remembered and recorded, then the image is filtered
};

template <class Block>
struct FilterDialogRequest {
    FilterRecord& record; // the dialog's owner window is record.platformData->hwnd (when given)
    const CImg& source;   // view of the host's buffer, which holds the source pixels while the dialog runs
    const CImg& mask;     // one byte per pixel, zero outside the filter rectangle
    PlaneLayout layout;   // colour planes and transparency of the source's samples
    const char* caption;  // the plug-in's name: caption of the dialog's message boxes
    // In: the values to start from. Out, for outcomes 1 and 2: the values the user chose.
    Block& block;
};

template <class Block>
class FilterDialog {
public:
    virtual ~FilterDialog() = default;
    virtual int Show(FilterDialogRequest<Block>& request) = 0;
};

// Without a display there is no dialog to show: the user learns why, and the call is cancelled.
template <class Block>
class NoDisplayFilterDialog : public FilterDialog<Block> {
public:
    int Show(FilterDialogRequest<Block>& request) override
    {
        MessageBoxOnThread(std::string("The ") + request.caption +
                               " dialog cannot be shown: this host has no display. Run the filter without its "
                               "dialog; the parameters then come from the action or from the last use.",
                           request.caption, MessageBoxType::Ok);
        return kDialogCancelled;
    }
};

// Runs the dialog; an exception that escapes it is shown (its text cut to 1023 characters) with
// the caption, and counts as a cancel.
template <class Block>
int ShowFilterDialog(FilterDialog<Block>& dialog, FilterDialogRequest<Block>& request)
{
    std::string error;
    int outcome = kDialogCancelled;
    try {
        outcome = dialog.Show(request);
    } catch (const std::exception& e) {
        error = e.what();
        if (error.empty())
            error = "Unknown exception";
        if (error.size() > 1023)
            error.resize(1023);
        outcome = kDialogCancelled;
    }
    if (!error.empty())
        MessageBoxOnThread(error, request.caption, MessageBoxType::Ok);
    return outcome;
}
