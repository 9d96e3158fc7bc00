// The page's entry points into the tool, called from its worker: the mod forms' name rules, the check of every
// model under a folder of the in-memory file system with the facts the page's table shows, and -align -mod itself
// over that folder. Results come back as one JSON text, valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/archive_members.hpp"
#include "cli/command_line.hpp"
#include "cli/drivers.hpp"
#include "cli/mod_walk.hpp"
#include "cli/output.hpp"
#include "model/model_road.hpp"
#include "platform/paths.hpp"
#include "platform/streams.hpp"
#include "pof/le.hpp"
#include "run/text_sink.hpp"

namespace bf {

namespace {

std::string reply;  // the last answer handed to the page

void json_text(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// A model as the table shows it: the check's verdict in its words, and the line the check prints for one that does
// not pass, with the system's reason after it, if any.
struct Row {
    std::string name;
    const char* verdict = "unreadable";
    std::int64_t version = -1;  // none when the model's plain bytes do not reach it
    std::uint64_t size = 0;     // as stored
    std::string line;
};

const char* verdict_word(CheckVerdict verdict) {
    switch (verdict) {
        case CheckVerdict::passes: return "passes";
        case CheckVerdict::would_align: return "would align";
        case CheckVerdict::cannot_align: return "cannot align";
        case CheckVerdict::damaged: return "damaged";
        case CheckVerdict::unreadable: break;
    }
    return "unreadable";
}

void add_row(std::string& out, const Row& row) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    json_text(out, row.name);
    out += ",\"verdict\":";
    json_text(out, row.verdict);
    out += ",\"version\":" + std::to_string(row.version) + ",\"size\":" + std::to_string(row.size) + ",\"line\":";
    json_text(out, row.line);
    out += '}';
}

// Checks the model and takes its version from its plain bytes, before the check walks them from the front.
void check_into(Row& row, InputSource in, std::string_view where, ModelBuffers& buffers) {
    ModelContext model(in, row.name, where, buffers);
    row.size = model.stored_size;
    if (!model.fault && !model.unreadable && model.plain.size >= 8) {
        std::span<const std::uint8_t> head = fetch(model.plain, 0, 8);
        if (head.size() == 8) row.version = load_i32(head.data() + 4);
    }
    TextSink lines;
    row.verdict = verdict_word(check_verdict(check_model(model, lines)));
    row.line = lines.text + lines.errors;
}

Row check_model_row(const ModFile& file, ModelBuffers& buffers) {
    Row row;
    row.name = file.path;
    FileWindow window;
    if (SystemFailure failed = open_file_window(path_from_utf8(file.path), buffers.input, window)) {
        TextSink lines;
        print_cant_open(lines, file.path, file.path, failed);
        row.line = lines.text + lines.errors;
        return row;
    }
    check_into(row, window_source(window), file.path, buffers);
    return row;
}

void check_archive_rows(std::string& out, const ModFile& file, ModelBuffers& buffers) {
    OpenArchive open;
    Row whole;
    whole.name = file.path;
    TextSink lines;
    if (SystemFailure failed = open_for_reading(path_from_utf8(file.path), open.file)) {
        print_cant_open(lines, file.path, file.path, *failed);
    } else {
        open.archive = read_vp_archive({open.file.get(), file.path});
        if (open.archive.check == VpCheck::not_vp)
            print_cant_open(lines, file.path, file.path, system_error("not a VP archive"));
        else if (open.archive.check != VpCheck::sound)
            print_vp_check(lines, open.archive);
    }
    if (!lines.text.empty()) {
        if (open.file) whole.size = stream_length(open.file.get()).value_or(0);
        whole.line = lines.text + lines.errors;
        return add_row(out, whole);
    }
    const VpIndex& index = open.archive.index;
    std::vector<std::string> names = member_names(file.path, index);
    MemberReader reader{open.archive, {}};
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (!is_model_entry(index[i])) continue;
        Row row;
        row.name = names[i];
        row.size = index[i].filesize;
        std::span<const std::uint8_t> bytes;
        MemberRead read = load_member(reader, index[i], buffers.member, bytes);
        if (read == MemberRead::ok) {
            check_into(row, memory_source(bytes), file.path, buffers);
        } else {
            TextSink problem;
            print_member_problem(problem, open.archive, index[i], read);
            row.verdict = read == MemberRead::past_end ? "damaged" : "unreadable";
            row.line = problem.text + problem.errors;
        }
        add_row(out, row);
    }
}

}  // namespace

}  // namespace bf

extern "C" {

// 1 for a model's name, 2 for an archive's, 0 for a file the mod forms pass over.
EMSCRIPTEN_KEEPALIVE int bf_mod_name_kind(const char* name) {
    if (bf::is_mod_model_name(name)) return 1;
    return bf::is_mod_archive_name(name) ? 2 : 0;
}

// Every model under `root`, archive members among them, in the order of the mod walk: [{name, verdict, version,
// size, line}, ...]. A folder or an archive that cannot be read is one row of its own.
EMSCRIPTEN_KEEPALIVE const char* bf_check_rows(const char* root) {
    std::string_view roots[] = {root};
    bf::ModelBuffers buffers;
    bf::reply = "[";
    for (const bf::ModFile& file : bf::walk_mod(roots)) {
        if (file.kind == bf::ModFileKind::model)
            bf::add_row(bf::reply, bf::check_model_row(file, buffers));
        else if (file.kind == bf::ModFileKind::archive)
            bf::check_archive_rows(bf::reply, file, buffers);
    }
    bf::reply += ']';
    return bf::reply.c_str();
}

// -align -mod over `root` on one worker, archive members stamped with `stamp`: {status, lines, errors}, the lines
// of standard output and of standard error.
EMSCRIPTEN_KEEPALIVE const char* bf_align_mod(const char* root, std::uint32_t stamp) {
    std::string_view roots[] = {root};
    bf::Options options;
    options.threads = 1;
    options.member_stamp = stamp;
    bf::TextSink sink;
    int status = bf::align_mod(roots, options, sink);
    bf::reply = "{\"status\":" + std::to_string(status) + ",\"lines\":";
    bf::json_text(bf::reply, sink.text);
    bf::reply += ",\"errors\":";
    bf::json_text(bf::reply, sink.errors);
    bf::reply += '}';
    return bf::reply.c_str();
}
}
