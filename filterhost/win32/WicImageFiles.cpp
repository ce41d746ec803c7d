// PNG, TIFF and JPEG files through the Windows imaging component (WIC). The file's own header says
// what it holds (colour model, alpha, bits), as the Linux readers take it from their libraries; WIC
// decodes the pixels into one of its pixel formats, and the samples are taken from there into the
// file's own layout. What WIC on the machine cannot read or write is refused with a message naming
// the file. The profile, Exif and resolution are not read or written by this build.
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "filterhost/FileBytes.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageFormat.h"
#include "filterhost/ImageLimits.h"
#include "filterhost/JpegFile.h"
#include "filterhost/PngFile.h"
#include "filterhost/TiffFile.h"

namespace filterhost {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw HostError(name + ": " + what); }

// A COM interface pointer, released at the end of its scope.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr()
    {
        if (m_p)
            m_p->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    T** Out() { return &m_p; }

private:
    T* m_p = nullptr;
};

// COM for the calling thread, for one call; a thread that has it already keeps its own.
class ComScope {
public:
    ComScope() : m_hResult(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_hResult))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_hResult;
};

std::string ResultText(HRESULT result)
{
    switch (result) {
    case WINCODEC_ERR_COMPONENTNOTFOUND:
        return "the Windows imaging component has no codec for it";
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
        return "the Windows imaging component does not support its pixel format";
    case WINCODEC_ERR_BADHEADER:
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_BADSTREAMDATA:
    case WINCODEC_ERR_STREAMREAD:
        return "damaged or truncated";
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Windows imaging component error 0x%08lX", static_cast<unsigned long>(result));
    return text;
}

void Check(HRESULT result, const std::string& name, const char* what)
{
    if (result == E_OUTOFMEMORY)
        throw std::bad_alloc();
    if (FAILED(result))
        Fail(name, std::string(what) + ": " + ResultText(result));
}

void MakeFactory(ComPtr<IWICImagingFactory>& factory, const std::string& name)
{
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(factory.Out())),
          name, "the Windows imaging component is not available");
}

// One of WIC's pixel formats as the samples of a file's mode: which of its channels is which of
// the mode's, and whether colours are ink (CMYK, stored inverted here: larger is lighter).
struct PixelForm {
    const GUID* format;
    int channels;               // WIC's channels a pixel
    int bytesPerSample;         // 1 or 2
    int take[5];                // the WIC channel of each of the mode's channels
    bool ink = false;           // CMYK: inverted between WIC and the host's form
    bool premultiplied = false; // as a file with associated alpha stores it: read as stored, never written
};

