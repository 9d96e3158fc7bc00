/*
 * Checks a command-line run against a prediction built from the library passes. The input bytes
 * are decoded into a mode and model files, laid out on disk and snapshotted. A plan then pairs the
 * command's words with the text, exit status and file tree it should produce. The plan must be
 * made before the command runs, because it reads the live folder listing and the earlier snapshot.
 * After the run a second snapshot is compared with the predicted tree, and the first deviation
 * comes back as a message.
 */
#include "support/cli_properties.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "cli/run_command.hpp"
#include "platform/folders.hpp"
#include "pof/damage.hpp"
#include "run/text_sink.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

namespace bft {

namespace fs = std::filesystem;

namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::size_t most_files = 3;

// The values equal the low two bits of the mode, so `mode & 3` can be compared with them directly.
enum Operation { align_folder = 0, view_folder = 1, align_file = 2, view_file = 3 };

bool has(std::uint8_t mode, int bit) { return (mode >> bit) & 1; }

// Every file under `root` by its path relative to it, folders with a trailing "/".
using Tree = std::map<std::string, Bytes>;

// Folders keep empty bytes and a trailing "/" in the key, so a folder "in/d.pof/" is never
// mistaken for a file "in/d.pof".
Tree snapshot(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_directory())
            tree[name + "/"] = {};
        else
            tree[name] = read_file(entry.path());
    }
    return tree;
}

std::vector<std::string> model_file_names(std::uint8_t mode, std::size_t count) {
    std::vector<std::string> names = {"a.pof", "b.pof", has(mode, 4) ? "c.txt" : "c.pof.bak"};
    // Keeps the first `count` names, so one file gives just a.pof. A count above three would add
    // empty names; decoding stops at three.
    names.resize(count);
    return names;
}

void lay_out(const fs::path& root, const CommandInput& command) {
    fs::create_directory(root / "in");
    fs::create_directory(root / "out");
    auto names = model_file_names(command.mode, command.files.size());
    for (std::size_t i = 0; i < names.size(); ++i) write_file(root / "in" / names[i], command.files[i]);
    // The folder's name passes the ".pof" filter without being a readable file, which exercises
    // the failed-open path of the folder commands.
    if (has(command.mode, 5)) fs::create_directory(root / "in" / "d.pof");
}

// Removes the contents but keeps the folder itself. Errors go to `ec` and are dropped, so a folder
// that does not exist is simply skipped.
void empty_folder(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

// What a run must print, return and leave behind.
struct Outcome {
    std::string text;
    int status = 0;
    // Begins as a copy of the snapshot taken before the run; each expected output is then written
    // into it.
    Tree tree;
    std::vector<std::string> outputs;  // the files of `tree` the run wrote...
    std::vector<std::string> sources;  // ...and the model each was aligned from
};

std::string verdict(const Viewed& viewed, const std::string& name) {
    std::string is = viewed.unaligned != 0 ? "is UNALIGNED\n" : "is ALIGNED\n";
    return name.empty() ? "FILE " + is : "FILE " + name + " " + is;
}

// Aligns the model at `in` into `out` (both relative to the root) as the drivers do, naming damage under `name`.
void expect_alignment(Outcome& o, const std::string& in, const std::string& out, const std::string& name) {
    StoredAligned aligned = align_stored(o.tree.at(in), name);
    o.text += aligned.text;
    // A refused model leaves the tree and the output lists alone, so the later comparison demands
    // that an old output keeps its bytes and a new one does not appear.
    if (aligned.refused) {
        o.text += aligned.damage_line;
        o.status = 1;
        return;
    }
    // This sets the failing status, yet the output is still expected to be written.
    if (aligned.left_unaligned) o.status = 1;
    o.sources.push_back(in);
    o.outputs.push_back(out);
    o.tree[out] = std::move(aligned.bytes);
}

// The models of the input folder in the order the folder lists them, as the drivers see them.
std::vector<std::string> listed_models(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "in")) {
        std::string name = entry.path().filename().string();
        // Matches ".pof" anywhere in the name: c.pof.bak and the folder d.pof are listed, c.txt is
        // not.
        if (name.find(".pof") != std::string::npos) names.push_back(name);
    }
    return names;
}

