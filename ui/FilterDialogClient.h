// The dialog procedure as a toolkit sees it, with the exception wrapper around every entry: a
// standard exception's text (cut to 1023 characters), or "Unknown exception" for anything else,
// goes to m_szError and ends the dialog with outcome 0.
#pragma once

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "ui/DialogProcedure.h"
#include "ui/DialogState.h"
#include "ui/DialogTemplate.h"
#include "ui/ShowFilterDialog.h"

template <class Plugin>
class FilterDialogClient : public ModalClient {
public:
    explicit FilterDialogClient(DialogState<Plugin>& state) : m_State(state) {}

    std::string Title() const override { return Plugin::kName; }
    std::vector<ControlInfo> Controls() const override { return DialogControls<Plugin>(); }

    void Attach(DialogWindow& window) override
    {
        m_pWindow = &window;
        std::vector<int32_t> edits;
        for (const auto& row : Plugin::EditFields())
            edits.push_back(row.iId);
        window.SetEdits(edits);
        window.SetClient(this);
        m_pProcedure = std::make_unique<DialogProcedure<Plugin>>(m_State, window);
    }

    void Detach() override
    {
        if (m_pProcedure)
            m_pProcedure->Close();
        if (m_pWindow)
            m_pWindow->SetClient(nullptr);
    }

    bool Handle(const DialogMessage& message) override
    {
        return Guarded([&] { return m_pProcedure && m_pProcedure->Handle(message); }, true);
    }

    PaintList PaintPreview() override
    {
        PaintList list;
        Guarded(
            [&] {
                if (m_pProcedure)
                    list = m_pProcedure->PaintPreview();
                return true;
            },
            true);
        return list;
    }

private:
    template <class F>
    bool Guarded(F f, bool onFailure)
    {
        try {
            return f();
        } catch (const std::exception& e) {
            Fail(e.what());
        } catch (...) {
            Fail("Unknown exception");
        }
        return onFailure;
    }

    // The first failure is the one that ended the dialog; later ones keep it.
    void Fail(const char* text)
    {
        if (m_State.m_szError[0] == 0) {
            std::strncpy(m_State.m_szError, text, sizeof m_State.m_szError - 1);
            m_State.m_szError[sizeof m_State.m_szError - 1] = 0;
        }
        m_State.m_iOutcome = kDialogCancelled;
        if (m_pProcedure)
            m_pProcedure->Close();
        if (m_pWindow)
            m_pWindow->EndDialog(kDialogCancelled);
    }

    DialogState<Plugin>& m_State;
    DialogWindow* m_pWindow = nullptr;
    std::unique_ptr<DialogProcedure<Plugin>> m_pProcedure;
};
