#include "cli/command_line.hpp"

#include <algorithm>

namespace bf {

const char usage_text[] =
    "Usage:\n"
    "  brickfitter -align -fil_in <file> -fil_out <file>         align one model\n"
    "  brickfitter -align -fol_in <folder> -fol_out <folder>     align every .pof model of a folder\n"
    "  brickfitter -align -vp_in <archive> -vp_out <archive>     write a new archive with aligned models\n"
    "  brickfitter -view -pof <file>                             inspect one model\n"
    "  brickfitter -view -fol_in <folder> [-pause]               inspect every .pof model of a folder\n"
    "  brickfitter -view -vp_in <archive> [-pause]               inspect every model of an archive\n"
    "  brickfitter -list -vp <archive>                           list the entries of an archive\n"
    "  brickfitter -check -pof <file> [<file> ...]               exit 0 when every model is aligned\n"
    "  brickfitter -check -fol_in <folder>                       the same for every .pof model of a folder\n"
    "  brickfitter -check -vp_in <archive>                       the same for every model of an archive\n"
    "  brickfitter -help | -version\n"
    "Options after a command:\n"
    "  -recurse      folder forms: walk the subfolders too\n"
    "  -threads <n>  align, folder, archive and check forms: use n workers (default: one per core)\n"
    "  -q            no summary on standard error after a batch\n"
    "Exit status: 0 done; 1 a failure, or a model written but left unaligned; 2 a command line of no form;\n"
    "  -check: 0 every model passes, 1 some would align, 3 some are damaged, cannot be aligned or read\n";

namespace {

Command form(Operation operation, std::string_view input = {}, std::string_view output = {}, bool pause = false) {
    Command c;
    c.operation = operation;
    c.input = input;
    c.output = output;
    c.pause = pause;
    return c;
}

// The scans take a pause only from exactly four words whose fourth is -pause; any other fourth word of a
// four-word line matches no form, and a fifth word turns the pause off again.
Command scan_form(std::span<const std::string_view> w, Operation operation) {
    if (w.size() < 3) return {};
    if (w.size() == 4 && w[3] != "-pause") return {};
    return form(operation, w[2], {}, w.size() == 4);
}

Command view_form(std::span<const std::string_view> w) {
    if (w[1] == "-pof") return w.size() >= 3 ? form(Operation::view_file, w[2]) : Command{};
    if (w[1] == "-fol_in") return scan_form(w, Operation::view_folder);
    if (w[1] == "-vp_in") {
        if (w.size() < 3) return {};
        Command scan = scan_form(w, Operation::view_vp);
        return scan.operation == Operation::none ? form(Operation::probe_vp, w[2]) : scan;
    }
    return {};
}

Command check_form(std::span<const std::string_view> w) {
    if (w.size() < 3) return {};
    if (w[1] == "-fol_in") return form(Operation::check_folder, w[2]);
    if (w[1] == "-vp_in") return form(Operation::check_vp, w[2]);
    if (w[1] != "-pof") return {};
    Command c = form(Operation::check_files, w[2]);
    c.files.assign(w.begin() + 2, w.end());
    return c;
}

Command align_form(std::span<const std::string_view> w) {
    if (w[1] == "-fol_in")
        return w.size() >= 5 && w[3] == "-fol_out" ? form(Operation::align_folder, w[2], w[4]) : Command{};
    if (w[1] == "-fil_in")
        return w.size() >= 5 && w[3] == "-fil_out" ? form(Operation::align_file, w[2], w[4]) : Command{};
    if (w[1] == "-vp_in") {
        if (w.size() < 3) return {};
        if (w.size() >= 5 && w[3] == "-vp_out") return form(Operation::align_vp, w[2], w[4]);
        return form(Operation::probe_vp, w[2]);
    }
    return {};
}

// How many words a form may use before option words can follow: the align forms use five, the others three
// (the pause word of a scan is a form word, never taken for an option).
std::size_t form_words(std::span<const std::string_view> w) { return !w.empty() && w[0] == "-align" ? 5 : 3; }

bool parse_count(std::string_view word, unsigned& count) {
    if (word.empty() || word.size() > 4) return false;
    unsigned n = 0;
    for (char ch : word) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + static_cast<unsigned>(ch - '0');
    }
    if (n < 1 || n > 4096) return false;
    count = n;
    return true;
}

// Takes the option words out of the words after the form's own; the rest keep their places. False when a
// "-threads" lacks its count.
bool take_options(std::span<const std::string_view> w, std::vector<std::string_view>& rest, Options& options) {
    std::size_t own = std::min(form_words(w), w.size());
    rest.assign(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(own));
    for (std::size_t i = own; i < w.size(); ++i) {
        if (w[i] == "-recurse") {
            options.recurse = true;
        } else if (w[i] == "-q") {
            options.quiet = true;
        } else if (w[i] == "-threads") {
            if (i + 1 >= w.size() || !parse_count(w[i + 1], options.threads)) return false;
            ++i;
        } else {
            rest.push_back(w[i]);
        }
    }
    return true;
}

Command parse_form(std::span<const std::string_view> w) {
    if (w.size() >= 1 && (w[0] == "-help" || w[0] == "--help")) return form(Operation::help);
    if (w.size() >= 1 && (w[0] == "-version" || w[0] == "--version")) return form(Operation::version);
    if (w.size() < 2) return {};
    if (w[0] == "-view") return view_form(w);
    if (w[0] == "-align") return align_form(w);
    if (w[0] == "-check") return check_form(w);
    if (w[0] == "-list" && w[1] == "-vp" && w.size() >= 3) return form(Operation::list_vp, w[2]);
    return {};
}

}  // namespace

Command parse_command_line(std::span<const std::string_view> w) {
    std::vector<std::string_view> rest;
    Options options;
    if (!take_options(w, rest, options)) return {};
    Command c = parse_form(rest);
    c.options = options;
    return c;
}

}  // namespace bf