Outcome expected_folder_run(const fs::path& root, const CommandInput& command, const Tree& before,
                            const std::string& folder_in, const std::string& folder_out) {
    Outcome o{"", 0, before, {}, {}};
    bool aligning = (command.mode & 3) == align_folder;
    std::string out_folder = has(command.mode, 2) ? "in/" : "out/";
    for (const std::string& name : listed_models(root)) {
        std::string in = "in/" + name;
        // The separator is added even if the folder name already ends in "/", so with bit 3 the
        // expected text holds both.
        if (aligning)
            o.text += "IN: " + folder_in + bf::path_separator + name + "\nOUT: " + folder_out + bf::path_separator +
                      name + "\n";
        else
            o.text += folder_in + bf::path_separator + name + "\n";
        // True for the subfolder, whose key is "in/d.pof/". The run reports it, ends with status 1
        // and still goes on to the remaining entries.
        if (!o.tree.contains(in)) {
            o.text += "CANT OPEN FILE: " + name + "\n";
            o.status = 1;
            continue;
        }
        if (aligning) {
            expect_alignment(o, in, out_folder + name, name);
            continue;
        }
        Viewed viewed = view_stored(o.tree.at(in), name);
        o.text += viewed.text + verdict(viewed, name);
        // Only damage fails a view; an unaligned model changes the verdict text but not the
        // status.
        if (viewed.damaged) o.status = 1;
    }
    return o;
}

std::string folder_name(const fs::path& root, const char* name, std::uint8_t mode) {
    return (root / name).string() + (has(mode, 3) ? "/" : "");
}

struct Run {
    std::vector<std::string> words;
    Outcome expected;
};

Run plan_run(const fs::path& root, const CommandInput& command, const Tree& before) {
    std::uint8_t mode = command.mode;
    std::string in_file = (root / "in" / "a.pof").string();
    switch (mode & 3) {
        case align_folder: {
            std::string in = folder_name(root, "in", mode), out = folder_name(root, has(mode, 2) ? "in" : "out", mode);
            return {{"-align", "-fol_in", in, "-fol_out", out}, expected_folder_run(root, command, before, in, out)};
        }
        case view_folder: {
            std::string in = folder_name(root, "in", mode);
            return {{"-view", "-fol_in", in}, expected_folder_run(root, command, before, in, "")};
        }
        case align_file: {
            // Bit 3 wins over bit 2 when both are set.
            std::string out = has(mode, 3) ? "in/a.pof" : has(mode, 2) ? "in/b.pof" : "out/a.pof";
            // The "." makes the output path differ as text from the input path while naming the
            // same file; `out` keeps the plain form because it is a key of the tree.
            std::string out_spelling = has(mode, 3) ? (root / "in" / "." / "a.pof").string() : (root / out).string();
            Run run{{"-align", "-fil_in", in_file, "-fil_out", out_spelling}, {"", 0, before, {}, {}}};
            expect_alignment(run.expected, "in/a.pof", out, in_file);
            return run;
        }
        default: {
            // The lookup cannot fail, since decoding yields at least one file, and the first is
            // laid out as a.pof.
            Viewed viewed = view_stored(before.at("in/a.pof"), in_file);
            return {{"-view", "-pof", in_file},
                    {viewed.text + verdict(viewed, ""), viewed.damaged ? 1 : 0, before, {}, {}}};
        }
    }
}

