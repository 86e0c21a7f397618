/*
 * Writes an OptionalText for test output: quoted text, or "(absent)".
 */
#include "config/optional_text.h"

#include <ostream>

namespace vx {

std::ostream& operator<<(std::ostream& out, const OptionalText& text)
{
    if (!text) return out << "(absent)";
    return out << '"' << *text << '"';
}

}  // namespace vx
