// Replays the inputs the fuzzers once failed on, and checks the property checks of the model passes.
#include <gtest/gtest.h>

#include <filesystem>

#include "pof/damage.hpp"
#include "support/cli_properties.hpp"
#include "support/lz4_properties.hpp"
#include "support/pass_properties.hpp"
#include "support/run_tool.hpp"
#include "support/seed_models.hpp"
#include "support/vp_properties.hpp"
#include "unit/expect_fault.hpp"

using bft::Aligned;
using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::Viewed;

namespace fs = std::filesystem;

namespace {

// Runs both model passes over one image, whichever of them the image was meant for.
void expect_properties_hold(const Bytes& image) {
    EXPECT_EQ(bft::check_align_pof(image), "");
    EXPECT_EQ(bft::check_view_pof(image), "");
}

std::vector<fs::path> files_under(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a folder that is missing or cannot be queried gives an empty list
    // instead of an exception; the callers turn that into a skipped test.
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes every run go through the files in the
    // same one.
    std::sort(files.begin(), files.end());
    return files;
}

// An aligned result made by hand: `bytes` with the pass's opening and closing lines around `notices`.
Aligned forged(const Bytes& input, const Bytes& bytes, const std::string& notices = "") {
    // Reads the version from bytes 4 to 7, lowest byte first: 0x45 and 0x08 give 69 + 8 * 256 =
    // 2117. The input must therefore hold at least 8 bytes.
    std::int32_t version = static_cast<std::int32_t>(input[4] | input[5] << 8 | input[6] << 16 | input[7] << 24);
    // No damage is set, so the checks take the result as an accepted model. The sizes in the lines
    // come from the bytes passed in and thus always agree with them.
    return {bytes, bft::pass_lines(version, input.size(), bytes.size(), notices), std::nullopt};
}

}  // namespace

// The inputs are kept by target, tests/data/fuzz-regressions/<target>/, and each is replayed through the check
// of its target; the model targets share theirs, since an input that breaks one pass is worth the other's.
TEST(FuzzRegressions, EveryRecordedInputKeepsItsTargetsProperties) {
    fs::path recorded = fs::path(BRICKFITTER_TEST_DATA) / "fuzz-regressions";
    auto files = files_under(recorded);
    if (files.empty()) GTEST_SKIP() << "no fuzz regression inputs recorded under tests/data/fuzz-regressions";
    bft::TempDir folder;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        // The first part of the path below the folder names the target, however deep the file
        // lies. A file placed directly in the folder yields its own name and ends in the failure
        // at the bottom.
        std::string target = file.lexically_relative(recorded).begin()->string();
        Bytes input = bft::read_file(file);
        if (target == "fuzz_align" || target == "fuzz_view") {
            expect_properties_hold(input);
        } else if (target == "fuzz_lz4") {
            // An LZ4 input goes through all three checks, since the target's name does not tell
            // which of them it once failed.
            for (auto check : {bft::lz4_round_trip_fault, bft::lz4_decoder_fault, bft::lz41_fault})
                EXPECT_EQ(check(input), "");
        } else if (target == "fuzz_vp") {
            EXPECT_EQ(bft::check_vp_archive(input), "");
        } else if (target == "fuzz_cli") {
            EXPECT_EQ(bft::check_command_line(input, folder.path), "");
        } else {
            // An unknown folder fails the test, so a misspelt target cannot leave its inputs
            // silently unchecked.
            ADD_FAILURE() << "no fuzz target " << target;
        }
    }
}

TEST(PassProperties, HoldForEverySeedModel) {
    for (const auto& seed : bft::seed_models()) {
        SCOPED_TRACE(seed.name);
        expect_properties_hold(seed.image);
    }
}

TEST(PassProperties, HoldForTheSharedCorpus) {
    fs::path corpus = bft::corpus_dir();
    if (corpus.empty()) GTEST_SKIP() << "the shared corpus is absent";
    // A corpus without a "pof" folder gives an empty list as well and is skipped by the next line.
    auto files = files_under(corpus / "pof");
    if (files.empty()) GTEST_SKIP() << "the shared corpus holds no models";
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        expect_properties_hold(bft::read_file(file));
    }
}