// The forms each mode is read from, the preferred one first; only those with the mode's own
// channels serve for writing.
std::vector<PixelForm> FormsOf(FileMode mode, int depth)
{
    const bool wide = depth == 16;
    switch (mode) {
    case FileMode::Grey:
        if (wide)
            return {{&GUID_WICPixelFormat16bppGray, 1, 2, {0}},
                    {&GUID_WICPixelFormat64bppRGBA, 4, 2, {0}},
                    {&GUID_WICPixelFormat48bppRGB, 3, 2, {0}}};
        return {{&GUID_WICPixelFormat8bppGray, 1, 1, {0}},
                {&GUID_WICPixelFormat32bppBGRA, 4, 1, {0}},
                {&GUID_WICPixelFormat24bppBGR, 3, 1, {0}}};
    case FileMode::GreyAlpha:
        if (wide)
            return {{&GUID_WICPixelFormat64bppRGBA, 4, 2, {0, 3}},
                    {&GUID_WICPixelFormat64bppPRGBA, 4, 2, {0, 3}, false, true}};
        return {{&GUID_WICPixelFormat32bppBGRA, 4, 1, {0, 3}},
                {&GUID_WICPixelFormat32bppPBGRA, 4, 1, {0, 3}, false, true}};
    case FileMode::RGB:
        if (wide)
            return {{&GUID_WICPixelFormat48bppRGB, 3, 2, {0, 1, 2}},
                    {&GUID_WICPixelFormat48bppBGR, 3, 2, {2, 1, 0}},
                    {&GUID_WICPixelFormat64bppRGBA, 4, 2, {0, 1, 2}}};
        return {{&GUID_WICPixelFormat24bppBGR, 3, 1, {2, 1, 0}},
                {&GUID_WICPixelFormat24bppRGB, 3, 1, {0, 1, 2}},
                {&GUID_WICPixelFormat32bppBGR, 4, 1, {2, 1, 0}},
                {&GUID_WICPixelFormat32bppBGRA, 4, 1, {2, 1, 0}}};
    case FileMode::RGBA:
        if (wide)
            return {{&GUID_WICPixelFormat64bppRGBA, 4, 2, {0, 1, 2, 3}},
                    {&GUID_WICPixelFormat64bppBGRA, 4, 2, {2, 1, 0, 3}},
                    {&GUID_WICPixelFormat64bppPRGBA, 4, 2, {0, 1, 2, 3}, false, true}};
        return {{&GUID_WICPixelFormat32bppBGRA, 4, 1, {2, 1, 0, 3}},
                {&GUID_WICPixelFormat32bppRGBA, 4, 1, {0, 1, 2, 3}},
                {&GUID_WICPixelFormat32bppPBGRA, 4, 1, {2, 1, 0, 3}, false, true}};
    case FileMode::CMYK:
        if (wide)
            return {{&GUID_WICPixelFormat64bppCMYK, 4, 2, {0, 1, 2, 3}, true}};
        return {{&GUID_WICPixelFormat32bppCMYK, 4, 1, {0, 1, 2, 3}, true}};
    case FileMode::CMYKA:
        if (wide)
            return {{&GUID_WICPixelFormat80bppCMYKAlpha, 5, 2, {0, 1, 2, 3, 4}, true}};
        return {{&GUID_WICPixelFormat40bppCMYKAlpha, 5, 1, {0, 1, 2, 3, 4}, true}};
    case FileMode::Bitmap:
    case FileMode::Indexed:
        break;
    }
    return {};
}

// What a file's header says it holds.
struct Layout {
    FileMode mode = FileMode::Grey;
    int depth = 8;
    int tiffCompression = 0;
    int tiffExtraSample = 0;
};

std::string Described(const Layout& layout)
{
    return std::string(FileModeName(layout.mode)) + " " + std::to_string(layout.depth) + "-bit";
}

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

