/*
 * Assembles small model images, archives and command inputs in memory, as seeds for the fuzzers.
 * The payload helpers write records whose counts, sizes and offsets agree with the bytes behind
 * them; every_chunk strings them into one model for a given version, and tree_model wraps a lone
 * BSP tree. seed_models lists the results beside deliberately broken framings. seed_archives and
 * seed_command_inputs both draw on that list, so changing a payload changes their seeds too, and
 * reordering the list changes which models the command inputs carry. No state is shared: each call
 * builds its images anew.
 */
#include "support/seed_models.hpp"

#include "builders/bsp_builder.hpp"
#include "builders/vp_builder.hpp"
#include "support/cli_properties.hpp"
#include "support/lz4_builder.hpp"

namespace bft {

namespace {

// Each point takes 28 bytes. Nothing here records `n`, so the caller must write the same count in
// its own record ahead of the points.
Payload glow_points(int n) { return Payload().fill(28 * static_cast<std::size_t>(n), 0x3F); }

// The leading 3 must match the number of strings. They are 6, 5 and 0 characters long, so the two
// that are not empty miss a multiple of four.
Payload txtr() { return Payload().i32(3).str("hull01").str("glass").str(""); }

// Two records that differ in length: the first announces one point and carries its 28 bytes, the
// second announces none and ends with its string.
Payload fuel() {
    Payload engine = Payload().i32(1).str("$engine").append(glow_points(1));
    Payload bare = Payload().i32(0).str("abcd");
    return Payload().i32(2).append(engine).append(bare);
}

// The last of the seven numbers is the point count, so its 2 must change together with the
// argument of glow_points.
Payload glow() {
    Payload bank;
    bank.i32s({100, 200, 300, 1, 0, 1, 2}).str("$glow=main").append(glow_points(2));
    return Payload().i32(1).append(bank);
}

// The second record has a two-character string and an empty one, so its four floats start at
// another distance from the record's start than those of the first.
Payload spcl() {
    Payload shield = Payload().str("$shield").str("$special=subsystem").f32s({1, 2, 3, 4});
    Payload short_strings = Payload().str("ab").str("").f32s({0, 0, 0, 1});
    return Payload().i32(2).append(shield).append(short_strings);
}

// Both lists carry their count in front: 2 before the numbers 7 and 8, then 3 before the points
// the loop appends, 24 bytes each. The loop's bound and that 3 must stay equal.
Payload dock() {
    Payload point = Payload().f32s({1, 2, 3}).f32s({0, 0, 1});
    Payload d = Payload().str("$name=dock bay").i32(2).i32s({7, 8}).i32(3);
    for (int i = 0; i < 3; ++i) d.append(point);
    return Payload().i32(1).append(d);
}

// Each vertex is four floats, a count and that many numbers. The first has count 0 and takes 20
// bytes, the second has count 2 and takes 28, so a reader cannot step over vertices by a fixed
// size.
Payload path() {
    Payload vertices = Payload().i32(2).f32s({0, 0, 0, 5}).i32(0).f32s({1, 1, 1, 5}).i32(2).i32s({3, 4});
    return Payload().i32(1).str("$path01").str("$parent=dock").append(vertices);
}

// A DEFPOINTS block of 95 bytes whose vertex data starts at 23.
Payload defpoints() { return Payload().u32(1).u32(95).i32(2).i32(0).i32(23).fill(3, 0xAA).fill(72, 0x11); }

// A SORTNORM block whose front list, right behind it, is one opaque block and an end block.
Payload sortnorm_with_list() {
    // The declared 56 bytes are 8 of block header, 28 zeros and five 4-byte numbers. The first of
    // those numbers is the front list's offset from the start of the block: 56 leads to the byte
    // right behind it, where the next line puts the list.
    Payload block = Payload().u32(4).u32(56).zeros(28).i32s({56, 0, 0, 0, 0});
    return block.u32(5).u32(12).i32(0).u32(0).u32(0);
}

// The size of the BSP data is written right ahead of it and taken from `bsp` itself, so the two
// agree whatever tree is passed in.
Payload submodel(std::string_view name, std::string_view props, const Payload& bsp) {
    Payload p;
    p.i32(0).f32(10.0f).i32(-1).f32s({0, 0, 0}).f32s({0, 0, 0}).f32s({-1, -1, -1}).f32s({1, 1, 1});
    p.str(name).str(props).i32s({0, 0, 0}).i32(static_cast<std::int32_t>(bsp.size())).append(bsp);
    return p;
}

// The DEFPOINTS block's 95 bytes are no multiple of four, so the SORTNORM block behind it starts
// at an odd offset. The two zero words at the end are the end block of the outer list; the one
// inside sortnorm_with_list closes only the front list.
Payload bsp_data() { return Payload().append(defpoints()).append(sortnorm_with_list()).u32(0).u32(0); }

// The tree of a split node of 37 bytes and two leaves of 37 and 41 bytes: 119 bytes of payload.
Payload sldc_tree() {
    // 115 is the size of the tree without this word: 37 + 37 + 41. The split node's children are
    // given as offsets from its own start, 37 for the first leaf and 37 + 37 = 74 for the second,
    // so resizing a node means correcting its own size, these offsets and the total.
    Payload tree;
    tree.u32(115);
    tree.u8(0).u32(37).f32s({-1, -1, -1, 1, 1, 1}).i32(37).i32(74);
    tree.u8(1).u32(37).f32s({-1, -1, -1, 0, 0, 0}).i32(1).i32(0);
    tree.u8(1).u32(41).f32s({0, 0, 0, 1, 1, 1}).i32(1).i32s({0, 0});
    return tree;
}

// A model of one OBJ2 chunk whose BSP data is `tree`, behind a DEFPOINTS block of 95 bytes (vertex data at 23)
// when `behind_defpoints`.
Bytes tree_model(const Bsp& tree, bool behind_defpoints = true) {
    Bsp bsp;
    if (behind_defpoints)
        bsp.defpoints(Defpoints().before_vertices(Payload().fill(3, 0xAA)).vertices(Payload().fill(72, 0x11)));
    return Model(2200).chunk("OBJ2", Submodel().name("tree").with_bsp(bsp.raw(tree.bytes)).payload()).image();
}

// SORTNORM blocks each followed by an end block, each one's front and back lists holding the next: `levels`
// deep, so the report's walks meet the last one 2^levels times.
Bsp fanning_out(int levels) {
    // A list offset of 64 steps over the 56 bytes of a SORTNORM block and the 8 of its end block,
    // onto the next level. The last level is given no offsets, since no block follows it.
    Bsp b;
    for (int i = 0; i < levels; ++i) b.sortnorm(i + 1 < levels ? Sortnorm().front(64).back(64) : Sortnorm()).end();
    return b;
}

// Several payloads have sizes that are no multiple of four: 9 bytes in HDR2, 13 in SHLD, 119 in
// SLDC, 6 in SLC2 and 10 in PINF.
Model every_chunk(std::int32_t version) {
    Model m(version);
    m.chunk("HDR2", Payload().f32(10.0f).i32(1).u8(7))
        .chunk("TXTR", txtr())
        .chunk("OBJ2", submodel("hull", "", bsp_data()))
        .chunk("SOBJ", submodel("turret01", "$special", Payload().u32(0).u32(0)))
        .chunk("FUEL", fuel())
        .chunk("GLOW", glow())
        .chunk("SPCL", spcl())
        .chunk("DOCK", dock())
        .chunk("PATH", path())
        .chunk("SHLD", Payload().zeros(13))
        .chunk(" EYE", Payload().i32(1).f32s({0, 0, 1}))
        .chunk("GPNT", Payload().i32(0))
        .chunk("MPNT", Payload().i32(0))
        .chunk("TGUN", Payload().i32(0))
        .chunk("TMIS", Payload().i32(0))
        .chunk("ACEN", Payload().f32s({0, 0, 0}))
        .chunk("SLDC", sldc_tree())
        .chunk("SLC2", Payload().zeros(6))
        .chunk("PINF", Payload().text("seed model"));
    return m;
}

}  // namespace

std::vector<SeedModel> seed_models() {
    // In looping-lists.pof the first SORTNORM block points 64 bytes ahead to the second, which
    // points 64 bytes back to the first, so a walk that merely follows the lists would never end.
    // In shared-lists.pof the front and back lists are the same blocks. The explicit length 9 in
    // pinf-sizes.pof keeps the text behind the embedded zero, where a plain literal would stop.
    std::vector<SeedModel> seeds = {
        {"header-only.pof", Model(2117).image()},
        {"every-chunk-2117.pof", every_chunk(2117).image()},
        {"every-chunk-2118.pof", every_chunk(2118).image()},
        {"every-chunk-2116.pof", every_chunk(2116).image()},
        {"every-chunk-2115.pof", every_chunk(2115).image()},
        {"basic-and-unknown.pof", Model(2118)
                                      .chunk("HDR2", Payload().zeros(5))
                                      .chunk("fuel", Payload().i32(1).text("ab"))
                                      .chunk("ABCD", Payload())
                                      .chunk("SLC2", Payload().text("123456"))
                                      .image()},
        {"pinf-sizes.pof", Model(2118)
                               .chunk("PINF", Payload())
                               .chunk("PINF", Payload().text("01234567"))
                               .chunk("PINF", Payload().text(std::string_view("made\0junk", 9)))
                               .image()},
        {"unaligned-strings.pof", Model(2117)
                                      .chunk("TXTR", Payload().i32(2).str("a").str("abcde"))
                                      .chunk("OBJ2", submodel("abcde", "xyz", Payload().append(defpoints()).u32(0)))
                                      .image()},
        {"sldc-only-2117.pof", Model(2117).chunk("SLDC", sldc_tree()).image()},
        {"earlier-2118.pof", Model(2118)
                                 .chunk("PINF", Payload().text("Processed with Brickfitter  v 0.3\n"))
                                 .chunk("GPNT", Payload().i32(1).i32(1).f32s({0, 0, 0, 0, 0, 1}))
                                 .chunk("SLDC", sldc_tree().zeros(1))
                                 .chunk("SLC2", Payload().u32(0))
                                 .image()},
        {"engine-2118.pof", Model(2118)
                                .chunk("MPNT", Payload().i32(1).i32(1).f32s({0, 0, 0, 0, 0, 1, 0}))
                                .chunk("SLC2", Payload().u32(0))
                                .image()},
        {"short-tail.pof", Model(2118).chunk("HDR2", Payload().zeros(4)).raw(Payload().text("tail")).image()},
        {"chunk-past-end.pof", Model(2118).chunk_declared("TXTR", 99, txtr()).image()},
        {"short-file.pof", Payload().text("PSP").bytes},
        {"not-a-model.pof", Payload().fill(13, 'x').bytes},
        {"cut-after-a-header.pof",
         Model(2200).chunk("HDR2", Payload().zeros(4)).raw(Payload().text("TXTR").u32(4)).image()},
        {"shared-lists.pof",
         tree_model(Bsp().sortnorm(Sortnorm().front(64).back(64)).end().block(7, Payload().fill(8, 1)).end())},
        {"looping-lists.pof",
         tree_model(Bsp().sortnorm(Sortnorm().back(64)).end().sortnorm(Sortnorm().front(-64)).end())},
        {"looping-lists-alone.pof",
         tree_model(Bsp().sortnorm(Sortnorm().back(64)).end().sortnorm(Sortnorm().front(-64)).end(), false)},
        {"fanning-out-within-the-bound.pof", tree_model(fanning_out(10))},
        {"fanning-out-past-the-bound.pof", tree_model(fanning_out(20))},
        {"stays-unaligned.pof",
         tree_model(Bsp()
                        .block(9, Payload().fill(5, 9))
                        .defpoints(Defpoints().before_vertices(Payload().fill(1, 0)).vertices(Payload().fill(7, 2)))
                        .end())},
        {"compressed-2117.pof", encode_container(every_chunk(2117).image(), 256)},
        {"compressed-refused.pof", encode_container(Model(2118).chunk_declared("TXTR", 99, txtr()).image(), 64)},
    };
    return seeds;
}

std::vector<SeedModel> seed_archives() {
    const Bytes ship = every_chunk(2117).image(), fighter = every_chunk(2118).image();
    const Bytes refused = Model(2118).chunk_declared("TXTR", 99, txtr()).image();
    Vp mixed;
    // The six bytes of the gap belong to no entry. The repack check in vp_properties.cpp expects
    // them gone, since it wants member data packed without holes, and expects version 2 in place
    // of 7.
    mixed.version(7).directory("data", 16).gap(Payload().fill(6, 0xEE).bytes);
    mixed.member("ship.pof", ship, 1000).member("tex.dds", Payload().fill(13, 0x33).bytes, 2000);
    mixed.directory("maps", mixed.data_end()).entry(mixed.data_end(), 0, "empty.tbl", 3000);
    // The upper-case name still counts as a model there, while "shippof" does not, for want of the
    // dot.
    mixed.member("FIGHTER.POF", fighter, 4000).member("shippof", Payload().fill(5, 0x44).bytes, 5000);
    // A time of 0 keeps unstamped.pof from counting as a model. old.pof.bak does count, as ".pof"
    // may stand anywhere in the name, and its content is a model with a chunk past the end.
    mixed.member("unstamped.pof", Payload().fill(7, 0x55).bytes, 0).member("old.pof.bak", refused, 6000);
    // 28 letters and ".pof" fill the 32 bytes of an entry's name field, leaving no room for a
    // closing zero.
    mixed.member(std::string(28, 'n') + ".pof", fighter, 7000).directory("..", mixed.data_end());
    Vp every_seed;
    std::uint32_t time = 1600000000;
    // Counting up gives each member a time of its own, and none gets 0, which would stop it from
    // counting as a model.
    for (const auto& seed : seed_models()) every_seed.member(seed.name, seed.image, time++);
    Vp past_end = Vp().member("a.tbl", Payload().fill(3, 1).bytes, 9);
    past_end.entry(past_end.data_end(), 999, "lost.pof", 10).member("b.pof", ship, 11);
    // short-header.vp ends after 8 of the 16 header bytes; not-an-archive.vp has all 16, but the
    // wrong signature.
    return {
        {"mixed.vp", mixed.image()},
        {"every-seed-model.vp", every_seed.image()},
        {"no-entries.vp", Vp().image()},
        {"member-past-end.vp", past_end.image()},
        {"index-past-end.vp", Vp().member("a.pof", ship, 1).declare_index(20, 3).image()},
        {"short-header.vp", Payload().text("VPVP").i32(2).bytes},
        {"not-an-archive.vp", Payload().text("VPPV").zeros(12).bytes},
    };
}

std::vector<SeedModel> seed_command_inputs() {
    const std::uint8_t modes[] = {0, 1, 2, 3, 4, 6, 8, 9, 10, 16, 33, 52};
    std::vector<SeedModel> models = seed_models(), seeds;
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        CommandInput command{modes[i], {}};
        // Each input takes three neighbouring models, starting one further on than the input
        // before: the first gets models 0 to 2, the twelfth 11 to 13. Models later in the list are
        // therefore not reached unless `modes` grows; the remainder keeps the index in range if it
        // does.
        for (std::size_t k = 0; k < 3; ++k) command.files.push_back(models[(i + k) % models.size()].image);
        seeds.push_back({"mode-" + std::to_string(modes[i]) + ".in", encode_command_input(command)});
    }
    return seeds;
}

}  // namespace bft
