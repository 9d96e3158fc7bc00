/*
 * Builds synthetic models and archives for benchmarks from a seed and a size, so that the same
 * arguments give the same bytes. generate_model appends chunk after chunk to a byte buffer,
 * drawing each value from one random stream, and the two folder and archive writers call it with a
 * new seed for each model. Because the stream is shared by the chunk writers, adding, removing or
 * reordering a single draw changes everything generated after it. Sizes and offsets are written as
 * zero and patched once the bytes they cover exist. An archive is written front to back, with its
 * header filled in last.
 */
#include "bench/model_generator.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string_view>

namespace bfbench {

namespace {

constexpr std::size_t kib = 1024;
constexpr std::int32_t model_version = 2117;

// Little-endian appends, and the patches that fill in sizes and offsets once what they count is written.
struct Out {
    // Positions in this buffer are kept as indexes, not pointers or iterators, because an append
    // may reallocate it.
    Bytes b;

    std::size_t size() const { return b.size(); }
    void u8(std::uint8_t v) { b.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void text(std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
    // The length comes first, with neither terminator nor padding behind the text, so after a
    // string of 5 bytes the next field is no longer on a 4-byte boundary.
    void str(std::string_view s) {
        i32(static_cast<std::int32_t>(s.size()));
        text(s);
    }
    // Overwrites four bytes that were appended earlier as a placeholder; `at` must leave four
    // bytes before the end, as nothing is grown here.
    void patch_u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

// The generator behind all random content. The standard fixes the output of mt19937 for a given
// seed, which is why the distributions of the library, whose results are not fixed, are not used.
struct Rng {
    std::mt19937 gen;

    explicit Rng(std::uint32_t seed) : gen(seed) {}
    // Plain modulo on the raw 32-bit outputs, so the same seed gives the same model with any standard library.
    std::uint32_t below(std::uint32_t n) { return n ? gen() % n : 0; }
    // Both ends are included, and hi must not be below lo. between(1, 9) draws below(9), which is
    // 0 to 8, and adds 1.
    std::int32_t between(std::int32_t lo, std::int32_t hi) {
        return lo + static_cast<std::int32_t>(below(static_cast<std::uint32_t>(hi - lo + 1)));
    }
    // As between, for sizes: callers that pass `n - 1` as hi need n to be at least 1, or the
    // subtraction wraps around.
    std::size_t count(std::size_t lo, std::size_t hi) { return lo + below(static_cast<std::uint32_t>(hi - lo + 1)); }
    // Keeps the upper 24 bits of the draw, as many as a float holds exactly, and divides by 2^24
    // to get a fraction of the range.
    float real(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(gen() >> 8) / 16777216.0f; }
    bool percent(std::uint32_t p) { return below(100) < p; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

void vec3(Out& o, Rng& rng, float extent) {
    for (int i = 0; i < 3; ++i) o.f32(rng.real(-extent, extent));
}

// The lower corner is drawn at or below zero and the upper one at or above it, so the minimum
// never exceeds the maximum on an axis.
void bounds(Out& o, Rng& rng, float extent) {
    for (int i = 0; i < 3; ++i) o.f32(rng.real(-extent, 0.0f));
    for (int i = 0; i < 3; ++i) o.f32(rng.real(0.0f, extent));
}

// Writes the id and a zero size, and returns the position of that size for end_chunk. The id has
// to be four characters long, which is why the eye chunk's starts with a space.
std::size_t begin_chunk(Out& o, std::string_view id) {
    o.text(id);
    std::size_t size_field = o.size();
    o.u32(0);
    return size_field;
}

// The size counts only what follows the size field. With the field at 100 and the buffer ending at
// 136, it is 136 - 100 - 4 = 32, the body of an eye chunk with one eye.
void end_chunk(Out& o, std::size_t size_field) {
    o.patch_u32(size_field, static_cast<std::uint32_t>(o.size() - size_field - 4));
}

// ---- names and properties, of every length mod 4 ----

constexpr std::string_view parts[] = {"hull",   "panel",  "glass",  "engine", "thruster", "turret", "armor",
                                      "detail", "hangar", "bridge", "radar",  "dish",     "barrel", "bay"};
constexpr std::string_view property_lines[] = {"$special=subsystem",
                                               "$fov=180",
                                               "$crewspot",
                                               "$triggered:",
                                               "$uvec:0,1,0",
                                               "$fvec:0,0,1",
                                               "$no_collisions",
                                               "$look_at:turret01a",
                                               "$dumb_rotate:10",
                                               "$name=Sensor Array",
                                               "$special=shieldpoint",
                                               "$radius=12.5",
                                               "$engine_subsystem=engine01",
                                               "$name=Docking bay 2"};

// Appends a number, mostly of one digit but at times of up to three, and in four cases of ten a
// letter from a to d. The varying length is what shifts the data behind the name.
std::string numbered(Rng& rng, std::string_view stem) {
    std::string s(stem);
    s += std::to_string(rng.between(1, rng.percent(50) ? 9 : 120));
    if (rng.percent(40)) s += static_cast<char>('a' + rng.below(4));
    return s;
}

std::string texture_name(Rng& rng) {
    std::string s = numbered(rng, rng.pick(parts));
    s += '-';
    s += rng.pick(parts);
    if (rng.percent(50)) s += std::to_string(rng.below(10));
    return s;
}

// Joins zero to max_lines randomly picked lines with newlines between them and none at the end.
// The result may be empty, and a line may occur twice.
std::string properties(Rng& rng, std::size_t max_lines) {
    std::string s;
    for (std::size_t n = rng.count(0, max_lines); n > 0; --n) {
        if (!s.empty()) s += '\n';
        s += rng.pick(property_lines);
    }
    return s;
}

// ---- the chunks around the submodels ----

void write_hdr2(Out& o, Rng& rng, std::size_t submodels) {
    std::size_t at = begin_chunk(o, "HDR2");
    o.f32(rng.real(50.0f, 900.0f));  // max radius
    o.i32(0);                        // flags
    o.i32(static_cast<std::int32_t>(submodels));
    bounds(o, rng, 400.0f);
    o.i32(1);  // detail levels
    o.i32(0);
    o.i32(0);  // debris
    o.f32(rng.real(100.0f, 5000.0f));
    vec3(o, rng, 5.0f);                                        // mass centre
    for (int i = 0; i < 9; ++i) o.f32(rng.real(-1.0f, 1.0f));  // moment of inertia
    std::size_t sections = rng.count(2, 8);
    o.i32(static_cast<std::int32_t>(sections));
    for (std::size_t i = 0; i < sections; ++i) {
        o.f32(rng.real(-100.0f, 100.0f));
        o.f32(rng.real(1.0f, 80.0f));
    }
    o.i32(0);  // lights
    end_chunk(o, at);
}

// The count has to be the one later given to write_obj2, since textured polygons draw their
// texture index below it.
void write_txtr(Out& o, Rng& rng, std::size_t textures) {
    std::size_t at = begin_chunk(o, "TXTR");
    o.i32(static_cast<std::int32_t>(textures));
    for (std::size_t i = 0; i < textures; ++i) o.str(texture_name(rng));
    end_chunk(o, at);
}

void write_pinf(Out& o, Rng& rng, std::size_t submodels) {
    std::size_t at = begin_chunk(o, "PINF");
    // The text is stored without a length of its own; the zero byte appended after it ends it.
    o.text("Generated benchmark model\nsubmodels: " + std::to_string(submodels) + "\nseed note: ");
    o.text(texture_name(rng));
    o.u8(0);
    end_chunk(o, at);
}

void write_path(Out& o, Rng& rng, std::size_t paths) {
    std::size_t at = begin_chunk(o, "PATH");
    o.i32(static_cast<std::int32_t>(paths));
    for (std::size_t i = 0; i < paths; ++i) {
        o.str("$path" + std::to_string(i));
        o.str(rng.percent(70) ? numbered(rng, rng.pick(parts)) : std::string());
        std::size_t verts = rng.count(2, 8);
        o.i32(static_cast<std::int32_t>(verts));
        for (std::size_t v = 0; v < verts; ++v) {
            vec3(o, rng, 300.0f);
            o.f32(rng.real(1.0f, 30.0f));
            // Seven vertices in ten carry no turret list, only its zero count, so the records
            // differ in length and can only be found by reading them in order.
            std::size_t turrets = rng.percent(70) ? 0 : rng.count(1, 3);
            o.i32(static_cast<std::int32_t>(turrets));
            for (std::size_t t = 0; t < turrets; ++t) o.i32(rng.between(0, 40));
        }
    }
    end_chunk(o, at);
}

void write_spcl(Out& o, Rng& rng, std::size_t points) {
    std::size_t at = begin_chunk(o, "SPCL");
    o.i32(static_cast<std::int32_t>(points));
    for (std::size_t i = 0; i < points; ++i) {
        o.str(numbered(rng, "$shield"));
        o.str(properties(rng, 3));
        vec3(o, rng, 300.0f);
        o.f32(rng.real(1.0f, 40.0f));
    }
    end_chunk(o, at);
}

void write_gun_banks(Out& o, Rng& rng, std::string_view id) {
    std::size_t at = begin_chunk(o, id);
    std::size_t banks = rng.count(1, 4);
    o.i32(static_cast<std::int32_t>(banks));
    for (std::size_t b = 0; b < banks; ++b) {
        std::size_t slots = rng.count(1, 4);
        o.i32(static_cast<std::int32_t>(slots));
        for (std::size_t s = 0; s < slots; ++s) {
            vec3(o, rng, 100.0f);
            vec3(o, rng, 1.0f);
        }
    }
    end_chunk(o, at);
}

void write_turret_banks(Out& o, Rng& rng, std::string_view id, std::size_t submodels) {
    std::size_t at = begin_chunk(o, id);
    // Larger models get more banks, up to 12: 24 submodels allow 1 + 24 / 16 = 2, and 176 or more
    // allow all 12. The submodel numbers drawn below need at least one submodel.
    std::size_t banks = rng.count(1, std::min<std::size_t>(12, 1 + submodels / 16));
    o.i32(static_cast<std::int32_t>(banks));
    for (std::size_t b = 0; b < banks; ++b) {
        o.i32(static_cast<std::int32_t>(rng.count(0, submodels - 1)));
        o.i32(static_cast<std::int32_t>(rng.count(0, submodels - 1)));
        vec3(o, rng, 1.0f);
        std::size_t points = rng.count(1, 4);
        o.i32(static_cast<std::int32_t>(points));
        for (std::size_t p = 0; p < points; ++p) vec3(o, rng, 100.0f);
    }
    end_chunk(o, at);
}

void write_dock(Out& o, Rng& rng, std::size_t docks) {
    std::size_t at = begin_chunk(o, "DOCK");
    o.i32(static_cast<std::int32_t>(docks));
    for (std::size_t d = 0; d < docks; ++d) {
        o.str(rng.percent(80) ? "$name=" + numbered(rng, "Dock bay ") : std::string());
        std::size_t splines = rng.count(0, 2);
        o.i32(static_cast<std::int32_t>(splines));
        for (std::size_t s = 0; s < splines; ++s) o.i32(rng.between(0, 20));
        std::size_t points = rng.count(1, 3);
        o.i32(static_cast<std::int32_t>(points));
        for (std::size_t p = 0; p < points; ++p) {
            vec3(o, rng, 200.0f);
            vec3(o, rng, 1.0f);
        }
    }
    end_chunk(o, at);
}

void glow_points(Out& o, Rng& rng, std::size_t points) {
    for (std::size_t p = 0; p < points; ++p) {
        vec3(o, rng, 200.0f);
        vec3(o, rng, 1.0f);
        o.f32(rng.real(0.5f, 8.0f));
    }
}

void write_fuel(Out& o, Rng& rng, std::size_t thrusters) {
    std::size_t at = begin_chunk(o, "FUEL");
    o.i32(static_cast<std::int32_t>(thrusters));
    for (std::size_t t = 0; t < thrusters; ++t) {
        std::size_t glows = rng.count(1, 4);
        o.i32(static_cast<std::int32_t>(glows));
        o.str(rng.percent(60) ? "$engine_subsystem=" + numbered(rng, "engine") : std::string());
        glow_points(o, rng, glows);
    }
    end_chunk(o, at);
}

void write_glow(Out& o, Rng& rng, std::size_t banks, std::size_t submodels) {
    std::size_t at = begin_chunk(o, "GLOW");
    o.i32(static_cast<std::int32_t>(banks));
    for (std::size_t b = 0; b < banks; ++b) {
        std::size_t points = rng.count(1, 12);
        o.i32(rng.between(0, 2000));  // display time
        o.i32(rng.between(100, 900));
        o.i32(rng.between(100, 900));
        o.i32(static_cast<std::int32_t>(rng.count(0, submodels - 1)));
        o.i32(0);  // LOD
        o.i32(rng.between(0, 1));
        o.i32(static_cast<std::int32_t>(points));
        o.str("$glow_texture=" + texture_name(rng));
        glow_points(o, rng, points);
    }
    end_chunk(o, at);
}

void write_shld(Out& o, Rng& rng, std::size_t budget) {
    std::size_t at = begin_chunk(o, "SHLD");
    // A face takes 36 bytes and brings half a vertex of 12 bytes with it, about 42 in all, so
    // dividing by 48 keeps the chunk within its budget. For 2048 bytes that gives 42 faces and 23
    // vertices, or 1796 bytes.
    std::size_t faces = std::max<std::size_t>(8, budget / 48);
    // The vertex count of a closed triangle mesh by Euler's formula. The indices below are drawn
    // at random within range, so only the counts fit such a mesh, not the connections.
    std::size_t verts = faces / 2 + 2;
    o.i32(static_cast<std::int32_t>(verts));
    for (std::size_t v = 0; v < verts; ++v) vec3(o, rng, 400.0f);
    o.i32(static_cast<std::int32_t>(faces));
    for (std::size_t f = 0; f < faces; ++f) {
        vec3(o, rng, 1.0f);
        for (int i = 0; i < 3; ++i) o.i32(static_cast<std::int32_t>(rng.count(0, verts - 1)));
        for (int i = 0; i < 3; ++i) o.i32(static_cast<std::int32_t>(rng.count(0, faces - 1)));
    }
    end_chunk(o, at);
}

void write_eye_and_acen(Out& o, Rng& rng) {
    std::size_t at = begin_chunk(o, " EYE");
    o.i32(1);
    o.i32(0);
    vec3(o, rng, 50.0f);
    vec3(o, rng, 1.0f);
    end_chunk(o, at);
    at = begin_chunk(o, "ACEN");
    vec3(o, rng, 10.0f);
    end_chunk(o, at);
}

// ---- the shield collision tree: 37-byte split nodes and leaves of 33 bytes plus their polygon list ----

// Returns the size of the subtree over `leaves` leaves written at the end of `o`.
std::uint32_t sldc_subtree(Out& o, Rng& rng, std::size_t leaves) {
    // Needs at least one leaf. From two leaves on, both halves get at least one, as 3 splits into
    // 1 and 2, so the recursion always ends at single leaves.
    std::size_t start = o.size();
    if (leaves == 1) {
        std::size_t polygons = rng.count(1, 16);
        o.u8(1);
        o.u32(static_cast<std::uint32_t>(33 + 4 * polygons));
        bounds(o, rng, 400.0f);
        o.i32(static_cast<std::int32_t>(polygons));
        for (std::size_t p = 0; p < polygons; ++p) o.i32(rng.between(0, 4000));
        return static_cast<std::uint32_t>(o.size() - start);
    }
    o.u8(0);
    o.u32(37);
    bounds(o, rng, 400.0f);
    // The front child starts right behind this node, whose size is 1 + 4 + 24 + 4 + 4 = 37 bytes,
    // so its offset is known at once. The back child's has to wait until the front subtree is
    // written.
    o.i32(37);
    std::size_t back_field = o.size();
    o.i32(0);
    std::uint32_t front = sldc_subtree(o, rng, leaves / 2);
    // Offsets count from the start of this node: with a front leaf of two polygons, 33 + 8 = 41
    // bytes, the back child lies at 37 + 41 = 78.
    o.patch_u32(back_field, 37 + front);
    sldc_subtree(o, rng, leaves - leaves / 2);
    return static_cast<std::uint32_t>(o.size() - start);
}

void write_sldc(Out& o, Rng& rng, std::size_t budget) {
    std::size_t at = begin_chunk(o, "SLDC");
    std::size_t tree_size_field = o.size();
    o.u32(0);
    // A leaf averages about 67 bytes, and each leaf but one adds a split node of 37, which gives
    // the divisor of about 105. The argument is evaluated before the patch is made, so the size
    // field is filled after the tree is complete.
    o.patch_u32(tree_size_field, sldc_subtree(o, rng, std::max<std::size_t>(1, budget / 105)));
    end_chunk(o, at);
}

// ---- submodels and their BSP data ----

struct Mesh {
    // The counts bound the vertex and normal indices that write_polygon draws, so the points have
    // to be written before the polygons.
    std::size_t vertices;
    std::size_t normals;
};

// DEFPOINTS: counts, the vertex offset, one normal count byte per vertex, then each vertex with its normals.
// The block's size is 20 + 13 v + 12 n, so it is unaligned whenever the vertex count is not a multiple of 4.
Mesh write_defpoints(Out& o, Rng& rng, std::size_t budget) {
    // A vertex costs one count byte, 12 bytes of position and on average three normals of 12
    // bytes, 49 in all. A budget of 4000 bytes gives 81 vertices, and a budget of zero still gives
    // three.
    std::size_t vertices = std::max<std::size_t>(3, budget / 49);
    // The counts are drawn before anything is written, because the block's size and the total of
    // normals stand in front of the data they describe.
    std::vector<std::uint8_t> normal_counts(vertices);
    std::size_t normals = 0;
    for (auto& n : normal_counts) {
        n = static_cast<std::uint8_t>(rng.count(1, 5));
        normals += n;
    }
    o.u32(1);
    o.u32(static_cast<std::uint32_t>(20 + vertices + 12 * vertices + 12 * normals));
    o.i32(static_cast<std::int32_t>(vertices));
    o.i32(static_cast<std::int32_t>(normals));
    o.i32(static_cast<std::int32_t>(20 + vertices));
    o.b.insert(o.b.end(), normal_counts.begin(), normal_counts.end());
    for (std::uint8_t n : normal_counts) {
        vec3(o, rng, 200.0f);
        for (std::uint8_t i = 0; i < n; ++i) vec3(o, rng, 1.0f);
    }
    return {vertices, normals};
}

void write_polygon(Out& o, Rng& rng, const Mesh& mesh, std::int32_t textures) {
    bool textured = rng.percent(90);
    std::size_t corners = rng.count(3, 6);
    o.u32(textured ? 3 : 2);  // TMAPPOLY or FLATPOLY
    // The fixed part is 44 bytes. A corner adds two 16-bit indices and, when textured, two floats,
    // so a textured triangle takes 44 + 3 * 12 = 80 bytes and a flat one 56.
    o.u32(static_cast<std::uint32_t>(44 + corners * (textured ? 12 : 4)));
    vec3(o, rng, 1.0f);
    vec3(o, rng, 200.0f);
    o.f32(rng.real(0.1f, 20.0f));
    o.i32(static_cast<std::int32_t>(corners));
    if (textured)
        o.i32(rng.between(0, textures - 1));
    else
        o.u32(rng.gen() & 0x00FFFFFFu);  // colour and a pad byte
    for (std::size_t c = 0; c < corners; ++c) {
        // Indices are 16 bits wide, so in a larger mesh only the first 65536 vertices and normals
        // are referred to; without the limit the cast would wrap the drawn index.
        o.u16(static_cast<std::uint16_t>(rng.count(0, std::min<std::size_t>(mesh.vertices, 65536) - 1)));
        o.u16(static_cast<std::uint16_t>(rng.count(0, std::min<std::size_t>(mesh.normals, 65536) - 1)));
        if (textured) {
            o.f32(rng.real(0.0f, 1.0f));
            o.f32(rng.real(0.0f, 1.0f));
        }
    }
}

// A block of type 0 and size 0, which marks where a list stops.
void write_end_block(Out& o) {
    o.u32(0);
    o.u32(0);
}

// A child list: a bounding box, its polygons and an end block; or, above the leaf size, a SORTNORM whose own list
// ends right behind it, followed by its front and back lists. A walk along a list so never runs into the lists
// of the nodes it holds.
void write_bsp_list(Out& o, Rng& rng, const Mesh& mesh, std::int32_t textures, std::size_t polygons) {
    if (polygons <= 24) {
        o.u32(5);  // BOUNDBOX
        o.u32(32);
        bounds(o, rng, 200.0f);
        for (std::size_t p = 0; p < polygons; ++p) write_polygon(o, rng, mesh, textures);
        write_end_block(o);
        return;
    }
    // Child offsets are relative to this position, the start of the SORTNORM block, not to the
    // start of the BSP data.
    std::size_t node = o.size();
    o.u32(4);
    o.u32(80);
    vec3(o, rng, 1.0f);    // plane normal
    vec3(o, rng, 200.0f);  // plane point
    o.i32(0);              // reserved
    std::size_t front_field = o.size();
    // Only front and back are patched below; pre, post and on stay zero, as the node has no such
    // lists.
    for (int i = 0; i < 5; ++i) o.i32(0);  // front, back, pre, post, on
    bounds(o, rng, 200.0f);
    write_end_block(o);
    // The front list gets between a half and about five eighths of the polygons, so the tree is
    // uneven but both sides shrink. For 25 polygons the front takes 12 to 15 and the back the
    // other 13 to 10.
    std::size_t front = polygons / 2 + rng.count(0, polygons / 8);
    // The front list starts behind the 80-byte node and its 8-byte end block, so this offset is
    // 88.
    o.patch_u32(front_field, static_cast<std::uint32_t>(o.size() - node));
    write_bsp_list(o, rng, mesh, textures, front);
    o.patch_u32(front_field + 4, static_cast<std::uint32_t>(o.size() - node));
    write_bsp_list(o, rng, mesh, textures, polygons - front);
}

void write_obj2(Out& o, Rng& rng, std::size_t number, std::size_t budget, std::int32_t textures) {
    std::size_t at = begin_chunk(o, "OBJ2");
    o.i32(static_cast<std::int32_t>(number));
    o.f32(rng.real(1.0f, 200.0f));  // radius
    // The first submodel has no parent. Every other one names a lower number, mostly 0, so the
    // hierarchy has no cycles and a parent precedes its children in the file.
    o.i32(number == 0 ? -1 : static_cast<std::int32_t>(rng.percent(70) ? 0 : rng.count(0, number - 1)));
    vec3(o, rng, 100.0f);  // offset
    vec3(o, rng, 10.0f);   // geometric centre
    bounds(o, rng, 200.0f);
    o.str(numbered(rng, rng.pick(parts)));
    o.str(properties(rng, 4));
    o.i32(rng.percent(20) ? 1 : -1);  // movement type
    o.i32(rng.percent(20) ? 1 : -1);  // movement axis
    o.i32(0);
    std::size_t bsp_size_field = o.size();
    o.u32(0);
    std::size_t bsp_start = o.size();
    // About 200 bytes are set aside for the fields and strings ahead of the BSP data, and a
    // smaller budget leaves no geometry instead of wrapping below zero.
    std::size_t geometry = budget > 200 ? budget - 200 : 0;
    // The points get 30 to 45 percent of the geometry. Of 10000 bytes, a draw of 40 gives them
    // 4000 and leaves roughly 6000 for polygons.
    Mesh mesh = write_defpoints(o, rng, geometry * rng.count(30, 45) / 100);
    std::size_t written = o.size() - bsp_start;
    // Counts what the points really took, since their normals vary, and reckons 100 bytes for each
    // polygon with its share of the tree. Small or used-up budgets still get four polygons.
    std::size_t polygons = std::max<std::size_t>(4, (geometry > written ? geometry - written : 0) / 100);
    write_bsp_list(o, rng, mesh, textures, polygons);
    o.patch_u32(bsp_size_field, static_cast<std::uint32_t>(o.size() - bsp_start));
    end_chunk(o, at);
}

// Submodel budgets vary from 0.4 to 1.6 times the mean and add up to `total`.
std::vector<std::size_t> submodel_budgets(Rng& rng, std::size_t submodels, std::size_t total) {
    // Draws all weights first, as each share depends on their sum. Weights of 40 and 160 split
    // 100000 bytes into 20000 and 80000; rounding down can lose a byte in each.
    std::vector<std::size_t> weights(submodels);
    std::size_t sum = 0;
    for (auto& w : weights) sum += (w = rng.count(40, 160));
    for (auto& w : weights)
        w = static_cast<std::size_t>(static_cast<double>(total) * static_cast<double>(w) / static_cast<double>(sum));
    return weights;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.string().c_str(), "wb"), std::fclose);
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// One submodel for each 192 KiB, kept between 24 and 800: the lower limit holds up to 4.5 MiB, and
// the upper one is reached at 150 MiB.
ModelShape large_model_shape(std::size_t target_size, std::uint32_t seed) {
    return {target_size, std::clamp<std::size_t>(target_size / (192 * kib), 24, 800), seed};
}

ModelShape small_model_shape(std::uint32_t seed) {
    // The seed is altered here so that the size is not drawn from the same stream that
    // generate_model starts from the plain seed.
    Rng rng(seed ^ 0x5EEDu);
    double u = rng.real(0.0f, 1.0f);
    // Squaring the draw favours small models in the range of 20 to 250 KiB: u = 0.5 gives 77.5 KiB
    // rather than the middle, 135 KiB, and such a model gets 7 submodels.
    auto size = static_cast<std::size_t>(20.0 * kib + 230.0 * kib * u * u);
    return {size, std::clamp<std::size_t>(size / (10 * kib), 6, 24), seed};
}

// The target is approached, not met exactly: the fixed chunks are measured, but each submodel only
// estimates its polygons. Very small targets are raised to 16 KiB and a submodel count of zero to
// one, which the draws of submodel numbers rely on.
Bytes generate_model(const ModelShape& shape) {
    Rng rng(shape.seed);
    std::size_t target = std::max<std::size_t>(shape.target_size, 16 * kib);
    std::size_t submodels = std::max<std::size_t>(1, shape.submodels);
    std::size_t sldc_budget = std::max<std::size_t>(kib, target / 100);
    std::size_t shld_budget = std::max<std::size_t>(2 * kib, target / 200);
    auto textures = static_cast<std::int32_t>(4 + std::min<std::size_t>(60, target / (16 * kib)) + rng.below(4));
    Out o;
    // Room for the target and some overshoot, so that a large model is seldom copied while it
    // grows; the buffer still grows if this is not enough.
    o.b.reserve(target + target / 16 + 64 * kib);
    o.text("PSPO");
    o.i32(model_version);
    write_hdr2(o, rng, submodels);
    write_txtr(o, rng, static_cast<std::size_t>(textures));
    write_pinf(o, rng, submodels);
    write_path(o, rng, 2 + std::min<std::size_t>(120, target / (64 * kib)));
    write_spcl(o, rng, 2 + std::min<std::size_t>(14, target / (128 * kib)));
    // The chunks behind the submodels are laid out first, so the submodels can take exactly what is left.
    Out tail;
    write_gun_banks(tail, rng, "GPNT");
    write_gun_banks(tail, rng, "MPNT");
    write_turret_banks(tail, rng, "TGUN", submodels);
    write_turret_banks(tail, rng, "TMIS", submodels);
    write_dock(tail, rng, 1 + std::min<std::size_t>(5, target / (256 * kib)));
    write_fuel(tail, rng, 1 + std::min<std::size_t>(7, target / (256 * kib)));
    write_glow(tail, rng, 2 + std::min<std::size_t>(38, target / (32 * kib)), submodels);
    write_shld(tail, rng, shld_budget);
    write_eye_and_acen(tail, rng);
    write_sldc(tail, rng, sldc_budget);
    std::size_t fixed = o.size() + tail.size();
    // When the other chunks alone reach the target, each submodel gets 1 KiB on average and the
    // model comes out larger than asked; the test also keeps the unsigned subtraction from
    // wrapping.
    std::size_t objects = target > fixed ? target - fixed : submodels * kib;
    auto budgets = submodel_budgets(rng, submodels, objects);
    for (std::size_t i = 0; i < submodels; ++i) write_obj2(o, rng, i, budgets[i], textures);
    o.b.insert(o.b.end(), tail.b.begin(), tail.b.end());
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // model would be copied.
    return std::move(o.b);
}

Written write_model_folder(const std::filesystem::path& folder, std::size_t count, std::uint32_t seed) {
    std::filesystem::create_directories(folder);
    Written written;
    for (std::size_t i = 0; i < count; ++i) {
        // Holds the longest name possible: 5 letters, 20 digits of a 64-bit number, the 4
        // characters of the extension and the terminator make 30.
        char name[32];
        std::snprintf(name, sizeof name, "model%04zu.pof", i);
        // The seed depends only on the model's number, so a larger count adds models without
        // changing the earlier ones. Folders whose seeds lie closer together than their counts
        // share models.
        Bytes model = generate_model(small_model_shape(seed + static_cast<std::uint32_t>(i)));
        write_file(folder / name, model);
        written.bytes += model.size();
        written.largest_model = std::max<std::uintmax_t>(written.largest_model, model.size());
    }
    return written;
}

namespace {

// ---- VP archives: "VPVP", version 2, index offset, entry count; member data; 44-byte index entries ----

struct VpEntry {
    std::uint32_t offset;
    std::uint32_t filesize;
    std::string name;
    std::uint32_t timestamp;
};

// Writes an archive in one pass while collecting its index in memory. The caller sets file, writes
// 16 placeholder bytes, adds directories and members in order, and calls finish once at the end.
struct VpWriter {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
    std::vector<VpEntry> index;
    // Where the next member goes, starting behind the header. It is right only while every write
    // of data between the placeholder and finish goes through member.
    std::uint64_t data_end = 16;

    void write(std::span<const std::uint8_t> bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
            throw std::runtime_error("cannot write the archive");
    }
    // Directories are index entries with no data, offset or time. A name opens a folder for the
    // entries that follow, and ".." closes it, so the order of calls forms the tree.
    void directory(std::string name) { index.push_back({0, 0, std::move(name), 0}); }
    void member(std::string name, std::span<const std::uint8_t> bytes) {
        // Offsets are stored in 32 bits, and the index offset is the final data_end, so the sum is
        // checked in 64 bits before anything is added.
        if (data_end + bytes.size() > 0xFFFFFFFFu) throw std::runtime_error("the archive would pass 4 GiB");
        auto timestamp = static_cast<std::uint32_t>(1600000000u + index.size());
        index.push_back({static_cast<std::uint32_t>(data_end), static_cast<std::uint32_t>(bytes.size()),
                         std::move(name), timestamp});
        write(bytes);
        data_end += bytes.size();
    }
    void finish() {
        Out tail;
        for (const auto& e : index) {
            tail.u32(e.offset);
            tail.u32(e.filesize);
            // The name field is exactly 32 bytes, cut or filled with zeros, which together with
            // three 32-bit numbers makes the 44 bytes of an entry.
            std::string name = e.name.substr(0, 32);
            name.resize(32, '\0');
            tail.text(name);
            tail.u32(e.timestamp);
        }
        write(tail.b);
        Out header;
        header.text("VPVP");
        header.i32(2);
        header.u32(static_cast<std::uint32_t>(data_end));
        header.u32(static_cast<std::uint32_t>(index.size()));
        // The index offset and entry count are final only now, so the header replaces the 16
        // placeholder bytes after the index has been written behind the data.
        std::fseek(file.get(), 0, SEEK_SET);
        write(header.b);
    }
};

// Bytes of a texture, table or effect: their contents are never looked at, so a cheap pattern serves.
Bytes other_member(Rng& rng, std::size_t size) {
    Bytes b(size);
    // The lowest bit is set because the shifts and xors below would turn a state of zero into zero
    // for ever.
    std::uint32_t x = rng.gen() | 1u;
    for (auto& byte : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return b;
}

struct MemberKind {
    std::string_view folder;
    const char* pattern;  // printf pattern of the member name, given the member number
    std::size_t share;    // percent of the members
    // A max_kib of 0 marks the kind whose members are generated models instead of opaque bytes of
    // a drawn size.
    std::size_t min_kib, max_kib;
};

// Models are generated; the rest are opaque. About 30 KB per member on average.
constexpr MemberKind member_kinds[] = {
    {"models", "ship%04zu.pof", 20, 0, 0},
    {"maps", "ship%04zu-hull.dds", 40, 4, 36},
    {"tables", "table%04zu.tbm", 10, 1, 8},
    {"effects", "effect%04zu.eff", 30, 2, 12},
};

}  // namespace

Written write_vp_archive(const std::filesystem::path& path, std::size_t members, std::uint32_t seed) {
    Rng rng(seed);
    VpWriter vp;
    vp.file.reset(std::fopen(path.string().c_str(), "wb"));
    if (!vp.file) throw std::runtime_error("cannot create " + path.string());
    vp.write(Bytes(16, 0));
    vp.directory("data");
    std::size_t written = 0;
    std::uintmax_t largest_model = 0;
    for (std::size_t k = 0; k < std::size(member_kinds); ++k) {
        const MemberKind& kind = member_kinds[k];
        // The last kind takes what the rounded shares leave over, so the counts always add up to
        // members. For 7 members the kinds get 1, 2, 0 and 4.
        std::size_t count = k + 1 == std::size(member_kinds) ? members - written : members * kind.share / 100;
        vp.directory(std::string(kind.folder));
        for (std::size_t i = 0; i < count; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, kind.pattern, i);
            if (kind.max_kib == 0) {
                // The same seeds as in write_model_folder, so for one seed the archive's models
                // equal the first ones of the folder.
                Bytes model = generate_model(small_model_shape(seed + static_cast<std::uint32_t>(i)));
                largest_model = std::max<std::uintmax_t>(largest_model, model.size());
                vp.member(name, model);
            } else {
                vp.member(name, other_member(rng, rng.count(kind.min_kib * kib, kind.max_kib * kib)));
            }
        }
        vp.directory("..");
        written += count;
    }
    vp.directory("..");
    vp.finish();
    // The size of the whole file: data_end already includes the header, and the index adds 44
    // bytes for each member and directory entry.
    return {vp.data_end + 44 * vp.index.size(), largest_model};
}

}  // namespace bfbench