Layout PngLayout(const uint8_t* data, size_t size, const std::string& name, PaletteAndBits grey)
{
    if (size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0)
        Fail(name, "not a PNG file");
    if (size < 33 || BigEndian32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        Fail(name, "the file ends too early or has no header (truncated or damaged)");
    const int bits = data[24];
    const int colourType = data[25];
    Layout layout;
    layout.depth = bits == 16 ? 16 : 8;
    switch (colourType) {
    case 0:
        layout.mode = bits == 1 && grey == PaletteAndBits::KeepMode ? FileMode::Bitmap : FileMode::Grey;
        if (layout.mode == FileMode::Bitmap)
            layout.depth = 1;
        break;
    case 2:
        layout.mode = FileMode::RGB;
        break;
    case 3:
        layout.mode = FileMode::Indexed;
        layout.depth = bits;
        break;
    case 4:
        layout.mode = FileMode::GreyAlpha;
        break;
    case 6:
        layout.mode = FileMode::RGBA;
        break;
    default:
        Fail(name, "unknown PNG colour type " + std::to_string(colourType));
    }
    return layout;
}

// The tags of a TIFF file's first image that say what it holds.
Layout TiffLayout(const uint8_t* data, size_t size, const std::string& name)
{
    if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        Fail(name, "not a TIFF file");
    const bool little = data[0] == 'I';
    const auto u16 = [&](size_t at) -> uint32_t {
        if (at + 2 > size)
            Fail(name, "the file ends inside its header (truncated or damaged)");
        return little ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 : uint32_t(data[at]) << 8 | data[at + 1];
    };
    const auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) == 43)
        Fail(name, "a BigTIFF file, which the Windows imaging component does not read");
    if (u16(2) != 42)
        Fail(name, "not a TIFF file");
    const size_t directory = u32(4);
    const uint32_t entries = u16(directory);
    uint32_t bits = 1, samples = 1, photometric = UINT32_MAX, compression = 1, format = 1, extra = 0, inkSet = 1;
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = directory + 2 + size_t(i) * 12;
        const uint32_t tag = u16(at), type = u16(at + 2), count = u32(at + 4);
        // The first value: inline when the values fit into four bytes, else at the offset given.
        const size_t width = type == 3 ? 2 : 4;
        const size_t valueAt = size_t(count) * width <= 4 ? at + 8 : u32(at + 8);
        const uint32_t value = type == 3 ? u16(valueAt) : type == 4 ? u32(valueAt) : 0;
        switch (tag) {
        case 258:
            bits = value;
            break;
        case 259:
            compression = value;
            break;
        case 262:
            photometric = value;
            break;
        case 277:
            samples = value;
            break;
        case 332:
            inkSet = value;
            break;
        case 338:
            extra = value;
            break;
        case 339:
            format = value;
            break;
        default:
            break;
        }
    }
    if (photometric == UINT32_MAX)
        Fail(name, "the file does not say how its samples are coloured (no photometric tag)");
    Layout layout;
    layout.tiffCompression = int(compression);
    if (photometric == 3) {
        layout.mode = FileMode::Indexed;
        layout.depth = int(bits);
        return layout;
    }
    if (bits == 1 && samples == 1 && (photometric == 0 || photometric == 1)) {
        layout.mode = FileMode::Bitmap;
        layout.depth = 1;
        return layout;
    }
    if (format == 3)
        Fail(name, "floating-point samples are not supported");
    if (format != 1)
        Fail(name, "only unsigned integer samples are supported");
    if (bits != 8 && bits != 16)
        Fail(name, std::to_string(bits) + "-bit samples are not supported (8 or 16)");
    uint32_t colours = 0;
    switch (photometric) {
    case 1:
        colours = 1;
        break;
    case 2:
    case 6: // YCbCr, which the decoder gives as RGB
        colours = 3;
        break;
    case 5:
        if (inkSet != 1)
            Fail(name, "separated images other than CMYK are not supported");
        colours = 4;
        break;
    case 0:
        Fail(name, "grey stored with 0 as white is not supported");
    default:
        Fail(name, "photometric interpretation " + std::to_string(photometric) + " is not supported");
    }
    if (samples < colours || samples > colours + 1)
        Fail(name, std::to_string(samples) + " samples per pixel do not fit its colour model");
    const bool alpha = samples == colours + 1;
    if (alpha)
        layout.tiffExtraSample = extra ? int(extra) : 2; // unassociated when undeclared
    static constexpr FileMode kModes[3][2] = {{FileMode::Grey, FileMode::GreyAlpha},
                                              {FileMode::RGB, FileMode::RGBA},
                                              {FileMode::CMYK, FileMode::CMYKA}};
    layout.mode = kModes[colours == 1 ? 0 : colours == 3 ? 1 : 2][alpha ? 1 : 0];
    layout.depth = int(bits);
    return layout;
}

// A JPEG's frame header: whether every component has the full resolution (4:4:4, or grey).
bool JpegFullChroma(const uint8_t* data, size_t size)
{
    for (size_t at = 2; at + 4 <= size;) {
        if (data[at] != 0xFF)
            return false;
        const uint8_t marker = data[at + 1];
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 10 > size)
                return false;
            const int components = data[at + 9];
            for (int c = 0; c < components && at + 12 + size_t(c) * 3 <= size; ++c)
                if (data[at + 11 + size_t(c) * 3] != 0x11)
                    return false;
            return true;
        }
        at += 2 + length;
    }
    return false;
}

