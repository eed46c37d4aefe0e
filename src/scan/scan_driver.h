#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scan/measured_target.h"
#include "wire/records.h"

namespace dravik {

// Appends `item` made of `targets` to the result, unless there are none; a
// cleanable item's targets, sorted by path, go into `plan` under its id.
void addItem(ScanResult& result, std::map<std::string, std::vector<measuredTarget>>& plan,
             Item item, std::vector<measuredTarget> targets);

// "project-" and the SHA-256 of the path's key in hexadecimal: the same folder
// gets the same id whatever the letter case it is written in.
std::string projectID(std::string_view path);

}  // namespace dravik
