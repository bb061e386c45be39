// Writes the alert sound: soundgen FILE makes a short two-note chime, 16-bit
// mono PCM at 22050 Hz, in a WAV file. Made here so that its source is code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void put16(std::vector<unsigned char> &out, int v)
{
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

void put32(std::vector<unsigned char> &out, std::uint32_t v)
{
    put16(out, int(v & 0xffff));
    put16(out, int(v >> 16));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen FILE\n");
        return 2;
    }
    const int rate = 22050;
    const double pi = 3.14159265358979;
    std::vector<std::int16_t> samples;
    // Two notes a fifth apart, each with a quick rise and a soft decay.
    for (const double pitch : {880.0, 1318.5}) {
        const int length = rate * 12 / 100;
        for (int i = 0; i < length; ++i) {
            const double t = double(i) / rate;
            const double envelope = std::min(1.0, t * 400) * std::exp(-t * 18);
            const double wave = std::sin(2 * pi * pitch * t) + 0.3 * std::sin(4 * pi * pitch * t);
            samples.push_back(std::int16_t(9000 * envelope * wave));
        }
    }
    std::vector<unsigned char> out;
    const std::uint32_t data = std::uint32_t(samples.size() * 2);
    for (const char c : {'R', 'I', 'F', 'F'})
        out.push_back(static_cast<unsigned char>(c));
    put32(out, 36 + data);
    for (const char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        out.push_back(static_cast<unsigned char>(c));
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    for (const char c : {'d', 'a', 't', 'a'})
        out.push_back(static_cast<unsigned char>(c));
    put32(out, data);
    for (const std::int16_t s : samples)
        put16(out, s);
    std::FILE *file = std::fopen(argv[1], "wb");
    const bool ok = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (file)
        std::fclose(file);
    if (!ok)
        std::fprintf(stderr, "soundgen: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