// Reads the source's rows in bands through one pixel form into the image.
void CopyRows(IWICBitmapSource* source, const PixelForm& form, FileImage& image, const std::string& name,
              StopQuestion stop)
{
    const UINT stride = UINT(image.width) * UINT(form.channels) * UINT(form.bytesPerSample);
    const int band = std::max(1, int((size_t(4) << 20) / std::max<UINT>(stride, 1)));
    std::vector<uint8_t> buffer(size_t(stride) * size_t(std::min(band, image.height)));
    const int channels = image.Channels();
    const int colours = FileModeHasAlpha(image.mode) ? channels - 1 : channels;
    for (int top = 0; top < image.height; top += band) {
        if (stop && stop())
            Fail(name, "interrupted");
        const int rows = std::min(band, image.height - top);
        const WICRect rect = {0, top, image.width, rows};
        Check(source->CopyPixels(&rect, stride, UINT(size_t(stride) * size_t(rows)), buffer.data()), name,
              "cannot decode the image");
        for (int r = 0; r < rows; ++r) {
            const uint8_t* in = buffer.data() + size_t(stride) * size_t(r);
            if (form.bytesPerSample == 2) {
                auto* out = reinterpret_cast<uint16_t*>(image.Row(top + r));
                const auto* from = reinterpret_cast<const uint16_t*>(in);
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < channels; ++c) {
                        const uint16_t v = from[size_t(x) * size_t(form.channels) + size_t(form.take[c])];
                        out[size_t(x) * size_t(channels) + size_t(c)] = form.ink && c < colours ? uint16_t(65535 - v)
                                                                                                : v;
                    }
            } else {
                uint8_t* out = image.Row(top + r);
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < channels; ++c) {
                        const uint8_t v = in[size_t(x) * size_t(form.channels) + size_t(form.take[c])];
                        out[size_t(x) * size_t(channels) + size_t(c)] = form.ink && c < colours ? uint8_t(255 - v) : v;
                    }
            }
        }
    }
}

// The palette's levels when every entry is a grey (index → level); fails naming the first colour.
std::vector<uint8_t> GreyPalette(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const std::string& name)
{
    ComPtr<IWICPalette> palette;
    Check(factory->CreatePalette(palette.Out()), name, "cannot read the palette");
    if (FAILED(frame->CopyPalette(palette.Get())))
        Fail(name, "a palette image without a palette");
    UINT count = 0;
    palette->GetColorCount(&count);
    std::vector<WICColor> colours(count);
    palette->GetColors(count, colours.data(), &count);
    std::vector<uint8_t> levels(256, 0);
    for (UINT i = 0; i < count && i < 256; ++i) {
        const WICColor c = colours[i];
        if (((c >> 16) & 0xFF) != ((c >> 8) & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF))
            Fail(name, "a palette image with colours, not only greys (entry " + std::to_string(i) + ")");
        levels[i] = uint8_t(c & 0xFF);
    }
    return levels;
}

// The packed formats of fewer than 8 bits a sample and the palettes, unpacked here into 8-bit grey
// (Wine 8 converts them to few other formats): black and white (1 is white), 2- and 4-bit grey
// (scaled: 3 and 15 become 255), indices through the palette's levels.
struct PackedForm {
    const GUID* format;
    int bits;
    bool indexed;
};

constexpr PackedForm kPackedForms[] = {
    {&GUID_WICPixelFormatBlackWhite, 1, false}, {&GUID_WICPixelFormat2bppGray, 2, false},
    {&GUID_WICPixelFormat4bppGray, 4, false},   {&GUID_WICPixelFormat1bppIndexed, 1, true},
    {&GUID_WICPixelFormat2bppIndexed, 2, true}, {&GUID_WICPixelFormat4bppIndexed, 4, true},
    {&GUID_WICPixelFormat8bppIndexed, 8, true},
};

void CopyPackedRows(IWICBitmapSource* source, const PackedForm& form, const std::vector<uint8_t>& levels,
                    FileImage& image, const std::string& name, StopQuestion stop)
{
    const UINT stride = (UINT(image.width) * UINT(form.bits) + 7) / 8;
    const int band = std::max(1, int((size_t(4) << 20) / stride));
    std::vector<uint8_t> buffer(size_t(stride) * size_t(std::min(band, image.height)));
    const unsigned mask = (1u << form.bits) - 1;
    for (int top = 0; top < image.height; top += band) {
        if (stop && stop())
            Fail(name, "interrupted");
        const int rows = std::min(band, image.height - top);
        const WICRect rect = {0, top, image.width, rows};
        Check(source->CopyPixels(&rect, stride, UINT(size_t(stride) * size_t(rows)), buffer.data()), name,
              "cannot decode the image");
        for (int r = 0; r < rows; ++r) {
            const uint8_t* in = buffer.data() + size_t(stride) * size_t(r);
            uint8_t* out = image.Row(top + r);
            for (int x = 0; x < image.width; ++x) {
                const size_t bit = size_t(x) * size_t(form.bits);
                const unsigned v = (in[bit / 8] >> (8 - form.bits - int(bit % 8))) & mask;
                out[x] = form.indexed ? levels[v] : uint8_t(v * 255 / mask);
            }
        }
    }
}

