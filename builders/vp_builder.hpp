// Builds VP archives for tests, readably, and reads them back independently of the tool:
//   Vp().directory("data").member("ship.pof", model, 1000).member("empty.tbl", {}, 7).image()
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builders/pof_builder.hpp"

namespace bft {

struct VpEntry {
    std::uint32_t offset = 0;
    std::uint32_t filesize = 0;
    std::string name;  // the name field's bytes, at most 32; zeros follow in the file
    std::uint32_t timestamp = 0;

    bool operator==(const VpEntry&) const = default;
};

struct Vp {
    // A member whose bytes are appended to the data area; its entry names where they landed.
    Vp& member(std::string_view name, const Bytes& bytes, std::uint32_t timestamp);
    // A directory entry: no size, no time.
    Vp& directory(std::string_view name, std::uint32_t offset = 0);
    // An entry exactly as given; it adds no data.
    Vp& entry(std::uint32_t offset, std::uint32_t filesize, std::string_view name, std::uint32_t timestamp);
    // Bytes in the data area that no entry names.
    Vp& gap(const Bytes& bytes);
    Vp& version(std::int32_t v);
    Vp& signature(std::string_view four);
    // Header fields that differ from the real layout (damaged archives).
    Vp& declare_index(std::uint32_t index_offset, std::uint32_t num_files);

    // The offset the next member's data would get.
    std::uint32_t data_end() const { return static_cast<std::uint32_t>(16 + data.size()); }
    Bytes image() const;
    // The image's parts around the data area, for a writer that streams the members' bytes to a file itself
    // (its entries then name where it put them, and declare_index where the index goes).
    Bytes header_image() const;
    Bytes index_image() const;

    std::string sig = "VPVP";
    std::int32_t ver = 2;
    Payload data;
    std::vector<VpEntry> entries;
    std::optional<std::uint32_t> declared_index_offset, declared_num_files;
};

// An archive read back field by field. The archive must be sound.
struct ParsedVp {
    std::string signature;
    std::int32_t version = 0;
    std::uint32_t index_offset = 0;
    std::uint32_t num_files = 0;
    std::vector<VpEntry> entries;
};
ParsedVp parse_vp(const Bytes& archive);

// The bytes an entry names.
Bytes member_bytes(const Bytes& archive, const VpEntry& entry);

}  // namespace bft
