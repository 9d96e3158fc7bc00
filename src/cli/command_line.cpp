#include "cli/command_line.hpp"

#include <algorithm>
#include <initializer_list>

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
    "  brickfitter -check -fol_in <folder> [<folder> ...]        the same for every .pof model of the folders\n"
    "  brickfitter -check -vp_in <archive> [<archive> ...]       the same for every model of the archives\n"
    "  brickfitter -check -mod <folder>                          the same for every model and archive of a mod\n"
    "  brickfitter -align -mod <folder>                          align a mod in place: only what -check -mod names\n"
    "  brickfitter <path> [<path> ...]                           check folders, models and archives as a mod,\n"
    "                                                            then align them on a yes\n"
    "  brickfitter -help | -version\n"
    "Options after a command, in any order:\n"
    "  -recurse      folder forms: walk the subfolders too\n"
    "  -threads <n>  align, folder, archive, check and mod forms: use n workers (default: one per processor)\n"
    "  -q            no summary on standard error after a batch\n"
    "  -json         -check and -align forms: one JSON object per model on standard output, then a summary\n"
    "Exit status: 0 done; 1 a failure, or a model written but left unaligned; 2 a command line it cannot take;\n"
    "  -check: 0 every model passes, 1 some would align, 3 some are damaged, cannot be aligned or read\n";

namespace {

using Words = std::span<const std::string_view>;

// A form: its two words, what the third names and, for the align forms, the fourth word and what the fifth names.
struct Form {
    std::string_view first, second;
    Operation operation;
    std::string_view operand;
    std::string_view out_word = {}, out_operand = {};
};

constexpr Form forms[] = {
    {"-view", "-pof", Operation::view_file, "<file>"},
    {"-view", "-fol_in", Operation::view_folder, "<folder>"},
    {"-view", "-vp_in", Operation::view_vp, "<archive>"},
    {"-align", "-fil_in", Operation::align_file, "<file>", "-fil_out", "<file>"},
    {"-align", "-fol_in", Operation::align_folder, "<folder>", "-fol_out", "<folder>"},
    {"-align", "-vp_in", Operation::align_vp, "<archive>", "-vp_out", "<archive>"},
    {"-list", "-vp", Operation::list_vp, "<archive>"},
    {"-check", "-pof", Operation::check_files, "<file>"},
    {"-check", "-fol_in", Operation::check_folder, "<folder>"},
    {"-check", "-vp_in", Operation::check_vp, "<archive>"},
    {"-check", "-mod", Operation::check_mod, "<folder>"},
    {"-align", "-mod", Operation::align_mod, "<folder>"},
};

constexpr std::string_view commands[] = {"-view", "-align", "-list", "-check", "-help", "-version"};
constexpr std::string_view options_words[] = {"-recurse", "-threads", "-q", "-pause", "-json"};
constexpr std::string_view form_words[] = {"-view",    "-align",    "-list",   "-check",  "-help",    "--help",
                                           "-version", "--version", "-pof",    "-fol_in", "-fol_out", "-fil_in",
                                           "-fil_out", "-vp_in",    "-vp_out", "-vp",     "-mod"};

bool is_folder_form(Operation o) {
    return o == Operation::align_folder || o == Operation::view_folder || o == Operation::check_folder;
}
// The forms whose results a program may read as JSON: the checks and the alignments.
bool is_json_form(Operation o) {
    switch (o) {
        case Operation::align_file:
        case Operation::align_folder:
        case Operation::align_vp:
        case Operation::check_files:
        case Operation::check_folder:
        case Operation::check_vp:
        case Operation::check_mod:
        case Operation::align_mod: return true;
        default: return false;
    }
}

bool is_pausing_form(Operation o) { return o == Operation::view_folder || o == Operation::view_vp; }
// The forms that take every further word as one more input.
bool takes_inputs(Operation o) {
    return o == Operation::check_files || o == Operation::check_folder || o == Operation::check_vp ||
           o == Operation::check_mod || o == Operation::align_mod;
}
bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

Command failed(std::string problem, Operation operation = Operation::none, std::string_view input = {}) {
    Command c;
    c.operation = operation;
    c.input = input;
    c.problem = std::move(problem);
    return c;
}

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) text += piece;
    return text;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "unknown <kind> <word>", and the nearest of `known` when it lies within two edits.
std::string unknown(std::string_view kind, std::string_view word, std::span<const std::string_view> known) {
    std::string problem = concat({"unknown ", kind, " ", word});
    std::string_view nearest;
    std::size_t best = 3;
    for (std::string_view candidate : known) {
        const std::size_t d = edit_distance(word, candidate);
        if (d < best) {
            best = d;
            nearest = candidate;
        }
    }
    if (!nearest.empty()) problem += concat({" (did you mean ", nearest, "?)"});
    return problem;
}

// "-pof, -fol_in or -vp_in": the second words of the forms `first` begins.
std::string second_words(std::string_view first) {
    std::vector<std::string_view> seconds;
    for (const Form& f : forms)
        if (f.first == first) seconds.push_back(f.second);
    std::string text;
    for (std::size_t i = 0; i < seconds.size(); ++i)
        text += concat({i == 0 ? "" : i + 1 == seconds.size() ? " or " : ", ", seconds[i]});
    return text;
}

const Form* find_form(std::string_view first, std::string_view second) {
    for (const Form& f : forms)
        if (f.first == first && f.second == second) return &f;
    return nullptr;
}