FileImage Decode(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop, PaletteAndBits grey,
                 Layout layout, const char* formatName)
{
    const ComScope com;
    ComPtr<IWICImagingFactory> factory;
    MakeFactory(factory, name);
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(stream.Out()), name, "cannot read the file");
    Check(stream->InitializeFromMemory(const_cast<BYTE*>(data), DWORD(size)), name, "cannot read the file");
    ComPtr<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out()), name,
          (std::string("not a readable ") + formatName + " file").c_str());
    UINT pages = 0;
    Check(decoder->GetFrameCount(&pages), name, "cannot read the file");
    if (pages == 0)
        Fail(name, "the file holds no image");
    if (pages > 1)
        Fail(name, "has " + std::to_string(pages) +
                       " pages (images); filterhost filters single-page TIFF files only, and would lose the others");
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.Out()), name, "cannot read the image");
    UINT width = 0, height = 0;
    Check(frame->GetSize(&width, &height), name, "cannot read the image");
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        Fail(name, "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels (damaged)");

    FileImage image;
    image.width = int(width);
    image.height = int(height);
    image.metadata.tiffCompression = layout.tiffCompression;
    image.metadata.tiffExtraSample = layout.tiffExtraSample;
    const bool paletteOrBits = layout.mode == FileMode::Indexed || layout.mode == FileMode::Bitmap;
    if (paletteOrBits && grey == PaletteAndBits::KeepMode) {
        image.mode = layout.mode;
        image.depth = layout.depth;
        return image; // presented in its own mode; the pixels are not decoded
    }
    std::vector<uint8_t> levels;
    if (paletteOrBits) {
        // A selection: each pixel's grey level, through the palette's entries.
        if (layout.mode == FileMode::Indexed)
            levels = GreyPalette(factory.Get(), frame.Get(), name);
        layout.mode = FileMode::Grey;
        layout.depth = 8;
    }
    image.mode = layout.mode;
    image.depth = layout.depth;
    CheckImageFitsMemory(width, height, image.Channels(), image.BytesPerSample(), name);

    WICPixelFormatGUID native = {};
    Check(frame->GetPixelFormat(&native), name, "cannot read the image");
    const std::vector<PixelForm> forms = FormsOf(layout.mode, layout.depth);
    const auto direct = std::find_if(forms.begin(), forms.end(),
                                     [&](const PixelForm& f) { return IsEqualGUID(*f.format, native) != 0; });
    image.Allocate();
    if (direct != forms.end()) {
        CopyRows(frame.Get(), *direct, image, name, stop);
        return image;
    }
    if (layout.mode == FileMode::Grey && layout.depth == 8)
        for (const PackedForm& packed : kPackedForms)
            if (IsEqualGUID(*packed.format, native) && (packed.indexed == !levels.empty())) {
                CopyPackedRows(frame.Get(), packed, levels, image, name, stop);
                return image;
            }
    // Another form of the same samples: converted.
    const PixelForm& preferred = forms.front();
    ComPtr<IWICBitmapSource> converted;
    if (FAILED(WICConvertBitmapSource(*preferred.format, frame.Get(), converted.Out())))
        Fail(name, std::string("the Windows imaging component cannot read this ") + Described(layout) + " " +
                       formatName + " file");
    CopyRows(converted.Get(), preferred, image, name, stop);
    return image;
}

// Whether this WIC's PNG encoder stores 16-bit samples in the wrong byte order (Wine 8's does:
// it writes memory's little-endian words where PNG wants big-endian ones; its decoder reads PNG
// files right). Told once by writing one sample and reading it back.
bool PngEncoderSwapsWords(IWICImagingFactory* factory);

struct EncodeOptions {
    float jpegQuality = -1; // 0 … 1, for JPEG
    bool jpegFullChroma = true;
    int tiffCompression = -1; // a WICTiffCompressionOption, for TIFF
};