std::string tree_fault(const Tree& before, const Tree& after, const Outcome& want) {
    for (const auto& [name, bytes] : after) {
        // Tested before the general check for unexpected files, so a leftover temporary gets its
        // own message.
        if (fs::path(name).filename().string().rfind(".bf-tmp-", 0) == 0) return "the temporary " + name + " is left";
        if (!want.tree.contains(name)) return name + " appeared";
    }
    for (const auto& [name, bytes] : want.tree) {
        if (!after.contains(name)) return name + " is gone";
        if (after.at(name) == bytes) continue;
        bool output = std::find(want.outputs.begin(), want.outputs.end(), name) != want.outputs.end();
        if (!output) return name + " was changed";
        // An output still holding its old bytes is told apart from one written with wrong bytes.
        if (before.contains(name) && after.at(name) == before.at(name)) return name + " was not written";
        return name + " does not hold the aligned model";
    }
    for (std::size_t i = 0; i < want.outputs.size(); ++i) {
        // `outputs` and `sources` are filled together, so index i pairs an output with its model.
        // The loop above has already shown that each output exists in `after`.
        if (view_stored(after.at(want.outputs[i])).damaged && !view_stored(before.at(want.sources[i])).damaged)
            return "the output " + want.outputs[i] + " inspects as damaged, its model " + want.sources[i] + " did not";
    }
    return "";
}

std::string first_difference(const std::string& got, const std::string& want) {
    // The mismatch stops at the end of the shorter text, so `at` is valid for both `substr` calls.
    // For "ab" against "abc" it is 2, and the excerpts are "" and "c".
    auto at =
        static_cast<std::size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
    auto excerpt = [at](const std::string& text) { return "\"" + text.substr(at, 60) + "\""; };
    return "from byte " + std::to_string(at) + ": " + excerpt(got) + " instead of " + excerpt(want);
}

std::string command_text(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

}  // namespace

CommandInput decode_command_input(Span input) {
    CommandInput command;
    if (!input.empty()) command.mode = input[0];
    Span rest = input.empty() ? input : input.subspan(1);
    auto separator = std::span(reinterpret_cast<const std::uint8_t*>(command_input_separator.data()),
                               command_input_separator.size());
    // Leaves room for the final piece: after two separators two files are stored, 2 + 1 < 3 fails,
    // and the rest becomes the third file whole.
    while (command.files.size() + 1 < most_files) {
        auto at = std::search(rest.begin(), rest.end(), separator.begin(), separator.end());
        if (at == rest.end()) break;
        command.files.emplace_back(rest.begin(), at);
        rest = rest.subspan(static_cast<std::size_t>(at - rest.begin()) + separator.size());
    }
    // Runs even when nothing is left, so an empty input gives mode 0 and one empty file.
    command.files.emplace_back(rest.begin(), rest.end());
    return command;
}

// Decoding restores the same files only if the first separator found is the one inserted here. A
// file "x|BF" followed by "y" encodes as "x|BF|BF|y", which decodes to "x" and "BF|y".
Bytes encode_command_input(const CommandInput& command) {
    Bytes bytes = {command.mode};
    for (std::size_t i = 0; i < command.files.size(); ++i) {
        if (i > 0) bytes.insert(bytes.end(), command_input_separator.begin(), command_input_separator.end());
        bytes.insert(bytes.end(), command.files[i].begin(), command.files[i].end());
    }
    return bytes;
}

std::string check_command_line(Span input, const fs::path& folder) {
    empty_folder(folder);
    CommandInput command = decode_command_input(input);
    lay_out(folder, command);
    Tree before = snapshot(folder);
    Run run = plan_run(folder, command, before);

    // These views point into `run.words`, which must stay alive and unchanged during the run.
    std::vector<std::string_view> words(run.words.begin(), run.words.end());
    bf::TextSink sink;
    int status = bf::run_command(words, sink, stderr);
    // The snapshot must come before the folder is emptied, as the tree comparison below works from
    // it alone.
    Tree after = snapshot(folder);
    empty_folder(folder);

    std::string fault;
    // Text is compared first, then status, then files, and only the first kind of difference is
    // reported.
    if (sink.text != run.expected.text)
        fault = "the text differs from what the passes print " + first_difference(sink.text, run.expected.text);
    else if (status != run.expected.status)
        fault = "the status is " + std::to_string(status) + ", not " + std::to_string(run.expected.status);
    else
        fault = tree_fault(before, after, run.expected);
    return fault.empty() ? fault : command_text(run.words) + ": " + fault;
}

}  // namespace bft
