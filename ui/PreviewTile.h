// One displayable preview result with what produced it.
#pragma once

#include <cstdint>

#include "common/CImg.h"
#include "ui/PreviewGeometry.h"

template <class Plugin>
struct PreviewTile {
    CImg m_Image;                       // what is painted
    CImg m_Work;                        // the copy handed to the runner; receives the processed pixels
    typename Plugin::Params m_Params{}; // the values rendered with
    int32_t m_iThreads = 0;             // run settings as requested
    bool m_bGpu = false;                // Calmora only
    int32_t m_iDisplay = 0;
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