void Encode(IWICImagingFactory* factory, const FileImage& image, const GUID& container, const char* formatName,
            const EncodeOptions& options, IStream* out, const std::string& name, StopQuestion stop)
{
    if (image.width <= 0 || image.height <= 0 || !image.pixels)
        Fail(name, "cannot write an empty image");
    ComPtr<IWICBitmapEncoder> encoder;
    Check(factory->CreateEncoder(container, nullptr, encoder.Out()), name, "cannot write the file");
    Check(encoder->Initialize(out, WICBitmapEncoderNoCache), name, "cannot write the file");
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> settings;
    Check(encoder->CreateNewFrame(frame.Out(), settings.Out()), name, "cannot write the file");
    // Settings an encoder does not know are left out (Wine's take none of these and ignore them).
    const auto set = [&](const wchar_t* key, VARIANT value) {
        PROPBAG2 option = {};
        option.pstrName = const_cast<wchar_t*>(key);
        if (settings.Get())
            settings->Write(1, &option, &value);
    };
    VARIANT value;
    VariantInit(&value);
    if (options.jpegQuality >= 0) {
        value.vt = VT_R4;
        value.fltVal = options.jpegQuality;
        set(L"ImageQuality", value);
        value.vt = VT_UI1;
        value.bVal = options.jpegFullChroma ? WICJpegYCrCbSubsampling444 : WICJpegYCrCbSubsampling420;
        set(L"JpegYCrCbSubsampling", value);
    }
    if (options.tiffCompression >= 0) {
        value.vt = VT_UI1;
        value.bVal = BYTE(options.tiffCompression);
        set(L"TiffCompressionMethod", value);
    }
    Check(frame->Initialize(settings.Get()), name, "cannot write the file");
    Check(frame->SetSize(UINT(image.width), UINT(image.height)), name, "cannot write the file");

    const int channels = image.Channels();
    const int colours = FileModeHasAlpha(image.mode) ? channels - 1 : channels;
    const PixelForm* form = nullptr;
    std::vector<PixelForm> forms = FormsOf(image.mode, image.depth);
    for (const PixelForm& candidate : forms) {
        if (candidate.channels != channels || candidate.premultiplied)
            continue;
        WICPixelFormatGUID asked = *candidate.format;
        if (SUCCEEDED(frame->SetPixelFormat(&asked)) && IsEqualGUID(asked, *candidate.format)) {
            form = &candidate;
            break;
        }
    }
    if (!form)
        Fail(name, std::string("the Windows imaging component cannot write a ") + FileModeName(image.mode) + " " +
                       std::to_string(image.depth) + "-bit " + formatName + " file");
    const bool swapWords = image.depth == 16 && IsEqualGUID(container, GUID_ContainerFormatPng) &&
                           PngEncoderSwapsWords(factory);

    const UINT stride = UINT(image.width) * UINT(form->channels) * UINT(form->bytesPerSample);
    const int band = std::max(1, int((size_t(4) << 20) / stride));
    std::vector<uint8_t> buffer(size_t(stride) * size_t(std::min(band, image.height)));
    for (int top = 0; top < image.height; top += band) {
        if (stop && stop())
            Fail(name, "interrupted");
        const int rows = std::min(band, image.height - top);
        for (int r = 0; r < rows; ++r) {
            uint8_t* to = buffer.data() + size_t(stride) * size_t(r);
            if (form->bytesPerSample == 2) {
                const auto* in = reinterpret_cast<const uint16_t*>(image.Row(top + r));
                auto* samples = reinterpret_cast<uint16_t*>(to);
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < channels; ++c) {
                        uint16_t v = in[size_t(x) * size_t(channels) + size_t(c)];
                        if (form->ink && c < colours)
                            v = uint16_t(65535 - v);
                        if (swapWords)
                            v = uint16_t(v >> 8 | v << 8);
                        samples[size_t(x) * size_t(form->channels) + size_t(form->take[c])] = v;
                    }
            } else {
                const uint8_t* in = image.Row(top + r);
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < channels; ++c) {
                        const uint8_t v = in[size_t(x) * size_t(channels) + size_t(c)];
                        to[size_t(x) * size_t(form->channels) + size_t(form->take[c])] = form->ink && c < colours
                                                                                             ? uint8_t(255 - v)
                                                                                             : v;
                    }
            }
        }
        Check(frame->WritePixels(UINT(rows), stride, UINT(size_t(stride) * size_t(rows)), buffer.data()), name,
              "cannot write the image");
    }
    Check(frame->Commit(), name, "cannot write the image");
    Check(encoder->Commit(), name, "cannot write the file");
}

