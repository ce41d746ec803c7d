// For a plug-in whose filter runs on threads in the host's process: its modal dialogs run with the
// host's windows hooked, so the host's window code runs under the plug-in's host-call lock and
// never beside the plug-in's calls into the host.
#pragma once

#include <memory>
#include <utility>

#include "host/FilterDialog.h"
#include "host/ProgressView.h"
#include "ui/win32/HostWindowHook.h"

// The lock is the plug-in's, which exists only after the views it is built with: asked for when a
// dialog opens.
using HostCallLockSource = HostCallLock& (*)();

class HookedProgressView : public ProgressView {
public:
    HookedProgressView(std::unique_ptr<ProgressView> view, HostCallLockSource lock)
        : m_pView(std::move(view)), m_Lock(lock)
    {
    }
    bool Run(ProgressTask& task, const char* caption) override
    {
        const ScopedHostWindowHook hook(m_Lock());
        return m_pView->Run(task, caption);
    }

private:
    std::unique_ptr<ProgressView> m_pView;
    HostCallLockSource m_Lock;
};

template <class Block>
class HookedFilterDialog : public FilterDialog<Block> {
public:
    HookedFilterDialog(std::unique_ptr<FilterDialog<Block>> dialog, HostCallLockSource lock)
        : m_pDialog(std::move(dialog)), m_Lock(lock)
    {
    }
    int Show(FilterDialogRequest<Block>& request) override
    {
        const ScopedHostWindowHook hook(m_Lock());
        return m_pDialog->Show(request);
    }

private:
    std::unique_ptr<FilterDialog<Block>> m_pDialog;
    HostCallLockSource m_Lock;
};
