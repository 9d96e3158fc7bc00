/*
 * Fills chunk payloads from a seeded generator, joins them into whole models, and writes models to
 * folders or streams them into archives. A second path reads existing models instead, walks their
 * chunks, enlarges them by repeating submodels and cycles them through the same writers. A single
 * generator is passed by reference through a model's builders, so the order of the calls is part
 * of the result: one draw added, dropped or moved changes the bytes that come after it. Counts are
 * written ahead of their records and indices are drawn below the counts they refer to, which is
 * why the top-level functions raise small inputs to workable minimums first.
 */
#include "builders/model_generator.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>

#include "builders/bsp_builder.hpp"
#include "builders/shield_builder.hpp"
#include "builders/string_chunk_builder.hpp"
#include "builders/vp_builder.hpp"
#include "pof/le.hpp"

namespace bfbench {

namespace {

using bft::Payload;

constexpr std::size_t kib = 1024;
constexpr std::int32_t model_version = 2117;

std::int32_t i32_of(std::size_t n) { return static_cast<std::int32_t>(n); }

// The source of the generated values. below(0) returns 0 without a draw, while below(1) also
// returns 0 but uses one up, so the two are not interchangeable in a reproducible sequence.
struct Rng {
    std::mt19937 gen;

    explicit Rng(std::uint32_t seed) : gen(seed) {}
    // Plain modulo on the raw 32-bit outputs, so the same seed gives the same model with any standard library.
    std::uint32_t below(std::uint32_t n) { return n ? static_cast<std::uint32_t>(gen()) % n : 0; }
    // Both ends are included: between(1, 3) takes below(3), which is 0 to 2, and adds 1. The upper
    // end must not lie under the lower one.
    std::int32_t between(std::int32_t lo, std::int32_t hi) {
        return lo + static_cast<std::int32_t>(below(static_cast<std::uint32_t>(hi - lo + 1)));
    }
    // Inclusive like between(). The width is cut to 32 bits, and an upper end computed as n - 1
    // needs n to be at least 1, since it would wrap otherwise.
    std::size_t count(std::size_t lo, std::size_t hi) { return lo + below(static_cast<std::uint32_t>(hi - lo + 1)); }
    // The top 24 bits of an output fit a float exactly, so the fraction loses nothing in
    // conversion. An output of 0x80000000 becomes 8388608 / 16777216 = 0.5, and real(-1, 1) then
    // gives 0.
    float real(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(static_cast<std::uint32_t>(gen()) >> 8) / 16777216.0f;
    }
    // below(100) yields 0 to 99, so 0 percent is never true and 100 percent always is.
    bool percent(std::uint32_t p) { return below(100) < p; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

Payload vec3(Rng& rng, float extent) {
    return Payload().f32(rng.real(-extent, extent)).f32(rng.real(-extent, extent)).f32(rng.real(-extent, extent));
}

// The first corner is drawn at or below zero and the second at or above it, so the minimum can't
// exceed the maximum on any axis and the box holds the origin.
Payload bounds(Rng& rng, float extent) {
    Payload p;
    for (int i = 0; i < 3; ++i) p.f32(rng.real(-extent, 0.0f));
    for (int i = 0; i < 3; ++i) p.f32(rng.real(0.0f, extent));
    return p;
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

// The first draw picks the range of the number, one digit or up to 120, and the last may add a
// letter from a to d. Results such as "hull7" and "turret113c" spread the string lengths.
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

// Lines are joined by newlines with none at the end. Zero lines give an empty string, and the same
// line can be picked twice.
std::string properties(Rng& rng, std::size_t max_lines) {
    std::string s;
    for (std::size_t n = rng.count(0, max_lines); n > 0; --n) {
        if (!s.empty()) s += '\n';
        s += rng.pick(property_lines);
    }
    return s;
}

// ---- the chunks around the submodels ----

Payload hdr2(Rng& rng, std::size_t submodels) {
    Payload p;
    p.f32(rng.real(50.0f, 900.0f)).i32(0).i32(i32_of(submodels));  // max radius, flags, submodels
    p.append(bounds(rng, 400.0f)).i32s({1, 0, 0});                 // one detail level (submodel 0), no debris
    p.f32(rng.real(100.0f, 5000.0f)).append(vec3(rng, 5.0f));      // mass, mass centre
    for (int i = 0; i < 9; ++i) p.f32(rng.real(-1.0f, 1.0f));      // moment of inertia
    std::size_t sections = rng.count(2, 8);
    // The count goes in front of its records and has to match the number of loop passes; the other
    // chunks here follow the same pattern.
    p.i32(i32_of(sections));
    for (std::size_t i = 0; i < sections; ++i) p.f32(rng.real(-100.0f, 100.0f)).f32(rng.real(1.0f, 80.0f));
    return p.i32(0);  // lights
}

// The caller hands the same texture count to the submodels, whose textured polygons draw their
// index below it.
Payload txtr(Rng& rng, std::size_t textures) {
    Payload p;
    p.i32(i32_of(textures));
    for (std::size_t i = 0; i < textures; ++i) p.append(bft::texture(texture_name(rng)));
    return p;
}

Payload pinf(Rng& rng, std::size_t submodels) {
    return Payload()
        .text("Generated benchmark model\nsubmodels: " + std::to_string(submodels) + "\nseed note: ")
        .text(texture_name(rng))
        .u8(0);
}

Payload path_chunk(Rng& rng, std::size_t paths) {
    Payload p;
    p.i32(i32_of(paths));
    for (std::size_t i = 0; i < paths; ++i) {
        std::string name = "$path" + std::to_string(i);
        // About three paths in ten get an empty parent name, so zero-length strings occur among
        // the others.
        std::string parent = rng.percent(70) ? numbered(rng, rng.pick(parts)) : std::string();
        std::vector<bft::PathVertexValues> vertices(rng.count(2, 8));
        for (auto& v : vertices) {
            // Values in a braced list are evaluated from left to right, so these draws keep a
            // fixed order. Plain function arguments could be evaluated in another order by another
            // compiler and change the model.
            v = {rng.real(-300.0f, 300.0f), rng.real(-300.0f, 300.0f), rng.real(-300.0f, 300.0f), rng.real(1.0f, 30.0f),
                 rng.percent(70) ? 0 : rng.between(1, 3)};
        }
        p.append(bft::path(name, parent, vertices));
    }
    return p;
}

Payload spcl(Rng& rng, std::size_t points) {
    Payload p;
    p.i32(i32_of(points));
    for (std::size_t i = 0; i < points; ++i) {
        // Name and properties are drawn into locals before the call, because the evaluation order
        // of call arguments is unspecified and both use the generator.
        std::string name = numbered(rng, "$shield");
        std::string props = properties(rng, 3);
        p.append(bft::special_point(
            name, props,
            {rng.real(-300.0f, 300.0f), rng.real(-300.0f, 300.0f), rng.real(-300.0f, 300.0f), rng.real(1.0f, 40.0f)}));
    }
    return p;
}

// Gun or missile banks: slots of a position and a normal.
Payload gun_banks(Rng& rng) {
    Payload p;
    std::size_t banks = rng.count(1, 4);
    p.i32(i32_of(banks));
    for (std::size_t b = 0; b < banks; ++b) {
        std::size_t slots = rng.count(1, 4);
        p.i32(i32_of(slots));
        // A slot takes 24 bytes, so a bank of three slots is 4 + 72 = 76 bytes long.
        for (std::size_t s = 0; s < slots; ++s) p.append(vec3(rng, 100.0f)).append(vec3(rng, 1.0f));
    }
    return p;
}

Payload turret_banks(Rng& rng, std::size_t submodels) {
    Payload p;
    // The upper limit grows with the model: 24 submodels allow up to 2 banks, 341 submodels would
    // allow 22 and are held to 12.
    std::size_t banks = rng.count(1, std::min<std::size_t>(12, 1 + submodels / 16));
    p.i32(i32_of(banks));
    for (std::size_t b = 0; b < banks; ++b) {
        // Both words are submodel numbers below the count. This relies on at least one submodel,
        // which generate_model ensures.
        p.i32(i32_of(rng.count(0, submodels - 1))).i32(i32_of(rng.count(0, submodels - 1)));
        p.append(vec3(rng, 1.0f));
        std::size_t points = rng.count(1, 4);
        p.i32(i32_of(points));
        for (std::size_t i = 0; i < points; ++i) p.append(vec3(rng, 100.0f));
    }
    return p;
}

Payload dock_chunk(Rng& rng, std::size_t docks) {
    Payload p;
    p.i32(i32_of(docks));
    for (std::size_t d = 0; d < docks; ++d) {
        // One dock in five has an empty property string; the others read like "$name=Dock bay 7b".
        std::string props = rng.percent(80) ? "$name=" + numbered(rng, "Dock bay ") : std::string();
        auto splines = static_cast<std::int32_t>(rng.count(0, 2));
        std::vector<bft::DockPointValues> points(rng.count(1, 3));
        for (auto& point : points)
            for (float& v : point) v = rng.real(-200.0f, 200.0f);
        p.append(bft::dock(props, splines, points));
    }
    return p;
}

Payload fuel(Rng& rng, std::size_t thrusters) {
    Payload p;
    p.i32(i32_of(thrusters));
    for (std::size_t t = 0; t < thrusters; ++t) {
        // The number of glows is the one figure drawn for the thruster's points; the builder lays
        // out the records themselves.
        auto glows = static_cast<std::int32_t>(rng.count(1, 4));
        std::string props = rng.percent(60) ? "$engine_subsystem=" + numbered(rng, "engine") : std::string();
        p.append(bft::thruster(props, glows));
    }
    return p;
}

Payload glow(Rng& rng, std::size_t banks, std::size_t submodels) {
    Payload p;
    p.i32(i32_of(banks));
    for (std::size_t b = 0; b < banks; ++b) {
        auto points = static_cast<std::int32_t>(rng.count(1, 12));
        bft::GlowBankFields fields;
        fields.disp_time = rng.between(0, 2000);
        fields.on_time = rng.between(100, 900);
        fields.off_time = rng.between(100, 900);
        // The parent is an existing submodel number, so the submodel count must be at least 1 here
        // too.
        fields.parent = i32_of(rng.count(0, submodels - 1));
        fields.type = rng.between(0, 1);
        p.append(bft::glow_bank(fields, "$glow_texture=" + texture_name(rng), points));
    }
    return p;
}

Payload shld(Rng& rng, std::size_t budget) {
    Payload p;
    // A face takes 36 bytes and brings half a vertex of 12 bytes, about 42 in all, so dividing by
    // 48 stays under larger budgets. A budget of 48,000 gives 1,000 faces and 502 vertices, 42,032
    // bytes. The minimum of 8 faces keeps the mesh from being empty.
    std::size_t faces = std::max<std::size_t>(8, budget / 48);
    // This is the vertex count of a closed triangle mesh with the topology of a sphere. The faces
    // below still pick their corners at random, so the mesh has the right proportions but no real
    // surface.
    std::size_t verts = faces / 2 + 2;
    p.i32(i32_of(verts));
    for (std::size_t v = 0; v < verts; ++v) p.append(vec3(rng, 400.0f));
    p.i32(i32_of(faces));
    for (std::size_t f = 0; f < faces; ++f) {
        p.append(vec3(rng, 1.0f));
        // Corners are drawn below the vertex count and neighbours below the face count. Repeats
        // can occur, and a face may name itself as a neighbour.
        for (int i = 0; i < 3; ++i) p.i32(i32_of(rng.count(0, verts - 1)));
        for (int i = 0; i < 3; ++i) p.i32(i32_of(rng.count(0, faces - 1)));
    }
    return p;
}

// ---- the shield collision tree: a split node over two halves, leaves of 1 to 16 polygons ----

void sldc_shape(std::vector<bft::ShieldShape>& shape, Rng& rng, std::size_t leaves) {
    // The recursion ends at one leaf. A count of zero would halve to zero for ever, so callers
    // must pass at least 1.
    if (leaves == 1) {
        std::size_t polygons = rng.count(1, 16);
        shape.push_back(bft::leaf(i32_of(polygons), 4 * polygons));
        return;
    }
    // The index is kept rather than a reference, because the recursive calls push to the same
    // vector and may move its storage.
    std::size_t split = shape.size();
    // The back child's position is unknown until the whole front half is in place, so 0 holds its
    // place for now. The front child needs no entry, as it directly follows the split. With 3
    // leaves the order is split 0, leaf 1, split 2, leaf 3, leaf 4; split 0 gets back child 2 and
    // split 2 gets 4.
    shape.push_back(bft::split_to(0));
    sldc_shape(shape, rng, leaves / 2);
    shape[split].back_child = shape.size();
    sldc_shape(shape, rng, leaves - leaves / 2);
}

Payload sldc(Rng& rng, std::size_t budget) {
    std::vector<bft::ShieldShape> shape;
    // The budget is turned into a leaf count, at least one. A 1 MiB model has a budget of 10,485
    // bytes, hence 99 leaves and 98 splits above them.
    sldc_shape(shape, rng, std::max<std::size_t>(1, budget / 105));
    return bft::sldc_tree_of(shape);
}

// ---- submodels and their BSP data ----

struct Mesh {
    // defpoints() fills in both counts, and polygon() draws its corner indices below them.
    std::size_t vertices;
    std::size_t normals;
};

// DEFPOINTS: one normal count byte per vertex, then each vertex with its 1 to `max_normals` normals. The
// block's size is 20 + 13 v + 12 n, so it is unaligned whenever the vertex count is not a multiple of 4.
bft::Defpoints defpoints(Rng& rng, std::size_t vertices, std::size_t max_normals, Mesh& mesh) {
    Payload counts, data;
    std::size_t normals = 0;
    for (std::size_t v = 0; v < vertices; ++v) {
        // The count is stored in one byte, so max_normals must not exceed 255.
        auto n = static_cast<std::uint8_t>(rng.count(1, max_normals));
        counts.u8(n);
        normals += n;
    }
    // The normals are written from the stored count bytes, which keeps the two in step. Five
    // vertices with 7 normals between them give 20 + 65 + 84 = 169 bytes, one past a multiple of
    // 4.
    for (std::uint8_t n : counts.bytes) {
        data.append(vec3(rng, 200.0f));
        for (std::uint8_t i = 0; i < n; ++i) data.append(vec3(rng, 1.0f));
    }
    // The mesh is passed out for the polygons, so this function has to run before bsp_list().
    mesh = {vertices, normals};
    return bft::Defpoints().counts(i32_of(vertices), i32_of(normals)).before_vertices(counts).vertices(data);
}

// A TMAPPOLY (texture and UV per corner) or, one in ten, a FLATPOLY (colour).
void polygon(bft::Bsp& bsp, Rng& rng, const Mesh& mesh, std::int32_t textures) {
    bool textured = rng.percent(90);
    // The fixed part with its header is 44 bytes. A corner adds 12 bytes when textured and 4 when
    // not, so blocks run from 80 to 116 bytes or from 56 to 68.
    std::size_t corners = rng.count(3, 6);
    Payload body = vec3(rng, 1.0f).append(vec3(rng, 200.0f)).f32(rng.real(0.1f, 20.0f)).i32(i32_of(corners));
    if (textured)
        body.i32(rng.between(0, textures - 1));
    else
        body.u32(static_cast<std::uint32_t>(rng.gen()) & 0x00FFFFFFu);  // colour and a pad byte
    for (std::size_t c = 0; c < corners; ++c) {
        // Indices are stored in 16 bits, so no more than the first 65,536 vertices and normals can
        // be named. Without the cap, larger indices would be cut to unrelated low ones. The mesh
        // must hold at least one of each.
        body.u16(static_cast<std::uint16_t>(rng.count(0, std::min<std::size_t>(mesh.vertices, 65536) - 1)));
        body.u16(static_cast<std::uint16_t>(rng.count(0, std::min<std::size_t>(mesh.normals, 65536) - 1)));
        if (textured) body.f32(rng.real(0.0f, 1.0f)).f32(rng.real(0.0f, 1.0f));
    }
    bsp.block(textured ? bft::tmappoly_type : bft::flatpoly_type, body);
}

// A child list: a bounding box, its polygons and an end block; or, above the leaf size, a SORTNORM whose own list
// ends right behind it, followed by its front and back lists. A walk along a list so never runs into the lists
// of the nodes it holds.
bft::Bsp bsp_list(Rng& rng, const Mesh& mesh, std::int32_t textures, std::size_t polygons) {
    bft::Bsp bsp;
    // Up to 24 polygons stay in one leaf list; larger counts are split again.
    if (polygons <= 24) {
        bsp.block(bft::boundbox_type, bounds(rng, 200.0f));
        for (std::size_t p = 0; p < polygons; ++p) polygon(bsp, rng, mesh, textures);
        return bsp.end();
    }
    bft::Sortnorm node;
    node.plane(vec3(rng, 1.0f).append(vec3(rng, 200.0f)).i32(0));  // normal, point, reserved
    node.bounds(bounds(rng, 200.0f));
    // The front takes half the polygons plus up to an eighth more, which makes the tree lopsided.
    // 100 polygons give 50 to 62 in front and the rest behind. Both sides stay above zero and
    // below the parent's count, so the recursion ends.
    std::size_t front_polygons = polygons / 2 + rng.count(0, polygons / 8);
    // Both lists are built before the node is written, because the back offset depends on the
    // finished size of the front list.
    bft::Bsp front = bsp_list(rng, mesh, textures, front_polygons);
    bft::Bsp back = bsp_list(rng, mesh, textures, polygons - front_polygons);
    // The bounds must already be set, as they raise the block size from 56 to 80. The front list
    // then starts at 88, and with 1,000 bytes of front the back list starts at 1,088.
    auto front_at = static_cast<std::int32_t>(node.block_size + 8);  // behind the node and its end block
    node.front(front_at).back(front_at + i32_of(front.size()));
    // Child offsets count from their own node's first byte, so finished lists can be copied into a
    // larger one without adjusting anything inside them.
    return bsp.sortnorm(node).end().raw(front.bytes).raw(back.bytes);
}

// Builds one submodel payload near the budget. The budget steers counts rather than cutting bytes,
// so the result varies around it, and a tiny budget still yields 3 vertices and 4 polygons.
Payload obj2(Rng& rng, std::size_t number, std::size_t budget, std::int32_t textures) {
    bft::Submodel s;
    // These fields must add up to the 60 bytes of the fixed block: 12 for number, radius and
    // parent, 12 each for offset and centre, and 24 for the box.
    s.fixed = Payload().i32(i32_of(number)).f32(rng.real(1.0f, 200.0f));                     // number, radius
    // Submodel 0 is the root. The others hang from it or from a lower number, so a parent precedes
    // its children in the file and no cycle can form.
    s.fixed.i32(number == 0 ? -1 : i32_of(rng.percent(70) ? 0 : rng.count(0, number - 1)));  // parent
    s.fixed.append(vec3(rng, 100.0f)).append(vec3(rng, 10.0f)).append(bounds(rng, 200.0f));  // offset, centre, box
    s.name(numbered(rng, rng.pick(parts)));
    s.properties(properties(rng, 4));
    s.movement_type = rng.percent(20) ? 1 : -1;
    s.movement_axis = rng.percent(20) ? 1 : -1;
    // 200 bytes are set aside for the fixed block, the strings and the movement fields, guarded so
    // that a smaller budget doesn't wrap.
    std::size_t geometry = budget > 200 ? budget - 200 : 0;
    Mesh mesh{};
    bft::Bsp bsp;
    // Between 30 and 45 percent of the geometry goes to vertices, at 49 bytes each: 13 for the
    // vertex and its count byte, 36 for three normals on average. A budget of 200,000 at 40
    // percent gives 79,920 / 49 = 1,631 vertices.
    bsp.defpoints(defpoints(rng, std::max<std::size_t>(3, geometry * rng.count(30, 45) / 100 / 49), 5, mesh));
    // What the vertices left over is spent at 100 bytes per polygon, a little above the mean block
    // size of about 94 to allow for boxes, nodes and end blocks.
    std::size_t polygons = std::max<std::size_t>(4, (geometry > bsp.size() ? geometry - bsp.size() : 0) / 100);
    return s.with_bsp(bsp.raw(bsp_list(rng, mesh, textures, polygons).bytes)).payload();
}

// Submodel budgets vary from 0.4 to 1.6 times the mean and add up to `total`.
std::vector<std::size_t> submodel_budgets(Rng& rng, std::size_t submodels, std::size_t total) {
    std::vector<std::size_t> weights(submodels);
    std::size_t sum = 0;
    // Each weight is stored and summed in one step; the loop below then turns the weights into
    // bytes in place.
    for (auto& w : weights) sum += (w = rng.count(40, 160));
    // Weights of 50 and 150 with a total of 1,000 become 250 and 750. Fractions are dropped, so
    // the sum can fall short by about a byte per submodel.
    for (auto& w : weights)
        w = static_cast<std::size_t>(static_cast<double>(total) * static_cast<double>(w) / static_cast<double>(sum));
    return weights;
}

// ---- files ----

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open_file(const std::filesystem::path& path, const char* mode) {
    // The file closes itself on every way out, including exceptions. A null pointer is never
    // passed to fclose, so a failed open can throw directly.
    File f(std::fopen(path.string().c_str(), mode), std::fclose);
    if (!f) throw std::runtime_error("cannot open " + path.string());
    return f;
}

void write_bytes(std::FILE* f, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    File f = open_file(path, "wb");
    write_bytes(f.get(), bytes, path);
    // Buffered bytes may reach the disk as late as the close, so its result is checked here; the
    // owner's automatic close would drop it. Releasing first keeps the file from being closed
    // twice.
    if (std::fclose(f.release()) != 0) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const std::filesystem::path& path) {
    // The buffer is sized before the file is opened, so a file that shrinks in between ends in the
    // exception below.
    Bytes bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
    File f = open_file(path, "rb");
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

// Adds one model to the totals. The archive writers later replace the byte sum with the size of
// the whole file, while the folder writers keep it.
void count_model(Written& w, std::span<const std::uint8_t> model) {
    w.bytes += model.size();
    w.largest_model = std::max<std::uintmax_t>(w.largest_model, model.size());
    w.largest_chunk = std::max<std::uintmax_t>(w.largest_chunk, largest_held_chunk(model));
}

// ---- reading chunks back, for the real models ----

struct ChunkAt {
    std::string id;
    std::size_t at;       // the chunk header's offset
    std::size_t payload;  // payload bytes
};

// The chunks of a model in file order; the walk ends at a chunk that would run past the end.
std::vector<ChunkAt> chunks_of(std::span<const std::uint8_t> model) {
    std::vector<ChunkAt> chunks;
    // The walk starts behind the 4-byte signature and the 4-byte version.
    std::size_t at = 8;
    // The size test comes first because the subtraction would wrap for a model under 8 bytes. The
    // second test makes sure a whole chunk header is there to read.
    while (model.size() >= 8 && at <= model.size() - 8) {
        std::size_t size = bf::load_u32(model.data() + at + 4);
        // Comparing with the bytes that remain avoids adding an unchecked size to the offset. In a
        // 20-byte model the chunk at 8 may hold up to 4 payload bytes.
        if (size > model.size() - at - 8) break;
        chunks.push_back({std::string(model.begin() + static_cast<std::ptrdiff_t>(at),
                                      model.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                          at, size});
        at += 8 + size;
    }
    return chunks;
}

bool is_submodel(std::string_view id) { return id == "OBJ2" || id == "SOBJ"; }

bool is_held_whole(std::string_view id) {
    for (std::string_view held : {"OBJ2", "SOBJ", "TXTR", "FUEL", "GLOW", "SPCL", "DOCK", "PATH", "SLDC"})
        if (id == held) return true;
    return false;
}

// A view into the model, not a copy, so the model must outlive it. The chunk has to come from
// chunks_of() on the same bytes, which has checked its range.
std::span<const std::uint8_t> payload_of(std::span<const std::uint8_t> model, const ChunkAt& c) {
    return model.subspan(c.at + 8, c.payload);
}

// ---- archives: members streamed to the file, the framing from the builder ----

struct ArchiveFile {
    // Writes an archive front to back: construction reserves the header, member() appends data and
    // records an entry, and finish() adds the index and fills in the header. Until finish() has
    // run, the header is 16 zero bytes.
    std::filesystem::path path;
    File file;
    bft::Vp vp;
    // The offset of the next member, starting behind the header. It is wider than the 32-bit
    // fields so that the limit check can't overflow.
    std::uint64_t data_end = 16;

    explicit ArchiveFile(const std::filesystem::path& p) : path(p), file(open_file(p, "wb")) {
        write_bytes(file.get(), Bytes(16, 0), path);  // the header, once the index is known
    }
    void directory(std::string_view name) { vp.directory(name); }
    void member(std::string_view name, std::span<const std::uint8_t> bytes) {
        // Offsets and sizes are stored in 32 bits, so the limit is tested before an entry or a
        // byte of the member is written.
        if (data_end + bytes.size() > 0xFFFFFFFFu) throw std::runtime_error("the archive would pass 4 GiB");
        // A fixed base plus the number of entries so far, rather than the clock, so a repeated run
        // gives the same archive.
        auto timestamp = static_cast<std::uint32_t>(1600000000u + vp.entries.size());
        // The entry takes the member's start, so it has to be recorded before data_end moves on.
        vp.entry(static_cast<std::uint32_t>(data_end), static_cast<std::uint32_t>(bytes.size()), name, timestamp);
        write_bytes(file.get(), bytes, path);
        data_end += bytes.size();
    }
    // Call once, behind the last member: the file is closed afterwards. The result is the full
    // file size, as data_end already includes the header.
    std::uintmax_t finish() {
        vp.declare_index(static_cast<std::uint32_t>(data_end), static_cast<std::uint32_t>(vp.entries.size()));
        Bytes index = vp.index_image();
        write_bytes(file.get(), index, path);
        // Index position and entry count are known by now, so the reserved header is overwritten
        // in place.
        if (std::fseek(file.get(), 0, SEEK_SET) != 0) throw std::runtime_error("cannot write " + path.string());
        write_bytes(file.get(), vp.header_image(), path);
        if (std::fclose(file.release()) != 0) throw std::runtime_error("cannot write " + path.string());
        return data_end + index.size();
    }
};

// Bytes of a texture, table or effect: their contents are never looked at, so a cheap pattern serves.
Bytes other_member(Rng& rng, std::size_t size) {
    Bytes b(size);
    // The lowest bit is set because this xorshift would stay at zero for ever if it began there. A
    // member uses one draw whatever its size, so the sequence of the generator doesn't depend on
    // lengths.
    auto x = static_cast<std::uint32_t>(rng.gen()) | 1u;
    for (auto& byte : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return b;
}

// A maximum size of 0 marks the kind whose members come from the model callback rather than from
// other_member().
struct MemberKind {
    std::string_view folder;
    std::string_view stem, extension;
    std::size_t share;  // percent of the members
    std::size_t min_kib, max_kib;
};

std::string member_name(const MemberKind& kind, std::size_t i) {
    char number[32];
    // The number is padded to four digits and simply widens from 10,000 on. Member 7 of the maps
    // becomes "ship0007-hull.dds".
    std::snprintf(number, sizeof number, "%04zu", i);
    return std::string(kind.stem) + number + std::string(kind.extension);
}

// A model, then textures, tables and effects; a model member has no size range (it is a model).
constexpr MemberKind synthetic_kinds[] = {
    {"models", "ship", ".pof", 20, 0, 0},
    {"maps", "ship", "-hull.dds", 40, 4, 36},
    {"tables", "table", ".tbm", 10, 1, 8},
    {"effects", "effect", ".eff", 30, 2, 12},
};
// The models' stem and extension stay empty because the callback supplies complete names.
constexpr MemberKind real_kinds[] = {
    {"models", "", "", 10, 0, 0},
    {"maps", "ship", "-hull.dds", 45, 4, 36},
    {"tables", "table", ".tbm", 10, 1, 8},
    {"effects", "effect", ".eff", 35, 2, 12},
};

// Members by kind under data/<folder>; `model(i)` gives the i-th model member's name and bytes.
template <std::size_t N, class ModelOf>
Written write_archive(const std::filesystem::path& path, std::size_t members, std::uint32_t seed,
                      const MemberKind (&kinds)[N], ModelOf model) {
    Rng rng(seed);
    ArchiveFile vp(path);
    Written written;
    vp.directory("data");
    std::size_t placed = 0;
    for (std::size_t k = 0; k < N; ++k) {
        const MemberKind& kind = kinds[k];
        // The last kind takes the remainder and its own share goes unread, so rounding loses no
        // member. With 7 members the synthetic kinds get 1, 2, 0 and 4.
        std::size_t count = k + 1 == N ? members - placed : members * kind.share / 100;
        vp.directory(kind.folder);
        for (std::size_t i = 0; i < count; ++i) {
            if (kind.max_kib == 0) {
                NamedModel m = model(i);
                count_model(written, m.image);
                vp.member(m.name, m.image);
            } else {
                vp.member(member_name(kind, i), other_member(rng, rng.count(kind.min_kib * kib, kind.max_kib * kib)));
            }
        }
        // Steps back out of the kind's folder. Each directory opened needs its own "..", or the
        // next folder would nest inside this one.
        vp.directory("..");
        placed += count;
    }
    vp.directory("..");
    // Replaces the sum gathered by count_model, so it must come after the loop; the total now
    // covers the other members, header and index as well.
    written.bytes = vp.finish();
    return written;
}

std::string lower(std::string s) {
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The model's name without its extension, cut so that a numbered member name stays within 32 bytes.
std::string stem_of(const NamedModel& m) { return std::filesystem::path(m.name).stem().string().substr(0, 20); }

}  // namespace

// One submodel per 192 KiB, held between 24 and 800. 1 MiB would give 5 and is raised to 24, 64
// MiB gives 341, and 256 MiB would give 1,365 and is cut to 800.
ModelShape large_model_shape(std::size_t target_size, std::uint32_t seed) {
    return {target_size, std::clamp<std::size_t>(target_size / (192 * kib), 24, 800), seed};
}

ModelShape small_model_shape(std::uint32_t seed) {
    // The altered seed keeps this draw apart from generate_model, which starts its own generator
    // from the plain seed.
    Rng rng(seed ^ 0x5EEDu);
    double u = rng.real(0.0f, 1.0f);
    // Squaring favours small models: the middle draw of 0.5 gives 20 + 57.5 = 77.5 KiB rather than
    // 135, and so 7 submodels.
    auto size = static_cast<std::size_t>(20.0 * kib + 230.0 * kib * u * u);
    return {size, std::clamp<std::size_t>(size / (10 * kib), 6, 24), seed};
}

Bytes generate_model(const ModelShape& shape) {
    Rng rng(shape.seed);
    // The minimums here and below keep each chunk buildable. In particular, the index draws
    // subtract 1 from the submodel count.
    std::size_t target = std::max<std::size_t>(shape.target_size, 16 * kib);
    std::size_t submodels = std::max<std::size_t>(1, shape.submodels);
    std::size_t sldc_budget = std::max<std::size_t>(kib, target / 100);
    std::size_t shld_budget = std::max<std::size_t>(2 * kib, target / 200);
    // One texture per 16 KiB up to 60, plus 4 to 7: a model of 80 KiB gets 9 to 12, one of 1 MiB
    // gets 64 to 67.
    auto textures = static_cast<std::int32_t>(4 + std::min<std::size_t>(60, target / (16 * kib)) + rng.below(4));
    bft::Model model(model_version);
    // Capacity only, with some room above the target, to avoid moving a large buffer repeatedly as
    // it grows.
    model.bytes.bytes.reserve(target + target / 16 + 64 * kib);
    model.chunk("HDR2", hdr2(rng, submodels));
    model.chunk("TXTR", txtr(rng, static_cast<std::size_t>(textures)));
    model.chunk("PINF", pinf(rng, submodels));
    model.chunk("PATH", path_chunk(rng, 2 + std::min<std::size_t>(120, target / (64 * kib))));
    model.chunk("SPCL", spcl(rng, 2 + std::min<std::size_t>(14, target / (128 * kib))));
    // The chunks behind the submodels are laid out first, so the submodels can take exactly what is left.
    Payload tail;
    auto behind = [&tail](std::string_view id, const Payload& payload) { tail.append(bft::chunk_bytes(id, payload)); };
    behind("GPNT", gun_banks(rng));
    behind("MPNT", gun_banks(rng));
    behind("TGUN", turret_banks(rng, submodels));
    behind("TMIS", turret_banks(rng, submodels));
    behind("DOCK", dock_chunk(rng, 1 + std::min<std::size_t>(5, target / (256 * kib))));
    behind("FUEL", fuel(rng, 1 + std::min<std::size_t>(7, target / (256 * kib))));
    behind("GLOW", glow(rng, 2 + std::min<std::size_t>(38, target / (32 * kib)), submodels));
    behind("SHLD", shld(rng, shld_budget));
    behind(" EYE", Payload().i32s({1, 0}).append(vec3(rng, 50.0f)).append(vec3(rng, 1.0f)));
    behind("ACEN", vec3(rng, 10.0f));
    behind("SLDC", sldc(rng, sldc_budget));
    // Everything except the submodels, chunk headers included.
    std::size_t fixed = model.bytes.size() + tail.size();
    // If the other chunks already reach the target, each submodel gets a mean of 1 KiB and the
    // model comes out larger than asked.
    std::size_t objects = target > fixed ? target - fixed : submodels * kib;
    auto budgets = submodel_budgets(rng, submodels, objects);
    for (std::size_t i = 0; i < submodels; ++i) model.chunk("OBJ2", obj2(rng, i, budgets[i], textures));
    // The tail already carries its chunk headers, so it is appended as it stands.
    model.raw(tail);
    // The explicit move is needed because a member of a local object would otherwise be copied on
    // return.
    return std::move(model.bytes.bytes);
}

Bytes tiny_model(std::uint32_t seed) {
    Rng rng(seed ^ 0x7111u);
    std::size_t textures = rng.count(1, 2);
    bft::Submodel s;
    s.fixed = Payload().i32(0).f32(rng.real(1.0f, 20.0f)).i32(-1);  // number, radius, parent
    s.fixed.append(vec3(rng, 10.0f)).append(vec3(rng, 2.0f)).append(bounds(rng, 20.0f));
    s.name(numbered(rng, rng.pick(parts)));
    s.properties(rng.percent(50) ? std::string(rng.pick(property_lines)) : std::string());
    Mesh mesh{};
    bft::Bsp bsp;
    // One normal per vertex makes the block 95 bytes with 3 vertices and 120 with 4, so both
    // unaligned and aligned blocks occur.
    bsp.defpoints(defpoints(rng, rng.count(3, 4), 1, mesh));
    // One polygon is far below the leaf size, so the list is a bounding box, the polygon and an
    // end block, without a tree.
    bsp.raw(bsp_list(rng, mesh, i32_of(textures), 1).bytes);
    s.with_bsp(bsp);
    return bft::Model(model_version).chunk("TXTR", txtr(rng, textures)).chunk("OBJ2", s.payload()).image();
}

std::vector<NamedModel> read_models(const std::filesystem::path& folder) {
    std::vector<NamedModel> models;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && lower(entry.path().extension().string()) == ".pof")
            models.push_back({entry.path().filename().string(), read_file(entry.path())});
    // The order of a directory listing is unspecified. Sorting by name gives the same sequence on
    // each run, which matters because the writers pick models by position.
    std::sort(models.begin(), models.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return models;
}

std::size_t submodel_count(std::span<const std::uint8_t> model) {
    auto chunks = chunks_of(model);
    return static_cast<std::size_t>(
        std::count_if(chunks.begin(), chunks.end(), [](const ChunkAt& c) { return is_submodel(c.id); }));
}

// Sizes are payload bytes without the chunk header; a model with none of the listed chunks gives
// 0.
std::size_t largest_held_chunk(std::span<const std::uint8_t> model) {
    std::size_t largest = 0;
    for (const auto& c : chunks_of(model))
        if (is_held_whole(c.id)) largest = std::max(largest, c.payload);
    return largest;
}

// Keeps the base up to its last submodel, appends rounds of submodel copies, then adds the rest. A
// target at or below the base's size adds no copies.
Bytes grow_model(std::span<const std::uint8_t> base, std::size_t target_size) {
    auto chunks = chunks_of(base);
    // Searching from the end finds the point where the copies go in, so chunks that stood behind
    // the submodels stay behind them.
    auto last = std::find_if(chunks.rbegin(), chunks.rend(), [](const ChunkAt& c) { return is_submodel(c.id); });
    if (last == chunks.rend()) throw std::runtime_error("the model has no submodel chunk");
    std::vector<ChunkAt> submodels;
    std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(submodels),
                 [](const ChunkAt& c) { return is_submodel(c.id); });
    // The read is in range because finding a chunk already proved that the model is longer than 8
    // bytes.
    std::int32_t version = bf::load_i32(base.data() + 4);
    // From 2116 on the fixed block starts with the number, the radius and the parent.
    bool renumber = version >= 2116;
    std::string signature(base.begin(), base.begin() + 4);
    bft::Model model(version, signature);
    model.bytes.bytes.reserve(target_size + base.size());
    std::size_t last_end = last->at + 8 + last->payload;
    std::size_t rest = base.size() - last_end;
    model.raw(Payload().append(base.subspan(8, last_end - 8)));
    std::size_t total = submodels.size();
    // Round 0 is the originals, so copies count from 1. At least one submodel exists and each copy
    // adds its header, so the loop ends. The unwritten rest is counted in, and the final size
    // passes the target by less than one copied chunk.
    for (std::size_t copy = 1; model.bytes.size() + rest < target_size; ++copy) {
        for (const auto& c : submodels) {
            if (model.bytes.size() + rest >= target_size) break;
            Payload p = Payload().append(payload_of(base, c));
            if (renumber && p.size() >= 12) {
                // Each round moves numbers up by a full set. With 30 submodels, number 4 under
                // parent 2 becomes 64 under 62 in round 2, so copies keep the hierarchy of their
                // own round. A parent of -1 stays, which leaves copied roots as roots.
                auto shift = static_cast<std::int32_t>(copy * submodels.size());
                bf::store_i32(p.bytes.data(), bf::load_i32(p.bytes.data()) + shift);
                std::int32_t parent = bf::load_i32(p.bytes.data() + 8);
                if (parent >= 0) bf::store_i32(p.bytes.data() + 8, parent + shift);
            }
            model.chunk(c.id, p);
            ++total;
        }
    }
    model.raw(Payload().append(base.subspan(last_end)));
    Bytes grown = std::move(model.bytes.bytes);
    // The header's submodel count must include the copies. It lies behind the 8-byte chunk header
    // and the two words for radius and flags, as hdr2() writes them.
    if (renumber)
        for (const auto& c : chunks_of(grown))
            if (c.id == "HDR2" && c.payload >= 12) bf::store_i32(grown.data() + c.at + 8 + 8, i32_of(total));
    return grown;
}

Written write_model_folder(const std::filesystem::path& folder, std::size_t count, std::uint32_t seed) {
    std::filesystem::create_directories(folder);
    Written written;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "model%04zu.pof", i);
        // Each model has its own seed, so model 5 is the same whether 10 or 1,000 are written.
        Bytes model = generate_model(small_model_shape(seed + static_cast<std::uint32_t>(i)));
        write_file(folder / name, model);
        count_model(written, model);
    }
    return written;
}

Written write_model_folder(const std::filesystem::path& folder, std::size_t count,
                           const std::vector<NamedModel>& models) {
    if (models.empty()) throw std::runtime_error("no models to cycle");
    std::filesystem::create_directories(folder);
    Written written;
    for (std::size_t i = 0; i < count; ++i) {
        // Models repeat from the start when the count exceeds their number. The number in front of
        // the name keeps repeats from overwriting each other.
        const NamedModel& m = models[i % models.size()];
        char number[32];
        std::snprintf(number, sizeof number, "m%04zu-", i);
        write_file(folder / (number + stem_of(m) + ".pof"), m.image);
        count_model(written, m.image);
    }
    return written;
}

Written write_vp_archive(const std::filesystem::path& path, std::size_t members, std::uint32_t seed) {
    // Model i uses seed + i, as write_model_folder does, so equal seeds put the same models in the
    // folder and the archive.
    return write_archive(path, members, seed, synthetic_kinds, [&](std::size_t i) {
        return NamedModel{member_name(synthetic_kinds[0], i),
                          generate_model(small_model_shape(seed + static_cast<std::uint32_t>(i)))};
    });
}

Written write_vp_archive(const std::filesystem::path& path, std::size_t members, const std::vector<NamedModel>& models,
                         std::uint32_t seed) {
    if (models.empty()) throw std::runtime_error("no models to cycle");
    return write_archive(path, members, seed, real_kinds, [&](std::size_t i) {
        const NamedModel& m = models[i % models.size()];
        char number[32];
        std::snprintf(number, sizeof number, "-%04zu.pof", i);
        // A stem of up to 20 characters plus "-0012.pof" makes 29, and the number keeps repeated
        // models apart.
        return NamedModel{stem_of(m) + number, m.image};
    });
}

Written write_small_member_archive(const std::filesystem::path& path, std::size_t members, std::uint32_t seed) {
    Rng rng(seed);
    ArchiveFile vp(path);
    Written written;
    vp.directory("data");
    vp.directory("small");
    for (std::size_t i = 0; i < members; ++i) {
        char name[32];
        // Every fourth member is a model, beginning with the first: 10 members hold models at 0, 4
        // and 8.
        if (i % 4 == 0) {
            std::snprintf(name, sizeof name, "part%06zu.pof", i);
            Bytes model = tiny_model(seed + static_cast<std::uint32_t>(i));
            count_model(written, model);
            vp.member(name, model);
        } else {
            std::snprintf(name, sizeof name, "part%06zu.tbm", i);
            // These sizes are bytes, not KiB. The shared generator is used for this kind alone,
            // since each tiny model seeds its own.
            vp.member(name, other_member(rng, rng.count(200, 500)));
        }
    }
    // Two steps out, one for each directory opened above.
    vp.directory("..");
    vp.directory("..");
    written.bytes = vp.finish();
    return written;
}

}  // namespace bfbench
