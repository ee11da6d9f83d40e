#include "PngAvatar.h"

#include "Crypto.h"

#include <array>
#include <cstdint>
#include <vector>

namespace devcloud {

namespace {
std::uint32_t crc32(std::string_view data)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view data)
{
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put32(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void chunk(std::string& png, const char* type, std::string_view data)
{
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body.append(data);
    png += body;
    put32(png, crc32(body));
}

// A zlib stream of stored (uncompressed) blocks: pictures are small, and this
// needs no compression library.
std::string zlibStored(std::string_view data)
{
    std::string out = "\x78\x01";
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
        const bool last = pos + n == data.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(data.substr(pos, n));
        pos += n;
    } while (pos < data.size());
    put32(out, adler32(data));
    return out;
}

struct Rgb
{
    unsigned char r, g, b;
};

Rgb colourOf(std::string_view name)
{
    const std::string digest = crypto::sha256(name);
    // Muted colours: each channel between 60 and 190.
    return {static_cast<unsigned char>(60 + static_cast<unsigned char>(digest[0]) % 130),
            static_cast<unsigned char>(60 + static_cast<unsigned char>(digest[1]) % 130),
            static_cast<unsigned char>(60 + static_cast<unsigned char>(digest[2]) % 130)};
}
} // namespace

std::string avatarPng(std::string_view name, int size)
{
    const Rgb background = colourOf(name);
    const Rgb figure{235, 238, 242};
    std::string raw;
    raw.reserve(static_cast<std::size_t>(size) * (1 + 3 * size));
    for (int y = 0; y < size; ++y) {
        raw += '\0'; // filter type: none
        for (int x = 0; x < size; ++x) {
            const double fx = (x + 0.5) / size, fy = (y + 0.5) / size;
            const double hx = fx - 0.5, hy = fy - 0.38;
            const bool head = hx * hx + hy * hy < 0.04;
            const double sx = (fx - 0.5) / 0.36, sy = (fy - 1.0) / 0.32;
            const bool shoulders = sx * sx + sy * sy < 1.0;
            const Rgb c = head || shoulders ? figure : background;
            raw += static_cast<char>(c.r);
            raw += static_cast<char>(c.g);
            raw += static_cast<char>(c.b);
        }
    }

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(size));
    put32(header, static_cast<std::uint32_t>(size));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, no filter set, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", {});
    return png;
}

} // namespace devcloud
