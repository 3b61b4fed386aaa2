// The directory search's archive-attribute rule, on its own so that it can be tested with any
// attributes (Wine reports the archive attribute on every file and cannot clear it).
#pragma once

namespace platform::win32 {

// The search asks for entries with the archive attribute: entries are passed over until the
// first one that carries it; that entry and every later one that is not a folder are taken,
// with or without the attribute. "." and ".." are never taken.
class ArchiveRule {
 public:
  // Whether the next entry of the search, in the search's order, is taken.
  bool Take(bool archive, bool folder, bool dots) {
    bool take = false;
    if (!taking_) {
      taking_ = archive;
      take = archive;
    } else {
      take = !folder;
    }
    return take && !dots;
  }

 private:
  bool taking_ = false;
};

}  // namespace platform::win32
