// Writes a small, deliberately unaligned version 2117 model for the README's first command.
#include <cstdio>
#include <fstream>

#include "builders/pof_builder.hpp"

using bft::Model;
using bft::Payload;

// Builds the model from the inside out, since an outer payload stores the byte size of an inner
// one, then writes the finished image in one go. Exit status 2 means wrong usage and 1 a failed
// write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample <output.pof>\n", stderr);
        return 2;
    }
    Payload bsp;
    // A DEFPOINTS block of 95 bytes whose vertex data starts at 23, then an end block.
    bsp.u32(1).u32(95).i32(2).i32(0).i32(23).fill(3, 0xAA).fill(72, 0x11);
    bsp.u32(0).u32(0);
    Payload obj2;
    obj2.i32(0).f32(10.0f).i32(-1).f32s({0, 0, 0}).f32s({0, 0, 0}).f32s({-1, -1, -1}).f32s({1, 1, 1});
    // The size field takes the finished block data, 95 + 8 = 103 bytes, so `bsp` must be complete
    // here.
    obj2.str("hull").str("").i32s({0, 0, 0}).i32(static_cast<std::int32_t>(bsp.size())).append(bsp);
    Payload sldc;
    // 115 is the sum of the three records below, 37 + 37 + 41; the first points to the others at
    // 37 and 74, counted from its own start.
    sldc.u32(115);
    sldc.u8(0).u32(37).f32s({-1, -1, -1, 1, 1, 1}).i32(37).i32(74);
    sldc.u8(1).u32(37).f32s({-1, -1, -1, 0, 0, 0}).i32(1).i32(0);
    sldc.u8(1).u32(41).f32s({0, 0, 0, 1, 1, 1}).i32(1).i32s({0, 0});
    Model model(2117);
    model.chunk("HDR2", Payload().f32(10.0f).i32(1).u8(7))
        .chunk("TXTR", Payload().i32(2).str("hull01").str("glass"))
        .chunk("OBJ2", obj2)
        .chunk("SLDC", sldc)
        .chunk("PINF", Payload().text("sample model"));
    const bft::Bytes image = model.image();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // A failed open or write leaves the stream failed, so this one test catches both.
    if (!out.flush()) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
