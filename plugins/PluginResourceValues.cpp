#include "plugins/PluginResourceValues.h"

#include "acutix/SharpenParameters.h"
#include "calmora/SmoothingParameters.h"
#include "host/ParameterDescriptionTable.h"

namespace {

PiplInfo CommonPipl(const char* name, const char* category, const char* code, const char* uuid)
{
    PiplInfo info;
    info.kind = plist::FourCC("8BFM");
    info.name = name;
    info.category = category;
    info.version = 4u << 16;
    info.entryPoint = "PluginMain";
    for (ImageMode mode : {ImageModeGrayScale, ImageModeRGB, ImageModeCMYK, ImageModeHSL, ImageModeHSB,
                           ImageModeMultichannel, ImageModeDuotone, ImageModeLab})
        info.modes |= 1u << mode;
    info.terminologyVersion = 0;
    info.terminologyClass = plist::FourCC(code);
    info.terminologyEvent = plist::FourCC(code);
    info.terminologyResource = 16000;
    info.scope = uuid;
    info.enableExpression = kEnableExpression;
    info.maxHeight = 2000000;
    info.maxWidth = 2000000;
    for (int i = 0; i < kFilterCaseCount; ++i)
        info.filterCases.push_back({4, 4, kFilterCaseWorksWithBlankData | kFilterCaseFiltersLayerMask, 0});
    return info;
}

TerminologyEnum DisplayEnumeration()
{
    return {plist::FourCC("dspm"),
            {{"Normal", plist::FourCC("dpM0"), "Normal"},
             {"Inside", plist::FourCC("dpM1"), "Inside"},
             {"Side by side", plist::FourCC("dpM2"), "Side by side"}}};
}

TerminologyInfo CommonTerminology(const char* suite, const char* name, const char* eventDescription, const char* code)
{
    TerminologyInfo info;
    info.versionMajor = 1;
    info.versionMinor = 0;
    info.suiteName = suite;
    info.suiteDescription = name;
    info.suiteId = plist::FourCC(code);
    info.suiteLevel = 1;
    info.suiteVersion = 1;
    info.eventName = name;
    info.eventDescription = eventDescription;
    info.eventClass = plist::FourCC(code);
    info.eventId = plist::FourCC(code);
    info.replyType = plist::FourCC("null");
    info.directType = plist::FourCC("#ImR");
    info.directFlags = 0xb000;
    return info;
}

} // namespace

PiplInfo CalmoraPipl()
{
    PiplInfo info = CommonPipl("Calmora...", "Noise", "grcs", kCalmoraUuid);
    AppendParameterDescriptions(calmora::kSmoothingParameterTable, info.parameters);
    AppendParameterDescriptions(calmora::kPluginSettingsTable, info.parameters);
    return info;
}

PiplInfo AcutixPipl()
{
    PiplInfo info = CommonPipl("Acutix...", "Sharpen", "nsrp", kAcutixUuid);
    AppendParameterDescriptions(acutix::kSharpenParameterTable, info.parameters);
    AppendParameterDescriptions(acutix::kPluginSettingsTable, info.parameters);
    return info;
}

TerminologyInfo CalmoraTerminology()
{
    using plist::FourCC;
    TerminologyInfo info = CommonTerminology("Noise", "Calmora", "Calmora plug-in", "grcs");
    info.parameters = {
        {"amplitude", FourCC("ampL"), FourCC("doub"), "amplitude"},
        {"sharpness", FourCC("Shrp"), FourCC("doub"), "contour preservation"},
        {"anisotropy", FourCC("ansO"), FourCC("doub"), "anisotropy"},
        {"initial gaussian", FourCC("gauS"), FourCC("doub"), "initial simple blurring"},
        {"alpha", FourCC("alpA"), FourCC("doub"), "image pre-blurring"},
        {"sigma", FourCC("sgmA"), FourCC("doub"), "sigma"},
        {"gfact", FourCC("gfcT"), FourCC("doub"), "gfact"},
        {"normalize", FourCC("nrmA"), FourCC("doub"), "Pre-normalization"},
        {"dl", FourCC("aadL"), FourCC("doub"), "spatial discretization"},
        {"da", FourCC("aadA"), FourCC("doub"), "angular discretization"},
        {"gauss precision", FourCC("gprC"), FourCC("doub"), "gauss precision"},
        {"interpolation", FourCC("Intr"), FourCC("Intp"), "interpolation"},
        {"fast approximation", FourCC("fstA"), FourCC("bool"), "fast approximation"},
        {"alt. amplitude", FourCC("altA"), FourCC("bool"), "alternate amplitude calculate"},
        {"iterations", FourCC("iteR"), FourCC("long"), "iterations"},
        {"ignore selection", FourCC("ignS"), FourCC("bool"), "filter entire image"},
        {"threads", FourCC("thrD"), FourCC("long"), "threads"},
        {"gpu", FourCC("gpuB"), FourCC("bool"), "enable gpu"},
        {"display", FourCC("dspM"), FourCC("dspm"), "display"},
        {"suggest", kCalmoraSuggestKey, FourCC("bool"), "settings suggested from the image's noise"},
    };
    info.enumerations = {
        {FourCC("Intp"),
         {{"nearest", FourCC("inT0"), "nearest-neighbor"},
          {"linear", FourCC("inT1"), "linear"},
          {"runge-kutta", FourCC("inT2"), "runge-kutta"}}},
        DisplayEnumeration(),
    };
    return info;
}

TerminologyInfo AcutixTerminology()
{
    using plist::FourCC;
    TerminologyInfo info = CommonTerminology("Sharpen", "Acutix", "Acutix", "nsrp");
    info.parameters = {
        {"radius", FourCC("Rds "), FourCC("doub"), "radius"},
        {"amount +", FourCC("amtU"), FourCC("doub"), "amount +"},
        {"gamma", FourCC("Gmm "), FourCC("doub"), "gamma"},
        {"amount -", FourCC("amtD"), FourCC("doub"), "amount -"},
        {"threshold", FourCC("Thsh"), FourCC("doub"), "threshold"},
        {"highlight", FourCC("higH"), FourCC("doub"), "highlight amount"},
        {"light", FourCC("ligT"), FourCC("doub"), "light amount"},
        {"midtone", FourCC("mdtN"), FourCC("doub"), "midtone amount"},
        {"shadow", FourCC("shdW"), FourCC("doub"), "shadow amount"},
    };
    info.enumerations = {DisplayEnumeration()};
    return info;
}
