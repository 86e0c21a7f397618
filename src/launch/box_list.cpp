/*
 * Builds the sorted list of boxes shown for a MAME machine list, and the error text shown when
 * MAME lists no box. box_sort_key turns a machine name into a key that compares byte by byte: by
 * iteration, then "sony" before "phil" before any other kind, which sorts by its name.
 * build_box_list keeps only machines that have BIOS sets, are not marked unrunnable and carry box
 * names. It orders them by that key and then by description, and picks the configured box if it is
 * listed or the first row otherwise.
 */
#include "launch/box_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "wtv/box_kind.h"

namespace vx {

std::string box_sort_key(const std::string& name)
{
    const auto parts = split_box_name(name);
    // Names that split_box_name rejects get "", which sorts before every other key.
    if (!parts) return "";
    // The iteration takes the longest run of digits that still leaves a character for the name.
    std::string_view iteration = parts->iteration;
    std::string_view box_name = parts->kind;
    // With no kind part, the iteration's last character becomes the name; for example, iteration
    // "123" becomes iteration "12" and name "3".
    if (box_name.empty()) {
        box_name = iteration.substr(iteration.size() - 1);
        iteration.remove_suffix(1);
    }
    if (iteration.empty()) return "";
    // The leading "0" keeps every valid key non-empty, so it never ties with the "" of an
    // unsplittable name.
    std::string key = "0" + std::string(iteration);
    // Worked examples: iteration "12" with "sony" gives "0120", and with "abc" gives "0122abc".
    if (box_name == "sony")
        key += "0";
    else if (box_name == "phil")
        key += "1";
    else
        key += "2" + std::string(box_name);
    return key;
}

BoxList build_box_list(const MAMEDocument& document, const std::optional<std::string>& selected_box)
{
    BoxList list;
    bool chosen = false;
    if (document.machine) {
        for (const auto& machine : *document.machine) {
            if (!machine.biosset) continue;
            // A machine without a runnable attribute is kept; only an explicit "no" drops it.
            if (machine.runnable && *machine.runnable == "no") continue;
            const std::string name = machine.name.value_or("");
            const std::string description = machine.description.value_or("");
            if (!is_box_name(name)) continue;
            list.rows.push_back({HintedRow{description, "", name}, box_sort_key(name)});
            if (selected_box && *selected_box == name) {
                list.chosen = name;
                chosen = true;
            }
        }
    }
    // std::string compares as unsigned bytes, so this is the byte order of both keys.
    std::stable_sort(list.rows.begin(), list.rows.end(),
                     [](const SortableHintedItem& a, const SortableHintedItem& b) {
                         if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
                         // Equal keys, including all the "" keys, fall back to the description
                         // held in hint; stable_sort keeps document order beyond that.
                         return a.item.hint < b.item.hint;
                     });
    // chosen stays "" only when no row was listed.
    if (!chosen && !list.rows.empty()) list.chosen = list.rows.front().item.value;
    return list;
}

std::string mame_path_error_text(const std::string& resolved_mame_path)
{
    // Cases in order: an empty path means none is set up, a path that stat fails on is not
    // reachable, and any other path ran but listed nothing.
    if (resolved_mame_path.empty())
        return "No MAME executable! Please setup the path to your WebTV MAME executable.";
    struct stat info {};
    if (::stat(resolved_mame_path.c_str(), &info) != 0)
        return "MAME executable not found! Please setup the correct path to your WebTV MAME "
               "executable.";
    return "I asked MAME to list WebTV boxes and it gave me nothing! Broken MAME executable?";
}

}  // namespace vx
