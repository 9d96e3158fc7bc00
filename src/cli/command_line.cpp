#include "cli/command_line.hpp"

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
    "  brickfitter -help | -version\n";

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

}  // namespace

Command parse_command_line(std::span<const std::string_view> w) {
    if (w.size() >= 1 && (w[0] == "-help" || w[0] == "--help")) return form(Operation::help);
    if (w.size() >= 1 && (w[0] == "-version" || w[0] == "--version")) return form(Operation::version);
    if (w.size() < 2) return {};
    if (w[0] == "-view") return view_form(w);
    if (w[0] == "-align") return align_form(w);
    if (w[0] == "-list" && w[1] == "-vp" && w.size() >= 3) return form(Operation::list_vp, w[2]);
    return {};
}

}  // namespace bf
