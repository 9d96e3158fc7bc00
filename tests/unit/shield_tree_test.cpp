/*
 * Feeds model images holding SLDC shield trees to the alignment pass and compares the returned
 * bytes, text and damage with separately built expectations. The synthetic tests assemble a
 * Payload, frame it with Model and pass the image to bft::align: a version 2117 tree comes back as
 * SLC2 in a version 2200 model, other versions only gain padding, and a damaged tree gives a
 * description and no bytes. Expected trees often come from example_nodes and example_slc2, one
 * tree in both forms. The corpus test has no expected bytes, so it walks both trees and compares
 * their structure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "builders/shield_builder.hpp"
#include "pof/chunk_stream.hpp"
#include "pof/le.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Bytes;
using bft::leaf;
using bft::Model;
using bft::Payload;
using bft::shield_tree;
using bft::shield_tree_declaring;
using bft::slc2_leaf;
using bft::slc2_split;
using bft::sldc_leaf;
using bft::sldc_node;
using bft::sldc_split;
using bft::split_to;

namespace {

const std::string aligned_notice = "SLDC DATA ALIGNED.\n";
const std::string converted_notice = "SLDC DATA CONVERTED TO SLC2.\n";
const std::string replaced_notice = "SLDC DATA REPLACED BY SLC2.\n";

// The fill byte 0xA5 is not zero, so a list byte lost or mixed up with padding shows in the byte
// comparison.
Payload list(std::size_t n) { return Payload().fill(n, 0xA5); }

Payload padded(Payload payload, std::size_t pad) { return payload.zeros(pad); }

// The tree of the worked example: a split node and leaves of 37 and 41 bytes, 115 bytes in all.
std::vector<Payload> example_nodes(std::int32_t front, std::int32_t back) {
    // An SLDC split node takes 37 bytes and a leaf 33 plus its list, so the nodes start at 0, 37
    // and 74. The offsets that match this layout are 37 and 74; a case can pass others to see how
    // they are treated.
    return {sldc_split(front, back, 0), sldc_leaf(2, list(4), 10), sldc_leaf(3, list(8), 20)};
}
// The same tree in SLC2 form, where each node is 3 bytes longer: 40, 40 and 44 bytes, starting at
// 0, 40 and 80 and ending at 124. The front offset is fixed at 40, right behind the split node,
// whatever the SLDC tree stored.
Payload example_slc2(std::int32_t back) {
    return shield_tree({slc2_split(40, back, 0), slc2_leaf(2, list(4), 10), slc2_leaf(3, list(8), 20)});
}

// A complete binary tree of split nodes with leaves at `depth`, in file order.
void add_balanced(std::vector<bft::ShieldShape>& shape, int depth, std::size_t& next_leaf) {
    if (depth == 0) {
        shape.push_back(leaf(static_cast<std::int32_t>(next_leaf), next_leaf % 13));
        ++next_leaf;
        return;
    }
    // An index stays valid through the push_back calls of the recursion, which may reallocate the
    // vector and would leave a reference dangling.
    std::size_t self = shape.size();
    // The back child's index is known only once the whole front subtree has been appended, so 0
    // holds its place until then. The front child needs no index, as it follows at self + 1. At
    // depth 1 the shape is split, leaf, leaf and back_child becomes 2.
    shape.push_back(split_to(0));
    add_balanced(shape, depth - 1, next_leaf);
    shape[self].back_child = shape.size();
    add_balanced(shape, depth - 1, next_leaf);
}

// A depth of d gives 2^(d+1) - 1 nodes; the depth of 10 used below makes 1023 splits and 1024
// leaves.
std::vector<bft::ShieldShape> balanced(int depth) {
    std::vector<bft::ShieldShape> shape;
    std::size_t next_leaf = 0;
    add_balanced(shape, depth, next_leaf);
    return shape;
}

}  // namespace

TEST(ShieldTree, WorkedExampleConvertsToTheByte) {
    Payload sldc = shield_tree(example_nodes(37, 74));
    ASSERT_EQ(sldc.size(), 119u);
    auto in = Model(2117).chunk("SLDC", sldc).image();
    auto out = bft::align(in);
    ASSERT_FALSE(out.damage);

    // The SLC2 chunk takes the SLDC chunk's place, and the model becomes version 2200.
    auto expected = Model(2200).chunk("SLC2", example_slc2(80)).image();
    EXPECT_EQ(out.bytes, expected);
    ASSERT_EQ(out.bytes.size(), 8u + 136u);
    EXPECT_EQ(bf::load_i32(out.bytes.data() + 4), 2200);
    EXPECT_EQ(bf::load_u32(out.bytes.data() + 12), 128u);  // SLC2 size
    EXPECT_EQ(bf::load_u32(out.bytes.data() + 16), 124u);  // SLC2 tree size
    EXPECT_EQ(out.text, bft::pass_lines(2117, 135, 144, converted_notice));
}

TEST(ShieldTree, Version2117TreesConvert) {
    struct Case {
        const char* name;
        Payload sldc;
        Payload slc2;
    };
    // The SLDC node boundaries 0, 37, 74 and 115 map to 0, 40, 80 and 124 in SLC2. A back offset
    // of 0 or less becomes 0, and one between two boundaries moves up to the next before it is
    // mapped: 1 goes to 37 and gives 40, 38 goes to 74 and gives 80, 75 goes to 115 and gives 124.
    // The one-byte type is read as signed, so 0x80 becomes -128.
    const Case cases[] = {
        {"empty tree", shield_tree({}), shield_tree({})},
        {"type 255 is the leaf type -1", shield_tree({sldc_leaf(7, list(3), 1, 255)}),
         shield_tree({slc2_leaf(7, list(3), 1, -1)})},
        {"type 0x80 sign-extends", shield_tree({sldc_leaf(1, list(1), 1, 0x80)}),
         shield_tree({slc2_leaf(1, list(1), 1, -128)})},
        {"leaf without a polygon list", shield_tree({sldc_leaf(0, Payload(), 1)}),
         shield_tree({slc2_leaf(0, Payload(), 1)})},
        {"stored front offset is ignored", shield_tree(example_nodes(99, 74)), example_slc2(80)},
        {"negative front offset is ignored", shield_tree(example_nodes(-5, 74)), example_slc2(80)},
        {"back offset 0 gives 0", shield_tree(example_nodes(37, 0)), example_slc2(0)},
        {"negative back offset gives 0", shield_tree(example_nodes(37, -37)), example_slc2(0)},
        {"most negative back offset gives 0", shield_tree(example_nodes(37, INT32_MIN)), example_slc2(0)},
        {"back offset 1 reaches the front child", shield_tree(example_nodes(37, 1)), example_slc2(40)},
        {"back offset inside a node goes to its end", shield_tree(example_nodes(37, 38)), example_slc2(80)},
        {"back offset inside the last node goes to the tree end", shield_tree(example_nodes(37, 75)),
         example_slc2(124)},
        {"back offset at the tree end", shield_tree(example_nodes(37, 115)), example_slc2(124)},
        {"nested splits skip subtrees",
         bft::sldc_tree_of({split_to(6), split_to(5), split_to(4), leaf(1, 5), leaf(2, 0), leaf(3, 11), split_to(8),
                            leaf(4, 2), leaf(5, 7)}),
         bft::slc2_tree_of({split_to(6), split_to(5), split_to(4), leaf(1, 5), leaf(2, 0), leaf(3, 11), split_to(8),
                            leaf(4, 2), leaf(5, 7)})},
        {"balanced tree of 2047 nodes", bft::sldc_tree_of(balanced(10)), bft::slc2_tree_of(balanced(10))},
        {"zeros padding the payload are no data", padded(shield_tree(example_nodes(37, 74)), 1), example_slc2(80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = Model(2117).chunk("SLDC", c.sldc).image();
        auto expected = Model(2200).chunk("SLC2", c.slc2).image();
        auto out = bft::align(in);
        ASSERT_FALSE(out.damage) << bf::describe_damage(*out.damage);
        EXPECT_EQ(out.bytes, expected);
        // Leaves whose polygon lists are not whole words give an SLC2 chunk of unaligned size, written as it is.
        std::string stays = bf::is_aligned(c.slc2.size()) ? ""
                                                          : "SLC2 CHUNK AT OFFSET 8 STAYS UNALIGNED: SIZE " +
                                                                std::to_string(c.slc2.size()) + ".\n";
        // The notice about the unaligned chunk follows the conversion notice. For a single leaf
        // with a 3-byte list the payload is 4 + 36 + 3 = 43 bytes, so that case expects both
        // lines.
        EXPECT_EQ(out.text, bft::pass_lines(2117, in.size(), expected.size(), converted_notice + stays));
    }
}

TEST(ShieldTree, OtherVersionsOnlyPadTheChunk) {
    const Payload not_a_tree = Payload().text("garbage");  // never read as a tree outside version 2117
    // Both neighbours of 2117 and the output version 2200 are in the list, so conversion has to
    // depend on that exact version. The two payloads of 7 and 119 bytes each need one zero.
    for (std::int32_t version : {2116, 2118, 2200, 2301, 0}) {
        SCOPED_TRACE(version);
        auto in = Model(version).chunk("SLDC", not_a_tree).chunk("SLDC", shield_tree(example_nodes(37, 74))).image();
        auto out = bft::align(in);
        auto expected = Model(version)
                            .chunk("SLDC", padded(not_a_tree, 1))
                            .chunk("SLDC", padded(shield_tree(example_nodes(37, 74)), 1))
                            .image();
        ASSERT_FALSE(out.damage);
        EXPECT_EQ(out.bytes, expected);
        EXPECT_EQ(out.text, bft::pass_lines(version, in.size(), expected.size(), aligned_notice + aligned_notice));
    }
}

TEST(ShieldTree, ConvertedTreeTakesTheSldcPlaceBetweenItsNeighbours) {
    // The tree payload grows from 119 to 128 bytes between two chunks that need padding
    // themselves, so the last chunk lands correctly only if each one is framed with its new size.
    auto in = Model(2117)
                  .chunk("HDR2", Payload().text("before"))
                  .chunk("SLDC", shield_tree(example_nodes(37, 74)))
                  .chunk("HDR2", Payload().text("after"))
                  .image();
    auto expected = Model(2200)
                        .chunk("HDR2", padded(Payload().text("before"), 2))
                        .chunk("SLC2", example_slc2(80))
                        .chunk("HDR2", padded(Payload().text("after"), 3))
                        .image();
    auto out = bft::align(in);
    ASSERT_FALSE(out.damage);
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(out.text,
              bft::pass_lines(2117, in.size(), expected.size(),
                              "HDR2 CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n" + converted_notice +
                                  "HDR2 CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"));
}

// A model that already carries an SLC2 tree keeps it, wherever it stands, and loses the SLDC chunk; the SLDC tree
// need not fill its payload then, since nothing of it is written.
TEST(ShieldTree, OwnSlc2ReplacesTheSldcChunk) {
    // These are the very bytes that converting the SLDC tree below would give. What tells the two
    // outcomes apart is the notice and the single SLC2 chunk in the output.
    const Payload old_slc2 = example_slc2(80);
    const Payload padded_sldc = padded(shield_tree(example_nodes(37, 74)), 1);
    const struct {
        const char* name;
        Model in;
    } cases[] = {
        {"slc2 in front", Model(2117).chunk("SLC2", old_slc2).chunk("SLDC", padded_sldc)},
        {"slc2 behind", Model(2117).chunk("SLDC", padded_sldc).chunk("SLC2", old_slc2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = Model(c.in).image();
        auto out = bft::align(in);
        ASSERT_FALSE(out.damage) << bf::describe_damage(*out.damage);
        EXPECT_EQ(out.bytes, Model(2200).chunk("SLC2", old_slc2).image());
        EXPECT_EQ(out.text, bft::pass_lines(2117, in.size(), 8 + 8 + old_slc2.size(), replaced_notice));
    }
}

TEST(ShieldTree, DamagedTreesRefuseTheModel) {
    // The chunk header lies at 8, its payload at 16 and the first node at 20.
    struct Case {
        const char* name;
        Payload sldc;
        std::string description;
    };
    // Offsets count from the start of the file: the second node lies at 20 + 37 = 57, the third at
    // 94, and the end of the whole tree at 135. A back offset counts from its own split node, so
    // in the last case 116 reaches 37 + 116 = 153, one past the tree end at 152. Only the zeros
    // needed to reach a multiple of 4 pass as padding: 119 bytes take one, so five are refused
    // although 124 is a multiple of 4 too.
    const Case cases[] = {
        {"no room for the tree size", Payload().zeros(3),
         "SLDC chunk at offset 16: the payload of 3 bytes cannot hold the tree size"},
        {"tree size past the payload", shield_tree_declaring(116, example_nodes(37, 74)),
         "SLDC chunk at offset 16: tree size 116 runs past the payload of 119 bytes"},
        {"tree size near 2^32", shield_tree_declaring(0xFFFFFFFF, {}),
         "SLDC chunk at offset 16: tree size 4294967295 runs past the payload of 4 bytes"},
        {"node size 0", shield_tree({sldc_node(1, 0).zeros(4)}), "SLDC chunk at offset 20: node size 0 is below 29"},
        {"second node of size 28", shield_tree({sldc_leaf(1, list(4)), sldc_node(1, 28).zeros(4)}),
         "SLDC chunk at offset 57: node size 28 is below 29"},
        {"split node of 41 bytes", shield_tree({sldc_split(41, 0, 0, 41).zeros(4)}),
         "SLDC chunk at offset 20: split node size 41 is not 37"},
        {"split node claiming 36 bytes", shield_tree({sldc_split(36, 0, 0, 36)}),
         "SLDC chunk at offset 20: split node size 36 is not 37"},
        {"leaf of 32 bytes", shield_tree({sldc_node(1, 32).zeros(3)}),
         "SLDC chunk at offset 20: leaf node size 32 is below 33"},
        {"leaf of 29 bytes", shield_tree({sldc_node(9, 29)}), "SLDC chunk at offset 20: leaf node size 29 is below 33"},
        {"node past the tree end", shield_tree_declaring(100, example_nodes(37, 74)),
         "SLDC chunk at offset 94: node of 41 bytes runs past the end of the tree"},
        {"node header past the tree end", shield_tree_declaring(77, example_nodes(37, 74)),
         "SLDC chunk at offset 94: the node header runs past the end of the tree"},
        {"node size near 2^32", shield_tree({sldc_node(1, 0xFFFFFFF0).zeros(4)}),
         "SLDC chunk at offset 20: node of 4294967280 bytes runs past the end of the tree"},
        {"back offset one past the tree end", shield_tree(example_nodes(37, 116)),
         "SLDC chunk at offset 20: back offset 116 runs past the end of the tree"},
        {"largest back offset", shield_tree(example_nodes(37, INT32_MAX)),
         "SLDC chunk at offset 20: back offset 2147483647 runs past the end of the tree"},
        {"tree shorter than its payload", shield_tree(example_nodes(37, 74)).text("rest"),
         "SLDC chunk at offset 135: 4 bytes lie behind the tree"},
        {"tree declared shorter than its nodes", shield_tree_declaring(74, example_nodes(37, 37)),
         "SLDC chunk at offset 94: 41 bytes lie behind the tree"},
        {"a nonzero byte behind the tree", shield_tree(example_nodes(37, 74)).u8(1),
         "SLDC chunk at offset 135: 1 byte lies behind the tree"},
        {"zeros behind the tree that do not pad it", padded(shield_tree(example_nodes(37, 74)), 5),
         "SLDC chunk at offset 135: 5 bytes lie behind the tree"},
        {"inner back offset past the tree end",
         shield_tree({sldc_split(37, 111), sldc_split(37, 116), sldc_leaf(1, list(4)), sldc_leaf(1, list(8))}),
         "SLDC chunk at offset 57: back offset 116 runs past the end of the tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty HDR2 chunk puts 8 more bytes behind the SLDC payload, so a check against the
        // end of the file instead of the end of the payload would give other results.
        auto in = Model(2117).chunk("SLDC", c.sldc).chunk("HDR2", Payload()).image();
        auto out = bft::align(in);
        ASSERT_TRUE(out.damage);
        EXPECT_EQ(bf::describe_damage(*out.damage), c.description);
        // Damage leaves no partial output, and the text stops after the starting line.
        EXPECT_TRUE(out.bytes.empty());
        EXPECT_EQ(out.text, "POF VERSION: 2117 | SIZE: " + std::to_string(in.size()) + " | STARTING...\n");
    }
}

namespace {

struct ChunkAt {
    std::string id;
    std::size_t offset;  // of the header
    std::uint32_t size;
};

std::vector<ChunkAt> chunks_of(const Bytes& image) {
    std::vector<ChunkAt> chunks;
    for (std::size_t at = 8; at + 8 <= image.size();) {
        ChunkAt chunk{std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                                  image.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                      at, bf::load_u32(image.data() + at + 4)};
        chunks.push_back(chunk);
        // The cast matters: 8 + chunk.size alone would be computed in 32 bits and wrap for a size
        // near 2^32.
        at += 8 + std::size_t{chunk.size};
    }
    return chunks;
}

// Node starts of a tree payload (tree size, then nodes), walking node sizes at `size_field` in each node.
std::vector<std::size_t> node_starts(const std::uint8_t* tree, std::size_t size_field) {
    std::uint32_t tree_size = bf::load_u32(tree);
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    // Starts are counted from the first node, not from the tree size in front of it; the example
    // tree gives 0, 37 and 74 and ends at 115. A node size of 0 would keep the loop from ending,
    // so the caller walks a tree only after the pass has accepted the model.
    while (at < tree_size) {
        starts.push_back(at);
        at += bf::load_u32(tree + 4 + at + size_field);
    }
    EXPECT_EQ(at, tree_size) << "the node sizes add up to the tree size";
    return starts;
}

// A missing offset records a failure and returns starts.size(). The tree end is not among the
// starts, so a child offset pointing there counts as missing.
std::size_t index_of(const std::vector<std::size_t>& starts, std::size_t at) {
    auto it = std::find(starts.begin(), starts.end(), at);
    EXPECT_NE(it, starts.end()) << "offset " << at << " is a node boundary";
    return static_cast<std::size_t>(it - starts.begin());
}

}  // namespace

TEST(ShieldTree, CorpusModelsTradeSldcForAMatchingSlc2Tree) {
    auto dir = bft::corpus_dir();
    if (dir.empty() || !std::filesystem::is_directory(dir / "pof")) GTEST_SKIP() << "no model corpus";
    int converted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "pof")) {
        Bytes in = bft::read_file(entry.path());
        if (in.size() < 8 || bf::load_i32(in.data() + 4) != 2117) continue;
        auto in_chunks = chunks_of(in);
        auto sldc_in = std::find_if(in_chunks.begin(), in_chunks.end(), [](auto& c) { return c.id == "SLDC"; });
        if (sldc_in == in_chunks.end()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++converted;

        auto out = bft::align(in);
        ASSERT_FALSE(out.damage) << bf::describe_damage(*out.damage);
        EXPECT_EQ(bf::load_i32(out.bytes.data() + 4), 2200);
        auto out_chunks = chunks_of(out.bytes);
        // Equal counts let index k name the same place in both files. This takes corpus models
        // that do not carry an SLC2 chunk of their own, since the SLDC chunk would then be dropped
        // and not replaced.
        ASSERT_EQ(out_chunks.size(), in_chunks.size());
        auto k = static_cast<std::size_t>(sldc_in - in_chunks.begin());
        ASSERT_EQ(out_chunks[k].id, "SLC2");
        EXPECT_EQ(std::count_if(out_chunks.begin(), out_chunks.end(), [](auto& c) { return c.id == "SLDC"; }), 0);

        const std::uint8_t* sldc = in.data() + sldc_in->offset + 8;
        const std::uint8_t* slc2 = out.bytes.data() + out_chunks[k].offset + 8;
        // The size field follows the type, which takes one byte in SLDC and four in SLC2.
        auto old_starts = node_starts(sldc, 1);
        auto new_starts = node_starts(slc2, 4);
        ASSERT_EQ(new_starts.size(), old_starts.size());
        EXPECT_EQ(out_chunks[k].size, bf::load_u32(slc2) + 4);
        // Each node gains the 3 bytes by which its type field grows; for the example tree 115 + 3
        // * 3 = 124.
        EXPECT_EQ(bf::load_u32(slc2), bf::load_u32(sldc) + 3 * old_starts.size());
        for (std::size_t i = 0; i < new_starts.size(); ++i) {
            const std::uint8_t* node = slc2 + 4 + new_starts[i];
            // Only split nodes, of type 0, have child offsets; in a leaf the same bytes hold other
            // data.
            if (bf::load_i32(node) != 0) continue;
            // Byte offsets differ between the two forms, so the children are compared by their
            // position in file order: 80 in the SLC2 example and 74 in the SLDC one are both node
            // 2.
            std::size_t back_child = index_of(new_starts, new_starts[i] + bf::load_u32(node + 36));
            std::size_t old_back_child =
                index_of(old_starts, old_starts[i] + bf::load_u32(sldc + 4 + old_starts[i] + 33));
            EXPECT_EQ(back_child, old_back_child) << "split node " << i;
            EXPECT_EQ(bf::load_u32(node + 32), 40u);
        }
    }
    // Without this a corpus with no fitting model would pass with nothing checked.
    if (converted == 0) GTEST_SKIP() << "no version 2117 model with an SLDC chunk in the corpus";
}
