#include "ui/ShowFilterDialog.h"

#include <cstring>
#include <exception>
#include <memory>

#include "ui/AcutixPlugin.h"
#include "ui/CalmoraPlugin.h"
#include "ui/DialogProcedure.h"
#include "ui/DialogState.h"

namespace {

template <class Plugin>
class FilterDialogClient : public ModalClient {
public:
    explicit FilterDialogClient(DialogState<Plugin>& state) : m_State(state) {}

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
        m_State.m_iOutcome = OUTCOME_CANCELLED;
        if (m_pProcedure)
            m_pProcedure->Close();
        if (m_pWindow)
            m_pWindow->EndDialog(OUTCOME_CANCELLED);
    }

    DialogState<Plugin>& m_State;
    DialogWindow* m_pWindow = nullptr;
    std::unique_ptr<DialogProcedure<Plugin>> m_pProcedure;
};

} // namespace

template <class Plugin>
int32_t ShowFilterDialog(PreviewRenderer<Plugin>& preview, DialogToolkit& toolkit)
{
    DialogState<Plugin> state;
    state.m_pPreview = &preview;
    {
        FilterDialogClient<Plugin> client(state);
        toolkit.RunModal(Plugin::kCalmora ? DialogTemplate::CALMORA_ANISO_DIALOG : DialogTemplate::ACUTIX_DIALOG,
                         client);
    }
    if (state.m_szError[0] != 0)
        toolkit.ShowMessageBox(state.m_szError, Plugin::kName);
    return state.m_iOutcome;
}

template int32_t ShowFilterDialog<CalmoraPlugin>(PreviewRenderer<CalmoraPlugin>&, DialogToolkit&);
template int32_t ShowFilterDialog<AcutixPlugin>(PreviewRenderer<AcutixPlugin>&, DialogToolkit&);
