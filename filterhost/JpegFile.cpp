#include "filterhost/JpegFile.h"

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "filterhost/FileBytes.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageLimits.h"

namespace filterhost {
namespace {

// A JPEG block of 64 samples takes at least about one bit, so a complete file holds at most
// about 512 bytes of samples per byte; a larger declared image is truncated or a bomb.
constexpr uint64_t kMaxInflation = 1024;
constexpr uint64_t kInflationSlack = 1 << 16;
// A progressive file may repeat scans without end; real ones have a few dozen.
constexpr int kMaxScans = 1000;

const char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
// A profile is split over at most 255 APP2 markers of 65,519 bytes each (a marker's 65,533 less the
// 14-byte chunk header); a larger one would be written as a broken marker sequence.
constexpr size_t kMaxIccBytes = size_t(255) * 65519;
// The Exif block is one APP1 marker: 65,533 bytes at most ("Exif\0\0" included).
constexpr size_t kMaxExifBytes = 65533;

// What the callbacks share with the code that set the jump: plain data only, since a longjmp skips
// every frame in between.
struct ErrorState {
    jpeg_error_mgr manager{};
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    StopQuestion stop = nullptr;
    bool endedEarly = false; // libjpeg only warns and pads with grey
    bool damaged = false;    // libjpeg only warns and fills in what it could not decode
};

void OnErrorExit(j_common_ptr info)
{
    auto* state = reinterpret_cast<ErrorState*>(info->err);
    // A text already stored is kept, so the first cause is the one reported.
    if (state->message[0] == 0)
        (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

// Warnings and traces stay quiet. The warnings after which libjpeg goes on with data of its own
// (grey or zero samples in place of the missing or undecodable ones) are noted: such a file is
// refused, not filtered. A scan cut short ends at the end of the file or, when the file was closed
// after the cut, at the next marker.
void OnMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto* state = reinterpret_cast<ErrorState*>(info->err);
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
        state->endedEarly = true;
        break;
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        state->damaged = true;
        break;
    default:
        break;
    }
}

struct Progress {
    // First member for the same reason as in ErrorState: OnProgress casts the pointer back.
    jpeg_progress_mgr manager{};
    ErrorState* errors = nullptr;
};

void OnProgress(j_common_ptr info)
{
    auto* progress = reinterpret_cast<Progress*>(info->progress);
    if (!info->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    // Checked while libjpeg is still consuming input, because a file of endless scans could
    // otherwise keep a single libjpeg call busy without reaching the row loop that asks the stop
    // question.
    if (d->input_scan_number > kMaxScans) {
        std::snprintf(progress->errors->message, sizeof progress->errors->message,
                      "more than %d scans (damaged or hostile)", kMaxScans);
        std::longjmp(progress->errors->jump, 1);
    }
}

void Install(ErrorState& state)
{
    // Fills in every default handler, so the replacements have to come after it.
    jpeg_std_error(&state.manager);
    state.manager.error_exit = OnErrorExit;
    state.manager.emit_message = OnMessage;
    state.manager.output_message = [](j_common_ptr) {};
}

struct Decompressor {
    jpeg_decompress_struct info{};
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

struct Compressor {
    jpeg_compress_struct info{};
    bool created = false;
    ~Compressor()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw HostError(name + ": " + what); }

bool Interrupted(const ErrorState& state) { return state.stop && state.stop(); }

// Runs step with the jump set here; false when libjpeg reported an error (the text is in the
// state). step must not own anything that needs destroying.
template <class Step>
bool Guarded(ErrorState& state, Step&& step)
{
    // A jump is valid only while the function that called setjmp is still running, so libjpeg
    // calls that can fail belong inside step, and each Guarded call sets the jump anew.
    if (setjmp(state.jump))
        return false;
    step();
    return true;
}

// Memory libjpeg hands over with malloc.
struct MallocBlock {
    // Filled inside a guarded step but owned outside it, so the block is freed even when the step
    // is left by a jump.
    JOCTET* data = nullptr;
    ~MallocBlock() { std::free(data); }
};

} // namespace

FileImage DecodeJpeg(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        Fail(name, "not a JPEG file");

    ErrorState errors;
    errors.stop = stop;
    Install(errors);
    Progress progress;
    progress.manager.progress_monitor = OnProgress;
    progress.errors = &errors;
    Decompressor d;
    d.info.err = &errors.manager;
    if (!Guarded(errors, [&] {
            jpeg_create_decompress(&d.info);
            d.created = true;
            d.info.progress = &progress.manager;
            jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
            jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
            jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);
            jpeg_read_header(&d.info, TRUE);
        }))
        Fail(name, errors.message);

    FileImage image;
    int channels = 0;
    switch (d.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        image.mode = FileMode::Grey;
        d.info.out_color_space = JCS_GRAYSCALE;
        channels = 1;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        image.mode = FileMode::RGB;
        d.info.out_color_space = JCS_RGB;
        channels = 3;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        Fail(name, "CMYK JPEG files are not supported (save it as a CMYK TIFF)");
    default:
        Fail(name, "unknown JPEG colour space " + std::to_string(int(d.info.jpeg_color_space)));
    }
    image.width = int(d.info.image_width); // at most 65500
    image.height = int(d.info.image_height);
    image.depth = 8;
    const uint64_t declared = uint64_t(image.width) * uint64_t(image.height) * uint64_t(channels);
    if (declared > kMaxInflation * size + kInflationSlack)
        Fail(name, "declares " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                       " pixels but holds only " + std::to_string(size) + " bytes (truncated or damaged)");
    CheckImageFitsMemory(uint64_t(image.width), uint64_t(image.height), channels, 1, name);

    FileMetadata& m = image.metadata;
    m.fromJpeg = true;
    m.jpegFullChroma = true;
    for (int c = 1; c < d.info.num_components; ++c)
        if (d.info.comp_info[c].h_samp_factor != d.info.comp_info[0].h_samp_factor ||
            d.info.comp_info[c].v_samp_factor != d.info.comp_info[0].v_samp_factor)
            m.jpegFullChroma = false;
    if (d.info.saw_JFIF_marker && d.info.X_density > 0 && d.info.Y_density > 0) {
        m.hasResolution = true;
        m.xResolution = d.info.X_density;
        m.yResolution = d.info.Y_density;
        m.resolutionUnit = d.info.density_unit == 1 ? 2 : d.info.density_unit == 2 ? 3 : 1;
    }
    for (jpeg_saved_marker_ptr marker = d.info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= sizeof kExifHeader &&
            std::memcmp(marker->data, kExifHeader, sizeof kExifHeader) == 0 && m.exif.empty())
            m.exif.assign(marker->data, marker->data + marker->data_length);
    MallocBlock icc;
    unsigned int iccSize = 0;
    if (!Guarded(errors, [&] {
            if (!jpeg_read_icc_profile(&d.info, &icc.data, &iccSize))
                iccSize = 0;
        }))
        Fail(name, errors.message);
    if (icc.data && iccSize > 0)
        m.iccProfile.assign(icc.data, icc.data + iccSize);

    image.Allocate();
    bool interrupted = false;
    if (!Guarded(errors, [&] {
            jpeg_start_decompress(&d.info);
            if (int(d.info.output_components) != channels || int(d.info.output_width) != image.width)
                std::snprintf(errors.message, sizeof errors.message, "unexpected decoded layout");
            else
                while (d.info.output_scanline < d.info.output_height && !interrupted) {
                    JSAMPROW row = image.Row(int(d.info.output_scanline));
                    jpeg_read_scanlines(&d.info, &row, 1);
                    interrupted = Interrupted(errors);
                }
        }))
        Fail(name, errors.message);
    if (interrupted)
        Fail(name, "interrupted");
    if (errors.message[0])
        Fail(name, errors.message);
    if (errors.endedEarly)
        Fail(name, "the file ends too early (truncated)");
    if (errors.damaged)
        Fail(name, "the compressed data is damaged");
    // The rest of the file (trailing markers) is not needed; jpeg_destroy cleans up.
    return image;
}

FileImage ReadJpeg(const std::string& path, StopQuestion stop)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return DecodeJpeg(bytes.data(), bytes.size(), path, stop);
}

void EncodeJpeg(const FileImage& image, int quality, std::FILE* file, const std::string& name, StopQuestion stop)
{
    if (image.depth != 8 || (image.mode != FileMode::Grey && image.mode != FileMode::RGB))
        Fail(name, std::string("a JPEG file holds 8-bit grey or RGB, not ") + FileModeName(image.mode) + " " +
                       std::to_string(image.depth) + "-bit");
    if (image.width <= 0 || image.height <= 0 || !image.pixels)
        Fail(name, "cannot write an empty image");
    if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        Fail(name, "a JPEG file holds at most " + std::to_string(JPEG_MAX_DIMENSION) + " pixels a side");
    const FileMetadata& m = image.metadata;

    if (m.iccProfile.size() > kMaxIccBytes)
        std::fprintf(stderr,
                     "filterhost: %s: the ICC profile of %zu bytes is larger than a JPEG file holds (%zu bytes); "
                     "it is left out\n",
                     name.c_str(), m.iccProfile.size(), kMaxIccBytes);
    if (m.exif.size() > kMaxExifBytes)
        std::fprintf(stderr,
                     "filterhost: %s: the Exif data of %zu bytes is larger than a JPEG file holds (%zu bytes); it is "
                     "left out\n",
                     name.c_str(), m.exif.size(), kMaxExifBytes);

    ErrorState errors;
    errors.stop = stop;
    Install(errors);
    Compressor c;
    c.info.err = &errors.manager;
    bool interrupted = false;
    if (!Guarded(errors, [&] {
            jpeg_create_compress(&c.info);
            c.created = true;
            jpeg_stdio_dest(&c.info, file);
            c.info.image_width = JDIMENSION(image.width);
            c.info.image_height = JDIMENSION(image.height);
            c.info.input_components = image.Channels();
            c.info.in_color_space = image.mode == FileMode::Grey ? JCS_GRAYSCALE : JCS_RGB;
            jpeg_set_defaults(&c.info);
            jpeg_set_quality(&c.info, quality, TRUE);
            c.info.optimize_coding = TRUE;
            if (image.mode == FileMode::RGB && (!m.fromJpeg || m.jpegFullChroma))
                for (int i = 0; i < c.info.num_components; ++i)
                    c.info.comp_info[i].h_samp_factor = c.info.comp_info[i].v_samp_factor = 1;
            if (m.hasResolution) {
                c.info.density_unit = UINT8(m.resolutionUnit == 2 ? 1 : m.resolutionUnit == 3 ? 2 : 0);
                c.info.X_density = UINT16(std::min(65535.0, std::max(1.0, m.xResolution + 0.5)));
                c.info.Y_density = UINT16(std::min(65535.0, std::max(1.0, m.yResolution + 0.5)));
            }
            jpeg_start_compress(&c.info, TRUE);
            if (!m.exif.empty() && m.exif.size() <= kMaxExifBytes)
                jpeg_write_marker(&c.info, JPEG_APP0 + 1, m.exif.data(), unsigned(m.exif.size()));
            if (!m.iccProfile.empty() && m.iccProfile.size() <= kMaxIccBytes)
                jpeg_write_icc_profile(&c.info, m.iccProfile.data(), unsigned(m.iccProfile.size()));
            while (c.info.next_scanline < c.info.image_height && !interrupted) {
                JSAMPROW row = image.Row(int(c.info.next_scanline));
                jpeg_write_scanlines(&c.info, &row, 1);
                interrupted = Interrupted(errors);
            }
            if (!interrupted)
                jpeg_finish_compress(&c.info);
        }))
        Fail(name, errors.message);
    if (interrupted)
        Fail(name, "interrupted");
    if (std::fflush(file) != 0 || std::ferror(file))
        Fail(name, std::strerror(errno));
}

} // namespace filterhost
