#include "PngFixtures.h"

#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace fixtures {

// Needs a height above zero and `rows` holding exactly height rows of equal length, since the row
// length is worked out by division.
std::vector<uint8_t> EncodeRaw(const RawPng& raw)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> out;
    // With no error handler given, libpng reports an error by jumping back to this point. The
    // write structures are freed here before the failure becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed writing a fixture");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            // libpng delivers the file in pieces; the I/O pointer is the address of `out`, and
            // each piece is appended to it.
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, raw.width, raw.height, raw.bitDepth, raw.colourType,
                 raw.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Only complete triples are taken: seven bytes give two colours and the last byte is dropped.
    for (size_t i = 0; i + 2 < raw.palette.size(); i += 3)
        palette.push_back({raw.palette[i], raw.palette[i + 1], raw.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // Writes the chunks that precede the pixel data, so the header and palette must be set by now.
    png_write_info(png, info);
    const size_t rowBytes = raw.rows.size() / size_t(raw.height);
    std::vector<png_bytep> rows(raw.height);
    for (int y = 0; y < raw.height; ++y)
        rows[y] = const_cast<png_bytep>(raw.rows.data() + rowBytes * size_t(y));
    // png_write_image makes the interlacing passes itself, which lets the rows stay in plain
    // order.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers both failures, because writing to a stream that did not open leaves it in
    // the failed state.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same arguments give the same samples, so a test can call this again instead of keeping a
// copy.
filterhost::FileImage Pattern(int width, int height, filterhost::FileMode mode, int depth, uint32_t seed)
{
    filterhost::FileImage image;
    image.width = width;
    image.height = height;
    image.mode = mode;
    image.depth = depth;
    image.Allocate();
    uint32_t state = seed * 2654435761u + 12345u;
    const size_t samples = size_t(width) * size_t(height) * size_t(image.Channels());
    for (size_t i = 0; i < samples; ++i) {
        // A linear congruential step; the unsigned arithmetic wraps by definition. Its low bits
        // repeat quickly, so the noise is taken from the top ones.
        state = state * 1664525u + 1013904223u;
        // Smooth structure plus noise, so the filters have something to change.
        const size_t pixel = i / size_t(image.Channels());
        const int x = int(pixel % size_t(width)), y = int(pixel / size_t(width));
        const uint32_t base = uint32_t((x * 37 + y * 23) % 200);
        // base is at most 199 and the noise at most 31, so v8 ends at 230 or lower.
        const uint32_t v8 = std::min<uint32_t>(255, base + (state >> 27));
        // The subtraction cannot go below zero: v8 contains state >> 27, so v8 is at least 1
        // whenever state >> 28 is not 0.
        if (depth == 16)
            reinterpret_cast<uint16_t*>(image.pixels.get())[i] = static_cast<uint16_t>(v8 * 257 - (state >> 28));
        else
            image.pixels[i] = static_cast<uint8_t>(v8);
    }
    return image;
}

void WritePng(const std::string& path, const filterhost::FileImage& image)
{
    RawPng raw;
    raw.width = image.width;
    raw.height = image.height;
    raw.bitDepth = image.depth;
    switch (image.mode) {
    case filterhost::FileMode::Grey:
        raw.colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case filterhost::FileMode::GreyAlpha:
        raw.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case filterhost::FileMode::RGB:
        raw.colourType = PNG_COLOR_TYPE_RGB;
        break;
    case filterhost::FileMode::RGBA:
        raw.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        throw std::runtime_error("fixture: mode not written");
    }
    raw.rows.assign(image.pixels.get(), image.pixels.get() + image.ByteCount());
    // Exchanges the bytes of each sample, from little-endian in memory to PNG's big-endian.
    if (image.depth == 16)
        for (size_t i = 0; i + 1 < raw.rows.size(); i += 2)
            std::swap(raw.rows[i], raw.rows[i + 1]);
    WriteFile(path, EncodeRaw(raw));
}

// The sizes, mode and depth are compared first, so memcmp runs only when a's byte count also fits
// b. Metadata is not compared.
bool SamePixels(const filterhost::FileImage& a, const filterhost::FileImage& b)
{
    return a.width == b.width && a.height == b.height && a.mode == b.mode && a.depth == b.depth &&
           std::memcmp(a.pixels.get(), b.pixels.get(), a.ByteCount()) == 0;
}

namespace {

// The folders a test process made, removed when it ends (every test runs in a process of its own),
// so that runs leave nothing in the temporary directory. A forked child that exits removes nothing.
class MadeFolders {
public:
    ~MadeFolders()
    {
        if (getpid() != m_Owner)
            return;
        for (const std::filesystem::path& folder : m_Folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    void Add(const std::filesystem::path& folder)
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Folders.insert(folder);
    }

private:
    const pid_t m_Owner = getpid();
    std::mutex m_Mutex;
    std::set<std::filesystem::path> m_Folders;
};

} // namespace

std::string TempFolder(const std::string& name)
{
    static MadeFolders made;
    const char* base = std::getenv("TMPDIR");
    const std::filesystem::path folder = std::filesystem::path(base ? base : "/tmp") /
                                         ("filterhost-test-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    made.Add(folder);
    return folder.string();
}

} // namespace fixtures