// The form the first words make, its input and output, or what is missing. `used` is how many words it uses,
// `head` how the usage names them.
Command parse_form(Words w, std::size_t& used, std::string& head) {
    used = 1;
    if (w.empty()) return failed("no command");
    Command c;
    if (w[0] == "-help" || w[0] == "--help") c.operation = Operation::help;
    if (w[0] == "-version" || w[0] == "--version") c.operation = Operation::version;
    head = w[0];
    if (c.operation != Operation::none) return c;
    if (second_words(w[0]).empty()) return failed(unknown("command", w[0], commands));
    if (w.size() < 2) return failed(concat({w[0], " needs ", second_words(w[0])}));
    const Form* f = find_form(w[0], w[1]);
    if (!f) return failed(concat({w[0], " takes ", second_words(w[0]), ", not ", w[1]}));
    const std::string form = concat({f->first, " ", f->second});
    const std::string_view out = f->out_word.empty() ? "" : " ";
    const std::string operands = concat({f->operand, out, f->out_word, out, f->out_operand});
    if (w.size() < 3) return failed(concat({form, " needs ", operands}));
    if (!f->out_word.empty() && (w.size() < 5 || w[3] != f->out_word)) {
        const std::string problem = concat({form, " needs ", f->out_word, " ", f->out_operand});
        return f->operation == Operation::align_vp ? failed(problem, Operation::probe_vp, w[2]) : failed(problem);
    }
    used = f->out_word.empty() ? 3 : 5;
    head = concat({form, " ", operands});
    c.operation = f->operation;
    c.input = w[2];
    if (used == 5) c.output = w[4];
    return c;
}

std::string parse_count(std::string_view word, unsigned& count) {
    unsigned n = 0;
    bool digits = !word.empty() && word.size() <= 4;
    for (char ch : word) {
        digits = digits && ch >= '0' && ch <= '9';
        if (digits) n = n * 10 + static_cast<unsigned>(ch - '0');
    }
    if (!digits || n < 1 || n > 4096) return concat({"-threads takes 1 to 4096, not ", word});
    count = n;
    return {};
}

// Takes the option words out of the words after the form's own, judging each against the form; the words left
// (those not beginning with "-", and -pause in a pausing form) keep their order in `rest`.
std::string take_options(const Command& c, std::string_view head, Words w, Options& options,
                         std::vector<std::string_view>& rest) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] == "-q") {
            options.quiet = true;
        } else if (w[i] == "-threads") {
            if (i + 1 == w.size()) return "-threads needs a count from 1 to 4096";
            if (std::string problem = parse_count(w[++i], options.threads); !problem.empty()) return problem;
        } else if (w[i] == "-recurse") {
            if (!is_folder_form(c.operation)) return "-recurse applies only to the folder forms (-fol_in)";
            options.recurse = true;
        } else if (w[i] == "-json") {
            if (!is_json_form(c.operation)) return "-json applies only to the -check and -align forms";
            options.json = true;
        } else if (w[i] == "-pause") {
            if (!is_pausing_form(c.operation)) return "-pause applies only to -view -fol_in and -view -vp_in";
            rest.push_back(w[i]);
        } else if (w[i].starts_with('-')) {
            if (is_one_of(w[i], form_words)) return concat({w[i], " cannot follow ", head});
            return unknown("option", w[i], options_words);
        } else {
            rest.push_back(w[i]);
        }
    }
    return {};
}

// The words left after a form's own and its options mean what they always have: a check or mod form takes them as
// more inputs; a pausing form pauses after exactly "-pause", cannot take one other word there, and takes two or more as
// a scan without pause; the other forms pass over them.
void apply_rest(Command& c, std::string_view head, const std::vector<std::string_view>& rest) {
    if (takes_inputs(c.operation)) {
        c.inputs.push_back(c.input);
        c.inputs.insert(c.inputs.end(), rest.begin(), rest.end());
    } else if (is_pausing_form(c.operation) && rest.size() == 1) {
        c.pause = rest[0] == "-pause";
        if (c.pause) return;
        std::string problem = concat({head, " takes -pause, not ", rest[0]});
        c = c.operation == Operation::view_vp ? failed(std::move(problem), Operation::probe_vp, c.input)
                                              : failed(std::move(problem));
    }
}

// Paths alone, as a drop on the program gives them. Option words are not taken: a path that begins with "-" is
// told from one only by the word, and a line of paths typed with options belongs to the forms that take them.
Command parse_bare(Words w) {
    for (std::string_view word : w.subspan(1))
        if (word.starts_with('-'))
            return failed(concat({word, " cannot follow a path: a line of paths takes no options"}));
    Command c;
    c.operation = Operation::bare;
    c.inputs.assign(w.begin(), w.end());
    return c;
}

}  // namespace

Command parse_command_line(Words w) {
    if (!w.empty() && !w[0].starts_with('-')) return parse_bare(w);
    std::size_t used = 0;
    std::string head;
    Command c = parse_form(w, used, head);
    if (!c.problem.empty()) return c;
    std::vector<std::string_view> rest;
    std::string problem = take_options(c, head, w.subspan(std::min(used, w.size())), c.options, rest);
    if (!problem.empty()) return failed(std::move(problem));
    apply_rest(c, head, rest);
    return c;
}

}  // namespace bf
