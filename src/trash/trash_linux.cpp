// The Linux port's mover: the freedesktop Trash through GIO. g_file_trash only
// ever renames the item into the home Trash or its volume's own Trash folder;
// whatever it cannot trash it refuses, and this mover never falls back to a
// copy or a deletion.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include "trash/trash.h"

namespace dravik {
namespace {

GLogWriterOutput dropLogMessage(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

// The engine writes no log and keeps standard error for its usage text, so
// GLib's warnings must go nowhere. A process installs one writer, once; the
// mover is the only user of GLib.
void silenceGLib() {
  static const bool silenced = [] {
    g_log_set_writer_func(dropLogMessage, nullptr, nullptr);
    return true;
  }();
  (void)silenced;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// Only a path that the system reports as absent counts as gone; any other
// answer leaves the move unconfirmed.
bool isGone(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

Status moveToTrash(const std::string& path) {
  // The system call would stop at a NUL and trash a shorter path instead.
  if (path.find('\0') != std::string::npos) return fail("invalid argument");
  silenceGLib();
  // The local file system alone: the desktop's VFS modules (gvfs) would talk to
  // session daemons and add nothing for a local path. GLib reads HOME and
  // XDG_DATA_HOME once per process, at its first use.
  const std::unique_ptr<GFile, ObjectUnref> file(
      g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str()));
  GError* raw = nullptr;
  if (!g_file_trash(file.get(), nullptr, &raw)) {
    const std::unique_ptr<GError, ErrorFree> error(raw);
    return fail(std::string("move to Trash: ") +
                (error != nullptr ? error->message : "the Trash refused the item"));
  }
  if (!isGone(path)) {
    return fail("the Trash did not remove the file or folder from its original location");
  }
  return {};
}

}  // namespace dravik
