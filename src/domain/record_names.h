#pragma once

// The words of the records' closed sets: item kinds, lock reasons and catalogue
// check states.

#include <array>

#include "domain/names.h"
#include "domain/records.h"

namespace dravik {

// The words the responses use for the closed sets of the records.
inline constexpr std::array<NamedValue<ItemKind>, 2> itemKindNames = {{
    {ItemKind::cache, "cache"},
    {ItemKind::project, "project"},
}};

inline constexpr std::array<NamedValue<LockReason>, 9> lockReasonNames = {{
    {LockReason::windowsName, "windowsName"},
    {LockReason::pathTooLong, "pathTooLong"},
    {LockReason::unreadable, "unreadable"},
    {LockReason::privateFolder, "privateFolder"},
    {LockReason::linkOutside, "linkOutside"},
    {LockReason::mountPoint, "mountPoint"},
    {LockReason::cloudFile, "cloudFile"},
    {LockReason::excluded, "excluded"},
    {LockReason::holdsItems, "holdsItems"},
}};

inline constexpr std::array<NamedValue<RulesState>, 3> rulesStateNames = {{
    {RulesState::skipped, "skipped"},
    {RulesState::current, "current"},
    {RulesState::updated, "updated"},
}};

}  // namespace dravik
