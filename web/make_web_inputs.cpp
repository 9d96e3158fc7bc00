// Writes the generated drop the page's tests run beside the corpus: a folder of models of ship shape, tiny models
// in a subfolder under upper-case names, a compressed model, archives of models and of other members, damaged
// models and archives, and a file the mod forms pass over.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "builders/model_generator.hpp"
#include "builders/vp_builder.hpp"
#include "support/lz4_builder.hpp"

namespace fs = std::filesystem;
using bft::Bytes;

namespace {

bool put(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

Bytes cut_to(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_web_inputs <folder>\n", stderr);
        return 2;
    }
    const fs::path top = argv[1];
    bfbench::write_model_folder(top / "ships", 6);
    const Bytes ship = bfbench::generate_model(bfbench::small_model_shape(3));
    const Bytes tiny = bfbench::tiny_model(5);
    bool written = put(top / "ships" / "tiny" / "SCOUT.POF", bfbench::tiny_model(1)) &&
                   put(top / "ships" / "tiny" / "probe.pof", bfbench::tiny_model(2)) &&
                   put(top / "packed" / "cruiser.pof.lz41", bft::encode_container(ship, 65536)) &&
                   put(top / "notes.txt", Bytes{'n', 'o', 't', 'e', 's', '\n'});
    fs::create_directories(top / "data");
    // Over 16 MiB: the page seals what it writes of it into Blobs as it goes.
    bfbench::write_vp_archive(top / "data" / "ships.vp", 700);
    bfbench::write_small_member_archive(top / "data" / "Small.VPC", 60);
    // A model cut inside its chunks, one that is no model, an archive whose last member runs past its end, and one
    // with no signature.
    bft::Vp past_end;
    past_end.directory("data").directory("models").member("fine.pof", tiny, 1000);
    past_end.entry(past_end.data_end(), 5000, "cut.pof", 1001).directory("..").directory("..");
    written = written && put(top / "damaged" / "cut.pof", cut_to(ship, ship.size() / 2)) &&
              put(top / "damaged" / "empty.pof", {}) && put(top / "damaged" / "past_end.vp", past_end.image()) &&
              put(top / "damaged" / "unsigned.vp", bft::Vp().signature("PVPV").member("a.pof", tiny, 9).image());
    if (!written) {
        std::fprintf(stderr, "make_web_inputs: cannot write under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