bool PngEncoderSwapsWords(IWICImagingFactory* factory)
{
    static const bool swaps = [factory] {
        FileImage probe;
        probe.width = probe.height = 1;
        probe.depth = 16;
        probe.mode = FileMode::Grey;
        probe.Allocate();
        reinterpret_cast<uint16_t*>(probe.pixels.get())[0] = 0x0102;
        ComPtr<IStream> memory;
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.Out())))
            return false;
        // Written as it stands (the question is asked only for the real writes).
        ComPtr<IWICBitmapEncoder> encoder;
        ComPtr<IWICBitmapFrameEncode> frame;
        ComPtr<IPropertyBag2> settings;
        WICPixelFormatGUID format = GUID_WICPixelFormat16bppGray;
        if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) ||
            FAILED(encoder->Initialize(memory.Get(), WICBitmapEncoderNoCache)) ||
            FAILED(encoder->CreateNewFrame(frame.Out(), settings.Out())) || FAILED(frame->Initialize(settings.Get())) ||
            FAILED(frame->SetSize(1, 1)) || FAILED(frame->SetPixelFormat(&format)) ||
            FAILED(frame->WritePixels(1, 2, 2, probe.pixels.get())) || FAILED(frame->Commit()) ||
            FAILED(encoder->Commit()))
            return false;
        const LARGE_INTEGER start = {};
        memory->Seek(start, STREAM_SEEK_SET, nullptr);
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> read;
        uint16_t back = 0;
        if (FAILED(factory->CreateDecoderFromStream(memory.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                    decoder.Out())) ||
            FAILED(decoder->GetFrame(0, read.Out())) ||
            FAILED(read->CopyPixels(nullptr, 2, 2, reinterpret_cast<BYTE*>(&back))))
            return false;
        return back == 0x0201;
    }();
    return swaps;
}

// Encodes into memory, then onto the file: WIC writes through a stream of its own.
void EncodeToFile(const FileImage& image, const GUID& container, const char* formatName, const EncodeOptions& options,
                  std::FILE* file, const std::string& name, StopQuestion stop)
{
    const ComScope com;
    ComPtr<IWICImagingFactory> factory;
    MakeFactory(factory, name);
    ComPtr<IStream> memory;
    Check(CreateStreamOnHGlobal(nullptr, TRUE, memory.Out()), name, "no memory for the encoded file");
    Encode(factory.Get(), image, container, formatName, options, memory.Get(), name, stop);
    STATSTG status = {};
    Check(memory->Stat(&status, STATFLAG_NONAME), name, "cannot write the file");
    HGLOBAL global = nullptr;
    Check(GetHGlobalFromStream(memory.Get(), &global), name, "cannot write the file");
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(global));
    const size_t count = size_t(status.cbSize.QuadPart);
    const bool written = bytes && std::fwrite(bytes, 1, count, file) == count && std::fflush(file) == 0;
    GlobalUnlock(global);
    if (!written)
        Fail(name, "cannot write the file");
}

} // namespace

FileImage DecodePng(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop, PaletteAndBits grey)
{
    return Decode(data, size, name, stop, grey, PngLayout(data, size, name, grey), "PNG");
}

FileImage DecodeTiff(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop, PaletteAndBits grey)
{
    return Decode(data, size, name, stop, grey, TiffLayout(data, size, name), "TIFF");
}

