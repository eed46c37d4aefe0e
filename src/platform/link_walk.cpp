#include "platform/link_walk.h"

#include "base/lexical_path.h"

namespace dravik::platform::detail {
namespace {

using paths::nativeStyle;

bool isSep(char c) {
  return paths::isSeparator(c, nativeStyle);
}

// Whether any element follows position `from` of `path`.
bool moreElements(std::string_view path, size_t from) {
  for (size_t i = from; i < path.size(); ++i) {
    if (!isSep(path[i])) return true;
  }
  return false;
}

// A bare drive such as "C:" takes the next name without a separator.
bool isBareDrive(std::string_view dest) {
  return nativeStyle == paths::PathStyle::windows && dest.size() == 2 && dest[1] == ':';
}

}  // namespace

Result<std::string> walkLinks(std::string_view input, const LinkWalkOps& ops) {
  const char sep = paths::separator(nativeStyle);
  std::string path(input);
  // The volume and, for a rooted path, its root separator.
  size_t volumeSize = paths::volumeName(path).size();
  if (volumeSize < path.size() && isSep(path[volumeSize])) ++volumeSize;
  std::string volume = path.substr(0, volumeSize);
  std::string dest = volume;
  const auto rooted = [&] { return !volume.empty() && isSep(volume.back()); };
  int links = 0;

  for (size_t start = volumeSize, end = 0; start < path.size(); start = end) {
    while (start < path.size() && isSep(path[start])) ++start;
    end = start;
    while (end < path.size() && !isSep(path[end])) ++end;
    if (end == start) break;
    const std::string element = path.substr(start, end - start);
    if (element == ".") continue;
    if (element == "..") {
      const std::string_view tail = std::string_view(dest).substr(volume.size());
      size_t lastSep = tail.size();
      while (lastSep > 0 && !isSep(tail[lastSep - 1])) --lastSep;
      const std::string_view last = tail.substr(lastSep);
      if (tail.empty()) {
        if (!rooted()) dest += "..";  // a relative path climbs; a root has no parent
      } else if (last == "..") {
        dest += sep;
        dest += "..";
      } else {
        dest.resize(volume.size() + (lastSep > 0 ? lastSep - 1 : 0));
      }
      continue;
    }

    if (!dest.empty() && !isSep(dest.back()) && !isBareDrive(dest)) dest += sep;
    dest += element;
    TRY_ASSIGN(const Entry entry, ops.inspect(dest));
    switch (entry.kind) {
      case EntryKind::directory:
      case EntryKind::other:
        if (entry.kind == EntryKind::other && end < path.size())
          return fail(ops.notDirectory(dest));
        if (!entry.name.empty())
          dest.replace(dest.size() - element.size(), element.size(), entry.name);
        continue;
      case EntryKind::otherLink:
        if (moreElements(path, end)) return fail(errLink());
        if (!entry.name.empty())
          dest.replace(dest.size() - element.size(), element.size(), entry.name);
        continue;
      case EntryKind::symlink:
        break;
    }

    if (++links > ops.maxLinks) return fail(ops.tooManyLinks(dest));
    TRY_ASSIGN(const std::string link, ops.readLink(dest));
    size_t linkVolume = paths::volumeName(link).size();
    if (linkVolume > 0) {
      // A target with a volume starts afresh from that volume.
      if (linkVolume < link.size() && isSep(link[linkVolume])) ++linkVolume;
      path = link + path.substr(end);
      volume = link.substr(0, linkVolume);
      dest = volume;
      end = linkVolume;
    } else if (!link.empty() && isSep(link[0])) {
      // A rooted target stays on the volume of the link.
      const std::string onVolume(paths::volumeName(dest));
      path = onVolume + link + path.substr(end);
      volume = onVolume + sep;
      dest = volume;
      end = volume.size();
    } else {
      // A relative target replaces the link's own element.
      path = link + path.substr(end);
      const std::string_view tail = std::string_view(dest).substr(volume.size());
      size_t lastSep = tail.size();
      while (lastSep > 0 && !isSep(tail[lastSep - 1])) --lastSep;
      dest.resize(volume.size() + (lastSep > 0 ? lastSep - 1 : 0));
      end = 0;
    }
  }
  return paths::clean(dest);
}

Result<std::string> walkLinkText(std::string_view folder, std::string_view text,
                                 const LinkWalkOps& ops) {
  // Not joined with paths::join, which would drop "name/.." without asking
  // whether the name is a link.
  std::string input(text);
  if (!paths::isAbsolute(text, nativeStyle)) {
    input = std::string(folder);
    if (input.empty() || !isSep(input.back())) input += paths::separator(nativeStyle);
    input += text;
  }
  LinkWalkOps known = ops;
  known.inspect = [&](const std::string& path) -> Result<Entry> {
    const bool above =
        folder.starts_with(path) && (folder.size() == path.size() || isSep(folder[path.size()]));
    if (above) return Entry{EntryKind::directory, {}};
    return ops.inspect(path);
  };
  return walkLinks(input, known);
}

}  // namespace dravik::platform::detail
