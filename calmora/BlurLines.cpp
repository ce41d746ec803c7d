// Line geometry shared by the blurs: which lines an axis has and the checks on a line range.
#include "calmora/Blur.h"

#include "calmora/BlurLines.h"
#include "common/Assert.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora {

namespace blur {

void CheckAxis(char axis, const char* who)
{
    if (axis != 'x' && axis != 'y')
        throw Exception(StringPrintf("%s: invalid axis %i", who, static_cast<int>(axis)));
}

void CheckLineRange(const CImgF& image, char axis, int firstLine, int lineCount)
{
    CALMORA_ASSERT(firstLine >= 0 && lineCount >= 0);
    CALMORA_ASSERT(lineCount <= BlurLineCount(image, axis) - firstLine);
}

} // namespace blur

int BlurLineCount(const CImgF& image, char axis)
{
    blur::CheckAxis(axis, "BlurLineCount");
    return axis == 'x' ? image.m_iHeight : image.m_iWidth;
}

} // namespace calmora