FileImage DecodeJpeg(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        Fail(name, "not a JPEG file");
    // The colour model from the decoder itself: grey or colour, and CMYK refused as on Linux.
    Layout layout;
    {
        const ComScope com;
        ComPtr<IWICImagingFactory> factory;
        MakeFactory(factory, name);
        ComPtr<IWICStream> stream;
        Check(factory->CreateStream(stream.Out()), name, "cannot read the file");
        Check(stream->InitializeFromMemory(const_cast<BYTE*>(data), DWORD(size)), name, "cannot read the file");
        ComPtr<IWICBitmapDecoder> decoder;
        Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out()),
              name, "not a readable JPEG file");
        ComPtr<IWICBitmapFrameDecode> frame;
        Check(decoder->GetFrame(0, frame.Out()), name, "cannot read the image");
        WICPixelFormatGUID native = {};
        Check(frame->GetPixelFormat(&native), name, "cannot read the image");
        if (IsEqualGUID(native, GUID_WICPixelFormat32bppCMYK))
            Fail(name, "CMYK JPEG files are not supported (save it as a CMYK TIFF)");
        layout.mode = IsEqualGUID(native, GUID_WICPixelFormat8bppGray) ? FileMode::Grey : FileMode::RGB;
    }
    FileImage image = Decode(data, size, name, stop, PaletteAndBits::KeepMode, layout, "JPEG");
    image.metadata.fromJpeg = true;
    image.metadata.jpegFullChroma = image.mode == FileMode::Grey || JpegFullChroma(data, size);
    return image;
}

namespace {

FileImage ReadWhole(const std::string& path,
                    FileImage (*decode)(const uint8_t*, size_t, const std::string&, StopQuestion, PaletteAndBits),
                    StopQuestion stop)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return decode(bytes.data(), bytes.size(), path, stop, PaletteAndBits::KeepMode);
}

FileImage DecodeJpegAnyMode(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop,
                            PaletteAndBits)
{
    return DecodeJpeg(data, size, name, stop);
}

} // namespace

FileImage ReadPng(const std::string& path, StopQuestion stop) { return ReadWhole(path, DecodePng, stop); }
FileImage ReadTiff(const std::string& path, StopQuestion stop) { return ReadWhole(path, DecodeTiff, stop); }
FileImage ReadJpeg(const std::string& path, StopQuestion stop) { return ReadWhole(path, DecodeJpegAnyMode, stop); }

// WIC's PNG encoder has no compression level; it keeps its own.
void EncodePng(const FileImage& image, int, std::FILE* file, const std::string& name, StopQuestion stop)
{
    EncodeToFile(image, GUID_ContainerFormatPng, "PNG", {}, file, name, stop);
}

void EncodeTiff(const FileImage& image, std::FILE* file, const std::string& name, StopQuestion stop)
{
    EncodeOptions options;
    switch (image.metadata.tiffCompression) {
    case 1:
        options.tiffCompression = WICTiffCompressionNone;
        break;
    case 5:
        options.tiffCompression = WICTiffCompressionLZW;
        break;
    case 32773:
        options.tiffCompression = WICTiffCompressionRLE; // PackBits
        break;
    default:
        options.tiffCompression = WICTiffCompressionZIP; // Deflate
        break;
    }
    EncodeToFile(image, GUID_ContainerFormatTiff, "TIFF", options, file, name, stop);
}

void EncodeJpeg(const FileImage& image, int quality, std::FILE* file, const std::string& name, StopQuestion stop)
{
    EncodeOptions options;
    options.jpegQuality = float(std::clamp(quality, 1, 100)) / 100.0f;
    options.jpegFullChroma = !image.metadata.fromJpeg || image.metadata.jpegFullChroma;
    EncodeToFile(image, GUID_ContainerFormatJpeg, "JPEG", options, file, name, stop);
}

void CheckEncoderTakes(FileMode mode, int depth, FileFormat format, const std::string& output)
{
    const ComScope com;
    ComPtr<IWICImagingFactory> factory;
    MakeFactory(factory, output);
    ComPtr<IStream> memory;
    Check(CreateStreamOnHGlobal(nullptr, TRUE, memory.Out()), output, "no memory");
    FileImage probe;
    probe.width = probe.height = 1;
    probe.mode = mode;
    probe.depth = depth;
    probe.Allocate();
    std::memset(probe.pixels.get(), 0, probe.ByteCount());
    const GUID& container = format == FileFormat::Png    ? GUID_ContainerFormatPng
                            : format == FileFormat::Tiff ? GUID_ContainerFormatTiff
                                                         : GUID_ContainerFormatJpeg;
    Encode(factory.Get(), probe, container, FileFormatName(format), {}, memory.Get(), output, nullptr);
}

} // namespace filterhost
