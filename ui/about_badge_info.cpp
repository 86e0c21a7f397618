#include "ui/about_badge_info.h"

#include <QtGlobal>

namespace vx {

QString AboutBadgeInfo::qt_version() const
{
    // The runtime library's version, not the one the program was built against.
    return QString::fromLatin1(qVersion());
}

}  // namespace vx
