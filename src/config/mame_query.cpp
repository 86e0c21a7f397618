#include "config/mame_document.h"

namespace vx {

// Placeholder until the -listxml reader lands.
MAMEDocument query_mame_document(const std::string&) { return MAMEDocument::empty(); }

}  // namespace vx
