// A filter dialog that nobody sees: it counts its calls, lets the test change the block as a user
// would, and ends with the outcome it was given.
#pragma once

#include <functional>
#include <utility>

#include "host/FilterDialog.h"

template <class Block>
class FakeFilterDialog : public FilterDialog<Block> {
public:
    FakeFilterDialog(int outcome, std::function<void(Block&)> change, int* calls)
        : m_iOutcome(outcome), m_Change(std::move(change)), m_pCalls(calls)
    {
    }
    int Show(FilterDialogRequest<Block>& request) override
    {
        ++*m_pCalls;
        if (m_Change)
            m_Change(request.block);
        return m_iOutcome;
    }

private:
    int m_iOutcome;
    std::function<void(Block&)> m_Change;
    int* m_pCalls;
};
