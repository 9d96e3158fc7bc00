#include "support/pass_runner.hpp"

#include "alignment/align_pof.hpp"
#include "inspection/view_pof.hpp"

namespace bft {

Aligned align(const Bytes& image, Screen screen) {
    bf::TextSink sink;
    sink.terminal = screen == Screen::terminal;
    bf::AlignResult result = bf::align_pof(image, sink);
    return {std::move(result.aligned_pof), std::move(sink.text), std::move(result.damage)};
}

Viewed view(const Bytes& image, std::string_view file_name, Screen screen) {
    bf::TextSink sink;
    sink.terminal = screen == Screen::terminal;
    bf::Report report{sink, file_name};
    std::int32_t unaligned = bf::view_pof(report, image);
    return {std::move(sink.text), unaligned, report.damaged};
}

std::string pass_lines(std::int32_t version, std::size_t in, std::size_t out, const std::string& notices) {
    return "POF VERSION: " + std::to_string(version) + " | SIZE: " + std::to_string(in) + " | STARTING...\n" + notices +
           "FINISHED. NEW SIZE IS: " + std::to_string(out) + " (+" + std::to_string(static_cast<long long>(out) - static_cast<long long>(in)) + ")\n\n";
}

}  // namespace bft
