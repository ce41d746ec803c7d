// One displayable preview result with what produced it.
#pragma once

#include <cstdint>

#include "common/CImg.h"
#include "ui/PreviewGeometry.h"

template <class Plugin>
struct PreviewTile {
    CImg m_Image;                           // what is painted
    CImg m_Work;                            // the copy handed to the runner; receives the processed pixels
    typename Plugin::Params m_Params{};     // the values rendered with
    typename Plugin::Settings m_Settings{}; // the run settings as requested (the display mode too)
    int32_t m_iX = 0;
    int32_t m_iY = 0;
    ResultRect m_ResultRect;

    bool Empty() const { return m_Image.Empty(); }
    void Free()
    {
        m_Image.Free();
        m_Work.Free();
    }
};
