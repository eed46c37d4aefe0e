#pragma once

// The categories a folder's own name gives it in the size tree: media folders,
// code folders, package caches, containers and AI tools by their usual names.
// A known location's category comes from its catalogue rule instead, and a
// folder of the tree takes its parent's unless that is "other".

#include <string_view>

#include "domain/category.h"

namespace dravik {

// The category the folder name `name` gives, letter case ignored; "other"
// for a name the table does not hold.
Category folderCategory(std::string_view name);

}  // namespace dravik