TEST(PassProperties, AlignmentChecksCatchBrokenResults) {
    // Eight bytes of header, 8 + 5 for HDR2 and 3 loose bytes make 24. The loose bytes are too few
    // for a chunk header and so count as a tail.
    const Bytes with_tail = Model(2117).chunk("HDR2", Payload().zeros(5)).raw(Payload().text("abc")).image();
    // TXTR starts at offset 8 and declares 40 bytes, so it would end at 56 in an image of 20.
    const Bytes past_end = Model(2118).chunk_declared("TXTR", 40, Payload().zeros(4)).image();
    // The same SLDC tree in two versions: at 2117 the model is raised and the tree comes out as
    // SLC2, while at 2118 an SLDC chunk may stay. The last three cases rest on this difference.
    const Bytes sldc_2117 = Model(2117).chunk("SLDC", Payload().zeros(8)).image();
    const Bytes sldc_2118 = Model(2118).chunk("SLDC", Payload().zeros(8)).image();
    const Payload header_2118 = Model(2118).bytes;
    const Payload header_2200 = Model(2200).bytes;
    const Payload hdr2_aligned = Payload().append(bft::chunk_bytes("HDR2", Payload().zeros(8)));
    const std::string tail_notice = "3 TRAILING BYTES AFTER THE LAST CHUNK COPIED UNCHANGED.\n";
    const std::string basic_notice = "HDR2 CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n";
    // The result the pass should give for with_tail: version 2200, HDR2 grown from 5 to 8 bytes
    // and the tail unchanged, 8 + 16 + 3 = 27 bytes.
    const Bytes good = Payload().append(header_2200).append(hdr2_aligned).text("abc").bytes;
    // Seven bytes are no multiple of four. The check lets that pass for an SLC2 made from an SLDC
    // tree, and for no other SLC2 in the cases below.
    const Payload slc2 = Payload().append(bft::chunk_bytes("SLC2", Payload().zeros(7)));
    const Payload sldc = Payload().append(bft::chunk_bytes("SLDC", Payload().zeros(8)));
    const Bytes slc2_behind_sldc = Payload().append(header_2118).append(sldc).append(slc2).bytes;
    // Sets the low byte of a chunk's size field. The first chunk's id lies at 8 and its size at
    // 12, so a size of 20 there makes the data run from 16 to 36, past the 27 bytes of the output.
    auto with_size = [](Bytes bytes, std::size_t at, std::uint8_t size) {
        bytes[at] = size;
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes input;
        Aligned result;
        std::string fault;  // a part of the fault expected; empty when the result is sound
    };
    // The first group alters one thing at a time in the sound result for with_tail. The closing
    // line is wrong when it gives sizes 23 and 30 instead of 24 and 27. For past_end the only
    // sound outcome is a refusal: no output bytes, and a damage whose offset lies inside the
    // 20-byte image, so 8 passes and 99 does not. The last group allows an unaligned SLC2 when the
    // SLDC it came from is gone, and rejects it beside a kept SLDC.
    const Case cases[] = {
        {"sound result", with_tail, forged(with_tail, good, basic_notice + tail_notice), ""},
        {"chunk past the output's end", with_tail,
         forged(with_tail, with_size(good, 12, 20), basic_notice + tail_notice), "past the end of the output"},
        {"unaligned size left by a routine", with_tail,
         forged(with_tail,
                Payload().append(header_2200).append(bft::chunk_bytes("HDR2", Payload().zeros(5))).text("abc").bytes,
                tail_notice),
         "unaligned size 5"},
        {"tail dropped", with_tail,
         forged(with_tail, Payload().append(header_2200).append(hdr2_aligned).bytes, basic_notice),
         "ends with 0 unframed bytes, the input with 3"},
        {"tail changed", with_tail,
         forged(with_tail, Payload().append(header_2200).append(hdr2_aligned).text("abd").bytes,
                basic_notice + tail_notice),
         "trailing bytes were changed"},
        {"tail not announced", with_tail, forged(with_tail, good, basic_notice), "not announced"},
        {"version 2117 kept", with_tail,
         forged(with_tail, Payload().append(Model(2117).bytes).append(hdr2_aligned).text("abc").bytes,
                basic_notice + tail_notice),
         "came out as 2117"},
        {"closing line with another size", with_tail, Aligned{good, bft::pass_lines(2117, 23, 30, tail_notice), {}},
         "did not close"},
        {"damaged framing accepted", past_end, forged(past_end, header_2118.bytes), "yet the model was accepted"},
        {"refusal that still wrote", past_end, Aligned{header_2118.bytes, "", bf::Damage{"TXTR", 8, "x"}},
         "still produced 8 output bytes"},
        {"refusal outside the image", past_end, Aligned{{}, "", bf::Damage{"TXTR", 99, "x"}}, "outside the image"},
        {"sound refusal", past_end, Aligned{{}, "", bf::Damage{"TXTR", 8, "x"}}, ""},
        {"unaligned SLC2 converted from the tree", sldc_2117,
         forged(sldc_2117, Payload().append(header_2200).append(slc2).bytes), ""},
        {"SLDC kept in a raised model", sldc_2117,
         forged(sldc_2117, Payload().append(header_2200).append(sldc).append(slc2).bytes), "still holds an SLDC"},
        {"unaligned SLC2 out of nowhere", sldc_2118, forged(sldc_2118, slc2_behind_sldc), "unaligned size 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The results are judged as they stand; the alignment pass itself is not run in this test.
        std::string fault = bft::alignment_fault(c.input, c.result);
        expect_fault(fault, c.fault);
    }
}

TEST(PassProperties, ReportChecksCatchBrokenReports) {
    // HDR2 fills bytes 8 to 20, its 5 data bytes being the one unaligned size, so ACEN starts at
    // offset 21.
    const Bytes image = Model(2118).chunk("HDR2", Payload().zeros(5)).chunk("ACEN", Payload().zeros(4)).image();
    const Bytes past_end =
        Model(2118).chunk("HDR2", Payload().zeros(4)).chunk_declared("TXTR", 40, Payload().zeros(1)).image();
    // Unlike the forged results above, these reports come from the real view, and the cases then
    // damage copies of them.
    const Viewed sound = bft::view(image);
    const Viewed sound_damaged = bft::view(past_end);
    // Ends the report just before the line of ACEN, so that chunk goes unreported.
    std::string without_acen = sound.text.substr(0, sound.text.find("|ACEN"));
    struct Case {
        const char* name;
        Bytes image;
        Viewed result;
        std::string fault;
    };
    // The fields after the text are the unaligned count and the damage flag. A count above the
    // real one would pass unnoticed in a cut report, so the cases lower it: 0 is below the 1
    // unaligned chunk of the image. With damage, a count of 0 is a fault too, as it would amount
    // to the verdict ALIGNED. An image of 3 bytes cannot hold the header and must be flagged as
    // damaged.
    const Case cases[] = {
        {"sound report", image, sound, ""},
        {"sound damaged report", past_end, sound_damaged, ""},
        {"chunk line missing", image, Viewed{without_acen, 1, false}, "no chunk line for chunk 'ACEN' at offset 21"},
        {"header line missing", image, Viewed{sound.text.substr(1), 1, false}, "file header line"},
        {"damage not reported", past_end, Viewed{sound_damaged.text, 1, false}, "yet the report is not damaged"},
        {"damaged yet aligned", past_end, Viewed{sound_damaged.text, 0, true}, "verdict ALIGNED"},
        {"unaligned chunk not counted", image, Viewed{sound.text, 0, false}, "below the 1 unaligned"},
        {"short image not damaged", Bytes{1, 2, 3}, Viewed{"", 0, false}, "shorter than its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fault = bft::report_fault(c.image, c.result);
        expect_fault(fault, c.fault);
    }
}

TEST(PassProperties, SectionChecksCatchReportsThatLeaveTheirChunk) {
    // Three chunks with readable strings in the first and the last, so text that strays from one
    // chunk's report into another's can be recognised.
    const Bytes image = Model(2118)
                            .chunk("TXTR", Payload().i32(2).str("hull").str("glass"))
                            .chunk("ACEN", Payload().zeros(3))
                            .chunk("PINF", Payload().text("made"))
                            .image();
    const Bytes past_end =
        Model(2118).chunk("TXTR", Payload().i32(1).str("ab")).chunk_declared("ACEN", 40, Payload().zeros(1)).image();
    // The chunk itself fits the file, but its data announces five strings and holds one. The
    // damage is thus found by the chunk's own routine and not by the framing.
    const Bytes routine_damage = Model(2118).chunk("TXTR", Payload().i32(5).str("ab")).image();
    const Viewed sound = bft::view(image);
    const Viewed sound_past_end = bft::view(past_end);
    const Viewed sound_routine_damage = bft::view(routine_damage);
    // Takes the report by value, so the sound one stays intact for the other cases. `from` must
    // occur in the text: replace() throws when find() returned npos.
    auto with = [](Viewed viewed, const std::string& from, const std::string& to) {
        viewed.text.replace(viewed.text.find(from), from.size(), to);
        return viewed;
    };
    struct Case {
        const char* name;
        Bytes image;
        Viewed result;
        std::string fault;
    };
    // Printing "made" under TXTR imitates a routine that reads on into foreign data. Counts and
    // flags are compared as well as text: one unaligned item fewer, or a damage flag cleared while
    // the text still reports the damage, is a fault of its own.
    const Case cases[] = {
        {"sound report", image, sound, ""},
        {"sound report of a chunk past the end", past_end, sound_past_end, ""},
        {"sound report of damage a routine found", routine_damage, sound_routine_damage, ""},
        {"a string of the next chunk printed", image, with(sound, "glass", "glass\nmade"),
         "report of chunk 'TXTR' at offset 8 differs"},
        {"a chunk's lines swapped", image, with(sound, "|ACEN", "|PINF"), "chunk line of chunk 'ACEN' at offset"},
        {"lines after the last chunk", image, Viewed{sound.text + "made\n", sound.unaligned, false},
         "goes on after its last chunk"},
        {"damage line missing", past_end,
         Viewed{sound_past_end.text.substr(0, sound_past_end.text.find("DAMAGED")), sound_past_end.unaligned, true},
         "not followed by its damage line"},
        {"count of a routine lost", image, Viewed{sound.text, sound.unaligned - 1, false}, "unaligned count"},
        {"routine damage not flagged", routine_damage,
         Viewed{sound_routine_damage.text, sound_routine_damage.unaligned, false}, "damage flag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sections hold the model's name in places, so the check is given one to compare with.
        std::string fault = bft::report_section_fault(c.image, c.result, "model.pof");
        expect_fault(fault, c.fault);
    }
}
