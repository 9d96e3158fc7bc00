/*
 * Words a damage as text, and as the full line that names its file.
 */
#include "pof/damage.hpp"

namespace bf {

std::string describe_damage(const Damage& damage) {
    // These two scopes return early, without chunk or offset.
    if (damage.scope == DamageScope::not_a_model) return "not a POF model: " + damage.what;
    if (damage.scope == DamageScope::container) return "LZ41 container: " + damage.what;
    std::string text = damage.chunk;
    // A chunk "TXTR" at 40 reads "TXTR chunk at offset 40: "; file scope leaves out the word
    // "chunk".
    text += damage.scope == DamageScope::file ? " at offset " : " chunk at offset ";
    text += std::to_string(damage.offset);
    text += ": ";
    text += damage.what;
    return text;
}

std::string damage_line(std::string_view file_name, const Damage& damage) {
    std::string line = "DAMAGED FILE ";
    line += file_name;
    line += ": ";
    line += describe_damage(damage);
    line += '\n';
    return line;
}

}  // namespace bf
